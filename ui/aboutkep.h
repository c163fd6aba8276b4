// The About window: the banner, the program's version, the disclaimer and
// the BACK button. Created hidden at start-up and shown modally by the About
// command; only hidden when closed, so it keeps its place, scroll position
// and caret.
#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QPoint>

namespace Ui {
class Tabout;
}

class Tabout : public QDialog {
    Q_OBJECT

public:
    explicit Tabout(QWidget* parent = nullptr);
    ~Tabout() override;

    // Shows the window modally and returns once it has been closed. The
    // first showing centres it on the whole desktop; later ones put it where
    // it was last.
    void showModal();

    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Shows the banner drawn for the density of the window's screen.
    void showBanner();

    std::unique_ptr<Ui::Tabout> ui_;
    std::optional<QPoint> place_;
};
