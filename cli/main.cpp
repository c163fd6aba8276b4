// quarn-shred: renames each FILE thirteen times in its folder, overwrites it
// with N passes of 0x50, 0xAF and random bytes, flushing after every
// pattern, and deletes it.
#include <time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"

namespace {

constexpr const char* kProgram = "quarn-shred";

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What the patterns are, for -v.
const char* kindText(int kind) {
    switch (kind) {
    case quarn::kPattern50:
        return "0x50";
    case quarn::kPatternAF:
        return "0xAF";
    default:
        return "random bytes";
    }
}

// Follows one shred: with --verbose every step that happened is printed on
// standard output as it happens; on a terminal a progress line is redrawn
// on standard error at most ten times a second.
class Terminal final : public quarn::ShredObserver {
public:
    Terminal(bool verbose, int passes)
        : verbose_(verbose), patterns_(3 * passes), progress_(isatty(STDERR_FILENO) == 1) {}

    void started(const std::string& name) override {
        name_ = name;
        length_ = 0;
        pattern_ = 0;
        done_ = 0;
    }
    void opened(std::uint64_t length) override {
        length_ = length;
        say("opened, " + std::to_string(length) + (length == 1 ? " byte" : " bytes"));
    }
    void renamed(int, const std::string& to, bool done, const std::string& why) override {
        say(done ? "renamed to " + to : "not renamed to " + to + ": " + why);
    }
    void patternBegun(const quarn::PatternStep& step) override { pattern_ = step.index; }
    void written(std::uint64_t done, std::uint64_t) override {
        done_ = done;
        draw();
    }
    void patternFlushed(const quarn::PatternStep& step) override {
        say("pass " + std::to_string(step.pass) + ": " + kindText(step.kind) +
            " written and flushed");
    }
    void deleted() override { say("deleted"); }

    // Takes the progress line off the screen.
    void clear() {
        if (drawn_) {
            std::fputs("\r\033[K", stderr);
            drawn_ = false;
        }
    }

private:
    void say(const std::string& text) {
        if (!verbose_)
            return;
        clear();
        std::printf("%s: %s\n", name_.c_str(), text.c_str());
        std::fflush(stdout);
    }

    void draw() {
        if (!progress_)
            return;
        const double now = secondsNow();
        if (now - lastDraw_ < 0.1)
            return;
        lastDraw_ = now;
        const double percent =
            length_ ? 100.0 * static_cast<double>(done_) / static_cast<double>(length_) : 0.0;
        std::fprintf(stderr, "\r\033[K%s: pattern %d of %d, %3.0f%%", name_.c_str(), pattern_,
                     patterns_, percent);
        drawn_ = true;
    }

    bool verbose_;
    int patterns_;
    bool progress_;
    bool drawn_ = false;
    double lastDraw_ = 0;
    std::string name_;
    std::uint64_t length_ = 0;
    std::uint64_t done_ = 0;
    int pattern_ = 0;
};

// The message for a shred that failed: the reason, and where the file is
// when that is not the name it was given under.
std::string failureText(const quarn::Outcome& outcome) {
    std::string text = outcome.reason;
    switch (outcome.step) {
    case quarn::Step::open:
        text = "cannot open: " + text;
        break;
    case quarn::Step::hardLinks:
        text += " (--links shreds it anyway)";
        break;
    default:
        break;
    }
    const bool untouched =
        outcome.step == quarn::Step::missing || outcome.step == quarn::Step::notRegular ||
        outcome.step == quarn::Step::open || outcome.step == quarn::Step::hardLinks;
    if (!untouched && !outcome.leftAs.empty())
        text += "; the file is left as " + outcome.leftAs;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Destroys files beyond ordinary recovery: renames each FILE thirteen times in\n"
                 "its own folder, overwrites it with N passes of 0x50, 0xAF and random bytes,\n"
                 "flushing it to the disk after every pattern, and deletes it.",
                 kProgram};
    int passes = 3;
    bool verbose = false;
    bool links = false;
    std::vector<std::string> names;
    app.add_option("-p,--passes", passes, "Passes of three patterns each (default 3)")
        ->check(CLI::Range(1, 100000));
    app.add_flag("-v,--verbose", verbose, "Print each step as it happens");
    app.add_flag("--links", links,
                 "Shred a file that has other names (hard links) too; they remain, holding "
                 "random bytes");
    app.add_option("FILE", names, "Files to destroy, in this order")->required();
    app.set_version_flag("--version", std::string(kProgram) + " " + QUARN_VERSION);
    app.footer("Exit status: 0 when every FILE was destroyed, 1 when any was not, 2 on bad usage.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, e.what(),
                     kProgram);
        return 2;
    }

    quarn::platform::LinuxClock clock;
    quarn::platform::LinuxFileSystem files;
    quarn::Shredder shredder(files, clock);
    Terminal terminal(verbose, passes);
    quarn::ShredOptions options;
    options.passes = passes;
    options.allowLinks = links;

    int failed = 0;
    for (const std::string& name : names) {
        const quarn::Outcome outcome = shredder.shred(name, options, terminal);
        terminal.clear();
        std::fflush(stdout);
        if (!outcome.destroyed()) {
            ++failed;
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(),
                         failureText(outcome).c_str());
        } else if (outcome.otherNames > 0) {
            std::fprintf(stderr, "%s: %s: destroyed; its %s %s, holding random bytes\n", kProgram,
                         name.c_str(), quarn::otherNamesText(outcome.otherNames).c_str(),
                         outcome.otherNames == 1 ? "remains" : "remain");
        }
    }
    return failed ? 1 : 0;
}
