#include "trash.h"

#include <set>
#include <string>
#include <vector>

#include "options.h"
#include "quarn/engine/handle_budget.h"
#include "quarn/engine/paths.h"
#include "quarn/engine/trash.h"
#include "quarn/platform/trash_places.h"
#include "quarn/run/trash_parts.h"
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

// The trashes' parts through their open handles.
class HandleReach final : public run::TrashReach {
public:
    explicit HandleReach(const std::vector<Held>& held) : held_(held) {}
    std::string path(std::size_t index, run::TrashPart part, const std::string& name) override {
        const Held& one = held_[index];
        const int folder = part == run::TrashPart::item   ? one.contents.files
                           : part == run::TrashPart::info ? one.contents.info
                                                          : one.trash.handle;
        return platform::pathThroughHandle(folder, name);
    }

private:
    const std::vector<Held>& held_;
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
    RunSetting each = setting;
    each.options = &recursive;
    const std::uint64_t kept = held.size() * kHandlesPerTrash;
    each.limit = setting.limit > kept ? setting.limit - kept : 0;
    each.most = filesInFlight(each.limit);

    std::vector<run::HeldTrash> trashesHeld;
    for (const Held& one : held)
        trashesHeld.push_back({one.trash.path, one.plan, one.contents.directorySizes,
                               one.contents.directorySizesAside});
    HandleReach reach(held);

    // The items: files, and folders walked as with -r, through the workers.
    // An item something is mounted on is not entered: kept with its info
    // file, and said.
    std::set<std::string> gone;
    if (const run::TrashWave items = run::trashItems(trashesHeld, reach); !items.names.empty()) {
        RunSetting found = each;
        found.found = true;
        status = worseStatus(status, shredNames(items.names, items.shown, found, output, &gone));
    }
    // Then what tells of them, and last the caches, which name the folders
    // among the items.
    for (const run::TrashWave& wave :
         {run::trashInfos(trashesHeld, reach, gone), run::trashCaches(trashesHeld, reach)})
        if (!wave.names.empty())
            status = worseStatus(status, shredNames(wave.names, wave.shown, each, output, nullptr));

    for (const Held& one : held) {
        for (const int handle : {one.contents.files, one.contents.info, one.trash.handle})
            if (handle >= 0)
                platform::closeTrashHandle(handle);
    }
    return status;
}

}  // namespace quarn::cli
