/*
 * Counts the files and bytes under folders on one background thread, keyed by the folder's path
 * without trailing slashes. `count` queues a path unless it is already counted or waiting, and
 * starts the worker on its first use. The worker stores each result in a map that `counted` reads
 * and `forget` clears, with all of this under one mutex. The destructor sets the ending flag,
 * which the worker checks between folders and inside each count, and then joins the worker.
 */
#include "quarn/window/folder_counts.h"

#include <utility>

#include "quarn/engine/paths.h"

namespace quarn {

FolderCounts::~FolderCounts() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void FolderCounts::count(const std::string& folder, bool enterMountGiven) {
    // Trailing slashes are dropped here and in `forget` and `counted`, so "a/b/" and "a/b" share
    // one entry.
    const std::string path = withoutTrailingSlashes(folder);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (counted_.count(path) != 0)
            return;
        for (const auto& waiting : waiting_)
            if (waiting.first == path)
                return;
        waiting_.emplace_back(path, enterMountGiven);
    }
    // The thread is started on the first call and afterwards only woken; it waits on `wake_` while
    // the queue is empty.
    if (!worker_.joinable())
        worker_ = std::thread([this] { work(); });
    else
        wake_.notify_all();
}

void FolderCounts::forget(const std::string& folder) {
    std::lock_guard<std::mutex> hold(lock_);
    counted_.erase(withoutTrailingSlashes(folder));
}

std::optional<TreeCount> FolderCounts::counted(const std::string& folder) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = counted_.find(withoutTrailingSlashes(folder));
    if (found == counted_.end())
        return std::nullopt;
    return found->second;
}

// The worker: takes the folders waiting one at a time and counts each
// without the lock, which the window's thread only ever waits for while a
// result is stored or a name taken.
void FolderCounts::work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return ending_ || !waiting_.empty(); });
        if (ending_)
            return;
        // Taken out of the queue before unlocking, since `count` may change the queue while this
        // folder is counted.
        const auto [folder, enterMountGiven] = std::move(waiting_.front());
        waiting_.pop_front();
        hold.unlock();
        const auto until = std::chrono::steady_clock::now() + time_;
        const TreeCount found = countTree(
            files_, folder, most_, 256,
            [this, until] {
                // A count that runs past `time_` is cut short; the lock is taken only briefly, so
                // the destructor's flag also stops a count that is under way.
                if (std::chrono::steady_clock::now() > until)
                    return true;
                std::lock_guard<std::mutex> ending(lock_);
                return ending_;
            },
            enterMountGiven);
        hold.lock();
        counted_[folder] = found;
    }
}

bool namesFolder(FileSystem& files, const std::string& path) {
    const std::string name = withoutTrailingSlashes(path);
    const Result<int> folder = files.openFolder(folderPart(name));
    if (!folder.ok())
        return false;
    const Result<FileStatus> status = files.statusAt(*folder, entryPart(name));
    files.close(*folder);
    // A folder part that cannot be opened gives false, as does a failed status or an entry of any
    // other kind.
    return status.ok() && status->kind == EntryKind::folder;
}

std::string folderCountText(const std::optional<TreeCount>& count) {
    if (!count)
        return "Counting what it holds...";
    const std::string files =
        std::to_string(count->files) + (count->files == 1 ? " file, " : " files, ");
    const std::string bytes =
        std::to_string(count->bytes) + (count->bytes == 1 ? " byte" : " bytes");
    return (count->complete ? "" : "at least ") + files + bytes;
}

}  // namespace quarn
