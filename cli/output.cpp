#include "output.h"

#include <cerrno>
#include <cstdio>

#include "options.h"
#include "texts.h"

namespace quarn::cli {

void Output::drawProgress(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Output::clearProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
}

int Output::finish(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        keep(errno);
    // EBADF: standard output was closed from the start and nothing was
    // written to it (a write would have failed above).
    errno = 0;
    if (std::fclose(stdout) != 0 && errno != EBADF)
        keep(errno);
    if (writeError_ == 0)
        return status;
    std::fprintf(stderr, "%s: write error: %s\n", kProgram, errorText(writeError_).c_str());
    return 1;
}

void Output::put(FILE* to, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    errno = 0;
    std::fputs(text.c_str(), to);
    std::fflush(to);
    if (to == stdout && std::ferror(stdout)) {
        keep(errno);
        std::clearerr(stdout);
    }
}

// The first error writing standard output, a closed pipe aside. The C
// library may already have dropped what failed, so the error number is the
// one the failing write left; an unknown one counts as EIO.
void Output::keep(int error) {
    if (error != EPIPE && writeError_ == 0)
        writeError_ = error ? error : EIO;
}

void Output::clear() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
}

}  // namespace quarn::cli
