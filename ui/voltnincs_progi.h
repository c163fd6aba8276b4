// The main window: the wipe list, the three buttons, the status line and
// the two bars. It binds the widgets to the window's controls, hands its
// events to the wipe list and the wipe run that the program's entry wires
// to it, and catches every error at the edge of its handlers.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "quarn/window/wipe_list.h"
#include "quarn/window/wipe_run.h"
#include "widget_bindings.h"

namespace Ui {
class Tgyako;
}
class QAction;
class QMimeData;

class Tabout;

// The window-menu command that opens the About window.
inline constexpr int kAboutCommand = 1025;

class Tgyako : public QWidget {
    Q_OBJECT

public:
    explicit Tgyako(QWidget* parent = nullptr);
    ~Tgyako() override;

    // The controls and the list area, for the wipe list and the wipe run.
    quarn::WindowControls& controls() { return *controls_; }
    quarn::ListArea& listArea() { return *area_; }
    // The wipe list and run that the handlers drive, and the About window
    // that the About command shows. All three must outlive the window.
    void bind(quarn::WipeList& list, quarn::WipeRun& run, Tabout& about);

    // The handlers, as the widgets' events reach them.
    void FilesDropped(const std::vector<std::string>& names);
    void sorkiClick();
    void listauritClick();
    void gyaknivaloClick();
    void nagygombClick();
    void SystemCommand(int command);

    // The local files of a drop, in order, each the exact bytes of its
    // path; empty when the drop holds none.
    static std::vector<std::string> droppedNames(const QMimeData* mime);

    quarn::WipeList& wipeList() { return *list_; }
    bool running() const { return run_ && run_->busy(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    // Runs one handler; an error that leaves it goes to the default error
    // display. A close asked for meanwhile is carried out when the last
    // handler under way has returned.
    template <class Handler> void edge(Handler&& handler);
    void showAboutMenu(QMenu* menu, const QPoint& at);

    std::unique_ptr<Ui::Tgyako> ui_;
    Tabout* about_ = nullptr;
    QAction* aboutAction_ = nullptr;

    std::unique_ptr<quarn::ui::LabelStatusLine> status_;
    std::unique_ptr<quarn::ui::BarBinding> fileBar_, overallBar_;
    std::unique_ptr<quarn::ui::ButtonBinding> nagygomb_, sorki_, listaurit_;
    quarn::ui::OwnMessageBoxes boxes_;
    quarn::ui::QtEventPump pump_;
    std::unique_ptr<quarn::WindowControls> controls_;
    std::unique_ptr<quarn::ui::PlainTextListArea> area_;
    quarn::WipeList* list_ = nullptr;
    quarn::WipeRun* run_ = nullptr;

    int depth_ = 0;         // handlers under way
    bool closing_ = false;  // the close has begun: drops are refused
    bool closePending_ = false;
    bool listPressed_ = false;
};
