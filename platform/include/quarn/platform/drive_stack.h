// The drive beneath a file system on Linux: the block devices under it, as
// the kernel's sysfs tells them, read through a root folder that tests can
// point at a tree of their own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "quarn/engine/drive_stack.h"

namespace quarn::platform {

// Where a file's file system lies, as the file's status tells it.
struct FileSystemPlace {
    enum class On {
        nothing,      // the path cannot be looked at
        blockDevice,  // the block device `major`:`minor`
        btrfs,        // the btrfs file system `btrfsId`, on its members
        noDevice,     // no block device: a network or memory file system, or one that hides it
    };
    On on = On::nothing;
    unsigned major = 0;
    unsigned minor = 0;
    std::string btrfsId;  // "0b1f...-...", as under /sys/fs/btrfs
    // The file's contents are encrypted by the file system itself.
    bool encrypted = false;
};

// The folder where the kernel's sysfs is read: /sys, or the folder that
// QUARN_SYSFS names, so that tests can show the programs a tree of drives of
// their own.
std::string sysfsRoot();

// The place of the file system holding `path`; for a block device itself,
// that device.
FileSystemPlace placeOf(const std::string& path);

// Reads the stack beneath a place from sysfs under `root` ("/sys" on the
// running system). `find` tells the place of a loop device's backing file.
class SysfsDrives {
public:
    using Finder = std::function<FileSystemPlace(const std::string& path)>;

    explicit SysfsDrives(std::string root = "/sys", Finder find = placeOf);

    DriveStack stackOf(const FileSystemPlace& place) const;

private:
    DriveStack stackOf(const FileSystemPlace& place, int depth) const;
    DriveLayer layerOf(const std::string& device, int depth) const;
    void readDrive(const std::string& device, DriveLayer& layer) const;
    void readBelow(const std::string& device, DriveLayer& layer, int depth) const;
    std::string underRoot(const std::string& device) const;

    std::string root_;
    std::string realRoot_;  // the root with its links resolved
    Finder find_;
};

// The stack beneath a folder's file system on this system, through sysfs;
// each file system looked up once until forget(). Not for use
// by two threads at a time.
class LinuxDriveLook final : public DriveLook {
public:
    explicit LinuxDriveLook(std::string root = "/sys", SysfsDrives::Finder find = placeOf)
        : drives_(std::move(root), find), find_(std::move(find)) {}

    DriveStack beneath(const std::string& folder) override;
    void forget() override { seen_.clear(); }

private:
    SysfsDrives drives_;
    SysfsDrives::Finder find_;
    // By the place's device or btrfs id and its own encryption.
    std::map<std::string, DriveStack> seen_;
};

}  // namespace quarn::platform
