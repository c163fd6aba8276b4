// The engine's and the list's interfaces, implemented with Qt widgets.
#pragma once

#include <functional>
#include <string>

#include <QPlainTextEdit>
#include <QString>

#include "frame_pacing.h"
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

// What the status line says is what it was last told; the label shows it
// once a frame.
class LabelStatusLine final : public StatusLine, FrameBound {
public:
    explicit LabelStatusLine(QLabel* label);
    ~LabelStatusLine() override = default;
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    void show() override;

    QLabel* label_;
    std::string text_;
};

// A progress bar whose position and description (its tooltip and
// accessible description alike) reach the widget once a frame; its maximum
// and visibility at once.
class BarBinding final : public ProgressBar, FrameBound {
public:
    explicit BarBinding(QProgressBar* bar);
    ~BarBinding() override = default;
    int position() const override;
    void setPosition(int position) override;
    void setMaximum(int maximum) override;
    void setVisible(bool visible) override;
    void setDescription(std::function<std::string()> describe) override;

private:
    void show() override;

    QProgressBar* bar_;
    int position_;                           // may lie past the maximum; the bar then shows full
    std::function<std::string()> describe_;  // the description, asked for when shown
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

// The event pump: lets every waiting event through and returns, never
// waiting; a pump within 1 ms of the last one returns at once, and the
// events that came meanwhile wait for a later pump. While pumps follow
// each other, the windows are painted at most once a frame (see
// frame_pacing.h); once the event loop waits, as usual.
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
    // The default error display (showDefaultError), above `owner`.
    void showError(const std::string& message) override;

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
// A run takes the first line away after every file and puts the caret
// back on line 0: these reach the text box once a frame, together; every
// other change and every question first gives it those.
class PlainTextListArea final : public ListArea, FrameBound {
public:
    explicit PlainTextListArea(QPlainTextEdit* edit) : edit_(edit) {}
    ~PlainTextListArea() override = default;
    void appendLine(const std::string& entry) override;
    void removeLine(int index) override;
    void clearLines() override;
    int caretLine() const override;
    void placeCaret(int line) override;
    void selectLine(int line) override;
    void setScrollBars(ScrollBars setting) override;

private:
    void show() override;
    void removeLines(int first, int count);
    void caretTo(int line);

    QPlainTextEdit* edit_;
    int firstLinesGone_ = 0;  // not yet removed from the text box
    int caret_ = -1;          // the line to put the caret on after them, or -1
};

}  // namespace quarn::ui
