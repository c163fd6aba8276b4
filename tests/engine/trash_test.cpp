// The Trash's texts: the mount table, which file systems are local, the
// info files, the cache of folder sizes, and the pairing of items with
// their info files.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/trash.h"

namespace quarn {
namespace {

// The table mixes well-formed lines with broken ones. Each broken line is skipped on its own and
// does not stop the parse. The type and source are read after the lone "-" field, however many
// optional tags come before it. Octal escapes in the point are decoded: \040 becomes a space, \011
// a tab and \134 a backslash.
TEST(MountTable, ReadsIdPointTypeAndSourceAndUnescapesNames) {
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        // No optional tags; a point with a space, a tab and a backslash.
        "40 22 8:17 / /media/my\\040disk\\011x\\134y rw - vfat /dev/sdb1 rw\n"
        // Several optional tags.
        "41 22 0:45 / /net/share rw shared:7 master:3 - nfs4 host:/export rw\n"
        "garbage line\n"
        "42 22 0:46 / relative rw - tmpfs tmpfs rw\n"  // not an absolute point
        "x 22 0:47 / /bad-id rw - tmpfs tmpfs rw\n"    // no number as its id
        "43 22 0:48 / /no-type rw -\n"                 // cut short after the dash
        "44 22 0:49 / /last rw - btrfs /dev/sdc1 rw";  // no final newline
    // Four mounts survive, with ids 22, 40, 41 and 44. Dropped are the garbage line, the relative
    // point, the non-numeric id "x" and the line that ends right after its dash.
    const std::vector<Mount> mounts = parseMountTable(table);
    ASSERT_EQ(mounts.size(), 4u);
    // Expected mounts are listed in table order. The loop compares by index, so the parser must
    // keep the order of the input.
    const struct {
        std::uint64_t id;
        const char *point, *type, *source;
    } want[] = {{22, "/", "ext4", "/dev/sda1"},
                {40, "/media/my disk\tx\\y", "vfat", "/dev/sdb1"},
                {41, "/net/share", "nfs4", "host:/export"},
                {44, "/last", "btrfs", "/dev/sdc1"}};
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mounts[i].id, want[i].id);
        EXPECT_EQ(mounts[i].point, want[i].point);
        EXPECT_EQ(mounts[i].type, want[i].type);
        EXPECT_EQ(mounts[i].source, want[i].source);
    }
}

// Network, pseudo and virtual types, and the empty type, are not local. "fuseblk" is local while
// "fuse" and "fuse.sshfs" are not, so the check cannot rest on a "fuse" prefix alone.
TEST(MountTable, OnlyDisksOfThisMachineAreLocal) {
    const std::pair<const char*, bool> cases[] = {
        {"ext4", true},    {"btrfs", true}, {"xfs", true},     {"vfat", true},
        {"fuseblk", true}, {"tmpfs", true}, {"nfs", false},    {"nfs4", false},
        {"cifs", false},   {"smb3", false}, {"autofs", false}, {"fuse.sshfs", false},
        {"fuse", false},   {"proc", false}, {"sysfs", false},  {"cgroup2", false},
        {"devpts", false}, {"9p", false},   {"ceph", false},   {"", false},
    };
    for (const auto& [type, local] : cases)
        EXPECT_EQ(isLocalFileSystem(type), local) << type;
}

// Only keys below the "[Trash Info]" header count, and the first Path wins. Path is
// percent-decoded: %20 becomes a space, and %C3%A9 becomes the two raw bytes C3 A9. CRLF line ends
// are accepted. A missing DeletionDate gives an empty date. A missing group, a missing Path, a
// cut-short escape or a non-hex escape gives nullopt.
TEST(TrashInfo, ReadsPathAndDateOfItsGroupOnly) {
    const struct {
        const char* name;
        const char* text;
        std::optional<TrashInfo> want;
    } cases[] = {
        {"plain", "[Trash Info]\nPath=/home/u/a%20b.txt\nDeletionDate=2004-08-31T22:32:08\n",
         TrashInfo{"/home/u/a b.txt", "2004-08-31T22:32:08"}},
        {"relative to the top, CRLF, no date", "[Trash Info]\r\nPath=dir/%C3%A9t%C3%A9\r\n",
         TrashInfo{"dir/\xC3\xA9t\xC3\xA9", ""}},
        {"keys of other groups are not its own",
         "[Other]\nPath=/wrong\n[Trash Info]\nPath=/right\n", TrashInfo{"/right", ""}},
        {"the first Path counts", "[Trash Info]\nPath=/first\nPath=/second\n",
         TrashInfo{"/first", ""}},
        {"no group", "Path=/a\n", std::nullopt},
        {"no Path", "[Trash Info]\nDeletionDate=2004-08-31T22:32:08\n", std::nullopt},
        {"a broken escape", "[Trash Info]\nPath=/a%2\n", std::nullopt},
        {"an escape that is no hex", "[Trash Info]\nPath=/a%zz\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TrashInfo> got = parseTrashInfo(c.text);
        // ASSERT rather than EXPECT, so that c.want is dereferenced below only when both sides
        // hold a value.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->path, c.want->path);
            EXPECT_EQ(got->deletionDate, c.want->deletionDate);
        }
    }
}

// Each cache line is "size mtime name", with the name percent-encoded. The malformed line is
// skipped, so entries[1] is "my%20dir" decoded to "my dir".
TEST(DirectorySizes, ReadsItsLinesAndRemovesOneItemsLinesOnly) {
    const std::string cache = "4096 1700000000 photos\n"
                              "not a line\n"
                              "12 1700000001 my%20dir\n"
                              "7 1700000002 photos%2Fold\n";
    const std::vector<DirectorySize> entries = parseDirectorySizes(cache);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].size, 12u);
    EXPECT_EQ(entries[1].mtime, 1700000001);
    EXPECT_EQ(entries[1].name, "my dir");

    // withoutDirectorySize edits the raw text. It drops only lines whose whole name matches, so
    // "photo" removes nothing. Every other line is kept byte for byte, junk included. When the
    // last line is removed, the newline before it stays: removing "other" from "4096 1 photos\n12
    // 2 other" leaves "4096 1 photos\n".
    const struct {
        const char* text;
        const char* name;
        const char* want;
    } cases[] = {
        {"4096 1 photos\n12 2 my%20dir\n", "my dir", "4096 1 photos\n"},
        {"4096 1 photos\n12 2 my%20dir\n", "photos", "12 2 my%20dir\n"},
        {"4096 1 photos\n12 2 other", "photos", "12 2 other"},  // the last line keeps its lack
        {"4096 1 photos\n12 2 other", "other", "4096 1 photos\n"},
        {"junk\n4096 1 photos\n", "photos", "junk\n"},
        {"4096 1 photos\n", "photo", "4096 1 photos\n"},  // a name's start is not the name
        {"", "photos", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutDirectorySize(c.text, c.name), c.want) << c.text << " - " << c.name;
}

// An item pairs with "<item>.trashinfo". plan.items follows the order of the items, not of the
// infos. An item with no info gets an empty string. Infos that match no item, lack the suffix, or
// are the bare suffix become orphans, kept in their input order.
TEST(TrashPlan, PairsItemsWithInfoFilesAndKeepsTheRestAsOrphans) {
    const std::vector<TrashEntry> items = {{"a.txt", false}, {"folder", true}, {"lone", false}};
    const std::vector<std::string> infos = {"folder.trashinfo", "gone.trashinfo", "a.txt.trashinfo",
                                            "stray", ".trashinfo"};
    const TrashPlan plan = planTrash(items, infos);
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].info, "a.txt.trashinfo");
    EXPECT_EQ(plan.items[1].info, "folder.trashinfo");
    EXPECT_TRUE(plan.items[1].item.folder);
    EXPECT_EQ(plan.items[2].info, "");
    EXPECT_EQ(plan.orphans, (std::vector<std::string>{"gone.trashinfo", "stray", ".trashinfo"}));

    // The suffix is stripped to name the item. An empty stem or an inexact suffix gives nullopt.
    EXPECT_EQ(itemOfInfo("a.trashinfo"), "a");
    EXPECT_EQ(itemOfInfo(".trashinfo"), std::nullopt);
    EXPECT_EQ(itemOfInfo("a.trashinf"), std::nullopt);
}

// An info file's path is the item's origin when absolute; in the trash of
// another file system it is taken from that file system's top.
TEST(TrashInfo, ARelativePathIsTakenFromTheTopOfTheTrashsFileSystem) {
    // Absolute paths pass through unchanged. A relative path is joined to the folder above the
    // trash. For "/mnt/disk/.Trash-1000" that is "/mnt/disk", and for "/mnt/disk/.Trash/1000" it
    // is also "/mnt/disk", one level further up. At the root, "/.Trash-0" with "a" gives "/a".
    const struct {
        const char* trash;
        const char* path;
        const char* origin;
    } cases[] = {
        {"/home/u/.local/share/Trash", "/home/u/a", "/home/u/a"},
        {"/mnt/disk/.Trash-1000", "/elsewhere/a", "/elsewhere/a"},
        {"/mnt/disk/.Trash-1000", "dir/a b", "/mnt/disk/dir/a b"},
        {"/mnt/disk/.Trash/1000", "dir/a", "/mnt/disk/dir/a"},
        {"/.Trash-0", "a", "/a"},
        {"/.Trash/0", "a", "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.trash) + " " + c.path);
        EXPECT_EQ(originIn(c.trash, c.path), c.origin);
    }
}

}  // namespace
}  // namespace quarn
