// An in-memory file system for the engine's tests: files, folders and other
// kinds of entries by name, with refusals that a test can switch on, and a
// log of every call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarn/engine/interfaces.h"
#include "quarn/test/fakes.h"

namespace quarn::test {

class MemoryFileSystem : public FileSystem {
public:
    enum class Kind { Regular, Folder, Symlink, Fifo };

    struct Node {
        Kind kind = Kind::Regular;
        int year = 2024;  // of the modification time, local
        std::uint64_t length = 0;
        bool keepContents = true;
        std::string contents;  // when keepContents
        FileIdentity identity;
    };

    // One overwrite between two flushes of an open file.
    struct Pattern {
        std::uint64_t length = 0;  // of the file when flushed
        bool tiled = true;         // the writes covered 0..length in order, once
        std::size_t writes = 0;
        std::string contents;  // the file after the pattern, when kept
    };

    explicit MemoryFileSystem(Transcript* log = nullptr) : log_(log) {}

    Node& addFile(const std::string& name, const std::string& contents);
    // A file whose bytes are not kept, only the coverage of its writes.
    Node& addLargeFile(const std::string& name, std::uint64_t length);
    Node& add(const std::string& name, Kind kind);
    bool has(const std::string& name) const { return nodes_.count(name) != 0; }
    Node& node(const std::string& name) { return nodes_.at(name); }
    std::vector<std::string> names() const;

    // Refusals and hooks a test may set.
    std::set<std::string> refuseRenameTo;     // targets a rename is refused to
    std::optional<std::string> refuseOpen;    // reason
    std::optional<std::string> refuseRemove;  // reason
    std::optional<std::string> failLength;    // reason
    int failWriteAt = 0;                      // fail the n-th write (1-based), 0: never
    int failFlushAt = 0;                      // fail the n-th flush, 0: never
    std::size_t writeLimit = 0;               // take at most this many bytes a write
    std::function<void(const std::string&)> beforeOpen;
    bool logWrites = true;

    // What the open files received, pattern by pattern.
    std::vector<Pattern> patterns;
    int writes = 0, flushes = 0, opens = 0, closes = 0, writeBehinds = 0;
    std::vector<std::size_t> writeSizes;

    Probe probe(const std::string& name) override;
    bool rename(const std::string& from, const std::string& to) override;
    OpenResult open(const std::string& name, const FileIdentity& expected) override;
    LengthResult length(int handle) override;
    WriteResult write(int handle, std::uint64_t offset, const unsigned char* data,
                      std::size_t size) override;
    void writeBehind(int, std::uint64_t, std::size_t) override { ++writeBehinds; }
    std::string flush(int handle) override;
    void close(int handle) override;
    std::string remove(const std::string& name) override;
    std::string fullPath(const std::string& name) override;

private:
    void log(std::string line) {
        if (log_)
            log_->add(std::move(line));
    }
    Node* openNode();

    Transcript* log_;
    std::map<std::string, Node> nodes_;
    std::uint64_t nextInode_ = 100;
    std::optional<std::string> openName_;
    FileIdentity openIdentity_;
    std::uint64_t tiledUpTo_ = 0;
    bool tiled_ = true;
    std::size_t patternWrites_ = 0;
};

}  // namespace quarn::test
