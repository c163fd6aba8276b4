// What a run shreds and in what order: the names given, each file once,
// with the lock its folder's renames take, and the queue the workers take
// them from, within the open-file limit. quarn-shred drives it from its
// workers; the window's wipe shares its items.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quarn/engine/shredder.h"
#include "quarn/engine/tree_walk.h"
#include "quarn/run/looks.h"
#include "quarn/run/progress.h"

namespace quarn::run {

// From this length on a file counts as large: its writes are sequential
// streams of their own, and by default only one of them is in flight.
inline constexpr std::uint64_t kLargeFile = std::uint64_t{8} << 20;

// Files in flight by default. Small files spend nearly all their time
// waiting for their flushes, which the disk serves together; measured with
// bench/shred-bench (200 and 2,000 files of 4 KiB), more than this gave
// nothing further.
inline constexpr int kDefaultJobs = 64;

// One file to shred.
struct Item {
    std::string name;
    std::uint64_t size = 0;  // the bytes that hold data, about: what a pattern writes
    // Held through the renames and the delete when other names of the same
    // folder are in flight at the same time.
    std::mutex* folderLock = nullptr;
    // Other names of the same file that were given too (with --links):
    // removed with it, each with its own folder's lock.
    std::vector<GivenName> givenNames;
    // For an entry met in a walk through a folder given with -r: the walk,
    // and what it handed out; `name` is then its path as shown.
    TreeWalk* walk = nullptr;
    WalkItem walked;
    // The name messages give it, when not `name` (a trashed file, reached
    // through its folder's handle).
    std::string shown;
};

// A name dropped because it reaches a file already given as `first`.
struct Dropped {
    std::string name;
    std::string first;
};

// The files named on the command line, and what was dropped of them.
struct Gathered {
    std::vector<Item> items;
    std::vector<Dropped> dropped;  // in the order given
    // The locks the items point to.
    std::vector<std::unique_ptr<std::mutex>> folderLocks;
};

// The files named by `names`, each once, with what the scheduler needs to
// know. The same entry named again (f and ./f) is dropped. Another name of
// the same file (a hard link) goes with the first as a name given too when
// `links` allows it; without, it is dropped, and the first is refused for
// its other names. When more than one of `jobs` may be in flight, a folder
// holding two or more of the names gets a lock for their renames.
Gathered gather(const std::vector<std::string>& names, int jobs, bool links, FileLooks& looks);

// How many of `jobs` files may be in flight at once under the open-file
// limit `limit`: a file with other names given too holds their folders as
// well, so the files holding the most are counted first. At least one.
int fitHandles(const std::vector<Item>& items, int jobs, std::uint64_t limit);

// What the workers share: the files still to take, the stop flag, the
// counts for the progress line.
class Work {
public:
    // `jobs` files at a time: one makes the order the order given; else the
    // small files go first, and the large ones one at a time, or `jobs` at
    // a time when `jobsGiven` (-j).
    Work(std::vector<Item> items, int jobs, bool jobsGiven);

    // Folders given with -r: walked after the small files named, before
    // the large ones, one after the other; their entries count as small
    // files. `files` and `bytes` are counted ahead, `known` when that
    // count reached the end of every folder.
    void addWalks(std::vector<std::unique_ptr<TreeWalk>> walks, std::uint64_t files,
                  std::uint64_t bytes, bool known);

    // The next file for a worker, or null when none is left or the run was
    // stopped; waits while a large file must not start yet.
    const Item* take();
    // The worker is done with `item`, a file take() gave: `destroyed`, and
    // with the names the file still has.
    void done(const Item& item, bool destroyed, std::uint64_t otherNames);
    // take() gives nothing more, and the workers waiting in it return.
    void stop();

    const std::atomic<bool>& stopFlag() const { return stopFlag_; }
    std::size_t files() const { return items_.size() + static_cast<std::size_t>(walkFiles_); }
    // Whether files() and totalBytes() are whole: false when a folder had
    // more than could be counted ahead.
    bool totalsKnown() const { return totalsKnown_; }
    // The files no worker took: those named, and those of the folders given
    // that the count ahead found and the walks did not hand out.
    std::size_t notBegun();
    // False when a walk that did not end had more than the count ahead
    // reached: notBegun() is then only the least there are.
    bool notBegunKnown();
    // The folders given whose walk did not end (the run was stopped).
    std::vector<std::string> walksLeft();
    bool ordered() const { return ordered_; }
    std::uint64_t totalBytes() const { return total_; }
    // The run's progress after `elapsed` seconds, each file's data written
    // `patterns` times.
    Progress progress(int patterns, double elapsed) const;
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::size_t> filesDone{0};

private:
    const Item* pop(std::deque<std::size_t>& queue);

    std::vector<Item> items_;
    const bool ordered_;
    const int largeLimit_;
    std::uint64_t total_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> small_, large_;
    std::vector<std::unique_ptr<TreeWalk>> walks_;
    std::size_t walkAt_ = 0;
    std::map<const Item*, std::unique_ptr<Item>> walkItems_;  // in flight
    std::uint64_t walkFiles_ = 0;
    std::uint64_t walkFilesTaken_ = 0;  // the files the walks handed out
    bool totalsKnown_ = true;
    int smallInFlight_ = 0;
    int largeInFlight_ = 0;
    // Also read by the shredders, between renames and pieces, without the
    // lock.
    std::atomic<bool> stopFlag_{false};
};

}  // namespace quarn::run
