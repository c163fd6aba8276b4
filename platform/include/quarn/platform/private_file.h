// A file written for this user's eyes alone (a report, which holds the
// names of the files shredded): opened as carefully as the files shredded
// are, and written through a stream that report/ can be handed.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quarn/engine/file_system.h"

namespace quarn::platform {

// Something a private file must not be, or lie in: a file or folder that
// is to be shredded, by the name the user gave it.
struct Shredded {
    std::string name;
    FileIdentity identity;
};

// The identity of `path` itself (a symbolic link at its end is not
// followed), or nothing when it cannot be looked at (there is none).
std::optional<FileIdentity> identityOf(const std::string& path);

// Why a private file was not opened.
enum class PrivateRefusal {
    none,        // it is open
    failed,      // the system said no (no such folder, no room, no right)
    link,        // the name is a symbolic link
    notOwn,      // an existing file of another user
    otherNames,  // an existing file with other names (hard links)
    noReader,    // a FIFO that no program reads
    notRegular,  // a folder, a device, a socket
    clash,       // it is, or lies in, something to be shredded
};

// A file opened for writing for this user alone, with a stream over it.
//
// The name's last part is followed by no symbolic link. A fresh name is
// made with mode 0600 (O_CREAT|O_EXCL|O_NOFOLLOW); an existing regular file
// is written only when it is the caller's (effective user) with no other
// name, narrowed to 0600 and emptied; a FIFO of the caller's is opened
// without waiting (O_NONBLOCK) and used only when a program reads it.
// Anything else is refused. Through this process's own descriptors
// (/dev/fd/N, /proc/self/fd/N, as a shell's `>(command)` gives) only a
// FIFO or pipe is taken. Before the file is made or emptied, it is
// compared by device and inode with every one of `files`, and every
// folder from its own up to / (through "..") with every one of `folders`.
class PrivateFile {
public:
    PrivateFile();
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Opens `path` as above; true when it is open. A file open before is
    // closed first.
    bool open(const std::string& path, const std::vector<Shredded>& files = {},
              const std::vector<Shredded>& folders = {});
    PrivateRefusal refusal() const { return refusal_; }
    // Why it is not open ("it is a symbolic link"), for the user.
    const std::string& why() const { return why_; }
    bool isOpen() const;

    // What is written goes to the file, at the latest at close().
    std::ostream& stream() { return stream_; }
    // Writes what waits and closes the file. True when everything written
    // reached it.
    bool close();

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
    std::ostream stream_;
    PrivateRefusal refusal_ = PrivateRefusal::none;
    std::string why_;
};

// Makes the folder `path` for this user alone: missing folders on the way
// are made with mode 0700, and the last one, when it exists, is the
// caller's and no symbolic link, is narrowed to 0700; the folders above it
// that exist are never changed. Empty, or why it cannot be used.
std::string makePrivateFolder(const std::string& path);

}  // namespace quarn::platform
