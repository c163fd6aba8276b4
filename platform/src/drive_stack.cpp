#include "quarn/platform/drive_stack.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "system_calls.h"

namespace quarn::platform {

namespace fs = std::filesystem;

namespace {

// Layers on layers (loops on files on loops): deeper than this, nothing
// more is told.
constexpr int kDeepest = 32;

// Fill *ST with the status of PATH, its links followed. Return 0, or the
// errno value: the path cannot be looked at, and nothing is told of it.
int statusOf(const char* path, detail::Status* st) noexcept {
    return detail::statusAt(AT_FDCWD, path, 0, STATX_TYPE | STATX_INO, st);
}

// Fill *FS with the type of the file system holding PATH. Return 0, or the
// errno value: its type cannot be told, nor what lies beneath it.
int fileSystemAt(const char* path, struct statfs* fs) noexcept {
    return detail::retryInterrupted([&] { return statfs(path, fs); }) == 0 ? 0 : errno;
}

// Fill *INFO with what btrfs tells of the file system holding FD. Return 0,
// or the errno value: its id, and so its members, cannot be told.
int btrfsInfo(int fd, btrfs_ioctl_fs_info_args* info) noexcept {
    return ioctl(fd, BTRFS_IOC_FS_INFO, info) == 0 ? 0 : errno;
}

// The id of a btrfs file system as its folder under /sys/fs/btrfs is named.
std::string uuidText(const unsigned char* id) {
    std::string text;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::snprintf(hex, sizeof hex, "%02x", id[i]);
        text += hex;
    }
    return text;
}

// The id of the btrfs file system holding PATH, which must still be the
// file `was` looked at; empty when it cannot be told.
std::string btrfsIdOf(const std::string& path, const detail::Status& was) {
    UniqueFd fd;
    if (detail::openIn(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, &fd) !=
        0)
        return {};
    detail::Status now;
    btrfs_ioctl_fs_info_args info{};
    if (detail::statusAt(fd.get(), "", AT_EMPTY_PATH, STATX_INO, &now) == 0 &&
        now.device == was.device && now.inode == was.inode && btrfsInfo(fd.get(), &info) == 0)
        return uuidText(info.fsid);
    return {};
}

// The longest sysfs file read: an attribute or a page of the drive's
// vital product data is far shorter.
constexpr std::size_t kMostSysfsBytes = std::size_t{64} << 10;

// The bytes of the sysfs file `path`; none when it cannot be read (the
// kernel does not tell this of the device), or is no regular file or
// longer than any attribute ($QUARN_SYSFS may name any tree).
std::string contents(const fs::path& path) {
    std::string text;
    if (detail::readWhole(path.c_str(), &text, kMostSysfsBytes) != 0)
        return {};
    return text;
}

// `text` without the bytes of `blanks` at its start and end.
std::string trimmed(const std::string& text, const char* blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text of the sysfs attribute `path`, without its blanks and line end;
// empty when there is none.
std::string attribute(const fs::path& path) { return trimmed(contents(path), " \t\r\n"); }

// What the Block Device Characteristics page (VPD page B1h) says of the
// medium: its Medium Rotation Rate, bytes 4 and 5, is 1 for a medium that
// does not rotate and the rate in turns a minute from 0x0401 up; 0 (not
// reported), the reserved values and a page missing or cut short tell
// nothing.
Medium mediumFromRotationRate(const std::string& page) {
    if (page.size() < 6 || static_cast<unsigned char>(page[1]) != 0xB1)
        return Medium::unknown;
    const unsigned rate =
        (unsigned{static_cast<unsigned char>(page[4])} << 8) | static_cast<unsigned char>(page[5]);
    if (rate == 1)
        return Medium::flash;
    return rate >= 0x0401 && rate != 0xFFFF ? Medium::rotating : Medium::unknown;
}

// A yes/no attribute: "1" or "0".
Known flag(const fs::path& path) {
    const std::string text = attribute(path);
    return text == "1" ? Known::yes : text == "0" ? Known::no : Known::unknown;
}

// A count in decimal; 0 when it is not one.
std::uint64_t number(const fs::path& path) {
    const std::string text = attribute(path);
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The serial number in a SCSI unit serial number page (0x80): a four-byte
// head, then the number, padded with blanks.
std::string serialFromPage(const std::string& page) {
    if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80)
        return {};
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8 |
                               static_cast<unsigned char>(page[3]);
    std::string serial = page.substr(4, std::min(length, page.size() - 4));
    serial.erase(std::remove(serial.begin(), serial.end(), '\0'), serial.end());
    return trimmed(serial, " ");
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool startsWith(const std::string& text, const char* part) { return text.rfind(part, 0) == 0; }

// The real folder of a sysfs entry (its links resolved); empty when there
// is none.
std::string realFolder(const fs::path& path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error || !fs::is_directory(real, error))
        return {};
    return real.string();
}

// The names in a sysfs folder, sorted; none when it cannot be listed.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string sysfsRoot() {
    const char* root = std::getenv("QUARN_SYSFS");
    return root && *root ? root : "/sys";
}

FileSystemPlace placeOf(const std::string& path) {
    FileSystemPlace place;
    detail::Status st;
    if (statusOf(path.c_str(), &st) != 0)
        return place;
    place.encrypted = (st.attributes & STATX_ATTR_ENCRYPTED) != 0;
    if (S_ISBLK(st.mode)) {
        place.on = FileSystemPlace::On::blockDevice;
        place.major = major(st.node);
        place.minor = minor(st.node);
        return place;
    }
    struct statfs fs {};
    if (fileSystemAt(path.c_str(), &fs) != 0)
        return place;
    if (static_cast<std::uint32_t>(fs.f_type) == BTRFS_SUPER_MAGIC) {
        if (!S_ISDIR(st.mode) && !S_ISREG(st.mode))
            return place;
        place.btrfsId = btrfsIdOf(path, st);
        place.on =
            place.btrfsId.empty() ? FileSystemPlace::On::nothing : FileSystemPlace::On::btrfs;
        return place;
    }
    // Device numbers of major 0 are the kernel's own, for file systems with
    // no block device of their own (tmpfs, NFS, overlay, FUSE, ...).
    if (major(st.device) == 0) {
        place.on = FileSystemPlace::On::noDevice;
        return place;
    }
    place.on = FileSystemPlace::On::blockDevice;
    place.major = major(st.device);
    place.minor = minor(st.device);
    return place;
}

SysfsDrives::SysfsDrives(std::string root, Finder find)
    : root_(std::move(root)), realRoot_(realFolder(root_)), find_(std::move(find)) {}

DriveStack SysfsDrives::stackOf(const FileSystemPlace& place) const { return stackOf(place, 0); }

DriveStack SysfsDrives::stackOf(const FileSystemPlace& place, int depth) const {
    DriveStack stack;
    stack.fileEncrypted = place.encrypted;
    if (depth > kDeepest)
        return stack;
    const fs::path root(root_);
    if (place.on == FileSystemPlace::On::blockDevice) {
        const std::string device =
            realFolder(root / "dev" / "block" /
                       (std::to_string(place.major) + ":" + std::to_string(place.minor)));
        if (device.empty())
            return stack;
        stack.known = true;
        stack.top.push_back(layerOf(device, depth));
    } else if (place.on == FileSystemPlace::On::btrfs) {
        stack.btrfsId = place.btrfsId;
        const fs::path members = root / "fs" / "btrfs" / place.btrfsId / "devices";
        for (const std::string& name : entries(members)) {
            const std::string device = realFolder(members / name);
            if (!device.empty())
                stack.top.push_back(layerOf(device, depth));
        }
        stack.known = !stack.top.empty();
    }
    return stack;
}

// The layer of the block device whose sysfs folder is `device`.
DriveLayer SysfsDrives::layerOf(const std::string& device, int depth) const {
    const fs::path at(device);
    DriveLayer layer;
    layer.name = at.filename().string();
    if (depth > kDeepest) {
        layer.kind = DriveLayer::Kind::deviceMapper;
        layer.encrypts = Known::unknown;
        return layer;
    }
    std::error_code error;
    if (fs::exists(at / "partition", error)) {
        layer.kind = DriveLayer::Kind::partition;
        const std::string drive = realFolder(at.parent_path());
        if (!drive.empty()) {
            layer.below.push_back(layerOf(drive, depth + 1));
            layer.discardMax = layer.below.back().discardMax;
            layer.discardGranularity = layer.below.back().discardGranularity;
        }
        return layer;
    }
    layer.discardMax = number(at / "queue" / "discard_max_bytes");
    layer.discardGranularity = number(at / "queue" / "discard_granularity");
    if (fs::exists(at / "dm", error)) {
        // The mapping's uuid tells who made it and, for cryptsetup's, what
        // kind: "CRYPT-LUKS2-...", "LVM-...", "mpath-...", "part1-...".
        const std::string uuid = attribute(at / "dm" / "uuid");
        layer.detail = attribute(at / "dm" / "name");
        // cryptsetup's mappings that check but do not encrypt: verity,
        // integrity, and the integrity layer beneath an authenticated LUKS2
        // device.
        if (startsWith(uuid, "CRYPT-VERITY") || startsWith(uuid, "CRYPT-INTEGRITY") ||
            startsWith(uuid, "CRYPT-SUBDEV")) {
            layer.kind = DriveLayer::Kind::deviceMapper;
            layer.encrypts = Known::no;
        } else if (startsWith(uuid, "CRYPT-")) {
            layer.kind = DriveLayer::Kind::crypt;
            layer.encrypts = Known::yes;
        } else if (startsWith(uuid, "LVM-")) {
            layer.kind = DriveLayer::Kind::lvm;
            layer.encrypts = Known::no;
        } else if (startsWith(uuid, "mpath-") || startsWith(uuid, "part")) {
            layer.kind = DriveLayer::Kind::deviceMapper;
            layer.encrypts = Known::no;
        } else {
            layer.kind = DriveLayer::Kind::deviceMapper;
            layer.encrypts = Known::unknown;
        }
        readBelow(device, layer, depth);
        return layer;
    }
    if (fs::exists(at / "md", error)) {
        layer.kind = DriveLayer::Kind::raid;
        layer.detail = attribute(at / "md" / "level");
        readBelow(device, layer, depth);
        return layer;
    }
    if (fs::exists(at / "loop", error) || startsWith(layer.name, "loop")) {
        layer.kind = DriveLayer::Kind::loop;
        layer.detail = attribute(at / "loop" / "backing_file");
        // A backing file deleted since cannot be looked up by its name.
        if (!layer.detail.empty() && !contains(layer.detail, " (deleted)")) {
            const FileSystemPlace backing = find_(layer.detail);
            const DriveStack below = stackOf(backing, depth + 1);
            layer.backingEncrypted = backing.encrypted;
            layer.below = below.top;
        }
        return layer;
    }
    if (!entries(at / "slaves").empty()) {
        // Some other kind of stacked device (bcache, ...): what it does to
        // the data is not known here.
        layer.kind = DriveLayer::Kind::deviceMapper;
        layer.encrypts = Known::unknown;
        readBelow(device, layer, depth);
        return layer;
    }
    if (contains(underRoot(device), "/devices/virtual/") && !fs::exists(at / "device", error)) {
        // A disk of the kernel's own making with no hardware of its own
        // beneath that this program can follow: zram, a RAM disk, a network
        // block device. (An NVMe drive's namespace seen through its
        // subsystem lies under virtual too, but has a device.)
        layer.kind = DriveLayer::Kind::memoryOrOther;
        return layer;
    }
    readDrive(device, layer);
    return layer;
}

void SysfsDrives::readBelow(const std::string& device, DriveLayer& layer, int depth) const {
    const fs::path slaves = fs::path(device) / "slaves";
    for (const std::string& name : entries(slaves)) {
        const std::string member = realFolder(slaves / name);
        if (!member.empty())
            layer.below.push_back(layerOf(member, depth + 1));
    }
}

// The part of a real sysfs folder below the root: "/devices/...".
std::string SysfsDrives::underRoot(const std::string& device) const {
    if (!realRoot_.empty() && startsWith(device, realRoot_.c_str()))
        return device.substr(realRoot_.size());
    return device;
}

// A whole drive: what the kernel says of it, and what it is made of when
// that can be told.
void SysfsDrives::readDrive(const std::string& device, DriveLayer& layer) const {
    const fs::path at(device);
    layer.kind = DriveLayer::Kind::drive;
    layer.model = attribute(at / "device" / "model");
    layer.serial = attribute(at / "device" / "serial");
    if (layer.serial.empty())
        layer.serial = serialFromPage(contents(at / "device" / "vpd_pg80"));
    const std::string vendor = attribute(at / "device" / "vendor");
    layer.rotational = flag(at / "queue" / "rotational");
    layer.removable = flag(at / "removable");
    // The device's place among the buses, as its real folder shows it.
    const std::string place = underRoot(device);
    layer.usb = contains(place, "/usb") ? Known::yes : Known::no;
    layer.virtualDisk = contains(place, "/virtio") || contains(place, "/xen") ||
                        contains(place, "/vbd-") || vendor == "QEMU" || vendor == "VMware" ||
                        vendor == "VMware," || vendor == "Msft" || vendor == "VBOX" ||
                        startsWith(layer.model, "QEMU") || startsWith(layer.model, "VMware") ||
                        startsWith(layer.model, "VBOX") || layer.model == "Virtual Disk";
    // A virtual disk's rotation says nothing of the disk that holds it; nor
    // does a USB bridge's, which says "rotates" for sticks and SSDs alike:
    // only the drive's own rotation rate, when the bridge passes it on,
    // tells.
    if (layer.virtualDisk)
        layer.medium = Medium::unknown;
    else if (layer.usb == Known::yes)
        layer.medium = mediumFromRotationRate(contents(at / "device" / "vpd_pg_b1"));
    else if (layer.rotational == Known::no || layer.removable == Known::yes)
        layer.medium = Medium::flash;
    else if (layer.rotational == Known::yes)
        layer.medium = Medium::rotating;
}

DriveStack LinuxDriveLook::beneath(const std::string& folder) {
    const FileSystemPlace place = find_(folder);
    std::string key;
    switch (place.on) {
    case FileSystemPlace::On::nothing:
    case FileSystemPlace::On::noDevice: {
        DriveStack none;
        none.fileEncrypted = place.encrypted;
        return none;
    }
    case FileSystemPlace::On::blockDevice:
        key = std::to_string(place.major) + ":" + std::to_string(place.minor);
        break;
    case FileSystemPlace::On::btrfs:
        key = place.btrfsId;
        break;
    }
    key += place.encrypted ? " encrypted" : "";
    if (const auto found = seen_.find(key); found != seen_.end())
        return found->second;
    return seen_.emplace(key, drives_.stackOf(place)).first->second;
}

}  // namespace quarn::platform
