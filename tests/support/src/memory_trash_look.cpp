/*
 * Presents a trash folder kept in a MemoryFileSystem as a trash look, finding items and info
 * entries by scanning the names under its files and info folders. placeOf must succeed before now
 * reports anything, since it sets the flag that now checks. forgetSize writes into the same file
 * system, so a later now sees the aside copy it made.
 */
#include "quarn/test/memory_trash_look.h"

#include "quarn/engine/paths.h"

namespace quarn::test {

// Direct children only, given FOLDER without a trailing "/": for "/tr/files", "/tr/files/a" gives
// "a" and "/tr/files/a/b" is skipped.
std::vector<std::string> MemoryTrashLook::entriesOf(const std::string& folder) const {
    std::vector<std::string> entries;
    for (const std::string& name : files_.names())
        if (name.size() > folder.size() + 1 && name.starts_with(folder + '/') &&
            name.find('/', folder.size() + 1) == std::string::npos)
            entries.push_back(name.substr(folder.size() + 1));
    return entries;
}

TrashListing MemoryTrashLook::list() {
    TrashListing listing;
    for (const std::string& name : entriesOf(joinPath(trash_, kTrashFiles))) {
        TrashItem item;
        item.path = joinPath(joinPath(trash_, kTrashFiles), name);
        item.name = name;
        item.folder = files_.node(item.path).kind == MemoryFileSystem::Kind::Folder;
        listing.items.push_back(item);
    }
    return listing;
}

// Only names directly inside the trash files folder have a place; info is filled in only when the
// shown info file exists.
std::optional<TrashPlace> MemoryTrashLook::placeOf(const std::string& name) {
    if (folderOf(name) != joinPath(trash_, kTrashFiles))
        return std::nullopt;
    placed_ = true;
    TrashPlace place;
    place.item = entryPart(name);
    place.shownInfo = joinPath(joinPath(trash_, kTrashInfo), infoNameOf(place.item));
    if (files_.has(place.shownInfo))
        place.info = place.shownInfo;
    return place;
}

// Each call records the item; only when the sizes cache exists is an aside copy created and its
// path returned.
ForgottenSize MemoryTrashLook::forgetSize(const TrashPlace& place) {
    forgotten.push_back(place.item);
    ForgottenSize sizes;
    const std::string cache = joinPath(trash_, kDirectorySizes);
    if (!files_.has(cache))
        return sizes;
    sizes.old = sizes.shownOld = joinPath(trash_, kDirectorySizesAside);
    files_.addFile(sizes.old, "the old copy");
    return sizes;
}

// Empty until placeOf has succeeded once; the plan compares the items in the files folder with the
// entries in the info folder.
std::optional<TrashState> MemoryTrashLook::now() {
    if (!placed_)
        return std::nullopt;
    TrashState state;
    state.path = trash_;
    std::vector<TrashEntry> items;
    for (const std::string& name : entriesOf(joinPath(trash_, kTrashFiles)))
        items.push_back({name, files_.node(joinPath(joinPath(trash_, kTrashFiles), name)).kind ==
                                   MemoryFileSystem::Kind::Folder});
    state.plan = planTrash(items, entriesOf(joinPath(trash_, kTrashInfo)));
    state.directorySizes = files_.has(joinPath(trash_, kDirectorySizes));
    state.directorySizesAside = files_.has(joinPath(trash_, kDirectorySizesAside));
    return state;
}

std::string MemoryTrashLook::pathIn(TrashFolderOf folder, const std::string& name) {
    switch (folder) {
    case TrashFolderOf::files:
        return joinPath(joinPath(trash_, kTrashFiles), name);
    case TrashFolderOf::info:
        return joinPath(joinPath(trash_, kTrashInfo), name);
    case TrashFolderOf::trash:
        return joinPath(trash_, name);
    }
    return {};
}

}  // namespace quarn::test
