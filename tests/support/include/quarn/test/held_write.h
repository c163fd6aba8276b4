// A file system that passes every call on to another and can hold a write:
// the first write to the file named in holdWriteTo() waits there until
// release(), calling `whileHeld` over and over meanwhile. A test so catches a
// run in the middle of an overwrite, however small the file and however fast
// the disk, instead of shredding a file large enough to last.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "quarn/test/forwarding_file_system.h"

namespace quarn::test {

class HeldWriteFileSystem : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // Holds the first write to the file that `name` in the folder `folder`
    // is now, known by its device and inode, so that it is still known
    // after the shred has renamed it. False when it cannot be looked at.
    bool holdWriteTo(const std::string& folder, const std::string& name) {
        const Result<int> opened = ForwardingFileSystem::openFolder(folder);
        if (!opened.ok())
            return false;
        const Result<FileStatus> status = ForwardingFileSystem::statusAt(*opened, name);
        ForwardingFileSystem::close(*opened);
        if (!status.ok())
            return false;
        target_ = status->identity;
        handle_ = -1;
        armed_ = true;
        released_ = false;
        return true;
    }
    // A write is being held now.
    bool held() const { return held_; }
    // Lets the write held go on, or the next one when none is held yet.
    void release() { released_ = true; }
    // A write was held longer than the test allows (then let go by itself).
    bool gaveUp() const { return gaveUp_; }

    // Called over and over while a write is held, on the writer's thread: a
    // test whose run pumps the window's events passes the pump. By default
    // it sleeps a millisecond.
    std::function<void()> whileHeld;

    Result<OpenFile> openFile(int folder, const std::string& name) override {
        Result<OpenFile> file = ForwardingFileSystem::openFile(folder, name);
        if (armed_ && file.ok() && file->status.identity == target_)
            handle_ = file->handle;
        return file;
    }
    Result<std::size_t> write(int handle, std::uint64_t offset, const unsigned char* data,
                              std::size_t size) override {
        if (armed_ && handle == handle_) {
            armed_ = false;
            held_ = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!released_) {
                if (std::chrono::steady_clock::now() > deadline) {
                    gaveUp_ = true;
                    break;
                }
                if (whileHeld)
                    whileHeld();
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            held_ = false;
        }
        return ForwardingFileSystem::write(handle, offset, data, size);
    }

private:
    FileIdentity target_;
    int handle_ = -1;
    std::atomic<bool> armed_{false}, held_{false}, released_{false}, gaveUp_{false};
};

}  // namespace quarn::test
