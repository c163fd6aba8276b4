#include "trash.h"

#include <map>
#include <set>
#include <vector>

#include "options.h"
#include "quarn/engine/handle_budget.h"
#include "quarn/engine/paths.h"
#include "quarn/engine/trash.h"
#include "quarn/platform/trash_places.h"
#include "texts.h"

namespace quarn::cli {

namespace {

// The handles each trash holds through the run: its own folder, files/
// and info/.
constexpr std::uint64_t kHandlesPerTrash = 3;

// A trash found and read.
struct Held {
    platform::TrashFolder trash;
    platform::TrashContents contents;
    TrashPlan plan;
};

}  // namespace

UserTrashes findUserTrashes() {
    UserTrashes trashes;
    trashes.places = platform::placesFromEnvironment();
    trashes.search = platform::findTrashes(trashes.places);
    return trashes;
}

int shredTrash(UserTrashes trashes, const RunSetting& setting, Output& output) {
    int status = 0;
    const platform::TrashPlaces& places = trashes.places;
    if (places.dataHome.empty()) {
        output.err(cannotText("find the home trash", "neither XDG_DATA_HOME nor HOME is set"));
        status = 1;
    }

    platform::TrashSearch& search = trashes.search;
    if (!search.mountTableError.empty()) {
        output.err(cannotText("read the table of mounts", search.mountTableError) +
                   "; the trashes of other file systems are not looked for");
        status = 1;
    }
    for (const platform::SkippedTrash& skipped : search.skipped) {
        output.err(aboutName(skipped.path) + "not used as a trash, left as it is: " + skipped.why);
        status = 1;
    }

    std::vector<Held> held;
    for (platform::TrashFolder& trash : search.found) {
        Held& one = held.emplace_back();
        one.trash = trash;
        one.contents = platform::readTrash(trash.handle);
        for (const std::string& problem : one.contents.problems) {
            output.err(aboutName(trash.path) + problem);
            status = 1;
        }
        one.plan = planTrash(one.contents.items, one.contents.infos);
    }

    // A folder item goes as with -r.
    Options recursive = *setting.options;
    recursive.recursive = true;
    RunSetting run = setting;
    run.options = &recursive;
    const std::uint64_t kept = held.size() * kHandlesPerTrash;
    run.limit = setting.limit > kept ? setting.limit - kept : 0;
    run.most = filesInFlight(run.limit);

    // The items: files, and folders walked as with -r, through the workers.
    std::vector<std::string> items;
    std::map<std::string, std::string> shown;
    std::set<std::string> gone;
    for (const Held& one : held) {
        const std::string files = joinPath(one.trash.path, kTrashFiles);
        for (const TrashPair& pair : one.plan.items) {
            const std::string name =
                platform::pathThroughHandle(one.contents.files, pair.item.name);
            const std::string shownName = joinPath(files, pair.item.name);
            items.push_back(name);
            shown[name] = shownName;
        }
    }
    // An item something is mounted on is not entered: kept with its info
    // file, and said.
    if (!items.empty()) {
        RunSetting found = run;
        found.found = true;
        status = worseStatus(status, shredNames(items, shown, found, output, &gone));
    }

    // Then what tells of them: the info files of the items gone and of
    // those that were gone already.
    std::vector<std::string> after;
    for (const Held& one : held) {
        const std::string info = joinPath(one.trash.path, kTrashInfo);
        auto add = [&](const std::string& entry) {
            const std::string name = platform::pathThroughHandle(one.contents.info, entry);
            after.push_back(name);
            shown[name] = joinPath(info, entry);
        };
        for (const TrashPair& pair : one.plan.items)
            if (!pair.info.empty() &&
                gone.count(platform::pathThroughHandle(one.contents.files, pair.item.name)) > 0)
                add(pair.info);
        for (const std::string& orphan : one.plan.orphans)
            add(orphan);
    }
    if (!after.empty())
        status = worseStatus(status, shredNames(after, shown, run, output, nullptr));

    // Last the caches, which name the folders among the items.
    std::vector<std::string> caches;
    for (const Held& one : held) {
        // With the cache an earlier rewrite left aside, if any.
        for (const auto& [there, cache] :
             {std::pair{one.contents.directorySizes, kDirectorySizes},
              std::pair{one.contents.directorySizesAside, kDirectorySizesAside}}) {
            if (!there)
                continue;
            const std::string name = platform::pathThroughHandle(one.trash.handle, cache);
            caches.push_back(name);
            shown[name] = joinPath(one.trash.path, cache);
        }
    }
    if (!caches.empty())
        status = worseStatus(status, shredNames(caches, shown, run, output, nullptr));

    for (const Held& one : held) {
        for (const int handle : {one.contents.files, one.contents.info, one.trash.handle})
            if (handle >= 0)
                platform::closeTrashHandle(handle);
    }
    return status;
}

}  // namespace quarn::cli
