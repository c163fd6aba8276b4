// A child process that holds a file open, for the tests of the refusal to
// shred a file that another program has open. Unlike a permission, this
// refuses root too.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>

namespace quarn::test {

class HeldOpen {
public:
    // Starts the child and waits until it has opened `path` with `flags`.
    explicit HeldOpen(const std::string& path, int flags = O_RDONLY);
    // Ends the child, which closes the file.
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    // Whether the child has the file open.
    bool holding() const { return holding_; }
    // Why an open for shredding is refused while the child holds the file:
    // the child named, as the look through /proc finds it.
    std::string reason() const;

    // The child's name in /proc/PID/comm.
    static constexpr const char kProgram[] = "quarn-holder";

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

// Whether the file system of `folder` grants this process a write lease,
// which the open's check for other openers needs.
bool leasesWork(const std::string& folder);

}  // namespace quarn::test
