// The main window's controls as the wipe list and the wipe run see them:
// the status line, the bars, the event pump, the buttons, the message boxes
// and the list area's scroll-bar setting. The desktop program implements
// these with widgets and binds them to WipeList and WipeRun; the tests use
// in-memory stand-ins.
#pragma once

#include <functional>
#include <string>

namespace quarn {

// The one-line status text under the list.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    // The text shown at this moment.
    virtual std::string text() const = 0;
    // Replaces the whole text.
    virtual void setText(const std::string& text) = 0;
};

// Reads the text shown at this moment and puts `tail` behind it, so an
// append lands behind whatever another event wrote in between.
inline void appendStatus(StatusLine& line, const std::string& tail) {
    line.setText(line.text() + tail);
}

// A progress bar with the range 0 to maximum.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual void setVisible(bool visible) = 0;
    // The figures behind the bar in words (how far, how long), for its
    // tooltip and its accessible description: `describe` gives them when
    // they are shown, which a window does at most once a frame, however
    // often they change (a call says they did); empty takes them away.
    virtual void setDescription(std::function<std::string()> describe) = 0;
};

// Sets the position to the one shown plus one.
inline void advance(ProgressBar& bar) { bar.setPosition(bar.position() + 1); }

// Lets the events waiting for the program reach their handlers and returns;
// it never waits. It need not take every event each time: the window's pump
// looks at the events at most once a millisecond, and a pump within 1 ms of
// its last look returns at once, leaving what came since to the next pump
// or to the event loop. Runs pump often, so no event waits long. It never
// throws: an error raised by a handler inside it is reported at that
// handler's level.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pump() = 0;
};

// One of the window's flat buttons: `nagygomb` (starts a run), `sorki`
// (removes the entry at the caret) or `listaurit` (clears the list).
//
// Widget side: setEnabled(false) gives the button its disabled look; a
// disabled button takes no click and must not call its handler. The hint
// switch turns the button's tooltip on and off; only `sorki`'s is used.
class Button {
public:
    virtual ~Button() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setShowHint(bool show) = 0;
};

// The icon of one of the program's own message boxes.
enum class BoxIcon { Warning, Stop };

// The program's own message boxes: "Notice...", "Warning..." and
// "Trouble...", each with an OK button only, and the question whether to
// wipe a file that has other names.
//
// Widget side: show() opens a box above the main window (transient for it,
// not modal) with the given title, icon and text, and returns when the
// user has closed it. It must not block the main window: while it waits, the window's events
// (drops, clicks in the list area) reach their handlers through the event loop, as in a non-modal
// box waited for in a local event loop. A line break in `text` is CR LF.
// ask() does the same with the buttons Yes and No, No the default, and
// returns true for Yes; closing the box is No. showError() is the program's
// default error display, which also shows what no handler caught: an
// application-modal box with the caption "Quarn from Drevanok", the stop
// icon and `message` as defaultErrorText() gives it (wipe_run.h); it
// returns when the user has closed it.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(BoxIcon icon, const std::string& title, const std::string& text) = 0;
    virtual bool ask(BoxIcon icon, const std::string& title, const std::string& text) = 0;
    virtual void showError(const std::string& message) = 0;
};

// The list area's scroll-bar setting.
enum class ScrollBars { None, Vertical };

// The controls that the wipe list and the wipe run drive. The objects are
// owned by the window and outlive the WipeList and WipeRun that use them.
struct WindowControls {
    StatusLine& status;       // `statusz`
    ProgressBar& fileBar;     // `fajlbar`
    ProgressBar& overallBar;  // `mindbar`
    Button& nagygomb;
    Button& sorki;
    Button& listaurit;
    MessageBoxes& boxes;
    EventPump& pump;
};

// Enables or disables the three buttons, `nagygomb`, `sorki` and
// `listaurit` in this order: a run is under way while they are disabled.
void setButtonsEnabled(WindowControls& controls, bool enabled);

// The box that tells of something left undone that is no failure.
inline constexpr const char kNoticeTitle[] = "Notice...";
// The box that warns before or instead of doing something.
inline constexpr const char kWarningTitle[] = "Warning...";

// The failure box, and what the status line gets behind the text of what
// failed.
inline constexpr const char kTroubleTitle[] = "Trouble...";
inline constexpr const char kErrorTail[] = " ERROR!";

// Shows one of the program's own boxes: switches the hint of `sorki` off,
// shows the box and waits until the user has closed it, then switches the
// hint on again (also when showing the box throws).
void showOwnBox(WindowControls& controls, BoxIcon icon, const std::string& title,
                const std::string& text);
// The same for a question: true for Yes.
bool askOwnBox(WindowControls& controls, BoxIcon icon, const std::string& title,
               const std::string& text);

// Tells of a failure: the "Trouble..." box with `text`, then " ERROR!"
// behind the status line.
void showTrouble(WindowControls& controls, const std::string& text);

}  // namespace quarn
