// The file operations of the shredder, and the clocks that seed its random
// source: the engine's two ways out to the system. platform/ implements them
// on Linux; the tests use in-memory stand-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quarn/engine/result.h"

namespace quarn {

// Which file a name or a handle stands for.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What kind of entry a name is: the walk through a folder shreds regular
// files, enters folders and removes everything else by its name alone.
enum class EntryKind { regular, folder, symbolicLink, other };

// What the file layer tells of a file: which it is, how many names it has,
// how long it is and how much of the disk it takes.
struct FileStatus {
    FileIdentity identity;
    std::uint64_t links = 0;      // the number of names of the file
    std::uint64_t length = 0;     // in bytes
    std::uint64_t allocated = 0;  // the bytes it takes on the disk
    EntryKind kind = EntryKind::regular;
};

// One entry of a folder, as its listing gives it.
struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
};

// A file opened for overwriting: its handle, and what it was when opened.
struct OpenFile {
    int handle = -1;
    FileStatus status;
};

// A run of a file's bytes that holds data. What lies between two runs is a
// hole: it reads as zeros and holds nothing on the disk.
struct DataRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    friend bool operator==(const DataRange&, const DataRange&) = default;
};

// What the file system tells of an open file that decides whether an
// overwrite in place reaches the file's old blocks.
struct DiskFacts {
    // The file system's type as the kernel names it ("ext4", "btrfs",
    // "tmpfs", ...), or its magic number in hex ("0x65735546") when it has no
    // name here.
    std::string type;
    bool noCopyOnWrite = false;  // the file's no-copy-on-write attribute
    bool inlineData = false;     // the file's inline-data attribute
    bool journalData = false;    // the file's journal-data attribute, or a mount with data=journal
};

// One extent of a file: `length` bytes at `logical` in the file lie at
// `physical` on the disk.
struct Extent {
    std::uint64_t logical = 0;
    std::uint64_t physical = 0;
    std::uint64_t length = 0;
    std::uint32_t flags = 0;  // FIEMAP_EXTENT_* as the kernel gives them

    // The kernel's FIEMAP_EXTENT_* values.
    static constexpr std::uint32_t kUnknown = 0x2;
    static constexpr std::uint32_t kDelayedAllocation = 0x4;
    static constexpr std::uint32_t kEncoded = 0x8;
    static constexpr std::uint32_t kEncrypted = 0x80;
    static constexpr std::uint32_t kNotAligned = 0x100;
    static constexpr std::uint32_t kInline = 0x200;
    static constexpr std::uint32_t kTail = 0x400;
    static constexpr std::uint32_t kUnwritten = 0x800;
    static constexpr std::uint32_t kShared = 0x2000;
};

// The buffers given to readBack and readDevice start at a multiple of this
// many bytes: what reads past the page cache need of memory.
inline constexpr std::size_t kReadAlignment = 4096;

// Bytes of a file read back by FileSystem::readBack.
struct ReadBack {
    std::size_t bytes = 0;  // fewer than asked only at the end of the file
    // Whether the bytes are shown to come from the disk: read past the page
    // cache, or shown to be out of it when they were read. Asking the cache
    // to let them go is advice it may not take.
    bool fromDisk = false;
};

// A block device opened for reading past its cache.
struct BlockDevice {
    int handle = -1;
    std::uint32_t blockSize = 512;  // its logical block size: what reads align to
    std::string path;               // "/dev/sda2"
};

// The free space of a file system, as the caller may use it.
struct SpaceFacts {
    std::string type;                   // as DiskFacts::type
    std::uint64_t available = 0;        // bytes this process may fill
    std::uint64_t free = 0;             // bytes free, whoever may fill them
    std::uint64_t reservedForRoot = 0;  // bytes free but kept for root, when not root
};

// Names are the exact bytes of a path or of one folder entry. Every
// operation reports through its result and never throws. Handles of files
// and folders are small non-negative numbers; `close` takes either.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens the folder `path` once, as given (an empty path is the current
    // folder), so that later operations are relative to it whatever happens
    // to the path meanwhile. The folder's handle.
    virtual Result<int> openFolder(const std::string& path) = 0;

    // Opens the entry `name` of `folder` for reading and writing, as the
    // regular file it must be: never follows a symbolic link, never opens a
    // device or FIFO for writing, never creates or truncates. Refused
    // (openElsewhere) when another program has the file open, and (mounted)
    // when something is mounted on the name: the file is then another
    // file system's, or a file bound over it from elsewhere, and the name
    // is not opened for writing at all.
    virtual Result<OpenFile> openFile(int folder, const std::string& name) = 0;

    // What the open file is now.
    virtual Result<FileStatus> status(int handle) = 0;

    // What the entry `name` of `folder` is itself (a symbolic link is not
    // followed); missing when there is none.
    virtual Result<FileStatus> statusAt(int folder, const std::string& name) = 0;

    // Renames `from` to `to` in `folder`; never replaces an existing `to`.
    virtual Result<void> rename(int folder, const std::string& from, const std::string& to) = 0;

    // Writes up to `size` bytes at `offset`. The bytes taken, which may be
    // fewer than asked without failing.
    virtual Result<std::size_t> write(int handle, std::uint64_t offset, const unsigned char* data,
                                      std::size_t size) = 0;

    // Tells the system that the `size` bytes just written at `offset` may
    // go to the disk now, so that the disk works while the next bytes are
    // copied. A failure it reports is a failure of the write: the data may
    // never reach the disk, and no later flush will say so again.
    virtual Result<void> writeBehind(int handle, std::uint64_t offset, std::size_t size) {
        (void)handle, (void)offset, (void)size;
        return {};
    }

    // Forces the written data out to the disk.
    virtual Result<void> flush(int handle) = 0;

    // The runs of the open file that hold data, in order; together they
    // lie within the file's length. A file system that cannot tell holes
    // from data answers with the whole file. Unwritten extents count as
    // holes here, as SEEK_DATA has them; the shredder adds those within the
    // file's length from extents(), since a range zeroed in place keeps its
    // old bytes there.
    virtual Result<std::vector<DataRange>> dataRanges(int handle) = 0;

    // Whether this process may rename and remove entries of `folder`, which
    // holds the open file `file`: refused with the reason when the folder
    // is not writable and searchable for it, is sticky and neither it nor
    // the file is this user's (without the right to override that), is
    // append-only or immutable, or lies on a read-only mount. A look ahead,
    // not a promise: the rename or delete may still be refused later.
    virtual Result<void> mayRemove(int folder, int file) = 0;

    // Forces the folder's entries out to the disk, so that its renames and
    // deletes survive a crash. `file` is an open file of the same file
    // system, or -1, for where the folder itself cannot be flushed.
    virtual Result<void> flushFolder(int folder, int file) = 0;

    // Deletes the entry `name` of `folder`.
    virtual Result<void> remove(int folder, const std::string& name) = 0;

    virtual void close(int handle) = 0;

    // Opens the entry `name` of `folder` as a folder of its own, never
    // following a symbolic link (refused, notRegular, when the entry is a
    // link or not a folder) and never changing its access time where this
    // user may keep it; ".." opens the folder that holds `folder`. The
    // folder's handle. The default opens nothing.
    virtual Result<int> openSubfolder(int folder, const std::string& name) {
        (void)folder, (void)name;
        return failure("folders cannot be entered here");
    }

    // Every entry of the open folder, "." and ".." aside, read to the end
    // before anything is returned. A folder whose names this process may
    // read but that it may not enter is refused (notEnterable).
    virtual Result<std::vector<FolderEntry>> list(int folder) {
        (void)folder;
        return failure("folders cannot be listed here");
    }

    // The mount the open file or folder lies in: equal for every file of one
    // mount, different across mounts, bind mounts of one file system too.
    // Fails where the system cannot tell; callers then go by the device.
    virtual Result<std::uint64_t> mountOf(int handle) {
        (void)handle;
        return failure("the mount cannot be told here");
    }

    // Whether something is mounted on the entry `name` of `folder` (another
    // file system, a folder or file bound over it, an automount's trigger):
    // its mount is not the folder's. Looked at without following a link or
    // setting off an automount; an entry this process may not look at that
    // the mount table lists as a mount point is mounted. Fails where the
    // system cannot tell. The default cannot.
    virtual Result<bool> mountedOn(int folder, const std::string& name) {
        (void)folder, (void)name;
        return failure("the mounts cannot be told here");
    }

    // Removes the empty folder `name` of `folder`.
    virtual Result<void> removeFolder(int folder, const std::string& name) {
        (void)folder, (void)name;
        return failure("folders cannot be removed here");
    }

    // What decides whether an overwrite of the open file reaches its old
    // blocks. The default knows nothing: an empty type.
    virtual Result<DiskFacts> diskFacts(int handle) {
        (void)handle;
        return DiskFacts{};
    }

    // Where the open file's bytes lie on the disk, after its delayed
    // writes have been placed. The default says it cannot tell.
    virtual Result<std::vector<Extent>> extents(int handle) {
        (void)handle;
        return failure("the file system cannot say where the file lies");
    }

    // Reads up to `size` bytes of the open file at `offset` into `into`,
    // which starts at a multiple of kReadAlignment and has room for `size`
    // rounded up to one: past the page cache where the file system allows
    // it, else after asking the cache to let the bytes go. The default
    // cannot.
    virtual Result<ReadBack> readBack(int handle, std::uint64_t offset, unsigned char* into,
                                      std::size_t size) {
        (void)handle, (void)offset, (void)into, (void)size;
        return failure("the file cannot be read back here");
    }

    // The block device that the file system holding the open file maps its
    // blocks onto, opened for reading past the device's cache: refused but
    // to root, and where the file system lies on no one device. Closed with
    // `close`. The default cannot.
    virtual Result<BlockDevice> openDevice(int handle) {
        (void)handle;
        return failure("the device cannot be read here");
    }

    // Reads `size` bytes of the open device at `offset` into `into`:
    // `offset` and `size` are multiples of its block size, `into` starts at
    // a multiple of kReadAlignment. The bytes read, fewer only at the
    // device's end.
    virtual Result<std::size_t> readDevice(int device, std::uint64_t offset, unsigned char* into,
                                           std::size_t size) {
        (void)device, (void)offset, (void)into, (void)size;
        return failure("the device cannot be read here");
    }

    // The free space of the file system holding `folder`.
    virtual Result<SpaceFacts> space(int folder) {
        (void)folder;
        return failure("the free space cannot be asked here");
    }

    // A new file in `folder` for writing that has no name, so that nothing
    // is left of it once it is closed or the process ends, however it ends.
    // Its handle.
    virtual Result<int> createUnnamed(int folder) {
        (void)folder;
        return failure("no unnamed files here");
    }

    // Asks the file system holding `folder` to discard its free blocks.
    virtual Result<void> trim(int folder) {
        (void)folder;
        return failure("Operation not supported");
    }

    // The folder's absolute path as it is now (it may have been moved since
    // it was opened); `fallback` where the system cannot say.
    virtual std::string folderPath(int folder, const std::string& fallback) = 0;
};

// A handle of a FileSystem owned by one object: closed through it when the
// object goes, so that no early return leaves one open. Move-only.
class OwnedHandle {
public:
    OwnedHandle() noexcept = default;
    // Takes `handle` (-1: none) of `files` to own.
    OwnedHandle(FileSystem& files, int handle) noexcept : files_(&files), handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept
        : files_(other.files_), handle_(std::exchange(other.handle_, -1)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            files_ = other.files_;
            handle_ = std::exchange(other.handle_, -1);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    // The handle, still owned here; -1 when there is none.
    int get() const noexcept { return handle_; }
    // Gives the handle up to the caller, who then closes it.
    int release() noexcept { return std::exchange(handle_, -1); }
    // Closes the handle held, if any, and owns `handle` (-1: none) of the
    // same file system instead.
    void reset(int handle = -1) noexcept {
        if (handle_ >= 0 && files_)
            files_->close(handle_);
        handle_ = handle;
    }

private:
    FileSystem* files_ = nullptr;
    int handle_ = -1;
};

// The clocks that seed the random source.
class Clock {
public:
    virtual ~Clock() = default;
    // A high-resolution count, or 0 where the system has no such counter.
    virtual std::uint64_t highResolutionCount() = 0;
    // Milliseconds since the system started, 32 bits.
    virtual std::uint32_t tickCount() = 0;
};

}  // namespace quarn
