// The threads that shred: each takes files from the schedule until none is
// left, and says how each went.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "output.h"
#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/report/run_report.h"
#include "quarn/run/item_run.h"
#include "quarn/run/schedule.h"

namespace quarn::cli {

using run::Item;
using run::Work;

// The workers: each takes files until none is left, with a shredder of its
// own, all on the one file system. `shred` holds the options every file
// gets; `failed` counts the files not destroyed. Each worker that finishes
// wakes the main thread through `wake`. `tally` adds up the old copies and
// the drives beneath the files destroyed.
class Workers {
public:
    Workers(Work& work, const ShredOptions& shred, bool verbose, Output& output, int wake,
            run::Tally& tally)
        : work_(work), shred_(shred), verbose_(verbose), output_(output), wake_(wake),
          tally_(tally) {}

    // Starts `count` workers. Empty, or why one could not start: those
    // started run on, and the files they do not take are left alone.
    std::string start(int count);
    void join();
    // Each file's record goes to `report` too (when not null).
    void setReport(report::RunReport* report) { report_ = report; }
    bool allFinished() const { return finished_ == threads_.size(); }
    int failed() const { return failed_; }
    // The file system the workers share, for the walks too.
    platform::LinuxFileSystem& files() { return files_; }
    // Whether the file `name` (as the item names it) was destroyed; asked
    // once the workers are joined.
    bool destroyed(const std::string& name) const { return destroyed_.count(name) > 0; }

private:
    class FileWatch;

    void run(std::uint64_t worker);
    // Whether the file was destroyed, and the names it still has.
    Outcome shredOne(Shredder& shredder, const Item& item) noexcept;
    void internalError(const Item& item, const char* what) noexcept;
    void report(const Item& item, const Outcome& outcome, const FileWatch& watch);

    Work& work_;
    const ShredOptions& shred_;
    const bool verbose_;
    Output& output_;
    const int wake_;
    run::Tally& tally_;
    report::RunReport* report_ = nullptr;
    // Shared by the shredders: it keeps nothing but what it learnt of each
    // file system, behind a lock of its own.
    platform::LinuxFileSystem files_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> finished_{0};
    std::atomic<int> failed_{0};
    std::mutex destroyedMutex_;
    std::set<std::string> destroyed_;
};

}  // namespace quarn::cli
