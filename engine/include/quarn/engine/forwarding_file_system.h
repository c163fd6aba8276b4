// A file system that passes every call on to another one. Derive from it and
// override the calls you want to watch.
#pragma once

#include "quarn/engine/interfaces.h"

namespace quarn {

class ForwardingFileSystem : public FileSystem {
public:
    // `inner` must outlive this object.
    explicit ForwardingFileSystem(FileSystem& inner) noexcept : inner_(inner) {}

    Probe probe(const std::string& name) override { return inner_.probe(name); }
    bool rename(const std::string& from, const std::string& to) override {
        return inner_.rename(from, to);
    }
    OpenResult open(const std::string& name, const FileIdentity& expected) override {
        return inner_.open(name, expected);
    }
    LengthResult length(int handle) override { return inner_.length(handle); }
    WriteResult write(int handle, std::uint64_t offset, const unsigned char* data,
                      std::size_t size) override {
        return inner_.write(handle, offset, data, size);
    }
    void writeBehind(int handle, std::uint64_t offset, std::size_t size) override {
        inner_.writeBehind(handle, offset, size);
    }
    std::string flush(int handle) override { return inner_.flush(handle); }
    void close(int handle) override { inner_.close(handle); }
    std::string remove(const std::string& name) override { return inner_.remove(name); }
    std::string fullPath(const std::string& name) override { return inner_.fullPath(name); }

private:
    FileSystem& inner_;
};

}  // namespace quarn
