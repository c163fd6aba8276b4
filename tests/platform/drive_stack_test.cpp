// The drive beneath a file system, read from sysfs trees built here as the
// kernel lays them out (real folders, links between them), and from the
// real machine's sysfs for a temporary folder.

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/platform/drive_stack.h"
#include "quarn/test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarn::DriveLayer;
using quarn::DriveNotes;
using quarn::DriveStack;
using quarn::Known;
using quarn::Medium;
using quarn::summarize;
using quarn::platform::FileSystemPlace;
using quarn::platform::LinuxDriveLook;
using quarn::platform::SysfsDrives;
using quarn::test::TempDir;
using quarn::test::writeFile;

// A sysfs tree in a temporary folder. Paths are relative to its root.
class Sysfs {
public:
    // SysfsDrives and LinuxDriveLook take this string as their sysfs root, so every path built
    // below is read relative to it.
    std::string root() const { return dir_.path().string(); }

    // Parent folders are made first, so a file may sit at any depth, such as
    // "devices/.../queue/rotational", without its folders being built beforehand.
    void file(const std::string& path, const std::string& text) {
        fs::create_directories((dir_.path() / path).parent_path());
        writeFile(dir_ / path, text);
    }
    // A relative link at `path` to `target`, as sysfs makes them.
    void link(const std::string& path, const std::string& target) {
        // The link is created in the folder holding `path`, so its target is made relative to that
        // folder. For example, "dev/block/8:0" pointing at "devices/x/sda" is stored as
        // "../../devices/x/sda". The tree then resolves the same way wherever the temporary folder
        // lies.
        const fs::path at = dir_.path() / path;
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink((dir_.path() / target).lexically_relative(at.parent_path()),
                                     at);
    }
    // A block device at `path` (under devices/), numbered `number` ("8:0").
    void device(const std::string& path, const std::string& number) {
        // The device folder must exist before the dev/block link points at it. The link under
        // dev/block is what lets a lookup by major and minor number, such as 8:0, reach the
        // device's own folder.
        fs::create_directories(dir_.path() / path);
        link("dev/block/" + number, path);
        file(path + "/dev", number + "\n");
    }
    // A whole drive with its queue and, when given, its model and serial.
    void drive(const std::string& path, const std::string& number, const std::string& rotational,
               const std::string& removable = "0", const std::string& model = {},
               const std::string& vendor = {}) {
        // Both discard files are written as zero here. A case that needs real limits overwrites
        // them afterwards, as the discard test does.
        device(path, number);
        file(path + "/queue/rotational", rotational + "\n");
        file(path + "/removable", removable + "\n");
        file(path + "/queue/discard_max_bytes", "0\n");
        file(path + "/queue/discard_granularity", "0\n");
        // Model and vendor get trailing blanks, as SCSI strings are padded. The test of what the
        // kernel says expects them back trimmed, for example "Samsung SSD 980 1TB".
        if (!model.empty())
            file(path + "/device/model", model + "   \n");
        if (!vendor.empty())
            file(path + "/device/vendor", vendor + "    \n");
    }
    // A partition is given as a path under its drive's folder, such as ".../sda/sda2". Its
    // "partition" file is what sets it apart from a whole drive that has the same files.
    void partition(const std::string& path, const std::string& number) {
        device(path, number);
        file(path + "/partition", "1\n");
    }
    // A device-mapper or md device holding `members`.
    void holder(const std::string& path, const std::string& number,
                const std::vector<std::string>& members) {
        // Each slaves link is named after the member's last path part. A member
        // ".../block/sda/sda1" becomes "slaves/sda1", pointing back at the member's folder.
        device(path, number);
        file(path + "/queue/discard_max_bytes", "0\n");
        for (const std::string& member : members)
            link(path + "/slaves/" + fs::path(member).filename().string(), member);
    }
    void mapping(const std::string& path, const std::string& number, const std::string& uuid,
                 const std::string& name, const std::vector<std::string>& members) {
        // The uuid prefix is what the cases vary: "LVM-", "CRYPT-LUKS2-", "CRYPT-SUBDEV-" or
        // empty. The name is what the expected stack shows in parentheses.
        holder(path, number, members);
        file(path + "/dm/uuid", uuid + "\n");
        file(path + "/dm/name", name + "\n");
    }

private:
    // Each Sysfs owns its own TempDir, so every case in the table starts from an empty tree.
    TempDir dir_;
};

// Real-looking device paths. Only kUsb passes through a usb2 folder, and the stick in the
// kernel-facts test is expected to read as USB while the NVMe drive is not.
const char kNvme[] = "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
const char kSata1[] = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
const char kSata2[] = "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb";
const char kUsb[] = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/"
                    "6:0:0:0/block/sdc";

// The stack in one line: "kind name (what)" with what lies below in [ ].
std::string shown(const DriveLayer& layer) {
    // at() below throws for a kind missing from this map, so a new DriveLayer kind needs an entry
    // here too.
    static const std::map<DriveLayer::Kind, std::string> kinds = {
        {DriveLayer::Kind::drive, "drive"}, {DriveLayer::Kind::partition, "partition"},
        {DriveLayer::Kind::loop, "loop"},   {DriveLayer::Kind::crypt, "crypt"},
        {DriveLayer::Kind::lvm, "lvm"},     {DriveLayer::Kind::deviceMapper, "dm"},
        {DriveLayer::Kind::raid, "raid"},   {DriveLayer::Kind::memoryOrOther, "other"}};
    std::string text = kinds.at(layer.kind) + " " + layer.name;
    if (!layer.detail.empty())
        text += " (" + layer.detail + ")";
    // The medium is printed only for whole drives. Partitions and mappings show theirs through the
    // drive nested in brackets below them.
    if (layer.kind == DriveLayer::Kind::drive)
        text += layer.medium == Medium::flash      ? " flash"
                : layer.medium == Medium::rotating ? " rotating"
                                                   : " unknown";
    // "encrypts?" marks a layer whose encryption is Known::unknown, such as a mapping with an
    // empty uuid. A layer that does not encrypt prints nothing.
    if (layer.encrypts == Known::yes)
        text += " encrypts";
    if (layer.encrypts == Known::unknown)
        text += " encrypts?";
    if (layer.backingEncrypted)
        text += " backing-encrypted";
    // Layers below are printed recursively, separated by commas. For example, an md mirror shows
    // both of its partitions inside one pair of brackets.
    if (!layer.below.empty()) {
        text += " [";
        for (std::size_t i = 0; i < layer.below.size(); ++i)
            text += (i ? ", " : "") + shown(layer.below[i]);
        text += "]";
    }
    return text;
}

std::string shown(const DriveStack& stack) {
    // An unknown stack prints the same text whatever layers it holds. Several top layers, as for
    // btrfs spread over two devices, are joined with " + ".
    if (!stack.known)
        return "nothing known";
    std::string text;
    for (const DriveLayer& layer : stack.top)
        text += (text.empty() ? "" : " + ") + shown(layer);
    return text;
}

// A place on a block device, given by the same major and minor numbers that Sysfs::device writes
// into dev/block.
FileSystemPlace onDevice(unsigned major, unsigned minor) {
    FileSystemPlace place;
    place.on = FileSystemPlace::On::blockDevice;
    place.major = major;
    place.minor = minor;
    return place;
}

// One table row: the tree to build, the place to look up, the places that the loop backing files
// lie on, and the expected one-line stack and notes.
struct StackCase {
    const char* name;
    std::function<void(Sysfs&)> build;
    FileSystemPlace place;
    // The places of the backing files of loops.
    std::map<std::string, FileSystemPlace> backing;
    std::string stack;
    std::vector<std::string> notes;
};

// VPD page B1h (Block Device Characteristics) with a Medium Rotation Rate.
std::string rotationPage(unsigned rate) {
    // The page is 64 bytes. Byte 1 is the page code B1h, and bytes 2 and 3 give the length after
    // the 4-byte header (0x3C, which is 60). Bytes 4 and 5 hold the rate big-endian: 7200 is
    // 0x1C20, so byte 4 is 0x1C and byte 5 is 0x20. In the SCSI standard, a rate of 1 means
    // non-rotating.
    std::string page(64, '\0');
    page[1] = static_cast<char>(0xB1);
    page[3] = 0x3C;
    page[4] = static_cast<char>(rate >> 8);
    page[5] = static_cast<char>(rate & 0xFF);
    return page;
}

TEST(DriveStack, ReadsTheStackFromSysfs) {
    // Three places that are not plain block devices: a btrfs file system found by its id, a file
    // on 8:2 that the file system itself encrypts, and a place with no device at all.
    FileSystemPlace btrfs;
    btrfs.on = FileSystemPlace::On::btrfs;
    btrfs.btrfsId = "4f0c1a2b-0000-4000-8000-00000000abcd";
    FileSystemPlace encryptedFile = onDevice(8, 2);
    encryptedFile.encrypted = true;
    FileSystemPlace network;
    network.on = FileSystemPlace::On::noDevice;

    const auto nvme = [](Sysfs& sys) {
        sys.drive(kNvme, "259:0", "0", "0");
        sys.file(std::string(kNvme) + "/device/model", "Samsung SSD 980 1TB\n");
        sys.file(std::string(kNvme) + "/device/serial", "S64ANS0T123456X     \n");
        sys.partition(std::string(kNvme) + "/nvme0n1p3", "259:3");
    };
    const auto flashSata = [](Sysfs& sys) {
        sys.drive(kSata1, "8:0", "0", "0", "Crucial_CT500", "ATA");
        sys.partition(std::string(kSata1) + "/sda2", "8:2");
    };
    // Each row is built in a fresh tree. The lambdas capture nvme and flashSata so that rows can
    // share a drive layout.
    const StackCase cases[] = {
        {"LUKS on LVM on an NVMe drive",
         [&](Sysfs& sys) {
             nvme(sys);
             sys.mapping("devices/virtual/block/dm-0", "254:0", "LVM-Xa1b2c3", "vg-crypt",
                         {std::string(kNvme) + "/nvme0n1p3"});
             sys.mapping("devices/virtual/block/dm-1", "254:1",
                         "CRYPT-LUKS2-0123456789abcdef0123456789abcdef-home", "home",
                         {"devices/virtual/block/dm-0"});
         },
         onDevice(254, 1),
         {},
         "crypt dm-1 (home) encrypts [lvm dm-0 (vg-crypt) [partition nvme0n1p3 [drive nvme0n1 "
         "flash]]]",
         {quarn::kEncryptedNote}},
        {"LUKS2 with an integrity layer beneath",
         [](Sysfs& sys) {
             // No partition here: the integrity mapping dm-3 lies straight on the whole drive sda.
             // dm-3 is expected to show as a plain dm layer, not as crypt.
             sys.drive(kSata1, "8:0", "0", "0");
             sys.mapping("devices/virtual/block/dm-3", "254:3",
                         "CRYPT-SUBDEV-0123456789abcdef0123456789abcdef-data_dif", "data_dif",
                         {kSata1});
             sys.mapping("devices/virtual/block/dm-4", "254:4",
                         "CRYPT-LUKS2-0123456789abcdef0123456789abcdef-data", "data",
                         {"devices/virtual/block/dm-3"});
         },
         onDevice(254, 4),
         {},
         "crypt dm-4 (data) encrypts [dm dm-3 (data_dif) [drive sda flash]]",
         {quarn::kEncryptedNote}},
        {"md RAID 1 of two spinning disks",
         [](Sysfs& sys) {
             sys.drive(kSata1, "8:0", "1", "0", "WDC WD40EFRX", "ATA");
             sys.drive(kSata2, "8:16", "1", "0", "WDC WD40EFRX", "ATA");
             sys.partition(std::string(kSata1) + "/sda1", "8:1");
             sys.partition(std::string(kSata2) + "/sdb1", "8:17");
             sys.holder("devices/virtual/block/md0", "9:0",
                        {std::string(kSata1) + "/sda1", std::string(kSata2) + "/sdb1"});
             // The md level file is what the expected "(raid1)" detail comes from.
             sys.file("devices/virtual/block/md0/md/level", "raid1\n");
         },
         onDevice(9, 0),
         {},
         "raid md0 (raid1) [partition sda1 [drive sda rotating], partition sdb1 [drive sdb "
         "rotating]]",
         {}},
        {"a loop on a file on a flash drive",
         [&](Sysfs& sys) {
             flashSata(sys);
             sys.device("devices/virtual/block/loop0", "7:0");
             // The backing file path is matched against the row's backing map. The place found
             // there gives the loop's layers below and whether its file is encrypted.
             sys.file("devices/virtual/block/loop0/loop/backing_file", "/srv/disk.img\n");
         },
         onDevice(7, 0),
         {{"/srv/disk.img", onDevice(8, 2)}},
         "loop loop0 (/srv/disk.img) [partition sda2 [drive sda flash]]",
         {quarn::kFlashNote}},
        {"a loop on an encrypted file",
         [&](Sysfs& sys) {
             flashSata(sys);
             sys.device("devices/virtual/block/loop0", "7:0");
             sys.file("devices/virtual/block/loop0/loop/backing_file", "/srv/disk.img\n");
         },
         onDevice(7, 0),
         {{"/srv/disk.img", encryptedFile}},
         "loop loop0 (/srv/disk.img) backing-encrypted [partition sda2 [drive sda flash]]",
         {quarn::kEncryptedNote}},
        {"a loop whose backing file is gone",
         [](Sysfs& sys) {
             sys.device("devices/virtual/block/loop0", "7:0");
             // With " (deleted)" the path is in no backing map, so the loop is expected to end
             // with nothing below it and no note.
             sys.file("devices/virtual/block/loop0/loop/backing_file", "/srv/disk.img (deleted)\n");
         },
         onDevice(7, 0),
         {},
         "loop loop0 (/srv/disk.img (deleted))",
         {}},
        // A USB bridge says "rotates" for sticks and SSDs too: only the
        // rotation rate of VPD page B1h tells.
        {"a USB stick that says it rotates, with no rotation rate",
         [](Sysfs& sys) {
             // Rotational "1", not removable, and no B1h page: the medium is expected as unknown,
             // with the maybe-flash note.
             sys.drive(kUsb, "8:32", "1", "0", "Cruzer Blade", "SanDisk");
             sys.partition(std::string(kUsb) + "/sdc1", "8:33");
         },
         onDevice(8, 33),
         {},
         "partition sdc1 [drive sdc unknown]",
         {quarn::kMaybeFlashNote}},
        {"a USB disk turning at 7200 a minute",
         [](Sysfs& sys) {
             sys.drive(kUsb, "8:32", "1", "0", "Elements 25A3", "WD");
             sys.file(std::string(kUsb) + "/device/vpd_pg_b1", rotationPage(7200));
         },
         onDevice(8, 32),
         {},
         "drive sdc rotating",
         {}},
        {"a USB SSD that says it does not rotate",
         [](Sysfs& sys) {
             sys.drive(kUsb, "8:32", "1", "0", "Portable SSD T7", "Samsung");
             // A rate of 1 on B1h overrides the rotational flag and yields flash.
             sys.file(std::string(kUsb) + "/device/vpd_pg_b1", rotationPage(1));
         },
         onDevice(8, 32),
         {},
         "drive sdc flash",
         {quarn::kFlashNote}},
        {"a removable card that says it rotates",
         [](Sysfs& sys) { sys.drive("devices/platform/card/block/sdd", "8:48", "1", "1"); },
         onDevice(8, 48),
         {},
         "drive sdd flash",
         {quarn::kFlashNote}},
        {"an NVMe drive seen through its subsystem",
         [](Sysfs& sys) {
             const std::string head = "devices/virtual/nvme-subsystem/nvme-subsys0/nvme0n1";
             // The model sits in the subsystem folder, reached through the namespace's device
             // link. It is not in a device folder of the namespace itself.
             sys.drive(head, "259:0", "0");
             sys.file("devices/virtual/nvme-subsystem/nvme-subsys0/model", "WD PC SN740\n");
             sys.link(head + "/device", "devices/virtual/nvme-subsystem/nvme-subsys0");
             sys.partition(head + "/nvme0n1p2", "259:2");
         },
         onDevice(259, 2),
         {},
         "partition nvme0n1p2 [drive nvme0n1 flash]",
         {quarn::kFlashNote}},
        {"a virtio disk",
         [](Sysfs& sys) {
             // Rotational "0" on a virtio disk is still expected as unknown, not flash.
             sys.drive("devices/pci0000:00/0000:00:04.0/virtio1/block/vda", "253:0", "0");
         },
         onDevice(253, 0),
         {},
         "drive vda unknown",
         {}},
        {"an emulated disk that says it does not rotate",
         [](Sysfs& sys) { sys.drive(kSata1, "8:0", "0", "0", "QEMU HARDDISK", "QEMU"); },
         onDevice(8, 0),
         {},
         "drive sda unknown",
         {}},
        {"a memory disk",
         [](Sysfs& sys) {
             // zram has a rotational file but no removable file and no device folder. It is
             // expected as "other" with no medium shown.
             sys.device("devices/virtual/block/zram0", "252:0");
             sys.file("devices/virtual/block/zram0/queue/rotational", "0\n");
         },
         onDevice(252, 0),
         {},
         "other zram0",
         {}},
        {"a mapping that does not say what it does, on flash",
         [&](Sysfs& sys) {
             flashSata(sys);
             // An empty uuid gives a dm layer whose encryption is unknown. No note is expected for
             // it.
             sys.mapping("devices/virtual/block/dm-2", "254:2", "", "mystery",
                         {std::string(kSata1) + "/sda2"});
         },
         onDevice(254, 2),
         {},
         "dm dm-2 (mystery) encrypts? [partition sda2 [drive sda flash]]",
         {}},
        {"btrfs on a flash drive and a spinning one",
         [&](Sysfs& sys) {
             flashSata(sys);
             sys.drive(kSata2, "8:16", "1", "0");
             // The btrfs devices folder links to each member, here a partition and a whole drive.
             // The stack gets one top layer per link.
             sys.link("fs/btrfs/4f0c1a2b-0000-4000-8000-00000000abcd/devices/sda2",
                      std::string(kSata1) + "/sda2");
             sys.link("fs/btrfs/4f0c1a2b-0000-4000-8000-00000000abcd/devices/sdb",
                      std::string(kSata2));
         },
         btrfs,
         {},
         "partition sda2 [drive sda flash] + drive sdb rotating",
         {quarn::kFlashNote}},
        {"a file the file system encrypts, on flash",
         flashSata,
         encryptedFile,
         {},
         "partition sda2 [drive sda flash]",
         {quarn::kEncryptedNote}},
        {"a network file system", flashSata, network, {}, "nothing known", {}},
        {"a device sysfs does not list", flashSata, onDevice(8, 5), {}, "nothing known", {}},
    };
    for (const StackCase& c : cases) {
        // The trace names the failing row, since every row runs inside one test.
        SCOPED_TRACE(c.name);
        Sysfs sys;
        c.build(sys);
        // The resolver answers placeOf for backing files from this row's map. A path it does not
        // hold gets a default FileSystemPlace.
        const auto backing = c.backing;
        const SysfsDrives drives(sys.root(), [&](const std::string& path) {
            const auto found = backing.find(path);
            return found == backing.end() ? FileSystemPlace{} : found->second;
        });
        const DriveStack stack = drives.stackOf(c.place);
        EXPECT_EQ(shown(stack), c.stack);
        DriveNotes notes;
        // Notes are derived from the stack alone. For example, an encrypted layer gives
        // kEncryptedNote in place of kFlashNote even on flash.
        notes.add(stack);
        EXPECT_EQ(notes.notes(), c.notes);
    }
}

TEST(DriveStack, TellsWhatTheKernelSaysOfADrive) {
    Sysfs sys;
    sys.drive(kNvme, "259:0", "0");
    sys.file(std::string(kNvme) + "/device/model", "Samsung SSD 980 1TB   \n");
    sys.file(std::string(kNvme) + "/device/serial", "  S64ANS0T123456X\n");
    // 2199023255040 exceeds 32 bits, so discardMax must be read as a 64-bit value.
    sys.file(std::string(kNvme) + "/queue/discard_max_bytes", "2199023255040\n");
    sys.file(std::string(kNvme) + "/queue/discard_granularity", "512\n");
    sys.partition(std::string(kNvme) + "/nvme0n1p1", "259:1");
    // A SATA disk tells its serial only in its unit serial number page.
    sys.drive(kSata1, "8:0", "1", "0", "ST4000DM004-2CV1", "ATA");
    // Page 80h: a 4-byte header whose length 0x14 (20) covers 12 blanks and the 8-character
    // serial. The blanks are expected to be trimmed, giving "ZFN0ABCD".
    sys.file(std::string(kSata1) + "/device/vpd_pg80",
             std::string("\0\x80\0\x14", 4) + "            ZFN0ABCD");
    sys.drive(kUsb, "8:32", "1", "1");

    const SysfsDrives drives(sys.root());
    const DriveStack nvme = drives.stackOf(onDevice(259, 1));
    ASSERT_EQ(nvme.top.size(), 1u);
    const DriveLayer& partition = nvme.top[0];
    // nvme0n1p1 has no queue files of its own, yet it is expected to report the drive's discard
    // limits.
    EXPECT_EQ(partition.discardMax, 2199023255040u);
    EXPECT_EQ(partition.discardGranularity, 512u);
    ASSERT_EQ(partition.below.size(), 1u);
    const DriveLayer& drive = partition.below[0];
    EXPECT_EQ(drive.model, "Samsung SSD 980 1TB");
    EXPECT_EQ(drive.serial, "S64ANS0T123456X");
    EXPECT_EQ(drive.rotational, Known::no);
    EXPECT_EQ(drive.usb, Known::no);

    const DriveStack sata = drives.stackOf(onDevice(8, 0));
    ASSERT_EQ(sata.top.size(), 1u);
    EXPECT_EQ(sata.top[0].serial, "ZFN0ABCD");
    EXPECT_EQ(sata.top[0].discardMax, 0u);
    // Rotational "1" on a fixed SATA drive outside USB is taken as rotating, unlike the USB cases
    // above.
    EXPECT_EQ(sata.top[0].medium, Medium::rotating);

    const DriveStack stick = drives.stackOf(onDevice(8, 32));
    ASSERT_EQ(stick.top.size(), 1u);
    EXPECT_EQ(stick.top[0].usb, Known::yes);
    EXPECT_EQ(stick.top[0].removable, Known::yes);
    // rotational keeps the raw kernel flag as Known::yes even on USB, where the table shows the
    // medium left unknown.
    EXPECT_EQ(stick.top[0].rotational, Known::yes);
    EXPECT_TRUE(stick.top[0].model.empty());
    EXPECT_TRUE(stick.top[0].serial.empty());
}

// Links that lead round in a circle end, with nothing said.
TEST(DriveStack, ACircleOfLayersEnds) {
    Sysfs sys;
    // dm-5 holds dm-6 and dm-6 holds dm-5, so following slaves links would loop forever unless the
    // walk stops at a layer it has already seen.
    sys.mapping("devices/virtual/block/dm-5", "254:5", "LVM-a", "a",
                {"devices/virtual/block/dm-6"});
    sys.mapping("devices/virtual/block/dm-6", "254:6", "LVM-b", "b",
                {"devices/virtual/block/dm-5"});
    const DriveStack stack = SysfsDrives(sys.root()).stackOf(onDevice(254, 5));
    // summarize reports the stack as unknown, and no note is given for it.
    EXPECT_TRUE(quarn::summarize(stack).unknown);
    DriveNotes notes;
    notes.add(stack);
    EXPECT_TRUE(notes.empty());
}

// Looked up once for each file system: a second folder on the same device
// is answered from what was read, even after sysfs changed; read again
// once forgotten.
TEST(DriveStack, LooksUpEachFileSystemOnce) {
    Sysfs sys;
    sys.drive(kSata1, "8:0", "0");
    // asked counts calls to the place resolver. Each folder is placed anew, but the stack of a
    // device already read is reused.
    int asked = 0;
    LinuxDriveLook look(sys.root(), [&](const std::string& path) {
        ++asked;
        return path == "/elsewhere" ? FileSystemPlace{} : onDevice(8, 0);
    });
    EXPECT_EQ(shown(look.beneath("/a")), "drive sda flash");
    // Sysfs now says the drive rotates, yet /b on the same device is still expected to be flash,
    // because the stack read for /a is reused.
    sys.file(std::string(kSata1) + "/queue/rotational", "1\n");
    EXPECT_EQ(shown(look.beneath("/b")), "drive sda flash");
    EXPECT_EQ(shown(look.beneath("/elsewhere")), "nothing known");
    // Three folders give three resolver calls, while the sysfs tree was read once for 8:0.
    EXPECT_EQ(asked, 3);
    look.forget();
    // After forget the tree is read again and the rotational change shows.
    EXPECT_EQ(shown(look.beneath("/a")), "drive sda rotating");
}

// Whatever this machine is, what is said of it holds together.
TEST(DriveStack, ReadsThisMachine) {
    TempDir dir;
    // The real temporary folder must resolve to some place, whatever it lies on.
    const FileSystemPlace place = quarn::platform::placeOf(dir.path().string());
    EXPECT_NE(place.on, FileSystemPlace::On::nothing);
    LinuxDriveLook look;
    const DriveStack stack = look.beneath(dir.path().string());
    std::cout << "the temporary folder lies on: " << shown(stack) << "\n";
    const auto summary = summarize(stack);
    EXPECT_EQ(summary.known, stack.known);
    // Only a known stack may hold layers.
    EXPECT_TRUE(stack.known || stack.top.empty());
    // The summary flags must agree: with no flash at all, neither allFlash nor unencryptedFlash
    // may be set.
    EXPECT_TRUE(summary.anyFlash || (!summary.allFlash && !summary.unencryptedFlash));
    EXPECT_TRUE(summary.anyEncryption || !summary.allEncrypted);
    DriveNotes notes;
    notes.add(stack);
    // At most one note is expected for a single stack.
    EXPECT_LE(notes.notes().size(), 1u);
    // A second lookup of the same folder must print the same stack.
    EXPECT_EQ(shown(look.beneath(dir.path().string())), shown(stack));
}

}  // namespace
