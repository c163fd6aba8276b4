// The main window's controls as in-memory stand-ins, with the wipe list
// bound to them: what the Qt window will be, less the widgets. Needs
// quarn::test_window (which links quarn::window_logic).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "quarn/test/control_fakes.h"
#include "quarn/test/fakes.h"
#include "quarn/window/list_area.h"
#include "quarn/window/wipe_list.h"

namespace quarn::test {

// A list area that keeps its lines, caret and selection as a text control
// would, and logs what it is told to do. A line number out of range throws
// std::logic_error, which fails the test.
class FakeListArea : public ListArea {
public:
    explicit FakeListArea(Transcript* log = nullptr) : log_(log) {}

    void appendLine(const std::string& entry) override;
    void removeLine(int index) override;
    void clearLines() override;
    int caretLine() const override { return caret_; }
    void placeCaret(int line) override;
    void selectLine(int line) override;
    void setScrollBars(ScrollBars setting) override;

    // The user clicks on `line`: the caret goes to it and any selection is
    // dropped. The window then calls gyaknivaloClick.
    void click(int line);

    const std::vector<std::string>& lines() const { return lines_; }
    // The selected line, if any text is selected.
    std::optional<int> selection() const { return selection_; }
    ScrollBars scrollBars() const { return scrollBars_; }

private:
    void log(const std::string& line) {
        if (log_)
            log_->add(line);
    }

    Transcript* log_;
    std::vector<std::string> lines_;
    int caret_ = 0;
    std::optional<int> selection_;
    ScrollBars scrollBars_ = ScrollBars::None;
};

// Every control of the window, and the wipe list on them. The status line
// starts with the idle text, the bars hidden, the buttons enabled.
struct FakeWindow {
    Transcript log;
    FakeStatusLine status{&log, kIdleText};
    FakeProgressBar fajlbar{&log, "fajlbar"};
    FakeProgressBar mindbar{&log, "mindbar"};
    FakeButton nagygomb{&log, "nagygomb"};
    FakeButton sorki{&log, "sorki"};
    FakeButton listaurit{&log, "listaurit"};
    FakeMessageBoxes boxes{&log, &sorki};
    ScriptedPump pump{&log};
    FakeListArea area{&log};
    WindowControls controls{status, fajlbar, mindbar, nagygomb, sorki, listaurit, boxes, pump};
    WipeList list{area, controls};

    // True when the window is idle: buttons enabled and bars hidden.
    bool idle() const {
        return nagygomb.enabled() && sorki.enabled() && listaurit.enabled() && !fajlbar.visible() &&
               !mindbar.visible();
    }
    // True when the window is busy: buttons disabled and bars shown.
    bool busy() const {
        return !nagygomb.enabled() && !sorki.enabled() && !listaurit.enabled() &&
               fajlbar.visible() && mindbar.visible();
    }
    // The lines of the log that start with `prefix`.
    std::vector<std::string> logged(const std::string& prefix) const {
        std::vector<std::string> out;
        std::copy_if(log.lines.begin(), log.lines.end(), std::back_inserter(out),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        return out;
    }
};

}  // namespace quarn::test
