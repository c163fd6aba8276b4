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
#include "quarn/engine/drive_stack.h"
#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/report/run_report.h"
#include "scheduler.h"

namespace quarn::cli {

// The workers: each takes files until none is left, with a shredder of its
// own, all on the one file system. `shred` holds the options every file
// gets; `failed` counts the files not destroyed. Each worker that finishes
// wakes the main thread through `wake`. `drives` tells what lies beneath
// the folder of each file destroyed, and `driveNotes` gathers what the
// process will say of it at its end (shared by its runs, so said once).
class Workers {
public:
    Workers(Work& work, const ShredOptions& shred, bool verbose, Output& output, int wake,
            DriveLook& drives, DriveNotes& driveNotes)
        : work_(work), shred_(shred), verbose_(verbose), output_(output), wake_(wake),
          drives_(drives), driveNotes_(driveNotes) {}

    // Starts `count` workers. Empty, or why one could not start: those
    // started run on, and the files they do not take are left alone.
    std::string start(int count);
    void join();
    // Each file's record goes to `report` too (when not null).
    void setReport(report::RunReport* report) { report_ = report; }
    bool allFinished() const { return finished_ == threads_.size(); }
    int failed() const { return failed_; }
    int notReached() const { return notReached_; }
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
    void noteDrive(const Item& item) noexcept;
    void report(const Item& item, const Outcome& outcome, const FileWatch& watch);

    Work& work_;
    const ShredOptions& shred_;
    const bool verbose_;
    Output& output_;
    const int wake_;
    DriveLook& drives_;
    std::mutex drivesLock_;  // held for drives_ and driveNotes_
    DriveNotes& driveNotes_;
    report::RunReport* report_ = nullptr;
    // Shared by the shredders: it keeps nothing but what it learnt of each
    // file system, behind a lock of its own.
    platform::LinuxFileSystem files_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> finished_{0};
    std::atomic<int> failed_{0};
    std::atomic<int> notReached_{0};
    std::mutex destroyedMutex_;
    std::set<std::string> destroyed_;
};

}  // namespace quarn::cli
