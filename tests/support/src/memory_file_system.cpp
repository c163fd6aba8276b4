/*
 * Simulates a file system in memory for tests, with a map from full path text to shared nodes, so
 * hard links and open handles share one node and outlive a removed name. A single counter hands
 * out the handles for folders, files, devices and unnamed files, and close looks in each handle
 * map in turn. Each failure injection compares a running counter with a configured number, so the
 * n-th call fails. Writes since the last open or flush are merged into runs that flush records as
 * a Pattern. Device reads lay each open file's bytes at its extent start.
 */
#include "quarn/test/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quarn::test {

namespace {

using Code = Error::Code;

// The runs of NODE that hold data.
std::vector<DataRange> dataOf(const MemoryFileSystem::Node& node) {
    // Without explicit runs the whole length counts as one run, or none when the length is zero;
    // with runs, each is clipped to the length, e.g. length 100 and run {90,20} give {90,10}, and
    // a run starting at or past 100 is dropped.
    if (!node.data)
        return node.length ? std::vector<DataRange>{{0, node.length}} : std::vector<DataRange>{};
    std::vector<DataRange> ranges;
    for (const DataRange& range : *node.data)
        if (range.offset < node.length)
            ranges.push_back({range.offset, std::min(range.length, node.length - range.offset)});
    return ranges;
}

// Fifo, like any kind not listed, is reported as other.
EntryKind kindOf(MemoryFileSystem::Kind kind) {
    switch (kind) {
    case MemoryFileSystem::Kind::Regular:
        return EntryKind::regular;
    case MemoryFileSystem::Kind::Folder:
        return EntryKind::folder;
    case MemoryFileSystem::Kind::Symlink:
        return EntryKind::symbolicLink;
    case MemoryFileSystem::Kind::Fifo:
        break;
    }
    return EntryKind::other;
}

// Allocated bytes are the sum of the data runs, so a file with no explicit runs counts its whole
// length as allocated.
FileStatus describe(const MemoryFileSystem::Node& node) {
    FileStatus status{node.identity, node.links, node.length, 0, kindOf(node.kind)};
    for (const DataRange& range : dataOf(node))
        status.allocated += range.length;
    return status;
}

}  // namespace

// Device 1 and a fresh inode number; a node already under this name is replaced, not merged.
MemoryFileSystem::Node& MemoryFileSystem::add(const std::string& name, Kind kind) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->identity = {1, nextInode_++};
    nodes_[name] = node;
    return *node;
}

MemoryFileSystem::Node& MemoryFileSystem::addFile(const std::string& name,
                                                  const std::string& contents) {
    Node& node = add(name, Kind::Regular);
    node.contents = contents;
    node.length = contents.size();
    return node;
}

// keepContents off: no bytes are stored, and later writes fold into a 4096-byte tile that repeats
// over the whole length.
MemoryFileSystem::Node& MemoryFileSystem::addLargeFile(const std::string& name,
                                                       std::uint64_t length) {
    Node& node = add(name, Kind::Regular);
    node.keepContents = false;
    node.length = length;
    return node;
}

// NAME must exist, as at throws otherwise; OTHER then shares the same node, so writes through
// either name are seen by both.
void MemoryFileSystem::addLink(const std::string& name, const std::string& other) {
    nodes_[other] = nodes_.at(name);
    ++nodes_[other]->links;
}

// Exchanges the nodes under two existing names; open handles keep the node they opened, not the
// name.
void MemoryFileSystem::swap(const std::string& a, const std::string& b) {
    std::swap(nodes_.at(a), nodes_.at(b));
}

// Names come out in the map's sorted key order.
std::vector<std::string> MemoryFileSystem::names() const {
    std::vector<std::string> result;
    for (const auto& entry : nodes_)
        result.push_back(entry.first);
    return result;
}

// Lookups (LOOK true) stay out of the log but still reach the before hook; rename and the removals
// append " refused" to the line logged here, so they depend on it being the last line.
void MemoryFileSystem::call(const std::string& line, bool look) {
    if (log_ && !look)
        log_->add(line);
    if (before)
        before(line);
}

// The folder's stored prefix is joined as text, e.g. "/t/" and "f" give "/t/f"; an unknown handle
// gives "?/", so lookups by that path miss.
std::string MemoryFileSystem::path(int folder, const std::string& name) const {
    const auto found = folders_.find(folder);
    return (found == folders_.end() ? std::string("?/") : found->second) + name;
}

// Null for unknown or closed handles and for folder handles.
MemoryFileSystem::Node* MemoryFileSystem::openNode(int handle) {
    const auto found = files_.find(handle);
    return found == files_.end() ? nullptr : found->second.get();
}

// The path is not checked; it is stored as given and used as a text prefix by path.
Result<int> MemoryFileSystem::openFolder(const std::string& folder) {
    call("openFolder " + folder);
    const int handle = nextHandle_++;
    folders_[handle] = folder;
    return handle;
}

// Checks run in this order: missing name, wrong kind, a different mount than the folder's, then
// refuseOpen; opens counts every attempt, failed ones included.
Result<OpenFile> MemoryFileSystem::openFile(int folder, const std::string& name) {
    const std::string full = path(folder, name);
    call("openFile " + full);
    ++opens;
    const auto found = nodes_.find(full);
    if (found == nodes_.end())
        return failure("no such file", Code::missing);
    const Node& node = *found->second;
    if (node.kind == Kind::Folder)
        return failure("is a folder", Code::notRegular);
    if (node.kind == Kind::Symlink)
        return failure("is a symbolic link", Code::notRegular);
    if (node.kind != Kind::Regular)
        return failure("not a regular file", Code::notRegular);
    if (node.mount != folderMount(folder))
        return failure("something is mounted on it", Code::mounted);
    if (refuseOpen)
        return *refuseOpen;
    const int handle = nextHandle_++;
    files_[handle] = found->second;
    // A new open starts a fresh write pattern, so the next flush describes only writes made
    // through this open.
    covered_.clear();
    ordered_ = true;
    patternWrites_ = 0;
    return OpenFile{handle, describe(node)};
}

// Accepts a file handle or a folder handle, the latter resolved through folderNode.
Result<FileStatus> MemoryFileSystem::status(int handle) {
    call("status", true);
    const Node* node = openNode(handle);
    if (!node)
        node = folderNode(handle);
    if (!node)
        return failure("Bad file descriptor");
    return describe(*node);
}

// No kind check: a folder or symbolic link node is described as it is, without following it.
Result<FileStatus> MemoryFileSystem::statusAt(int folder, const std::string& name) {
    const std::string full = path(folder, name);
    call("statusAt " + full, true);
    const auto found = nodes_.find(full);
    if (found == nodes_.end())
        return failure("no such file", Code::missing);
    return describe(*found->second);
}

// Refused when the target is listed in refuseRenameTo, already exists, or the source is missing;
// only an existing target gives "File exists", the other two "Permission denied".
Result<void> MemoryFileSystem::rename(int folder, const std::string& from, const std::string& to) {
    const std::string source = path(folder, from), target = path(folder, to);
    call("rename " + source + " -> " + target);
    const bool refused =
        refuseRenameTo.count(target) != 0 || nodes_.count(target) != 0 || nodes_.count(source) == 0;
    if (refused) {
        if (log_)
            log_->lines.back() += " refused";
        return failure(nodes_.count(target) ? "File exists" : "Permission denied");
    }
    // A folder's entries move with it.
    std::vector<std::string> below;
    // Names are collected first because extracting from the map while iterating it would break the
    // loop; the "/" keeps "/t/ab" from matching source "/t/a".
    for (const auto& [name, node] : nodes_)
        if (name.rfind(source + "/", 0) == 0)
            below.push_back(name);
    // Each entry is re-keyed under the target, e.g. "/t/a/x" becomes "/t/b/x" for a rename from
    // "/t/a" to "/t/b".
    for (const std::string& name : below) {
        // extract moves the map entry with its node, so links and open handles still share it
        // after the rename.
        auto node = nodes_.extract(name);
        node.key() = target + name.substr(source.size());
        nodes_.insert(std::move(node));
    }
    auto node = nodes_.extract(source);
    node.key() = target;
    nodes_.insert(std::move(node));
    return {};
}

Result<std::size_t> MemoryFileSystem::write(int handle, std::uint64_t offset,
                                            const unsigned char* data, std::size_t size) {
    // Unnamed files store no bytes and only use up free space: with freeBytes 10 and filling 4, a
    // write of 8 takes 6 and the next one fails with noSpace; they return before writes is
    // counted, so failWriteAt ignores them.
    if (const auto fill = unnamed_.find(handle); fill != unnamed_.end()) {
        const std::uint64_t left = freeBytes - filling;
        if (unnamedLimit && fill->second >= unnamedLimit)
            return failure("File too large", Code::tooLarge);
        if (left == 0)
            return failure("No space left on device", Code::noSpace);
        std::uint64_t taken = std::min<std::uint64_t>(size, left);
        if (unnamedLimit)
            taken = std::min(taken, unnamedLimit - fill->second);
        fill->second += taken;
        filling += taken;
        return static_cast<std::size_t>(taken);
    }
    // Counted before the checks, so failWriteAt n fails the n-th named write; writeLimit shortens
    // writes to simulate partial writes.
    ++writes;
    if (writeLimit)
        size = std::min(size, writeLimit);
    if (failWriteAt == writes) {
        call("write refused");
        return failure("No space left on device");
    }
    if (logWrites)
        call("write " + std::to_string(offset) + " " + std::to_string(size));
    Node* node = openNode(handle);
    writeSizes.push_back(size);
    ++patternWrites_;
    // A write that starts before the end of the last run means the writes went out of order.
    if (!covered_.empty() && offset < covered_.back().offset + covered_.back().length)
        ordered_ = false;
    // A write that starts exactly where the last run ends extends it, e.g. {0,4096} then
    // {4096,4096} become {0,8192}; a gap starts a new run.
    if (!covered_.empty() && offset == covered_.back().offset + covered_.back().length)
        covered_.back().length += size;
    else
        covered_.push_back({offset, size});
    // Dropped writes are still counted and tracked, but the node is left unchanged.
    if (dropWrites) {
        return size;
    } else if (node && node->keepContents) {
        // Growth is zero-filled, and length stays equal to the contents size, which readBack
        // relies on when it copies.
        if (offset + size > node->contents.size())
            node->contents.resize(offset + size);
        std::memcpy(node->contents.data() + offset, data, size);
        node->length = node->contents.size();
    } else if (node) {
        node->length = std::max(node->length, offset + size);
        node->tile.resize(4096);
        for (std::size_t i = 0; i < std::min<std::size_t>(size, 4096); ++i)
            node->tile[(offset + i) % 4096] = static_cast<char>(data[i]);
    }
    return size;
}

// Stores nothing; it only counts calls and fails the failWriteBehindAt-th.
Result<void> MemoryFileSystem::writeBehind(int, std::uint64_t, std::size_t) {
    ++writeBehinds;
    if (failWriteBehindAt == writeBehinds) {
        call("writeBehind refused");
        return failure("Input/output error");
    }
    return {};
}

// Unnamed handles have their own counter; only the failUnnamedFlushAt-th fails, with a message
// chosen by the configured code.
Result<void> MemoryFileSystem::flush(int handle) {
    if (unnamed_.count(handle) != 0) {
        if (++unnamedFlushes != failUnnamedFlushAt)
            return {};
        return failure(unnamedFlushFailure == Code::noSpace ? "No space left on device"
                                                            : "Input/output error",
                       unnamedFlushFailure);
    }
    ++flushes;
    // A failed flush records no pattern and keeps the tracked runs, so they carry over to the next
    // flush.
    if (failFlushAt == flushes) {
        call("flush refused");
        return failure("Input/output error");
    }
    call("flush");
    Pattern pattern;
    const Node* node = openNode(handle);
    pattern.length = node ? node->length : 0;
    // Tiled only when the writes went out in ascending order and their merged runs equal the
    // node's data runs exactly, e.g. an 8192-byte file with no explicit runs and writes
    // {0,4096},{4096,4096}.
    pattern.tiled = ordered_ && node && covered_ == dataOf(*node);
    pattern.writes = patternWrites_;
    if (node && node->keepContents)
        pattern.contents = node->contents;
    patterns.push_back(std::move(pattern));
    covered_.clear();
    ordered_ = true;
    patternWrites_ = 0;
    return {};
}

// The counter rises before the handle is checked, so failRangesAt also counts calls with bad
// handles.
Result<std::vector<DataRange>> MemoryFileSystem::dataRanges(int handle) {
    call("dataRanges", true);
    if (++rangeLooks == failRangesAt)
        return failure("Bad file descriptor");
    const Node* node = openNode(handle);
    if (!node)
        return failure("Bad file descriptor");
    return dataOf(*node);
}

// Only refuseRemoval decides; the second argument is ignored.
Result<void> MemoryFileSystem::mayRemove(int folder, int) {
    call("mayRemove " + path(folder, ""), true);
    if (refuseRemoval)
        return failure(*refuseRemoval);
    return {};
}

// Fails the failFolderFlushAt-th call; it does nothing else besides logging.
Result<void> MemoryFileSystem::flushFolder(int folder, int) {
    if (++folderFlushes == failFolderFlushAt) {
        call("flushFolder refused");
        return failure("Input/output error");
    }
    call("flushFolder " + path(folder, ""));
    return {};
}

// refuseRemove is checked before the name is looked up; the node survives while other names or
// open handles still hold it, and a folder's entries are not removed with it.
Result<void> MemoryFileSystem::remove(int folder, const std::string& name) {
    const std::string full = path(folder, name);
    call("remove " + full);
    if (refuseRemove) {
        if (log_)
            log_->lines.back() += " refused";
        return failure(*refuseRemove);
    }
    const auto found = nodes_.find(full);
    if (found == nodes_.end())
        return failure("no such file", Code::missing);
    --found->second->links;
    nodes_.erase(found);
    return {};
}

Result<DiskFacts> MemoryFileSystem::diskFacts(int) { return facts; }

// One extent covering the whole file, with 0x1 added to the configured flags; an unknown handle or
// empty file gives an empty list, not a failure.
Result<std::vector<Extent>> MemoryFileSystem::extents(int handle) {
    if (extentsFail)
        return failure("Operation not supported");
    std::vector<Extent> out;
    const Node* node = openNode(handle);
    if (!node || node->length == 0)
        return out;
    out.push_back({0, extentStart(*node), node->length, extentFlags | 0x1u});
    return out;
}

// The inode shifted by 30 keeps files shorter than 2^30 bytes apart, e.g. inode 3 starts at
// 3221225472; with moveOnFlush each flush shifts every file by a further 2^40, so extents fetched
// before and after a flush differ.
std::uint64_t MemoryFileSystem::extentStart(const Node& node) const {
    const std::uint64_t moved = moveOnFlush ? static_cast<std::uint64_t>(flushes) << 40 : 0;
    return (node.identity.inode << 30) + moved;
}

// A tiled file repeats its tile every 4096 bytes and reads as zeros before its first write.
unsigned char MemoryFileSystem::byteOf(const Node& node, std::uint64_t offset) {
    if (node.keepContents)
        return offset < node.contents.size() ? static_cast<unsigned char>(node.contents[offset])
                                             : 0;
    return node.tile.empty() ? 0 : static_cast<unsigned char>(node.tile[offset % 4096]);
}

// readBacks counts before the handle check; an offset at or past the end reads 0 bytes.
Result<ReadBack> MemoryFileSystem::readBack(int handle, std::uint64_t offset, unsigned char* into,
                                            std::size_t size) {
    if (logWrites)
        call("readBack " + std::to_string(offset) + " " + std::to_string(size));
    if (++readBacks == failReadBackAt)
        return failure("Input/output error");
    const Node* node = openNode(handle);
    if (!node)
        return failure("Bad file descriptor");
    ReadBack back;
    back.fromDisk = readBackFromDisk;
    back.bytes =
        offset >= node->length
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(size, node->length - offset));
    // memcpy, not std::copy_n: from char to unsigned char that copies byte
    // by byte, which made reading back a file of gigabytes take seconds.
    if (node->keepContents) {
        std::memcpy(into, node->contents.data() + offset, back.bytes);
    } else {
        // Copies in spans that stop at tile boundaries, e.g. offset 4000 and size 200 give 96
        // bytes from tile position 4000, then 104 from position 0.
        for (std::size_t i = 0; i < back.bytes;) {
            const auto shift = static_cast<std::size_t>((offset + i) % 4096);
            const std::size_t span = std::min(back.bytes - i, 4096 - shift);
            if (node->tile.empty())
                std::memset(into + i, 0, span);
            else
                std::memcpy(into + i, node->tile.data() + shift, span);
            i += span;
        }
    }
    return back;
}

// Fails unless a device is configured; each open copies it under a fresh handle.
Result<BlockDevice> MemoryFileSystem::openDevice(int) {
    call("openDevice");
    if (!device)
        return failure("the device is read only as root");
    BlockDevice opened = *device;
    opened.handle = nextHandle_++;
    devices_.insert(opened.handle);
    return opened;
}

// Offset and size must be whole blocks and the buffer kReadAlignment-aligned, else "Invalid
// argument".
Result<std::size_t> MemoryFileSystem::readDevice(int handle, std::uint64_t offset,
                                                 unsigned char* into, std::size_t size) {
    if (logWrites)
        call("readDevice " + std::to_string(offset) + " " + std::to_string(size));
    if (!devices_.count(handle))
        return failure("Bad file descriptor");
    if (offset % device->blockSize != 0 || size % device->blockSize != 0 ||
        reinterpret_cast<std::uintptr_t>(into) % kReadAlignment != 0)
        return failure("Invalid argument");
    deviceReads.push_back({offset, size});
    // Bytes outside every file read as zero; only files currently open show up, each at its
    // extentStart, and later ones in map order win where they overlap.
    std::fill(into, into + size, 0);
    for (const auto& [fileHandle, node] : files_) {
        const std::uint64_t start = extentStart(*node);
        for (std::size_t i = 0; i < size; ++i)
            if (offset + i >= start && offset + i - start < node->length)
                into[i] = byteOf(*node, offset + i - start);
    }
    // Flips one byte when corruptDeviceAt lies in the read, e.g. offset 4096 and corruptDeviceAt
    // 5000 flip into[904]; the first test keeps the subtraction from wrapping.
    if (corruptDeviceAt >= offset && corruptDeviceAt - offset < size)
        into[corruptDeviceAt - offset] ^= 0xFF;
    return size;
}

// Open unnamed files reduce the space reported, and close gives it back.
Result<SpaceFacts> MemoryFileSystem::space(int) {
    const std::uint64_t left = freeBytes - filling;
    return SpaceFacts{facts.type, left, left + reservedForRoot + keptBack, reservedForRoot};
}

// A new unnamed file starts with 0 bytes taken; unnamedOpen counts those still open.
Result<int> MemoryFileSystem::createUnnamed(int) {
    call("createUnnamed");
    if (refuseUnnamed)
        return failure("Read-only file system");
    const int handle = nextHandle_++;
    unnamed_[handle] = 0;
    ++unnamedOpen;
    return handle;
}

Result<void> MemoryFileSystem::trim(int) {
    ++trims;
    return {};
}

// Handle maps are searched as unnamed, device, file, then folder; one counter issues all handles,
// so at most one of them matches.
void MemoryFileSystem::close(int handle) {
    if (const auto fill = unnamed_.find(handle); fill != unnamed_.end()) {
        filling -= fill->second;  // the space comes back
        unnamed_.erase(fill);
        --unnamedOpen;
        return;
    }
    if (devices_.erase(handle) != 0) {
        call("closeDevice");
        return;
    }
    if (files_.erase(handle) != 0) {
        ++closes;
        call("close");
    } else {
        folders_.erase(handle);
    }
}

// One trailing "/" is stripped to find the folder's node; a prefix with no node gives null.
MemoryFileSystem::Node* MemoryFileSystem::folderNode(int handle) {
    const auto found = folders_.find(handle);
    if (found == folders_.end())
        return nullptr;
    std::string name = found->second;
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    const auto node = nodes_.find(name);
    return node == nodes_.end() ? nullptr : node->second.get();
}

Result<int> MemoryFileSystem::openSubfolder(int folder, const std::string& name) {
    std::string full = path(folder, name);
    call("openSubfolder " + full);
    // ".." is resolved as text, not by lookup, e.g. "/t/a/" becomes "/t/a", then "/t/"; a prefix
    // without "/" gives an empty prefix.
    if (name == "..") {
        full = path(folder, "");
        if (!full.empty() && full.back() == '/')
            full.pop_back();
        full = full.substr(0, full.rfind('/') + 1);
        const int handle = nextHandle_++;
        folders_[handle] = full;
        return handle;
    }
    // Other names must be an existing folder node; the handle's prefix gets a trailing "/" so path
    // can append names.
    const auto found = nodes_.find(full);
    if (found == nodes_.end())
        return failure("no such file", Code::missing);
    if (found->second->kind == Kind::Symlink)
        return failure("is a symbolic link", Code::notRegular);
    if (found->second->kind != Kind::Folder)
        return failure("not a folder", Code::notRegular);
    const int handle = nextHandle_++;
    folders_[handle] = full + "/";
    return handle;
}

// refuseList is checked first, then enterable; only direct children are listed, e.g. with prefix
// "/t/", "/t/a" is listed but "/t/a/b" is not.
Result<std::vector<FolderEntry>> MemoryFileSystem::list(int folder) {
    const std::string prefix = path(folder, "");
    call("list " + prefix);
    if (refuseList)
        return failure(*refuseList);
    if (const Node* node = folderNode(folder); node && !node->enterable)
        return failure("Permission denied", Error::Code::notEnterable);
    std::vector<FolderEntry> entries;
    for (const auto& [name, node] : nodes_)
        if (name.size() > prefix.size() && name.rfind(prefix, 0) == 0 &&
            name.find('/', prefix.size()) == std::string::npos)
            entries.push_back({name.substr(prefix.size()), kindOf(node->kind)});
    return entries;
}

// File handle first, then folder handle, else mount 1.
Result<std::uint64_t> MemoryFileSystem::mountOf(int handle) {
    if (const Node* node = openNode(handle))
        return node->mount;
    if (const Node* node = folderNode(handle))
        return node->mount;
    return std::uint64_t{1};
}

std::uint64_t MemoryFileSystem::folderMount(int folder) {
    const Node* node = folderNode(folder);
    return node ? node->mount : 1;
}

// True when the entry's mount differs from that of the folder it is in.
Result<bool> MemoryFileSystem::mountedOn(int folder, const std::string& name) {
    const std::string full = path(folder, name);
    call("mountedOn " + full, true);
    if (refuseMountLook)
        return failure(*refuseMountLook);
    const auto found = nodes_.find(full);
    if (found == nodes_.end())
        return failure("no such file", Code::missing);
    return found->second->mount != folderMount(folder);
}

Result<void> MemoryFileSystem::removeFolder(int folder, const std::string& name) {
    const std::string full = path(folder, name);
    call("removeFolder " + full);
    if (refuseRemove) {
        if (log_)
            log_->lines.back() += " refused";
        return failure(*refuseRemove);
    }
    const auto found = nodes_.find(full);
    if (found == nodes_.end())
        return failure("no such file", Code::missing);
    if (found->second->kind != Kind::Folder)
        return failure("Not a directory");
    // The first key at or after "full/" starts with it exactly when the folder has an entry, since
    // the map is sorted.
    const auto next = nodes_.lower_bound(full + "/");
    if (next != nodes_.end() && next->first.rfind(full + "/", 0) == 0)
        return failure("Directory not empty");
    nodes_.erase(found);
    return {};
}

// Gives the handle's prefix, or FALLBACK for an unknown handle, as an absolute path under "/cwd":
// "." gives "/cwd", "a/" gives "/cwd/a", and "/" stays "/".
std::string MemoryFileSystem::folderPath(int folder, const std::string& fallback) {
    const auto found = folders_.find(folder);
    std::string given = found == folders_.end() ? fallback : found->second;
    if (given.empty() || given == "." || given == "./")
        return "/cwd";
    if (given.front() != '/')
        given = "/cwd/" + given;
    if (given.size() > 1 && given.back() == '/')
        given.pop_back();
    return given;
}

}  // namespace quarn::test
