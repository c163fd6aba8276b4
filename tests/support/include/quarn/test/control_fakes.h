// Stand-ins for the window's buttons and message boxes. Like the fakes in
// fakes.h they can log into a shared transcript; a box can run a test's
// script while it is "open", as the events that the real box lets through.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quarn/engine/controls.h"
#include "quarn/test/fakes.h"

namespace quarn::test {

class FakeButton : public Button {
public:
    explicit FakeButton(Transcript* log = nullptr, std::string name = "button")
        : log_(log), name_(std::move(name)) {}
    void setEnabled(bool enabled) override {
        enabled_ = enabled;
        if (log_)
            log_->add(name_ + (enabled ? " enabled" : " disabled"));
    }
    void setShowHint(bool show) override {
        hint_ = show;
        if (log_)
            log_->add(name_ + (show ? " hint on" : " hint off"));
    }
    bool enabled() const { return enabled_; }
    bool hint() const { return hint_; }

private:
    Transcript* log_;
    std::string name_;
    bool enabled_ = true;
    bool hint_ = true;
};

class FakeMessageBoxes : public MessageBoxes {
public:
    struct Box {
        BoxIcon icon = BoxIcon::Warning;
        std::string title;
        std::string text;
        bool hintOn = true;  // of the button given to the constructor, while shown
    };

    // `hinted` is the button whose hint a box should find switched off.
    explicit FakeMessageBoxes(Transcript* log = nullptr, const FakeButton* hinted = nullptr)
        : log_(log), hinted_(hinted) {}

    void show(BoxIcon icon, const std::string& title, const std::string& text) override {
        Box box{icon, title, text, hinted_ ? hinted_->hint() : true};
        shown.push_back(box);
        if (log_)
            log_->add("box " + title);
        if (whileShown)
            whileShown(box);
        if (log_)
            log_->add("box closed");
    }

    // Every box shown, in order.
    std::vector<Box> shown;
    // Runs while a box is open, before it is closed.
    std::function<void(const Box&)> whileShown;

private:
    Transcript* log_;
    const FakeButton* hinted_;
};

}  // namespace quarn::test
