// The Trash in the wipe list: the addresses of Trash items a drop brings,
// read and matched against the items of a Trash in memory; a drop of them
// with other addresses, refused ones said; and "Shred the Trash...".
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/test/fake_window.h"
#include "quarn/test/memory_file_system.h"
#include "quarn/window/folder_counts.h"
#include "quarn/window/trash_addresses.h"
#include "quarn/window/wipe_list.h"

namespace quarn {
namespace {

using Names = std::vector<std::string>;

// A home trash holding "a b", "same" and the folder "dir"; a trash of
// another file system holding "same" and "other"; a third holding "other"
// too.
const std::vector<TrashItem> kItems = {
    {"/h/.local/share/Trash/files/a b", "a b", "/h/a b", false, true},
    {"/h/.local/share/Trash/files/same", "same", "/h/same", false, true},
    {"/h/.local/share/Trash/files/dir", "dir", "/h/dir", true, true},
    {"/m/.Trash-0/files/same", "same", "/m/same", false, false},
    {"/m/.Trash-0/files/other", "other", "/m/other", false, false},
    {"/n/.Trash/0/files/other", "other", "", false, false},
    {"/n/.Trash/0/files/only", "only", "", false, false},
};

TEST(TrashAddressTest, AnAddressNamesTheItemItCanOnlyMean) {
    struct Case {
        const char* url;
        const char* path;  // the item it names; null: none
    } cases[] = {
        {"trash:///a%20b", "/h/.local/share/Trash/files/a b"},
        {"TRASH:///a%20b/", "/h/.local/share/Trash/files/a b"},
        {"trash:///dir", "/h/.local/share/Trash/files/dir"},
        // The home trash first; another trash when it has none of the name.
        {"trash:///same", "/h/.local/share/Trash/files/same"},
        {"trash:///only", "/n/.Trash/0/files/only"},
        // GIO's form for another trash: the whole path, '\' for '/'.
        {"trash:///%5Cm%5C.Trash-0%5Cfiles%5Cother", "/m/.Trash-0/files/other"},
        {"trash:///%5Cm%5C.Trash-0%5Cfiles%5Cnone", nullptr},
        // KDE's: 0 the home trash only, another number the others.
        {"trash:/0-same", "/h/.local/share/Trash/files/same"},
        {"trash:/0-only", nullptr},
        {"trash:/1-same", "/m/.Trash-0/files/same"},
        {"trash:/2-only", "/n/.Trash/0/files/only"},
        // Two other trashes hold "other": neither is taken.
        {"trash:///other", nullptr},
        {"trash:/1-other", nullptr},
        // No item: the top, a path below an item, broken encodings.
        {"trash:///", nullptr},
        {"trash:/", nullptr},
        {"trash:///dir/inside", nullptr},
        {"trash:/0-dir/inside", nullptr},
        {"trash:///a%2", nullptr},
        {"trash:///a%2Fb", nullptr},
        {"trash:///..", nullptr},
        {"trash:/x-same", nullptr},
        {"trash:/-same", nullptr},
        {"trash://host/same", nullptr},
        {"sftp://host/same", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<TrashAddress> address = parseTrashAddress(c.url);
        const TrashMatch match = address ? matchTrashAddress(*address, kItems) : TrashMatch{};
        if (c.path) {
            ASSERT_EQ(match.kind, TrashMatch::Kind::found);
            EXPECT_EQ(match.item->path, c.path);
        } else {
            EXPECT_NE(match.kind, TrashMatch::Kind::found);
        }
    }
    EXPECT_EQ(matchTrashAddress(*parseTrashAddress("trash:///other"), kItems).kind,
              TrashMatch::Kind::several);
}

// A Trash in memory: its items and problems, and how often it was read.
class MemoryTrash : public TrashLook {
public:
    TrashListing listing;
    int reads = 0;
    TrashListing list() override {
        ++reads;
        return listing;
    }
    std::optional<TrashPlace> placeOf(const std::string&) override { return std::nullopt; }
    ForgottenSize forgetSize(const TrashPlace&) override { return {}; }
    std::optional<TrashState> now() override { return std::nullopt; }
    std::string pathIn(TrashFolderOf, const std::string&) override { return {}; }
    void release() override {}
    void forget() override {}
};

struct TrashListTest : ::testing::Test {
    test::FakeWindow w;
    MemoryTrash trash;
    void SetUp() override {
        trash.listing.items = kItems;
        w.list.lookInTrashes(trash);
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : w.boxes.shown)
            texts.push_back(box.title + " " + box.text);
        return texts;
    }
};

// Local files and Trash items are listed in the drop's order; the rest is
// said, a box for each reason, after the boxes of the list's own refusals.
TEST_F(TrashListTest, ADropListsTrashItemsAndSaysWhatItRefused) {
    w.list.FilesDropped({"/tmp/listed"});
    w.list.addressesDropped({{true, "/tmp/x"},
                             {false, "trash:///a%20b"},
                             {false, "sftp://host/file"},
                             {false, "smb://host/share/f"},
                             {false, "trash:///gone"},
                             {false, "trash:///other"},
                             {true, "/tmp/listed"},
                             {false, "trash:/1-same"},
                             {false, "trash:///dir"}});
    // A folder in the Trash becomes a folder entry.
    EXPECT_EQ(w.list.entries(),
              (Names{"/tmp/listed", "/tmp/x", "/h/.local/share/Trash/files/a b",
                     "/m/.Trash-0/files/same", "/h/.local/share/Trash/files/dir/"}));
    EXPECT_TRUE(w.list.folder(4));
    EXPECT_EQ(w.list.origin(4), "/h/dir");
    EXPECT_EQ(trash.reads, 1);
    EXPECT_EQ(boxTexts(),
              (Names{"Notice... 1 file wasn't added\r\nbecause already in list.",
                     "Notice... 2 files wasn't added\r\nbecause it is neither a local file nor "
                     "in the Trash.",
                     "Notice... 1 file wasn't added\r\nbecause it names nothing in the Trash.",
                     "Notice... 1 file wasn't added\r\nbecause more than one trash holds an item "
                     "of its name."}));
    EXPECT_EQ(w.list.origin(2), "/h/a b");
    EXPECT_EQ(w.list.origin(3), "/m/same");
    EXPECT_EQ(w.list.origin(1), "");
}

// A drop of remote addresses only reads no Trash.
TEST_F(TrashListTest, ARemoteDropReadsNoTrash) {
    w.list.addressesDropped({{false, "https://example.org/f"}});
    EXPECT_TRUE(w.list.entries().empty());
    EXPECT_EQ(trash.reads, 0);
    EXPECT_EQ(boxTexts(), (Names{"Notice... 1 file wasn't added\r\nbecause it is neither a "
                                 "local file nor in the Trash."}));
}

// "Shred the Trash..." lists every item, folders as folder entries, wipes
// nothing, and says what of the Trash it could not look at, or that the
// Trash is empty.
TEST_F(TrashListTest, ShredTheTrashListsEveryItemAndSaysWhatItMissed) {
    trash.listing.problems = {"/m/.Trash: not used as a trash: a symbolic link"};
    w.list.FilesDropped({"/m/.Trash-0/files/other"});
    w.list.listTrash();
    Names expected = {"/m/.Trash-0/files/other"};
    for (const TrashItem& item : kItems)
        if (item.path != expected[0])
            expected.push_back(item.path + (item.folder ? "/" : ""));
    EXPECT_EQ(w.list.entries(), expected);
    for (int i = 0; i < w.list.count(); ++i)
        EXPECT_EQ(w.list.folder(i), expected[static_cast<std::size_t>(i)].back() == '/') << i;
    EXPECT_EQ(boxTexts(), (Names{"Notice... Some of the Trash could not be looked at:\r\n/m/"
                                 ".Trash: not used as a trash: a symbolic link",
                                 "Notice... 1 file wasn't added\r\nbecause already in list."}));
    EXPECT_EQ(w.list.origin(0), "/m/other");

    w.boxes.shown.clear();
    w.list.listauritClick();
    trash.listing = {};
    w.list.listTrash();
    EXPECT_TRUE(w.list.entries().empty());
    EXPECT_EQ(boxTexts(), (Names{"Notice... The Trash is empty."}));
}

// The count of a folder entry that is an item of the Trash with something
// mounted on it looks at it and enters it not (no automount set off), as
// its wipe would not; a folder named by the user that something is mounted
// on is entered and counted, as its wipe enters it.
TEST_F(TrashListTest, TheCountEntersNoMountOnATrashItem) {
    using Kind = test::MemoryFileSystem::Kind;
    test::Transcript log;
    test::MemoryFileSystem files(&log);
    const std::string item = "/h/.local/share/Trash/files/dir";
    for (const std::string& folder : {item, std::string("/m/named")}) {
        files.add(folder, Kind::Folder).mount = 2;
        files.addFile(folder + "/inside", "mounted").mount = 2;
    }
    trash.listing.items = {kItems[2]};
    FolderCounts counts(files);
    w.list.countFoldersWith(counts);
    w.list.listTrash();
    w.list.addFolders({"/m/named"});
    while (!counts.counted(item) || !counts.counted("/m/named"))
        std::this_thread::yield();
    EXPECT_EQ(w.list.folderTip(0), "0 files, 0 bytes");
    EXPECT_EQ(w.list.folderTip(1), "1 file, 7 bytes");
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find(item), std::string::npos) << line;
}

}  // namespace
}  // namespace quarn
