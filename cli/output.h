// Standard output and standard error as quarn-shred writes them.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace quarn::cli {

// Standard output and standard error, shared by the workers: whole lines,
// with the progress line taken off the terminal before each. Output to a
// closed pipe is dropped; any other error writing standard output is kept
// for the end, where it makes the run a failure (as coreutils do). Errors
// writing standard error have nowhere to go.
class Output {
public:
    // `progress`: standard error is a terminal, where the progress line is
    // drawn.
    explicit Output(bool progress) : progress_(progress) {}

    void out(const std::string& line) { put(outTo_, line + '\n'); }
    // Lines for standard output go to standard error from now on: standard
    // output carries the report.
    void outToError() { outTo_ = stderr; }
    void err(const std::string& line) { put(stderr, line + '\n'); }
    // Text for standard output, ending in its own newline.
    void text(const std::string& text) { put(stdout, text); }

    void drawProgress(const std::string& text);
    void clearProgress();
    bool progress() const { return progress_; }

    // Flushes and closes standard output. Returns `status`, or 1 after
    // "write error: ..." when some output could not be written.
    int finish(int status);

private:
    void put(FILE* to, const std::string& text);
    void keep(int error);
    void clear();

    std::mutex mutex_;
    const bool progress_;
    bool drawn_ = false;
    FILE* outTo_ = stdout;
    int writeError_ = 0;
};

}  // namespace quarn::cli
