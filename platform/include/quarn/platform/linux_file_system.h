// The shredder's file operations on Linux, made of plain system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "quarn/engine/file_system.h"

namespace quarn::platform {

// quarn::FileSystem on Linux. Handles are file descriptors, closed on exec.
// The object keeps no state but what it learnt of each file system's data
// journalling, behind a lock, so one object may serve any number of threads.
//
// Names are passed to the kernel as they are. A name holding a zero byte
// cannot reach the kernel whole, so every operation refuses it rather than
// act on the shorter name in front of the zero.
class LinuxFileSystem final : public FileSystem {
public:
    static constexpr std::uint64_t kWriteBehindLag = std::uint64_t{8} << 20;

    // The folder opened for reading (O_RDONLY | O_DIRECTORY), or as a path
    // only (O_PATH) where this user may not read it; an empty path is ".".
    Result<int> openFolder(const std::string& path) override;

    // The entry is first opened as a path only (O_PATH | O_NOFOLLOW), so
    // that nothing but a look at it happens to what it turns out to be;
    // anything that is not a regular file is refused, and so is a file of
    // the kernel's own file systems (proc, sysfs, ...). That same file is then
    // reopened for reading and writing through /proc/self/fd, never blocking
    // and never becoming a controlling terminal. Another opener is found by
    // a write lease, which the kernel grants to a sole opener only; where a
    // lease cannot tell (not the file's owner and no CAP_LEASE, or a file
    // system without leases), by a look through the processes that can be
    // seen.
    Result<OpenFile> openFile(int folder, const std::string& name) override;

    // statx of the type, inode, link count and size only.
    Result<FileStatus> status(int handle) override;

    Result<FileStatus> statusAt(int folder, const std::string& name) override;

    // renameat2 with RENAME_NOREPLACE; where the file system does not know
    // that flag, link then unlink. Neither ever replaces `to`.
    Result<void> rename(int folder, const std::string& from, const std::string& to) override;

    // One pwrite at `offset`, retried when a signal interrupts it.
    Result<std::size_t> write(int handle, std::uint64_t offset, const unsigned char* data,
                              std::size_t size) override;

    // Starts the writeback of the bytes just written and waits for those
    // written kWriteBehindLag bytes earlier: the disk works while the next
    // bytes are copied, and the dirty pages stay few. The wait reports a
    // writeback error once and then forgets it, so it is passed on.
    Result<void> writeBehind(int handle, std::uint64_t offset, std::size_t size) override;

    // fdatasync, or fsync where the file refuses fdatasync.
    Result<void> flush(int handle) override;

    // SEEK_DATA and SEEK_HOLE from the start; a file system that answers
    // EINVAL knows no holes, and the whole file is data.
    Result<std::vector<DataRange>> dataRanges(int handle) override;

    // faccessat(AT_EACCESS) for write and search permission on the folder
    // (EROFS on a read-only mount), the sticky-folder rule against the
    // effective user and CAP_FOWNER, and the folder's immutable and
    // append-only attributes where it is open for reading.
    Result<void> mayRemove(int folder, int file) override;

    // fsync of the folder; syncfs through `file` where the folder is open as
    // a path only or its file system flushes no folders.
    Result<void> flushFolder(int folder, int file) override;

    // unlinkat.
    Result<void> remove(int folder, const std::string& name) override;

    // openat with O_DIRECTORY | O_NOFOLLOW, and O_NOATIME unless that is
    // refused (EPERM: not the folder's owner).
    Result<int> openSubfolder(int folder, const std::string& name) override;

    // readdir through a new descriptor of the folder, so that its position
    // is the listing's own; an entry of unknown type is looked at.
    Result<std::vector<FolderEntry>> list(int folder) override;

    // statx's STATX_MNT_ID (Linux 5.8 and later).
    Result<std::uint64_t> mountOf(int handle) override;
    // The mounts of the folder and of the entry, opened path-only and never
    // followed, compared (statx's STATX_MNT_ID, else name_to_handle_at's);
    // where neither gives a mount, /proc/self/mountinfo.
    Result<bool> mountedOn(int folder, const std::string& name) override;

    // unlinkat with AT_REMOVEDIR.
    Result<void> removeFolder(int folder, const std::string& name) override;

    // fstatfs for the type, FS_IOC_GETFLAGS for the attributes, and for
    // ext4 whether the file system journals data (/proc/fs/ext4/DEVICE/
    // options, learnt once per file system).
    Result<DiskFacts> diskFacts(int handle) override;

    // FS_IOC_FIEMAP, the first call with FIEMAP_FLAG_SYNC.
    Result<std::vector<Extent>> extents(int handle) override;

    // The part that STATX_DIOALIGN allows read with O_DIRECT set on the
    // handle for the moment (and cleared again); the rest after
    // POSIX_FADV_DONTNEED, shown to come from the disk when a read with
    // RWF_NOWAIT finds its first bytes out of the cache.
    Result<ReadBack> readBack(int handle, std::uint64_t offset, unsigned char* into,
                              std::size_t size) override;

    // As root only: the node /dev/NAME that /sys/dev/block/MAJOR:MINOR names
    // for the file's st_dev, opened with O_DIRECT (and O_NOFOLLOW), and
    // checked to be a block device whose st_rdev is that st_dev; its logical
    // block size from BLKSSZGET.
    Result<BlockDevice> openDevice(int handle) override;

    // pread until `size` bytes or the device's end.
    Result<std::size_t> readDevice(int device, std::uint64_t offset, unsigned char* into,
                                   std::size_t size) override;

    // fstatfs: on ext2/3/4 root may fill the blocks kept for root, others
    // may not; elsewhere what the file system holds back is for nobody.
    Result<SpaceFacts> space(int folder) override;

    // O_TMPFILE; where the file system has none, a new file whose name is
    // removed right after it is created.
    Result<int> createUnnamed(int folder) override;

    // FITRIM on the folder's file system.
    Result<void> trim(int folder) override;

    void close(int handle) override;

    // What /proc/self/fd says of the descriptor; else `fallback`, with the
    // current folder before it when it is relative.
    std::string folderPath(int folder, const std::string& fallback) override;

private:
    Result<bool> mountedAt(int folder, int look, const std::string& name);

    std::mutex journalsMutex_;
    std::map<std::uint64_t, bool> journals_;  // by device: ext4 journals data
};

// The current folder, or an empty string when it cannot be had (it was
// removed, or lies out of this process's reach); errno then says why.
std::string currentFolder();

}  // namespace quarn::platform
