// The Trash as a run empties it, by one policy: the items first (files,
// and folders walked), then what tells of them (the info files of the
// items gone, and the info files whose item was gone already), then each
// trash's cache of folder sizes whole, with a copy a rewrite left aside:
// the whole trash goes, so nothing of the cache is kept.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quarn/engine/trash.h"

namespace quarn::run {

// A trash found and read: its path as the user knows it, its items paired
// with their info files, and which caches it holds.
using HeldTrash = TrashState;

// Where a part of a trash lies, by a path the shredder can take (through
// the trash's open handles, whatever became of its path).
enum class TrashPart { item, info, trash };
class TrashReach {
public:
    virtual ~TrashReach() = default;
    // The entry `name` of files/ (item), info/ (info) or the trash folder
    // itself (trash) of the trash `index` of those held.
    virtual std::string path(std::size_t index, TrashPart part, const std::string& name) = 0;
};

// Names to shred in one go, and the name messages give each.
struct TrashWave {
    std::vector<std::string> names;
    std::map<std::string, std::string> shown;
};

// The items of every trash.
TrashWave trashItems(const std::vector<HeldTrash>& trashes, TrashReach& reach);
// The info files of the items in `gone` (as trashItems() named them), and
// those whose item was gone already (with anything else in info/).
TrashWave trashInfos(const std::vector<HeldTrash>& trashes, TrashReach& reach,
                     const std::set<std::string>& gone);
// The caches of folder sizes, each with a copy a rewrite left aside.
TrashWave trashCaches(const std::vector<HeldTrash>& trashes, TrashReach& reach);

// What goes of one trash after some of its items went, the trash read
// afresh: the info files whose item is gone (those of the items just
// wiped among them, and any found so before), then, when no item is left,
// each cache whole with a copy a rewrite left aside, as when a whole
// trash is emptied. With items left the cache stays, to be rewritten
// without the lines of the items gone, and its old copy shredded
// (`rewrite`): the window's way when some items of a trash are wiped.
struct TrashAfter {
    TrashWave infos;
    TrashWave caches;
    bool rewrite = false;
};
TrashAfter trashAfterItems(const HeldTrash& trash, TrashReach& reach);

}  // namespace quarn::run
