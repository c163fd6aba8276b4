// An open descriptor owned by one object: closed when the object goes, so
// no early return leaves one open.
#pragma once

#include <utility>

namespace quarn::platform {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    // Takes FD (-1: none) to own.
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    // The descriptor, still owned here; -1 when there is none.
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who then closes it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and owns FD (-1: none) instead.
    // A failure of the close leaves nothing to do: the descriptor is gone
    // either way.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

}  // namespace quarn::platform
