// One item executed as both programs execute it, in memory: a loose file
// shredded, a walked file shredded through its folder's handle, what holds
// no data removed by its name, an entry replaced after the walk read it;
// and what the run adds up of them: the old copies by reason, the folder
// where a fill reaches them, the folder whose drive is asked.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/tree_walk.h"
#include "quarn/run/item_run.h"
#include "quarn/test/fakes.h"
#include "quarn/test/memory_file_system.h"

namespace quarn {
namespace {

using Kind = test::MemoryFileSystem::Kind;
using Names = std::vector<std::string>;

class AskedDrives final : public DriveLook {
public:
    Names asked;
    DriveStack beneath(const std::string& folder) override {
        asked.push_back(folder);
        return {};
    }
};

// What a run of the items made: each item's name and step, and the tally.
struct Ran {
    Names items;
    std::vector<std::pair<std::string, int>> reasons;
    std::string reachable;
    Names drives;
};

// Runs the loose files `loose`, then the walk of `folder` when given, one
// item at a time as the window does (the workers of quarn-shred do the same
// per item); `during` acts on the file system after the walk hands an item
// out, before it is executed.
Ran runItems(test::MemoryFileSystem& files, const Names& loose, const std::string& folder,
             const std::function<void(const WalkItem&)>& during = {}) {
    test::FixedClock clock(1, 1);
    Shredder shredder(files, clock);
    AskedDrives drives;
    DriveNotes notes;
    run::Tally tally(&drives, notes);
    ShredOptions base;
    base.passes = 1;
    Ran ran;
    const auto execute = [&](const run::Item& item) {
        ShredObserver quiet;
        std::unique_ptr<report::FileRecord> record;
        const Outcome outcome = run::executeItem(shredder, item, run::itemOptions(item, base, true),
                                                 quiet, nullptr, record);
        ran.items.push_back(run::shownName(item) + ':' +
                            (outcome.destroyed() ? "destroyed" : outcome.reason));
        if (outcome.destroyed())
            tally.destroyed(item, outcome);
        return outcome;
    };
    for (const std::string& name : loose) {
        run::Item item;
        item.name = name;
        execute(item);
    }
    if (!folder.empty()) {
        WalkObserver said;
        TreeWalk walk(files, folder, {}, said);
        run::Item item;
        item.walk = &walk;
        while (walk.next(item.walked) == TreeWalk::Next::item) {
            item.name = item.walked.shown;
            if (during)
                during(item.walked);
            const Outcome outcome = execute(item);
            walk.finished(item.walked, outcome.destroyed(), outcome.otherNames);
        }
    }
    ran.reasons = tally.reasons();
    ran.reachable = tally.reachableFolder();
    ran.drives = drives.asked;
    return ran;
}

TEST(ItemRun, OneItemAndTheTallyOfTheRun) {
    struct Case {
        const char* what;
        const char* type;  // the file system's
        Names loose;
        const char* folder;
        Names items;
        std::vector<std::pair<std::string, int>> reasons;
        const char* reachable;
        Names drives;
    };
    const Case cases[] = {
        {"a loose file, overwritten in place",
         "ext4",
         {"/d/a"},
         "",
         {"/d/a:destroyed"},
         {},
         "",
         {"/d"}},
        {"loose files whose old copies remain, by reason",
         "btrfs",
         {"/d/a", "/e/b"},
         "",
         {"/d/a:destroyed", "/e/b:destroyed"},
         {{"copy-on-write file system", 2}},
         "/d",
         {"/d", "/e"}},
        {"a walk: its file by its folder's handle, its link and folders by their names",
         "btrfs",
         {},
         "/w/t",
         {"/w/t/f:destroyed", "/w/t/link:destroyed", "/w/t/sub:destroyed", "/w/t:destroyed"},
         {{"copy-on-write file system", 1}},
         "/w",
         {"/w/t", "/w/t", "/w/t", "/w/t"}},
        {"a missing loose file is no item destroyed",
         "ext4",
         {"/d/gone"},
         "",
         {"/d/gone:no such file"},
         {},
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::MemoryFileSystem files;
        files.facts.type = c.type;
        for (const char* folder : {"", "/d", "/e", "/w", "/w/t", "/w/t/sub"})
            files.add(folder, Kind::Folder);
        files.addFile("/d/a", "a");
        files.addFile("/e/b", "b");
        files.addFile("/w/t/f", "f");
        files.add("/w/t/link", Kind::Symlink);
        const Ran ran = runItems(files, c.loose, c.folder);
        EXPECT_EQ(ran.items, c.items);
        EXPECT_EQ(ran.reasons, c.reasons);
        EXPECT_EQ(ran.reachable, c.reachable);
        EXPECT_EQ(ran.drives, c.drives);
    }
}

// What the walk read is what is shredded or removed: an entry that another
// took the name of in between is neither opened for writing nor removed.
TEST(ItemRun, AnEntryReplacedSinceTheWalkReadItIsLeft) {
    for (const char* entry : {"/w/t/f", "/w/t/link"}) {
        SCOPED_TRACE(entry);
        test::Transcript log;
        test::MemoryFileSystem files(&log);
        for (const char* folder : {"", "/w", "/w/t"})
            files.add(folder, Kind::Folder);
        files.addFile("/w/t/f", "f");
        files.add("/w/t/link", Kind::Symlink);
        files.addFile("/w/other", "other");
        const Ran ran = runItems(files, {}, "/w/t", [&](const WalkItem& item) {
            if (item.shown == entry)
                files.swap(entry, "/w/other");
        });
        const auto said = std::find_if(ran.items.begin(), ran.items.end(), [&](const auto& line) {
            return line.rfind(std::string(entry) + ':', 0) == 0;
        });
        ASSERT_NE(said, ran.items.end());
        EXPECT_EQ(said->find(":destroyed"), std::string::npos) << *said;
        ASSERT_TRUE(files.has(entry));
        EXPECT_EQ(files.node(entry).contents, "other");
    }
}

}  // namespace
}  // namespace quarn
