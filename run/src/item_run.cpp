/*
 * Prepares, runs and records one item of a run. itemOptions fits the base options to a named file
 * or to an entry a walk handed out, and executeItem runs the item with those options. When a
 * report is kept, executeItem ties a report record in beside the observer, and recordOutcome later
 * adds that record with the item's outcome. Tally is shared by the workers under one mutex: it
 * counts why the disk may keep old copies, remembers the first folder whose free space reaches
 * them, and gathers notes on the drives beneath.
 */
#include "quarn/run/item_run.h"

#include "quarn/engine/paths.h"
#include "quarn/report/observer_pair.h"

namespace quarn::run {

// Returns a reference into `item`, so it is valid only as long as the item is.
const std::string& shownName(const Item& item) {
    return item.shown.empty() ? item.name : item.shown;
}

ShredOptions itemOptions(const Item& item, const ShredOptions& base, bool ordered) {
    ShredOptions options = base;
    // A named file: when a folder lock is given, renames come last, under that lock; its other
    // given names travel with it.
    if (!item.walk) {
        options.renamesLast = item.folderLock != nullptr;
        options.renameLock = item.folderLock;
        options.givenNames = item.givenNames;
    } else if (item.walked.kind == WalkItem::Kind::file) {
        options.folder = item.walked.folder;
        options.entry = item.walked.name;
        options.expect = item.walked.identity;
        options.renameLock = item.walked.renameLock;
        options.renamesLast = !ordered;
    }
    return options;
}

Outcome executeItem(Shredder& shredder, const Item& item, const ShredOptions& options,
                    ShredObserver& observer, report::RunReport* report,
                    std::unique_ptr<report::FileRecord>& record) {
    ShredObserver* told = &observer;
    // Held here because the pair must outlive the shred it observes; `record` goes back to the
    // caller for recordOutcome().
    std::unique_ptr<report::ObserverPair> both;
    if (report) {
        std::vector<std::string> others;
        for (const GivenName& given : item.givenNames)
            others.push_back(given.name);
        record = std::make_unique<report::FileRecord>(*report, shownName(item), others, options);
        both = std::make_unique<report::ObserverPair>(observer, *record);
        told = both.get();
    }
    // A walked folder or other non-file entry is removed by name, not shredded.
    if (item.walk && item.walked.kind != WalkItem::Kind::file)
        return removeByName(shredder.files(), item.walked, options.stop, *told);
    return shredder.shred(item.name, options, *told);
}

const Outcome& recordOutcome(report::RunReport* report,
                             const std::unique_ptr<report::FileRecord>& record,
                             const Outcome& outcome) {
    // Without a report, or without a record from executeItem(), nothing is added.
    if (report && record)
        report->add(*record, outcome);
    return outcome;
}

std::string fillFolder(const Item& item) {
    return item.walk ? item.walk->keptFolder() : folderOf(shownName(item));
}

std::string driveFolder(const Item& item) {
    return item.walk ? item.walk->root() : folderOf(item.name);
}

void Tally::destroyed(const Item& item, const Outcome& outcome) {
    // Only files can leave old contents behind; every item, folders too, still counts toward the
    // drive notes.
    if (!item.walk || item.walked.kind == WalkItem::Kind::file)
        if (oldContentsMayRemain(outcome.disk))
            oldCopies(fillFolder(item), outcome.disk);
    drive(driveFolder(item));
}

void Tally::oldCopies(const std::string& folder, const Judgement& disk) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first folder whose free space reaches the old copies is kept.
    if (disk.freeSpaceReaches && reachable_.empty())
        reachable_ = folder;
    // Reasons are kept in the order first seen, each with its count.
    for (auto& [reason, count] : reasons_)
        if (reason == disk.why) {
            ++count;
            return;
        }
    reasons_.emplace_back(disk.why, 1);
}

void Tally::drive(const std::string& folder) noexcept {
    if (!drives_)
        return;
    // Anything thrown while looking up or noting the drive is swallowed, to keep the noexcept.
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.add(drives_->beneath(folder));
    } catch (...) {
        // Nothing is said of this drive.
    }
}

std::vector<std::pair<std::string, int>> Tally::reasons() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reasons_;
}

int Tally::files() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int files = 0;
    // The sum over all reasons: the number of files that may have left old copies.
    for (const auto& reason : reasons_)
        files += reason.second;
    return files;
}

std::string Tally::reachableFolder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reachable_;
}

}  // namespace quarn::run
