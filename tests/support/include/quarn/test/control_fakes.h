// Stand-ins for the window's controls: the status line, the bars, the event
// pump, the buttons and the message boxes. Each can log what it is asked to
// do into a shared transcript; a box and the pump can run a test's script,
// as the events that the real ones let through.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quarn/test/fakes.h"
#include "quarn/window/controls.h"
#include "quarn/window/launcher_entry.h"

namespace quarn::test {

class FakeStatusLine : public StatusLine {
public:
    explicit FakeStatusLine(Transcript* log = nullptr, std::string initial = {})
        : log_(log), text_(std::move(initial)) {}
    std::string text() const override { return text_; }
    void setText(const std::string& text) override {
        text_ = text;
        history.push_back(text);
        if (log_)
            log_->add("status " + text);
    }
    std::vector<std::string> history;

private:
    Transcript* log_;
    std::string text_;
};

class FakeProgressBar : public ProgressBar {
public:
    explicit FakeProgressBar(Transcript* log = nullptr, std::string name = "bar")
        : log_(log), name_(std::move(name)) {}
    int position() const override { return position_; }
    void setPosition(int position) override {
        position_ = position;
        if (log_)
            log_->add(name_ + " position " + std::to_string(position));
    }
    void setMaximum(int maximum) override {
        maximum_ = maximum;
        if (log_)
            log_->add(name_ + " maximum " + std::to_string(maximum));
    }
    void setVisible(bool visible) override {
        visible_ = visible;
        if (log_)
            log_->add(name_ + (visible ? " shown" : " hidden"));
    }
    // Not logged: the figures change at every piece written.
    void setDescription(std::function<std::string()> describe) override {
        description_ = describe ? describe() : std::string();
    }
    int maximum() const { return maximum_; }
    bool visible() const { return visible_; }
    const std::string& description() const { return description_; }

private:
    Transcript* log_;
    std::string name_;
    std::string description_;
    int position_ = 50;
    int maximum_ = 100;
    bool visible_ = false;
};

// Counts its calls and runs the test's script at chosen calls: the script
// gets the number of the call, starting at 1.
class ScriptedPump : public EventPump {
public:
    explicit ScriptedPump(Transcript* log = nullptr) : log_(log) {}
    void pump() override {
        ++calls;
        if (log_)
            log_->add("pump");
        if (script)
            script(calls);
    }
    int calls = 0;
    std::function<void(int call)> script;

private:
    Transcript* log_;
};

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

    // A question: shown like a box, answered with `answer`.
    bool ask(BoxIcon icon, const std::string& title, const std::string& text) override {
        show(icon, title, text);
        return answer;
    }
    bool answer = false;

    // The default error display: the messages, in order.
    void showError(const std::string& message) override {
        errors.push_back(message);
        if (log_)
            log_->add("error box");
        if (whileError)
            whileError(message);
    }
    std::vector<std::string> errors;
    std::function<void(const std::string&)> whileError;

    // Every box shown, in order.
    std::vector<Box> shown;
    // Runs while a box is open, before it is closed.
    std::function<void(const Box&)> whileShown;

private:
    Transcript* log_;
    const FakeButton* hinted_;
};

// Keeps every state the launcher entry was sent, in order.
class RecordingLauncher : public LauncherSender {
public:
    void send(const LauncherState& state) override { sent.push_back(state); }
    std::vector<LauncherState> sent;
};

}  // namespace quarn::test
