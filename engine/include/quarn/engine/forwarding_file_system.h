// A file system that passes every call on to another one. Derive from it and
// override the calls you want to watch or disturb.
#pragma once

#include "quarn/engine/file_system.h"

namespace quarn {

// Each override hands its arguments to `inner_` unchanged and returns its answer as it is, so a
// subclass that overrides one call still passes every other call through, and can call the base
// version to reach the inner file system after watching or changing the arguments.
class ForwardingFileSystem : public FileSystem {
public:
    // `inner` must outlive this object.
    explicit ForwardingFileSystem(FileSystem& inner) noexcept : inner_(inner) {}

    FsResult openFolder(const std::string& path) override { return inner_.openFolder(path); }
    FsResult openFile(int folder, const std::string& name) override {
        return inner_.openFile(folder, name);
    }
    FsResult status(int handle) override { return inner_.status(handle); }
    FsResult statusAt(int folder, const std::string& name) override {
        return inner_.statusAt(folder, name);
    }
    FsResult rename(int folder, const std::string& from, const std::string& to) override {
        return inner_.rename(folder, from, to);
    }
    FsResult write(int handle, std::uint64_t offset, const unsigned char* data,
                   std::size_t size) override {
        return inner_.write(handle, offset, data, size);
    }
    FsResult writeBehind(int handle, std::uint64_t offset, std::size_t size) override {
        return inner_.writeBehind(handle, offset, size);
    }
    FsResult flush(int handle) override { return inner_.flush(handle); }
    // The caller's `ranges` vector is passed on by reference, so the inner file system fills it
    // directly; an override that wants to see or alter the ranges does so after this call returns.
    FsResult dataRanges(int handle, std::vector<DataRange>& ranges) override {
        return inner_.dataRanges(handle, ranges);
    }
    FsResult mayRemove(int folder, int file) override { return inner_.mayRemove(folder, file); }
    FsResult flushFolder(int folder, int file) override { return inner_.flushFolder(folder, file); }
    FsResult remove(int folder, const std::string& name) override {
        return inner_.remove(folder, name);
    }
    // close gives nothing back, so an override can only watch a close or pass it on, never report
    // it failed.
    void close(int handle) override { inner_.close(handle); }
    FsResult diskFacts(int handle, DiskFacts& facts) override {
        return inner_.diskFacts(handle, facts);
    }
    FsResult extents(int handle, std::vector<Extent>& extents) override {
        return inner_.extents(handle, extents);
    }
    FsResult space(int folder, SpaceFacts& facts) override { return inner_.space(folder, facts); }
    FsResult createUnnamed(int folder) override { return inner_.createUnnamed(folder); }
    FsResult trim(int folder) override { return inner_.trim(folder); }
    // `fallback` is passed on untouched; what comes back for a folder without a path is the inner
    // file system's choice.
    std::string folderPath(int folder, const std::string& fallback) override {
        return inner_.folderPath(folder, fallback);
    }

private:
    // Held by reference: this object neither owns nor closes the inner file system, and a copy
    // forwards to the same one.
    FileSystem& inner_;
};

}  // namespace quarn
