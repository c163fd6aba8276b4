// The shredder's file operations on Linux, made of plain system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarn/engine/interfaces.h"

namespace quarn::platform {

// quarn::FileSystem on Linux. Handles are file descriptors. The object keeps
// no state, so one object may serve any number of threads.
//
// Names are passed to the kernel as they are. A name holding a zero byte
// cannot reach the kernel whole, so every operation refuses it rather than
// act on the shorter name in front of the zero.
class LinuxFileSystem final : public FileSystem {
public:
    static constexpr std::uint64_t kWriteBehindLag = std::uint64_t{8} << 20;

    // Looks at `name` itself (lstat). Exists only for a regular file whose
    // modification time, in local time, lies in the years 1980 to 2107.
    Probe probe(const std::string& name) override;

    // renameat2 with RENAME_NOREPLACE; where the file system does not know
    // that flag, link then unlink. Neither ever replaces `to`.
    bool rename(const std::string& from, const std::string& to) override;

    // Opens for reading and writing without creating, truncating or
    // following a symbolic link; refuses a file that is not the one
    // `expected` names, and one another open file description holds.
    OpenResult open(const std::string& name, const FileIdentity& expected) override;

    // st_size of the open file.
    LengthResult length(int handle) override;

    // One pwrite at `offset`, retried when a signal interrupts it.
    WriteResult write(int handle, std::uint64_t offset, const unsigned char* data,
                      std::size_t size) override;

    // Starts the writeback of the bytes just written and waits for those
    // written kWriteBehindLag bytes earlier: the disk works while the next
    // bytes are copied, and the dirty pages stay few. Failures are left to
    // the flush that follows.
    void writeBehind(int handle, std::uint64_t offset, std::size_t size) override;

    // fdatasync, or fsync where the file refuses fdatasync.
    std::string flush(int handle) override;

    void close(int handle) override;

    // unlink.
    std::string remove(const std::string& name) override;

    // `name` when it starts with '/', else the current folder, '/' and
    // `name`; links are not resolved, "." and ".." are kept as they are.
    std::string fullPath(const std::string& name) override;
};

}  // namespace quarn::platform
