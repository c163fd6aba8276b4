// Stand-ins for the status line, the bars and the event pump. Each can log
// what it is asked to do into a shared transcript, so a test can compare
// the whole order of a shred or a run with what it expects.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quarn/engine/interfaces.h"

namespace quarn::test {

struct Transcript {
    std::vector<std::string> lines;
    bool enabled = true;
    void add(std::string line) {
        if (enabled)
            lines.push_back(std::move(line));
    }
};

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
    int maximum() const { return maximum_; }
    bool visible() const { return visible_; }

private:
    Transcript* log_;
    std::string name_;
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

class FixedClock : public Clock {
public:
    FixedClock(std::uint64_t counter, std::uint32_t ticks) : counter_(counter), ticks_(ticks) {}
    std::uint64_t highResolutionCount() override { return counter_; }
    std::uint32_t tickCount() override { return ticks_; }

private:
    std::uint64_t counter_;
    std::uint32_t ticks_;
};

}  // namespace quarn::test
