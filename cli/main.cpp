// quarn-shred: renames each FILE thirteen times in its folder, overwrites it
// with N passes of 0x50, 0xAF and random bytes, flushing after every
// pattern, and deletes it.
#include <time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "quarn/engine/forwarding_file_system.h"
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

// Passes every call to the Linux file layer and counts what was written, so
// the progress line can say how far the shred is.
class CountingFileSystem final : public quarn::ForwardingFileSystem {
public:
    CountingFileSystem() : ForwardingFileSystem(files_) {}
    quarn::OpenResult open(const std::string& name, const quarn::FileIdentity& id) override {
        pattern = 0;
        written = 0;
        fileLength = 0;
        return ForwardingFileSystem::open(name, id);
    }
    quarn::LengthResult length(int handle) override {
        auto result = ForwardingFileSystem::length(handle);
        fileLength = result.length;
        written = 0;
        ++pattern;
        return result;
    }
    quarn::WriteResult write(int handle, std::uint64_t offset, const unsigned char* data,
                             std::size_t size) override {
        auto result = ForwardingFileSystem::write(handle, offset, data, size);
        written += result.written;
        totalWritten += result.written;
        return result;
    }

    int pattern = 0;  // 1-based number of the pattern being written
    std::uint64_t fileLength = 0;
    std::uint64_t written = 0;
    std::uint64_t totalWritten = 0;

private:
    quarn::platform::LinuxFileSystem files_;
};

// The status line of a terminal: with --verbose every stage text is printed
// as it is set.
class PrintedStatus final : public quarn::StatusLine {
public:
    PrintedStatus(bool verbose, const std::string& file) : verbose_(verbose), file_(file) {}
    std::string text() const override { return text_; }
    void setText(const std::string& text) override {
        text_ = text;
        if (verbose_) {
            clearProgress();
            std::printf("%s: %s\n", file_.c_str(), text.c_str());
            std::fflush(stdout);
        }
    }
    std::function<void()> clearProgress = [] {};

private:
    bool verbose_;
    const std::string& file_;
    std::string text_;
};

class NoBar final : public quarn::ProgressBar {
public:
    int position() const override { return position_; }
    void setPosition(int position) override { position_ = position; }
    void setMaximum(int) override {}
    void setVisible(bool) override {}

private:
    int position_ = 0;
};

// Redraws the progress line on standard error, at most ten times a second,
// when standard error is a terminal.
class ProgressPump final : public quarn::EventPump {
public:
    ProgressPump(const CountingFileSystem& files, const std::string& file, int patterns)
        : files_(files), file_(file), patterns_(patterns), enabled_(isatty(STDERR_FILENO) == 1) {}

    void pump() override {
        if (!enabled_)
            return;
        const double now = secondsNow();
        if (now - lastDraw_ < 0.1)
            return;
        lastDraw_ = now;
        const double percent = files_.fileLength ? 100.0 * static_cast<double>(files_.written) /
                                                       static_cast<double>(files_.fileLength)
                                                 : 0.0;
        const double elapsed = now - start_;
        const double rate =
            elapsed > 0 ? static_cast<double>(files_.totalWritten) / 1e6 / elapsed : 0.0;
        std::fprintf(stderr, "\r\033[K%s: pattern %d of %d, %3.0f%%, %.1f MB/s", file_.c_str(),
                     files_.pattern, patterns_, percent, rate);
        drawn_ = true;
    }

    void clear() {
        if (drawn_) {
            std::fputs("\r\033[K", stderr);
            drawn_ = false;
        }
    }

private:
    const CountingFileSystem& files_;
    const std::string& file_;
    int patterns_;
    bool enabled_;
    bool drawn_ = false;
    double start_ = secondsNow();
    double lastDraw_ = 0;
};

// Where a failed shred left the file, for the message.
std::string leftAs(const std::string& given, const std::string& current) {
    return current == given ? std::string() : "; the file is left as " + current;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Destroys files beyond ordinary recovery: renames each FILE thirteen times in\n"
                 "its own folder, overwrites it with N passes of 0x50, 0xAF and random bytes,\n"
                 "flushing it to the disk after every pattern, and deletes it.",
                 kProgram};
    int passes = 3;
    bool verbose = false;
    std::vector<std::string> names;
    app.add_option("-p,--passes", passes, "Passes of three patterns each (default 3)")
        ->check(CLI::Range(1, 100000));
    app.add_flag("-v,--verbose", verbose, "Print each stage as it happens");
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
    quarn::Patterns patterns;
    patterns.generator().seed(clock);
    CountingFileSystem files;
    std::string current;
    PrintedStatus status(verbose, current);
    NoBar bar;
    ProgressPump pump(files, current, 3 * passes);
    status.clearProgress = [&pump] { pump.clear(); };
    quarn::Shredder shredder(files, patterns, status, bar, pump);

    int failed = 0;
    for (const std::string& name : names) {
        current = name;
        std::string failure;
        try {
            shredder.setRunSuccess(true);
            shredder.SecureDelete(passes, name);
            if (!shredder.runSuccess())
                failure = shredder.lastFailure() + leftAs(name, shredder.currentName());
        } catch (const quarn::OpenRefused& refused) {
            failure = "cannot open: " + refused.reason() + leftAs(name, shredder.currentName());
        } catch (const std::exception& error) {
            failure = error.what();
        }
        pump.clear();
        if (!failure.empty()) {
            ++failed;
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(), failure.c_str());
        }
    }
    return failed ? 1 : 0;
}
