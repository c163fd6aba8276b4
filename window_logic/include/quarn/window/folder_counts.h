// What the folder entries of the list hold: their files and bytes, counted
// on a worker thread of its own, so that the window never waits for a
// large tree. The window only reads what has been counted when it shows a
// folder entry's tip.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "quarn/engine/file_system.h"
#include "quarn/engine/tree_walk.h"

namespace quarn {

// A count stops after this many entries, or after kCountTime.
inline constexpr std::uint64_t kMostCounted = 100000;
inline constexpr std::chrono::milliseconds kCountTime{1000};

class FolderCounts {
public:
    // `files` must outlive the counts and serve a second thread (as
    // LinuxFileSystem does). The worker starts with the first count().
    explicit FolderCounts(FileSystem& files, std::uint64_t most = kMostCounted,
                          std::chrono::milliseconds time = kCountTime)
        : files_(files), most_(most), time_(time) {}
    // Stops the count under way at its next entry and waits for it.
    ~FolderCounts();
    FolderCounts(const FolderCounts&) = delete;
    FolderCounts& operator=(const FolderCounts&) = delete;

    // Counts the folder `folder` (a path, no trailing "/" needed) unless
    // it is counted or waiting. Never waits for the count. Without
    // `enterMountGiven` (an item of the Trash) a folder that something is
    // mounted on is not entered, as the wipe enters it not: it counts
    // nothing, whole.
    void count(const std::string& folder, bool enterMountGiven = true);
    // Forgets the count of `folder`: the next count() counts afresh.
    void forget(const std::string& folder);
    // What the count of `folder` found; nothing while it is waiting or
    // under way, or when it was never asked for.
    std::optional<TreeCount> counted(const std::string& folder) const;

private:
    void work();

    FileSystem& files_;
    const std::uint64_t most_;
    const std::chrono::milliseconds time_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, bool>> waiting_;  // and whether a mount is entered
    std::map<std::string, TreeCount> counted_;
    bool ending_ = false;
    std::thread worker_;
};

// Whether `path` names a folder itself, not a link to one.
bool namesFolder(FileSystem& files, const std::string& path);

// The tip's line for a count: "3 files, 12345 bytes"; "at least ..." when
// the count stopped before the end; "Counting what it holds..." when
// there is no count yet.
std::string folderCountText(const std::optional<TreeCount>& count);

}  // namespace quarn
