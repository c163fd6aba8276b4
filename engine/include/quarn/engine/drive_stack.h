// The drive beneath a file system: the block devices it lies on, layer by
// layer down to the drives at the bottom, as the kernel tells them; whether
// any layer encrypts, whether the drives are flash, whether they take
// discards, and the notes the program gives about copies a drive may keep
// where no overwrite reaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

// Yes, no, or not known: the kernel does not say, or says nothing this
// program can rely on.
enum class Known { no, yes, unknown };

// What a drive at the bottom is made of, as far as it can be told.
enum class Medium {
    unknown,   // a virtual disk, a memory disk, or one the kernel says nothing of
    flash,     // does not rotate, or is removable; on a USB bus, says a rotation rate of 1
    rotating,  // says it rotates, is fixed and not on USB
};

// One block device of the stack and what lies beneath it.
struct DriveLayer {
    enum class Kind {
        drive,          // a whole drive: the bottom of the stack
        partition,      // a partition of the drive below
        loop,           // a loop device; below it, the stack of its backing file
        crypt,          // a device-mapper mapping that encrypts (dm-crypt, LUKS)
        lvm,            // an LVM logical volume (device-mapper)
        deviceMapper,   // another device-mapper mapping
        raid,           // an md RAID array; `detail` holds its level
        memoryOrOther,  // a block device with nothing known beneath (zram, nbd, ...)
    };

    Kind kind = Kind::drive;
    std::string name;  // the kernel's name: "sda2", "dm-0", "md0", "loop3"
    // For a mapping, its name ("vg-root", "luks-..."); for a raid, its
    // level ("raid1"); for a loop, the path of its backing file.
    std::string detail;
    Known encrypts = Known::no;
    // The largest and smallest pieces the device discards; 0 when it takes
    // no discards.
    std::uint64_t discardMax = 0;
    std::uint64_t discardGranularity = 0;

    // For a whole drive: what the kernel says of it.
    std::string model;   // empty when not told
    std::string serial;  // empty when not told
    Known rotational = Known::unknown;
    Known removable = Known::unknown;
    Known usb = Known::unknown;
    bool virtualDisk = false;  // virtio, xen, or a hypervisor's emulated disk
    Medium medium = Medium::unknown;

    // What the layer lies on: a partition's drive, a mapping's or array's
    // members, a loop's backing file's file system (with
    // `backingEncrypted` for the file's own encryption). Empty for a drive,
    // and where nothing can be told below.
    std::vector<DriveLayer> below;
    bool backingEncrypted = false;
};

// What lies beneath one file system.
struct DriveStack {
    // True when the file system lies on block devices this program could
    // follow; false for network and memory file systems and for what
    // cannot be told: then nothing below is said.
    bool known = false;
    // For btrfs, the file system's id; its members are the layers of `top`.
    std::string btrfsId;
    // The devices the file system lies on directly: one, or btrfs's members.
    std::vector<DriveLayer> top;
    // The file's (or folder's) own contents are encrypted by the file system.
    bool fileEncrypted = false;
};

// The stack in short.
struct DriveSummary {
    bool known = false;          // DriveStack::known
    bool anyEncryption = false;  // some layer, or the file system, encrypts
    // Every way down to a drive passes through a layer that encrypts (or
    // the file system encrypts the file itself).
    bool allEncrypted = false;
    // Some layer's encryption cannot be told.
    bool encryptionUnknown = false;
    bool anyFlash = false;  // some drive at the bottom is flash
    bool allFlash = false;  // every drive at the bottom is flash
    // Every drive at the bottom takes discards; some does.
    bool allDiscard = false;
    bool anyDiscard = false;
    // Some flash drive is reached by a way down that no layer encrypts.
    bool unencryptedFlash = false;
    // Some USB drive whose medium cannot be told (the bridge passes no
    // rotation rate on) is reached by a way down that no layer encrypts:
    // it may be flash.
    bool unencryptedMaybeFlash = false;
    // Some drive at the bottom, or what lies beneath some layer, cannot be
    // told.
    bool unknown = false;
};

DriveSummary summarize(const DriveStack& stack);

// What lies beneath the file system of a folder. The window and
// quarn-shred ask through this, so that their tests need no sysfs.
class DriveLook {
public:
    virtual ~DriveLook() = default;
    // The stack beneath the file system that holds `folder`; an unknown
    // stack (known false) when it cannot be told.
    virtual DriveStack beneath(const std::string& folder) = 0;
    // A new run begins: what was looked up before is forgotten, since the
    // drives may have changed in between (another stick in the same slot).
    virtual void forget() {}
};

// The notes about copies a drive may keep.
inline constexpr const char kFlashNote[] =
    "the drive is flash memory: it may keep old copies in remapped cells that no overwrite "
    "reaches; the remedy is full-disk encryption from the start, or the drive's own sanitize "
    "for the whole drive";
inline constexpr const char kMaybeFlashNote[] =
    "the drive may be flash memory: it may keep old copies in remapped cells that no overwrite "
    "reaches; the remedy is full-disk encryption from the start, or the drive's own sanitize "
    "for the whole drive";
inline constexpr const char kEncryptedNote[] =
    "the drive lies under encryption: any old copies it keeps are encrypted";

// The notes of one run, each said once, whatever number of files and file
// systems gave cause.
class DriveNotes {
public:
    // Takes in the stack beneath a file that was destroyed.
    void add(const DriveStack& stack);
    // The notes to say, in order: kFlashNote (or kMaybeFlashNote when no
    // drive is known to be flash but one may be) and kEncryptedNote as they
    // apply; none when nothing can be told.
    std::vector<std::string> notes() const;
    bool empty() const { return !flash_ && !maybeFlash_ && !encrypted_; }

private:
    bool flash_ = false;
    bool maybeFlash_ = false;
    bool encrypted_ = false;
};

}  // namespace quarn
