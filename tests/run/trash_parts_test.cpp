// The Trash's policy in memory: the items of every trash first, then the
// info files of the items gone and those whose item was gone already, then
// each cache of folder sizes whole, with a copy a rewrite left aside.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/run/trash_parts.h"

namespace quarn {
namespace {

using Names = std::vector<std::string>;

// Reaches each part as "<trash index>:<part>/<name>", as a handle would.
class NamedReach final : public run::TrashReach {
public:
    std::string path(std::size_t index, run::TrashPart part, const std::string& name) override {
        const char* where = part == run::TrashPart::item   ? "files"
                            : part == run::TrashPart::info ? "info"
                                                           : "trash";
        return std::to_string(index) + ':' + where + '/' + name;
    }
};

// The wave's names, each followed by how messages show it.
Names shownWave(const run::TrashWave& wave) {
    Names shown;
    for (const std::string& name : wave.names)
        shown.push_back(name + " = " + wave.shown.at(name));
    return shown;
}

TEST(TrashParts, ItemsThenWhatTellsOfThemThenTheCachesWhole) {
    // The home trash: a file with its info file, a folder kept (mounted
    // on), an item without one, an orphaned info file, the cache and a
    // copy left aside. A second trash on another disk: one item, no cache.
    std::vector<run::HeldTrash> trashes(2);
    trashes[0].path = "/h/Trash";
    trashes[0].plan = planTrash({{"doc", false}, {"dir", true}, {"bare", false}},
                                {"doc.trashinfo", "dir.trashinfo", "gone.trashinfo"});
    trashes[0].directorySizes = true;
    trashes[0].directorySizesAside = true;
    trashes[1].path = "/m/.Trash-1000";
    trashes[1].plan = planTrash({{"x", false}}, {"x.trashinfo"});
    NamedReach reach;

    const run::TrashWave items = run::trashItems(trashes, reach);
    EXPECT_EQ(shownWave(items),
              (Names{"0:files/doc = /h/Trash/files/doc", "0:files/dir = /h/Trash/files/dir",
                     "0:files/bare = /h/Trash/files/bare", "1:files/x = /m/.Trash-1000/files/x"}));

    // The folder was kept: its info file stays.
    const std::set<std::string> gone = {"0:files/doc", "0:files/bare", "1:files/x"};
    EXPECT_EQ(shownWave(run::trashInfos(trashes, reach, gone)),
              (Names{"0:info/doc.trashinfo = /h/Trash/info/doc.trashinfo",
                     "0:info/gone.trashinfo = /h/Trash/info/gone.trashinfo",
                     "1:info/x.trashinfo = /m/.Trash-1000/info/x.trashinfo"}));
    // Nothing gone: only the orphans.
    EXPECT_EQ(shownWave(run::trashInfos(trashes, reach, {})),
              (Names{"0:info/gone.trashinfo = /h/Trash/info/gone.trashinfo"}));

    EXPECT_EQ(shownWave(run::trashCaches(trashes, reach)),
              (Names{"0:trash/directorysizes = /h/Trash/directorysizes",
                     "0:trash/directorysizes.quarn-old = /h/Trash/directorysizes.quarn-old"}));
}

// One trash read again after some of its items went, as the window does
// after each item it wipes: the info files whose item is gone (the items
// just wiped among them) go; the caches go whole when no item is left,
// else the cache is rewritten (when there is one).
TEST(TrashParts, AfterSomeItemsWentTheCacheIsRewrittenOrShreddedWhole) {
    struct Case {
        const char* name;
        std::vector<TrashEntry> items;  // left in files/
        bool directorySizes;
        bool aside;
        Names infos;
        Names caches;
        bool rewrite;
    };
    const Case cases[] = {
        {"items left, a cache",
         {{"keep", false}},
         true,
         false,
         Names{"0:info/doc.trashinfo = /t/info/doc.trashinfo"},
         Names{},
         true},
        {"items left, no cache",
         {{"keep", false}},
         false,
         false,
         Names{"0:info/doc.trashinfo = /t/info/doc.trashinfo"},
         Names{},
         false},
        {"emptied, a cache and a copy aside",
         {},
         true,
         true,
         Names{"0:info/doc.trashinfo = /t/info/doc.trashinfo",
               "0:info/keep.trashinfo = /t/info/keep.trashinfo"},
         Names{"0:trash/directorysizes = /t/directorysizes",
               "0:trash/directorysizes.quarn-old = /t/directorysizes.quarn-old"},
         false},
        {"emptied, no cache",
         {},
         false,
         false,
         Names{"0:info/doc.trashinfo = /t/info/doc.trashinfo",
               "0:info/keep.trashinfo = /t/info/keep.trashinfo"},
         Names{},
         false},
    };
    NamedReach reach;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run::HeldTrash trash;
        trash.path = "/t";
        trash.plan = planTrash(c.items, {"doc.trashinfo", "keep.trashinfo"});
        trash.directorySizes = c.directorySizes;
        trash.directorySizesAside = c.aside;
        const run::TrashAfter after = run::trashAfterItems(trash, reach);
        EXPECT_EQ(shownWave(after.infos), c.infos);
        EXPECT_EQ(shownWave(after.caches), c.caches);
        EXPECT_EQ(after.rewrite, c.rewrite);
    }
}

}  // namespace
}  // namespace quarn
