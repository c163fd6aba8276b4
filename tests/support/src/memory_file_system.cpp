#include "quarn/test/memory_file_system.h"

#include <algorithm>

namespace quarn::test {

MemoryFileSystem::Node& MemoryFileSystem::add(const std::string& name, Kind kind) {
    Node node;
    node.kind = kind;
    node.identity = {1, nextInode_++};
    return nodes_[name] = node;
}

MemoryFileSystem::Node& MemoryFileSystem::addFile(const std::string& name,
                                                  const std::string& contents) {
    Node& node = add(name, Kind::Regular);
    node.contents = contents;
    node.length = contents.size();
    return node;
}

MemoryFileSystem::Node& MemoryFileSystem::addLargeFile(const std::string& name,
                                                       std::uint64_t length) {
    Node& node = add(name, Kind::Regular);
    node.keepContents = false;
    node.length = length;
    return node;
}

std::vector<std::string> MemoryFileSystem::names() const {
    std::vector<std::string> result;
    for (const auto& entry : nodes_)
        result.push_back(entry.first);
    return result;
}

Probe MemoryFileSystem::probe(const std::string& name) {
    log("probe " + name);
    const auto found = nodes_.find(name);
    if (found == nodes_.end())
        return {false, {}, "no such file"};
    const Node& node = found->second;
    if (node.kind == Kind::Folder)
        return {false, {}, "is a folder"};
    if (node.kind != Kind::Regular)
        return {false, {}, "not a regular file"};
    if (node.year < 1980 || node.year > 2107)
        return {false, {}, "modification time is outside 1980 to 2107"};
    return {true, node.identity, {}};
}

bool MemoryFileSystem::rename(const std::string& from, const std::string& to) {
    const bool refused =
        refuseRenameTo.count(to) != 0 || nodes_.count(to) != 0 || nodes_.count(from) == 0;
    log("rename " + from + " -> " + to + (refused ? " refused" : ""));
    if (refused)
        return false;
    auto node = nodes_.extract(from);
    node.key() = to;
    nodes_.insert(std::move(node));
    return true;
}

OpenResult MemoryFileSystem::open(const std::string& name, const FileIdentity& expected) {
    if (beforeOpen)
        beforeOpen(name);
    log("open " + name);
    ++opens;
    if (refuseOpen)
        return {-1, *refuseOpen};
    const auto found = nodes_.find(name);
    if (found == nodes_.end())
        return {-1, "No such file or directory"};
    if (found->second.kind != Kind::Regular || !(found->second.identity == expected))
        return {-1, "the file was replaced since it was found"};
    openName_ = name;
    openIdentity_ = expected;
    tiledUpTo_ = 0;
    tiled_ = true;
    patternWrites_ = 0;
    return {7, {}};
}

MemoryFileSystem::Node* MemoryFileSystem::openNode() {
    for (auto& entry : nodes_)
        if (entry.second.identity == openIdentity_)
            return &entry.second;
    return nullptr;
}

LengthResult MemoryFileSystem::length(int) {
    if (failLength)
        return {0, *failLength};
    const Node* node = openNode();
    return {node ? node->length : 0, {}};
}

WriteResult MemoryFileSystem::write(int, std::uint64_t offset, const unsigned char* data,
                                    std::size_t size) {
    ++writes;
    if (failWriteAt == writes) {
        log("write refused");
        return {0, "No space left on device"};
    }
    Node* node = openNode();
    if (writeLimit)
        size = std::min(size, writeLimit);
    if (logWrites)
        log("write " + std::to_string(offset) + " " + std::to_string(size));
    writeSizes.push_back(size);
    ++patternWrites_;
    if (offset != tiledUpTo_)
        tiled_ = false;
    tiledUpTo_ = offset + size;
    if (node && node->keepContents) {
        if (offset + size > node->contents.size())
            node->contents.resize(offset + size);
        std::copy(data, data + size, node->contents.begin() + static_cast<std::ptrdiff_t>(offset));
        node->length = node->contents.size();
    } else if (node) {
        node->length = std::max(node->length, offset + size);
    }
    return {size, {}};
}

std::string MemoryFileSystem::flush(int) {
    ++flushes;
    if (failFlushAt == flushes) {
        log("flush refused");
        return "Input/output error";
    }
    log("flush");
    Pattern pattern;
    const Node* node = openNode();
    pattern.length = node ? node->length : 0;
    pattern.tiled = tiled_ && tiledUpTo_ == pattern.length;
    pattern.writes = patternWrites_;
    if (node && node->keepContents)
        pattern.contents = node->contents;
    patterns.push_back(std::move(pattern));
    tiledUpTo_ = 0;
    tiled_ = true;
    patternWrites_ = 0;
    return {};
}

void MemoryFileSystem::close(int) {
    ++closes;
    log("close");
    openName_.reset();
}

std::string MemoryFileSystem::remove(const std::string& name) {
    if (refuseRemove) {
        log("remove " + name + " refused");
        return *refuseRemove;
    }
    log("remove " + name);
    if (nodes_.erase(name) == 0)
        return "No such file or directory";
    return {};
}

std::string MemoryFileSystem::fullPath(const std::string& name) {
    return !name.empty() && name.front() == '/' ? name : "/cwd/" + name;
}

}  // namespace quarn::test
