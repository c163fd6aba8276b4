#include "quarn/run/schedule.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "quarn/engine/handle_budget.h"
#include "quarn/engine/paths.h"

namespace quarn::run {

namespace {

// A folder: its identity, or its text when it cannot be looked at.
struct FolderKey {
    Identity id;
    std::string text;
    bool operator<(const FolderKey& other) const {
        return std::tie(id.device, id.inode, text) <
               std::tie(other.id.device, other.id.inode, other.text);
    }
};

// The folder that holds `name`.
FolderKey folderKey(const std::string& name, FileLooks& looks) {
    const std::string folder = folderPart(name);
    FolderKey key;
    if (!looks.folder(folder.empty() ? "." : folder, &key.id))
        return FolderKey{{}, folder};
    return key;
}

}  // namespace

Gathered gather(const std::vector<std::string>& names, int jobs, bool links, FileLooks& looks) {
    // Each name in flight: its folder, its item, and which of the item's
    // given names it is (none: the item's own).
    constexpr std::size_t kOwn = SIZE_MAX;
    struct Placed {
        FolderKey folder;
        std::size_t item, given;
    };
    Gathered gathered;
    std::vector<Item>& items = gathered.items;
    std::vector<Placed> placed;
    std::map<std::pair<FolderKey, std::string>, std::string> entries;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> files;
    for (const std::string& name : names) {
        const FolderKey folder = folderKey(name, looks);
        Item item;
        item.name = name;
        EntryLook look;
        if (looks.entry(name, &look) && look.regular) {
            const auto [entry, freshEntry] =
                entries.emplace(std::make_pair(folder, entryPart(name)), name);
            if (!freshEntry) {
                gathered.dropped.push_back({name, entry->second});
                continue;
            }
            const auto [file, freshFile] =
                files.emplace(std::make_pair(look.id.device, look.id.inode), items.size());
            if (!freshFile) {
                Item& first = items[file->second];
                // A file of one name reached by two different paths (a file
                // system that ignores case, a bind mount) is one entry.
                if (!links || look.links < 2) {
                    gathered.dropped.push_back({name, first.name});
                    continue;
                }
                placed.push_back({folder, file->second, first.givenNames.size()});
                first.givenNames.push_back({name, nullptr});
                continue;
            }
            // What will be written: a sparse file's holes are not.
            item.size = std::min(look.size, look.blocks * 512);
        }
        placed.push_back({folder, items.size(), kOwn});
        items.push_back(std::move(item));
    }
    if (jobs > 1) {
        std::map<FolderKey, std::vector<const Placed*>> byFolder;
        for (const Placed& name : placed)
            byFolder[name.folder].push_back(&name);
        for (const auto& [key, members] : byFolder) {
            if (members.size() < 2)
                continue;
            std::mutex* lock =
                gathered.folderLocks.emplace_back(std::make_unique<std::mutex>()).get();
            for (const Placed* name : members) {
                Item& item = items[name->item];
                (name->given == kOwn ? item.folderLock : item.givenNames[name->given].renameLock) =
                    lock;
            }
        }
    }
    return gathered;
}

int fitHandles(const std::vector<Item>& items, int jobs, std::uint64_t limit) {
    std::vector<std::uint64_t> held;
    for (const Item& item : items)
        held.push_back(kHandlesPerFile + item.givenNames.size() * kHandlesPerGivenName);
    std::sort(held.begin(), held.end(), std::greater<>());
    const std::uint64_t budget = limit > kHandlesKept ? limit - kHandlesKept : 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < held.size() && i < static_cast<std::size_t>(jobs); ++i) {
        sum += held[i];
        if (sum > budget)
            return std::max(static_cast<int>(i), 1);
    }
    return jobs;
}

Work::Work(std::vector<Item> items, int jobs, bool jobsGiven)
    : items_(std::move(items)), ordered_(jobs == 1), largeLimit_(jobsGiven ? jobs : 1) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        (items_[i].size >= kLargeFile && !ordered_ ? large_ : small_).push_back(i);
        total_ += items_[i].size;
    }
}

void Work::addWalks(std::vector<std::unique_ptr<TreeWalk>> walks, std::uint64_t files,
                    std::uint64_t bytes, bool known) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& walk : walks)
        walks_.push_back(std::move(walk));
    walkFiles_ += files;
    total_ += bytes;
    totalsKnown_ = totalsKnown_ && known;
}

// The small files go first, many at a time; then the entries of the
// folders given, which the walks hand out one at a time; the large files
// after them, as many at a time as their slots allow: a large file's
// stream of writes and the small files' flushes slow each other down when
// they share the disk.
const Item* Work::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopFlag_)
            return nullptr;
        if (!small_.empty()) {
            ++smallInFlight_;
            return pop(small_);
        }
        if (walkAt_ < walks_.size()) {
            TreeWalk& walk = *walks_[walkAt_];
            WalkItem walked;
            switch (walk.next(walked)) {
            case TreeWalk::Next::item: {
                auto item = std::make_unique<Item>();
                item->name = walked.shown;
                item->size = walked.length;
                item->walk = &walk;
                if (walked.kind == WalkItem::Kind::file)
                    ++walkFilesTaken_;
                item->walked = std::move(walked);
                const Item* taken = item.get();
                walkItems_.emplace(taken, std::move(item));
                ++smallInFlight_;
                return taken;
            }
            case TreeWalk::Next::wait:
                changed_.wait(lock);
                continue;
            case TreeWalk::Next::end:
                ++walkAt_;
                changed_.notify_all();
                continue;
            }
        }
        if (large_.empty())
            return nullptr;
        if (smallInFlight_ == 0 && largeInFlight_ < largeLimit_) {
            ++largeInFlight_;
            return pop(large_);
        }
        changed_.wait(lock);
    }
}

void Work::done(const Item& item, bool destroyed, std::uint64_t otherNames) {
    if (!item.walk || item.walked.kind != WalkItem::Kind::folder)
        ++filesDone;
    if (item.walk) {
        std::lock_guard<std::mutex> lock(mutex_);
        item.walk->finished(item.walked, destroyed, otherNames);
        --smallInFlight_;
        walkItems_.erase(&item);  // `item` is gone now
        changed_.notify_all();
        return;
    }
    if (ordered_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (item.size < kLargeFile)
        --smallInFlight_;
    else
        --largeInFlight_;
    changed_.notify_all();
}

// take() reads the flag under the lock, and the lock is taken here before
// the waiters are woken: a worker between its look at the flag and its wait
// cannot miss the wake-up.
void Work::stop() {
    stopFlag_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

std::size_t Work::notBegun() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t left = small_.size() + large_.size();
    const bool walksEnded =
        std::all_of(walks_.begin(), walks_.end(), [](const auto& walk) { return walk->ended(); });
    if (!walksEnded && walkFiles_ > walkFilesTaken_)
        left += static_cast<std::size_t>(walkFiles_ - walkFilesTaken_);
    return left;
}

bool Work::notBegunKnown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalsKnown_ || std::all_of(walks_.begin(), walks_.end(),
                                       [](const auto& walk) { return walk->ended(); });
}

std::vector<std::string> Work::walksLeft() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> left;
    for (const auto& walk : walks_)
        if (!walk->ended())
            left.push_back(walk->shownRoot());
    return left;
}

const Item* Work::pop(std::deque<std::size_t>& queue) {
    const Item* item = &items_[queue.front()];
    queue.pop_front();
    return item;
}

Progress Work::progress(int patterns, double elapsed) const {
    Progress progress;
    progress.filesDone = filesDone.load();
    progress.files = files();
    progress.bytesDone = written.load();
    progress.bytes = total_ * static_cast<std::uint64_t>(patterns);
    progress.totalsKnown = totalsKnown_;
    progress.elapsed = elapsed;
    return progress;
}

}  // namespace quarn::run
