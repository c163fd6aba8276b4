// An in-memory file system for the engine's tests: files, folders and other
// kinds of entries by name, hard links, refusals that a test can switch on,
// a hook before every call, and a log of every call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarn/engine/file_system.h"
#include "quarn/test/fakes.h"

namespace quarn::test {

// Names are whole paths: a folder opened as "/d/" and its entry "f" make
// the name "/d/f"; the folder "" (the current folder) and "f" make "f".
class MemoryFileSystem : public FileSystem {
public:
    enum class Kind { Regular, Folder, Symlink, Fifo };

    struct Node {
        Kind kind = Kind::Regular;
        std::uint64_t length = 0;
        bool keepContents = true;
        std::string contents;  // when keepContents
        FileIdentity identity;
        std::uint64_t links = 1;
        // Where the file holds data; unset: all of it. What lies outside
        // is a hole.
        std::optional<std::vector<DataRange>> data;
        // What mountOf answers for it. A name whose mount is not its
        // folder's has something mounted on it: mountedOn says so, and
        // openFile refuses a file there (mounted).
        std::uint64_t mount = 1;
        // For a folder: false when its names may be read but it may not be
        // entered, which list refuses (notEnterable).
        bool enterable = true;
        // For a file whose bytes are not kept: the last byte written at each
        // offset modulo 4096, which is what a file overwritten with a
        // repeated 4096-byte pattern holds; zeros before any write.
        std::string tile;
    };

    // One overwrite between two flushes of an open file.
    struct Pattern {
        std::uint64_t length = 0;  // of the file when flushed
        bool tiled = true;         // the writes covered the data ranges in order, once
        std::size_t writes = 0;
        std::string contents;  // the file after the pattern, when kept
    };

    explicit MemoryFileSystem(Transcript* log = nullptr) : log_(log) {}

    Node& addFile(const std::string& name, const std::string& contents);
    // A file whose bytes are not kept, only the coverage of its writes.
    Node& addLargeFile(const std::string& name, std::uint64_t length);
    Node& add(const std::string& name, Kind kind);
    // Gives the file `name` a second name `other`.
    void addLink(const std::string& name, const std::string& other);
    // Exchanges what the two names stand for, as another process could.
    void swap(const std::string& a, const std::string& b);
    // Takes the name away, as another process could.
    void erase(const std::string& name) { nodes_.erase(name); }
    bool has(const std::string& name) const { return nodes_.count(name) != 0; }
    Node& node(const std::string& name) { return *nodes_.at(name); }
    std::vector<std::string> names() const;

    // Refusals and hooks a test may set.
    std::set<std::string> refuseRenameTo;        // targets a rename is refused to
    std::optional<Error> refuseOpen;             // the answer of openFile
    std::optional<std::string> refuseRemove;     // the answer of remove and removeFolder
    std::optional<std::string> refuseList;       // the answer of list
    std::optional<std::string> refuseMountLook;  // the answer of mountedOn
    int failRangesAt = 0;                        // fail the n-th dataRanges, 0: never
    std::optional<std::string> refuseRemoval;    // the answer of mayRemove when set
    int failFolderFlushAt = 0;                   // fail the n-th flushFolder, 0: never
    int failWriteAt = 0;                         // fail the n-th write (1-based), 0: never
    int failWriteBehindAt = 0;                   // fail the n-th write-behind, 0: never
    int failFlushAt = 0;                         // fail the n-th flush, 0: never
    // Writes are taken and counted, but the bytes never reach the file, as
    // on a disk that loses them.
    bool dropWrites = false;
    int failReadBackAt = 0;        // fail the n-th readBack, 0: never
    bool readBackFromDisk = true;  // what readBack says of where the bytes came from
    // The device openDevice gives, when set; else it refuses. The device
    // holds each open file's bytes at the file's one extent (see extents),
    // zeros elsewhere, except for the byte at `corruptDeviceAt`, flipped.
    std::optional<BlockDevice> device;
    std::uint64_t corruptDeviceAt = UINT64_MAX;
    int readBacks = 0;
    std::vector<DataRange> deviceReads;
    std::size_t writeLimit = 0;  // take at most this many bytes a write
    // Called with the log line of every call before the call acts; it may
    // change the names, as another process would at that moment.
    std::function<void(const std::string&)> before;
    bool logWrites = true;
    // What the files' file system says of them: by default an ext4 that
    // overwrites in place, each file in one extent.
    DiskFacts facts{"ext4"};
    std::uint32_t extentFlags = 0;  // on every extent
    bool moveOnFlush = false;       // every flush puts the file on new blocks
    bool extentsFail = false;
    // The free space that unnamed files may fill, and what they hold now.
    std::uint64_t freeBytes = 8u << 20;
    std::uint64_t filling = 0;
    int unnamedOpen = 0, trims = 0;
    bool refuseUnnamed = false;
    // Free, but beyond the unnamed files' reach: kept for root (space()
    // says so) and kept back by the file system for itself (it says not).
    std::uint64_t reservedForRoot = 0, keptBack = 0;
    // The most bytes one unnamed file may hold: a write beyond answers
    // tooLarge. 0: no such limit.
    std::uint64_t unnamedLimit = 0;
    int unnamedFlushes = 0;
    // The n-th flush of an unnamed file (1-based) answers this code, once;
    // 0: never.
    int failUnnamedFlushAt = 0;
    Error::Code unnamedFlushFailure = Error::Code::noSpace;

    // What the open files received, pattern by pattern.
    std::vector<Pattern> patterns;
    int writes = 0, flushes = 0, opens = 0, closes = 0, writeBehinds = 0;
    int rangeLooks = 0, folderFlushes = 0;
    std::vector<std::size_t> writeSizes;

    Result<int> openFolder(const std::string& path) override;
    Result<OpenFile> openFile(int folder, const std::string& name) override;
    Result<FileStatus> status(int handle) override;
    Result<FileStatus> statusAt(int folder, const std::string& name) override;
    Result<void> rename(int folder, const std::string& from, const std::string& to) override;
    Result<std::size_t> write(int handle, std::uint64_t offset, const unsigned char* data,
                              std::size_t size) override;
    Result<void> writeBehind(int handle, std::uint64_t offset, std::size_t size) override;
    Result<void> flush(int handle) override;
    Result<std::vector<DataRange>> dataRanges(int handle) override;
    Result<void> mayRemove(int folder, int file) override;
    Result<void> flushFolder(int folder, int file) override;
    Result<void> remove(int folder, const std::string& name) override;
    Result<DiskFacts> diskFacts(int handle) override;
    Result<std::vector<Extent>> extents(int handle) override;
    Result<ReadBack> readBack(int handle, std::uint64_t offset, unsigned char* into,
                              std::size_t size) override;
    Result<BlockDevice> openDevice(int handle) override;
    Result<std::size_t> readDevice(int device, std::uint64_t offset, unsigned char* into,
                                   std::size_t size) override;
    Result<SpaceFacts> space(int folder) override;
    Result<int> createUnnamed(int folder) override;
    Result<void> trim(int folder) override;
    void close(int handle) override;
    // Folders are nodes of kind Folder; a folder opened by openFolder need
    // not be one. ".." opens the folder above by its path.
    Result<int> openSubfolder(int folder, const std::string& name) override;
    // The names below the folder's path, in order.
    Result<std::vector<FolderEntry>> list(int folder) override;
    Result<std::uint64_t> mountOf(int handle) override;
    Result<bool> mountedOn(int folder, const std::string& name) override;
    Result<void> removeFolder(int folder, const std::string& name) override;
    // "/cwd" for the current folder, "/cwd/" before a relative path.
    std::string folderPath(int folder, const std::string& fallback) override;

private:
    // Logs LINE, unless it is a LOOK (status, statusAt), and runs the hook.
    void call(const std::string& line, bool look = false);
    std::string path(int folder, const std::string& name) const;
    Node* openNode(int handle);
    // The node of an open folder, when its path names one.
    Node* folderNode(int handle);
    // The mount of an open folder: its node's, else 1.
    std::uint64_t folderMount(int folder);

    Transcript* log_;
    std::map<std::string, std::shared_ptr<Node>> nodes_;
    std::map<int, std::string> folders_;
    std::map<int, std::shared_ptr<Node>> files_;
    std::map<int, std::uint64_t> unnamed_;  // handle: bytes it holds
    std::set<int> devices_;
    // The byte of NODE at OFFSET, as read back.
    static unsigned char byteOf(const Node& node, std::uint64_t offset);
    std::uint64_t extentStart(const Node& node) const;
    int nextHandle_ = 3;
    std::uint64_t nextInode_ = 100;
    // The runs the writes of the current pattern covered, and whether each
    // began at or after the end of the one before.
    std::vector<DataRange> covered_;
    bool ordered_ = true;
    std::size_t patternWrites_ = 0;
};

}  // namespace quarn::test
