// A file system that passes every call on to another: the base of the
// tests' file systems that watch the calls or change one answer, around a
// real or an in-memory file system.
#pragma once

#include "quarn/engine/file_system.h"

namespace quarn::test {

// Each override hands its arguments to the inner file system and returns its result unchanged,
// errors included, so a derived test file system overrides only the calls it watches or alters and
// can call this class's version to reach the inner one.
class ForwardingFileSystem : public FileSystem {
public:
    // `inner` must outlive this object.
    explicit ForwardingFileSystem(FileSystem& inner) noexcept : inner_(inner) {}

    // Handles are the inner file system's own numbers, passed back as they are; no handle table is
    // kept here, so the same numbers must be given back to the calls below.
    Result<int> openFolder(const std::string& path) override { return inner_.openFolder(path); }
    Result<OpenFile> openFile(int folder, const std::string& name) override {
        return inner_.openFile(folder, name);
    }
    Result<FileStatus> status(int handle) override { return inner_.status(handle); }
    Result<FileStatus> statusAt(int folder, const std::string& name) override {
        return inner_.statusAt(folder, name);
    }
    Result<void> rename(int folder, const std::string& from, const std::string& to) override {
        return inner_.rename(folder, from, to);
    }
    // The inner count is returned as it is, so a short write reaches the caller as one.
    Result<std::size_t> write(int handle, std::uint64_t offset, const unsigned char* data,
                              std::size_t size) override {
        return inner_.write(handle, offset, data, size);
    }
    Result<void> writeBehind(int handle, std::uint64_t offset, std::size_t size) override {
        return inner_.writeBehind(handle, offset, size);
    }
    Result<void> flush(int handle) override { return inner_.flush(handle); }
    Result<std::vector<DataRange>> dataRanges(int handle) override {
        return inner_.dataRanges(handle);
    }
    // Both handles go through untouched; which folder and file they name is for the inner file
    // system to judge.
    Result<void> mayRemove(int folder, int file) override { return inner_.mayRemove(folder, file); }
    Result<void> flushFolder(int folder, int file) override {
        return inner_.flushFolder(folder, file);
    }
    Result<void> remove(int folder, const std::string& name) override {
        return inner_.remove(folder, name);
    }
    // Close returns nothing, so a failure inside the inner close cannot be seen through this
    // class.
    void close(int handle) override { inner_.close(handle); }
    Result<int> openSubfolder(int folder, const std::string& name) override {
        return inner_.openSubfolder(folder, name);
    }
    Result<std::vector<FolderEntry>> list(int folder) override { return inner_.list(folder); }
    Result<std::uint64_t> mountOf(int handle) override { return inner_.mountOf(handle); }
    Result<bool> mountedOn(int folder, const std::string& name) override {
        return inner_.mountedOn(folder, name);
    }
    Result<void> removeFolder(int folder, const std::string& name) override {
        return inner_.removeFolder(folder, name);
    }
    Result<DiskFacts> diskFacts(int handle) override { return inner_.diskFacts(handle); }
    Result<std::vector<Extent>> extents(int handle) override { return inner_.extents(handle); }
    Result<ReadBack> readBack(int handle, std::uint64_t offset, unsigned char* into,
                              std::size_t size) override {
        return inner_.readBack(handle, offset, into, size);
    }
    Result<BlockDevice> openDevice(int handle) override { return inner_.openDevice(handle); }
    Result<std::size_t> readDevice(int device, std::uint64_t offset, unsigned char* into,
                                   std::size_t size) override {
        return inner_.readDevice(device, offset, into, size);
    }
    Result<SpaceFacts> space(int folder) override { return inner_.space(folder); }
    Result<int> createUnnamed(int folder) override { return inner_.createUnnamed(folder); }
    Result<void> trim(int folder) override { return inner_.trim(folder); }
    // The fallback goes through unchanged; whether it or a real path comes back is decided by the
    // inner file system alone.
    std::string folderPath(int folder, const std::string& fallback) override {
        return inner_.folderPath(folder, fallback);
    }

private:
    // A reference member: copy assignment is deleted by the language, and a copy-constructed
    // forwarder shares the same inner file system.
    FileSystem& inner_;
};

}  // namespace quarn::test
