// One item of a run executed, as both programs execute it: the options a
// walked item adds, the shred or the removal by its name, the item's record
// in the report; and what the run adds up of the items destroyed (the old
// copies by reason, the notes about the drives beneath them).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "quarn/engine/disk_truth.h"
#include "quarn/engine/drive_stack.h"
#include "quarn/engine/shredder.h"
#include "quarn/report/run_report.h"
#include "quarn/run/schedule.h"

namespace quarn::run {

// The name messages give the item.
const std::string& shownName(const Item& item);

// The options of `item`: the run's `base` and what the item adds (the
// other names given with it, its folder's lock; for a walked file its
// folder's handle, entry and identity). `ordered`: one file at a time, the
// renames in their place.
ShredOptions itemOptions(const Item& item, const ShredOptions& base, bool ordered);

// Shreds `item` with `options` (itemOptions), or removes it by its name
// when a walk handed out an entry that holds no data (a link, a special
// file, an emptied folder). The events go to `observer`, and with `report`
// to the item's record, made in `record`; the outcome that stands is added
// by recordOutcome(), once.
Outcome executeItem(Shredder& shredder, const Item& item, const ShredOptions& options,
                    ShredObserver& observer, report::RunReport* report,
                    std::unique_ptr<report::FileRecord>& record);

// Adds `outcome` to the report through `record`, when there is one.
const Outcome& recordOutcome(report::RunReport* report,
                             const std::unique_ptr<report::FileRecord>& record,
                             const Outcome& outcome);

// Where a fill of the free space would be offered for `item`: a folder the
// run keeps (for a walked item, the folder given when it is a mount point,
// else the folder that holds it).
std::string fillFolder(const Item& item);

// The folder whose drive is asked of `item`: the folder given for a walked
// item (the walk's paths are never looked up, and a mount point given lies
// on the drive of what it holds), else the folder that holds it.
std::string driveFolder(const Item& item);

// What a run adds up of the items it destroyed: the files whose old
// contents may remain, by reason, and the first folder where a fill of
// the free space reaches them; the drives beneath them, asked of
// `drives` (when given) and told to `notes`. Thread-safe.
class Tally {
public:
    Tally(DriveLook* drives, DriveNotes& notes) : drives_(drives), notes_(notes) {}

    // `item` was destroyed with `outcome`.
    void destroyed(const Item& item, const Outcome& outcome);
    // A file deleted whose old contents may remain; `folder` is where a
    // fill of the free space would be offered.
    void oldCopies(const std::string& folder, const Judgement& disk);
    // Takes in the drive beneath `folder`. A look that fails says nothing
    // of the drive.
    void drive(const std::string& folder) noexcept;

    // The files deleted whose old contents may remain, by reason, in the
    // order first met.
    std::vector<std::pair<std::string, int>> reasons() const;
    int files() const;
    // The folder of the first of them whose old copies the free space can
    // reach; empty when there is none.
    std::string reachableFolder() const;

private:
    DriveLook* drives_;
    DriveNotes& notes_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, int>> reasons_;
    std::string reachable_;
};

}  // namespace quarn::run
