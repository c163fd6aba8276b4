/*
 * Builds the waves of names a trash run shreds. Each name is the path `reach` gives for a part of
 * a held trash, shown as that part's place under the trash's own path. Items, info files and
 * caches are separate calls, so the info files can be chosen by which items went. trashAfterItems
 * applies the same steps to one trash read afresh.
 */
#include "quarn/run/trash_parts.h"

#include <utility>

#include "quarn/engine/paths.h"

namespace quarn::run {

namespace {

void add(TrashWave& wave, const std::string& name, const std::string& shown) {
    wave.names.push_back(name);
    // A name added twice appears twice in `names`; its shown name is the later one.
    wave.shown[name] = shown;
}

}  // namespace

TrashWave trashItems(const std::vector<HeldTrash>& trashes, TrashReach& reach) {
    TrashWave wave;
    for (std::size_t i = 0; i < trashes.size(); ++i) {
        const std::string files = joinPath(trashes[i].path, kTrashFiles);
        for (const TrashPair& pair : trashes[i].plan.items)
            add(wave, reach.path(i, TrashPart::item, pair.item.name),
                joinPath(files, pair.item.name));
    }
    return wave;
}

TrashWave trashInfos(const std::vector<HeldTrash>& trashes, TrashReach& reach,
                     const std::set<std::string>& gone) {
    TrashWave wave;
    for (std::size_t i = 0; i < trashes.size(); ++i) {
        const std::string info = joinPath(trashes[i].path, kTrashInfo);
        const auto addInfo = [&](const std::string& entry) {
            add(wave, reach.path(i, TrashPart::info, entry), joinPath(info, entry));
        };
        for (const TrashPair& pair : trashes[i].plan.items)
            if (!pair.info.empty() && gone.contains(reach.path(i, TrashPart::item, pair.item.name)))
                addInfo(pair.info);
        // Orphans go whatever `gone` holds.
        for (const std::string& orphan : trashes[i].plan.orphans)
            addInfo(orphan);
    }
    return wave;
}

TrashWave trashCaches(const std::vector<HeldTrash>& trashes, TrashReach& reach) {
    TrashWave wave;
    for (std::size_t i = 0; i < trashes.size(); ++i)
        for (const auto& [there, cache] :
             {std::pair{trashes[i].directorySizes, kDirectorySizes},
              std::pair{trashes[i].directorySizesAside, kDirectorySizesAside}})
            if (there)
                add(wave, reach.path(i, TrashPart::trash, cache), joinPath(trashes[i].path, cache));
    return wave;
}

TrashAfter trashAfterItems(const HeldTrash& trash, TrashReach& reach) {
    const std::vector<HeldTrash> one{trash};
    TrashAfter after;
    // With nothing in `gone`, only orphans are added: in the trash read afresh, the info files of
    // the items just wiped are among them.
    after.infos = trashInfos(one, reach, {});
    if (trash.plan.items.empty())
        after.caches = trashCaches(one, reach);
    else
        after.rewrite = trash.directorySizes;
    return after;
}

}  // namespace quarn::run
