// Real files as the tests make and look at them: the identity of an entry,
// a socket file, and the inode flags (immutable, append-only) that refuse
// root too.
#pragma once

#include <string>

#include "quarn/engine/file_system.h"

namespace quarn::test {

// The device and inode of the entry `path` itself, a symbolic link not
// followed; all zero when there is none.
FileIdentity identityOf(const std::string& path);

// The first line that the shell command `command` writes, without its line
// end; empty when the command fails.
std::string firstLine(const std::string& command);

// Runs the shell command `command`; whether it exited with 0.
bool run(const std::string& command);

// Makes a socket file `path`, which nobody listens on. Returns whether it
// was made.
bool makeSocket(const std::string& path);

// Sets or clears `flag` (FS_IMMUTABLE_FL, FS_APPEND_FL, ...) among the inode
// flags of the file or folder `path`. Returns whether it was done: needs
// root, and a file system that has the flag (ext4 or alike).
bool setInodeFlag(const std::string& path, int flag, bool on);

// Sets an inode flag for the life of the object, or until clear(). An
// immutable file cannot be opened for writing, renamed or removed, and an
// append-only folder loses no names, by root neither.
class InodeFlag {
public:
    InodeFlag(std::string path, int flag);
    // Clears the flag again when it is still set.
    ~InodeFlag();
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;

    // Whether the flag was set.
    bool set() const { return set_; }
    // Clears the flag now. Returns whether it is clear: true when it was
    // never set.
    bool clear();

private:
    std::string path_;
    int flag_;
    bool set_ = false;
};

}  // namespace quarn::test
