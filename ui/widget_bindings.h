// The engine's and the list's interfaces, implemented with Qt widgets.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include "quarn/window/controls.h"
#include "quarn/window/list_area.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QToolButton;
class QWidget;

namespace quarn::ui {

// A name's bytes as the list area shows them: UTF-8 where they are, the
// replacement character where they are not, and nothing that the text box
// would take as a line break.
QString displayName(const std::string& bytes);

class LabelStatusLine final : public StatusLine {
public:
    explicit LabelStatusLine(QLabel* label) : label_(label) {}
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    QLabel* label_;
};

// A progress bar whose position reaches the widget when the window next
// looks at its events (a pump that does, or the event loop about to wait):
// a run moves the file bar several times for every file, and each move of
// a QProgressBar costs its text and an accessibility event.
class BarBinding final : public ProgressBar {
public:
    explicit BarBinding(QProgressBar* bar);
    ~BarBinding() override;
    int position() const override;
    void setPosition(int position) override;
    void setMaximum(int maximum) override;
    void setVisible(bool visible) override;

    // Gives the widgets of every bar the positions set since.
    static void showPositions();

private:
    void show();

    QProgressBar* bar_;
    int position_;  // may lie past the maximum; the bar then shows full
    bool pending_ = false;
};

class ButtonBinding final : public Button {
public:
    explicit ButtonBinding(QToolButton* button);
    void setEnabled(bool enabled) override;
    void setShowHint(bool show) override;

private:
    QToolButton* button_;
    QString hint_;
};

// The event pump: handles every waiting event and returns; never waits.
// While pumps follow each other, the windows are painted at most once a
// frame (see PaintPacer); once the event loop waits, as usual.
class QtEventPump final : public EventPump {
public:
    void pump() override;
};

// The program's own boxes, transient for `owner` (kept above it) but not
// modal: the main window stays live while one waits in a local event loop.
class OwnMessageBoxes final : public MessageBoxes {
public:
    explicit OwnMessageBoxes(QWidget* owner = nullptr) : owner_(owner) {}
    void show(BoxIcon icon, const std::string& title, const std::string& text) override;
    bool ask(BoxIcon icon, const std::string& title, const std::string& text) override;

private:
    QWidget* owner_;
};

// Called with every box the program shows (its own and the default error
// display) once it is on screen and waiting; tests answer boxes through it.
// Unset in the program.
extern std::function<void(QMessageBox*)> boxShown;

// The default error display: an application-modal box with the caption
// "Quarn from Drevanok", the stop icon, OK, and the error's message with
// its full stop; transient for `owner` when given.
void showDefaultError(const std::string& message, QWidget* owner = nullptr);

// A line whose path is wider than the area shows the folder part elided in
// its middle and the last component whole; the wipe list keeps the name.
class PlainTextListArea final : public ListArea {
public:
    explicit PlainTextListArea(QPlainTextEdit* edit) : edit_(edit) {}
    void appendLine(const std::string& entry) override;
    void removeLine(int index) override;
    void clearLines() override;
    int caretLine() const override;
    void placeCaret(int line) override;
    void selectLine(int line) override;
    void setScrollBars(ScrollBars setting) override;

private:
    QPlainTextEdit* edit_;
};

}  // namespace quarn::ui

class QApplication;
class QIcon;

namespace quarn::ui {

// The glyph of a flat button: the colour of its bottom-left pixel is
// transparent. Qt greys it for a disabled button. Every size of the glyph
// is kept, so a screen of two device pixels to the point shows the @2x one.
QIcon glyphIcon(const QIcon& glyph);

// The application's title, version, icon, fonts and hint timing. Called once,
// before the windows are created.
void setUpApplication(QApplication& app);

}  // namespace quarn::ui
