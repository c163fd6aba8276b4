/*
 * Helpers that prepare and inspect real Linux files for tests: run shell commands, read identities
 * with lstat, create Unix socket files, and set or clear inode attribute flags through ioctl.
 * InodeFlag sets a flag on construction and clears it on destruction.
 */
#include "quarn/test/real_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quarn::test {

// Returns the first output line without its line ending, at most 4095 characters, or empty when
// popen fails or the command exits nonzero.
std::string firstLine(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char line[4096] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return status == 0 ? text : std::string();
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// lstat, so a symbolic link gives its own identity; a failed call gives an empty identity.
FileIdentity identityOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Binding creates the socket file, which remains after the socket is closed; a path too long for
// sun_path with its terminator fails.
bool makeSocket(const std::string& path) {
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    bool made = path.size() < sizeof address.sun_path;
    if (made) {
        std::strcpy(address.sun_path, path.c_str());
        made = bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
    }
    ::close(sock);
    return made;
}

bool setInodeFlag(const std::string& path, int flag, bool on) {
    // O_NONBLOCK: a FIFO or a device is not waited for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // Read-modify-write, so flags other than FLAG keep their values.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | flag : flags & ~flag;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// set_ records whether setting worked, so only a flag this object set is cleared.
InodeFlag::InodeFlag(std::string path, int flag) : path_(std::move(path)), flag_(flag) {
    set_ = setInodeFlag(path_, flag_, true);
}

InodeFlag::~InodeFlag() { clear(); }

// True once the flag is not set by this object; a failed clear leaves set_, so the destructor
// tries again.
bool InodeFlag::clear() {
    if (set_ && setInodeFlag(path_, flag_, false))
        set_ = false;
    return !set_;
}

}  // namespace quarn::test
