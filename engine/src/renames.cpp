/*
 * Moves an entry through the temporary names and checks its identity under each new name. The
 * checks after each rename, and once more after the last, catch an entry swapped in between.
 */
#include "renames.h"

namespace quarn::detail {

Renames renameThrough(FileSystem& files, int folder, std::string& current,
                      const FileIdentity& identity, const char* noun, ShredObserver& observer,
                      const std::atomic<bool>* stop) {
    const std::string the = std::string("the ") + noun;
    for (int i = 0; i < kRenames; ++i) {
        if (stop && stop->load(std::memory_order_relaxed))
            return {RenamesEnd::stopped, {}};
        // The name depends only on the round, so a refused rename does not shift the names later
        // rounds use.
        const std::string next = kTemporaryNames[i];
        const Result<void> renamed = files.rename(folder, current, next);
        if (!renamed.ok()) {
            observer.renamed(i, next, false, renamed.reason());
            continue;
        }
        const Result<FileStatus> found = files.statusAt(folder, next);
        // A failed status means nothing has the new name (vanished). A different identity means
        // taken, and only then is that entry renamed back, once, with the result choosing the
        // wording.
        if (!found.ok() || found->identity != identity) {
            Renames ended{RenamesEnd::vanished, the + " was moved away while it was being renamed"};
            if (found.ok()) {
                const std::string that = std::string("that ") + noun;
                ended.end = RenamesEnd::taken;
                ended.why = std::string("another ") + noun +
                            " took its name while it was being renamed" +
                            (files.rename(folder, next, current).ok()
                                 ? "; " + that + " is back under its name"
                                 : "; " + that + " is left as " + next);
            }
            observer.renamed(i, next, false, ended.why);
            return ended;
        }
        current = next;
        observer.renamed(i, next, true, {});
    }
    // current can still be the first name if every rename was refused; it is checked all the same.
    const Result<FileStatus> last = files.statusAt(folder, current);
    if (!last.ok() || last->identity != identity)
        return {RenamesEnd::changed, the + " was moved or replaced after it was renamed"};
    return {};
}

}  // namespace quarn::detail
