// What a run shows, paced to the screen's frames: the bindings' changes
// reach their widgets once a frame, and while a run pumps events the
// windows are painted at most once a frame.
#pragma once

namespace quarn::ui {

// A binding whose changes reach its widget once a frame: at the first pump
// of a run and of each new frame, whenever the event loop is about to wait,
// before one of the program's boxes shows, and when a handler of the main
// window returns.
// A run changes the status line, the bars and the list several times for
// every file, while the screen shows them only once a frame; each change of
// a widget costs its layout, its accessibility event and its repaint.
class FrameBound {
public:
    FrameBound(const FrameBound&) = delete;
    FrameBound& operator=(const FrameBound&) = delete;

    // Gives every widget the changes made since its last.
    static void showAll();

protected:
    FrameBound();
    ~FrameBound();
    // Called on a change: the widget gets it with the others.
    void changed();
    // Gives the widget the changes now.
    void showNow();

private:
    virtual void show() = 0;
    bool pending_ = false;
};

// Called by the event pump before it lets the waiting events through: the
// widgets get the changes at the first pump of a run and once a frame after
// it, and from here until the event loop waits again the windows are
// painted at most once a frame.
void pacePump();

}  // namespace quarn::ui
