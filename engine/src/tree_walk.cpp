#include "quarn/engine/tree_walk.h"

#include <utility>

#include "quarn/engine/paths.h"

namespace quarn {

namespace {

bool stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// Whether the entry `name` of `folder` is `identity` still.
bool isEntry(FileSystem& files, int folder, const std::string& name, const FileIdentity& identity) {
    const Result<FileStatus> found = files.statusAt(folder, name);
    return found.ok() && found->identity == identity;
}

// Thirteen renames of the entry `current` of `folder`, which must stay
// `identity`: each refused rename keeps the name and goes on; a new name
// that turns out to be another entry goes back, and the renames stop.
// `current` follows the entry. Empty, or why they stopped.
std::string renameThrough(FileSystem& files, int folder, std::string& current,
                          const FileIdentity& identity, ShredObserver* observer,
                          const std::atomic<bool>* stop) {
    for (int i = 0; i < kRenames; ++i) {
        if (stopped(stop))
            return "stopped before it was removed";
        const std::string next = kTemporaryNames[i];
        const Result<void> renamed = files.rename(folder, current, next);
        if (!renamed.ok()) {
            if (observer)
                observer->renamed(i, next, false, renamed.reason());
            continue;
        }
        if (!isEntry(files, folder, next, identity)) {
            std::string why = "another entry took its name while it was being renamed";
            why += files.rename(folder, next, current).ok() ? "; that entry is back under its name"
                                                            : "; that entry is left as " + next;
            if (observer)
                observer->renamed(i, next, false, why);
            return why;
        }
        current = next;
        if (observer)
            observer->renamed(i, next, true, {});
    }
    if (!isEntry(files, folder, current, identity))
        return "it was moved or replaced after it was renamed";
    return {};
}

}  // namespace

std::string withoutTrailingSlashes(std::string root) {
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// One folder of the walk, from the folder given down to the one being read.
struct TreeWalk::Level {
    int handle = -1;   // -1 while closed to stay within the handle budget
    std::string name;  // its entry in the folder above; the folder given: as given
    FileIdentity identity;
    std::vector<FolderEntry> entries;  // read whole before anything in it is touched
    std::size_t next = 0;
    std::size_t inFlight = 0;  // items handed out and not finished, other names waiting too
    bool kept = false;         // something in it stays, so it does too
    std::mutex lock;
};

// A file with other names, met in the walk.
struct TreeWalk::Linked {
    std::string shown;  // where it was shredded
    enum class State { inFlight, destroyed, failed } state = State::inFlight;
    std::uint64_t remain = 0;       // its names outside the walk, once destroyed
    std::vector<WalkItem> waiting;  // its other names met while it was in flight
};

TreeWalk::TreeWalk(FileSystem& files, std::string root, const WalkOptions& options,
                   WalkObserver& observer)
    : files_(files), root_(withoutTrailingSlashes(std::move(root))), options_(options),
      observer_(observer) {
    if (options_.openLevels < 2)
        options_.openLevels = 2;
}

TreeWalk::~TreeWalk() { closeAll(); }

void TreeWalk::closeAll() {
    for (auto& level : levels_)
        if (level->handle >= 0) {
            files_.close(level->handle);
            level->handle = -1;
        }
    if (rootParent_ >= 0) {
        files_.close(rootParent_);
        rootParent_ = -1;
    }
}

std::string TreeWalk::shownOf(std::size_t depth) const {
    std::string shown = levels_[0]->name;
    for (std::size_t i = 1; i <= depth && i < levels_.size(); ++i)
        shown = joinPath(shown, levels_[i]->name);
    return shown;
}

std::string TreeWalk::shownOf(std::size_t depth, const std::string& name) const {
    return joinPath(shownOf(depth), name);
}

// Whether the open folder `handle` lies in the mount of the folder given:
// by the mount id where the system tells it (so that a bind mount of the
// same file system is told apart, and a btrfs subvolume, a device of its
// own in the same mount, is not), else by the device.
bool TreeWalk::sameMount(int handle, const FileIdentity& identity) {
    if (haveMount_) {
        const Result<std::uint64_t> mount = files_.mountOf(handle);
        if (mount.ok())
            return *mount == mount_;
    }
    return identity.device == device_;
}

// Opens the folder given and looks at all that could refuse it before
// anything is changed: a symbolic link, no folder, a folder whose name
// cannot be removed. A mount point is walked and kept.
bool TreeWalk::start() {
    const std::string entry = entryPart(root_);
    if (entry.empty() || entry == "." || entry == "..") {
        observer_.kept(root_, "refusing to shred '.', '..' or '/'", true);
        return false;
    }
    const Result<int> parent = files_.openFolder(folderPart(root_));
    if (!parent.ok()) {
        observer_.kept(root_, "cannot open its folder: " + parent.reason(), true);
        return false;
    }
    rootParent_ = *parent;
    const Result<int> opened = files_.openSubfolder(rootParent_, entry);
    if (!opened.ok()) {
        const bool link = opened.error().code == Error::Code::notRegular;
        observer_.kept(root_, link ? opened.reason() + ": not followed" : opened.reason(), true);
        return false;
    }
    auto level = std::make_unique<Level>();
    level->handle = *opened;
    level->name = root_;
    levels_.push_back(std::move(level));
    Level& root = *levels_[0];
    const Result<FileStatus> status = files_.status(root.handle);
    if (!status.ok()) {
        observer_.kept(root_, "cannot look at it: " + status.reason(), true);
        return false;
    }
    root.identity = status->identity;
    device_ = root.identity.device;
    if (const Result<std::uint64_t> mount = files_.mountOf(root.handle); mount.ok()) {
        haveMount_ = true;
        mount_ = *mount;
        const Result<std::uint64_t> above = files_.mountOf(rootParent_);
        rootIsMount_ = above.ok() && *above != mount_;
    } else {
        const Result<FileStatus> above = files_.status(rootParent_);
        rootIsMount_ = above.ok() && above->identity.device != device_;
    }
    if (!rootIsMount_) {
        if (const Result<void> removable = files_.mayRemove(rootParent_, root.handle);
            !removable.ok()) {
            observer_.kept(root_, "cannot remove it from its folder: " + removable.reason(), true);
            return false;
        }
    }
    Result<std::vector<FolderEntry>> entries = files_.list(root.handle);
    if (!entries.ok()) {
        observer_.kept(root_, "cannot read it: " + entries.reason(), true);
        return false;
    }
    root.entries = std::move(*entries);
    return true;
}

void TreeWalk::keep(Level& level, const std::string& shown, const std::string& why) {
    level.kept = true;
    failed_ = true;
    observer_.kept(shown, why, true);
}

// Enters the subfolder `name` of `parent`, unless it is another mount, was
// replaced by a link, or could not be removed once emptied.
void TreeWalk::enter(Level& parent, const std::string& name) {
    const std::size_t depth = levels_.size() - 1;
    const Result<int> opened = files_.openSubfolder(parent.handle, name);
    if (!opened.ok()) {
        const bool link = opened.error().code == Error::Code::notRegular;
        keep(parent, shownOf(depth, name),
             link ? opened.reason() + " since its folder was read: not followed"
                  : "cannot enter it: " + opened.reason());
        return;
    }
    const int handle = *opened;
    const Result<FileStatus> status = files_.status(handle);
    std::string refusal;
    if (!status.ok())
        refusal = "cannot look at it: " + status.reason();
    else if (!sameMount(handle, status->identity))
        refusal = "another file system: not entered";
    else if (const Result<void> removable = files_.mayRemove(parent.handle, handle);
             !removable.ok())
        refusal = "cannot remove it from its folder: " + removable.reason() + "; not entered";
    Result<std::vector<FolderEntry>> entries = failure("");
    if (refusal.empty()) {
        entries = files_.list(handle);
        if (!entries.ok())
            refusal = "cannot read it: " + entries.reason();
    }
    if (!refusal.empty()) {
        files_.close(handle);
        keep(parent, shownOf(depth, name), refusal);
        return;
    }
    auto level = std::make_unique<Level>();
    level->handle = handle;
    level->name = name;
    level->identity = status->identity;
    level->entries = std::move(*entries);
    levels_.push_back(std::move(level));
    fitHandles();
}

// Closes the handles of the levels above the one being read that have no
// items in flight, from the top down, while more are open than allowed.
void TreeWalk::fitHandles() {
    std::size_t open = 1;  // the folder holding the folder given
    for (const auto& level : levels_)
        open += level->handle >= 0 ? 1u : 0u;
    for (std::size_t i = 0; open > options_.openLevels && i + 1 < levels_.size(); ++i) {
        Level& level = *levels_[i];
        if (level.handle < 0 || level.inFlight > 0)
            continue;
        files_.close(level.handle);
        level.handle = -1;
        --open;
    }
}

// Renames the emptied folder `gone`, the entry gone.name of `parent`, through
// the thirteen names, and removes it; the parent is flushed after the
// renames and after the removal. False with `why` when it stays.
bool TreeWalk::removeFolder(int parent, std::mutex* lock, Level& gone, const std::string& shown,
                            std::string& why) {
    std::unique_lock<std::mutex> renaming;
    if (lock)
        renaming = std::unique_lock<std::mutex>(*lock);
    if (!isEntry(files_, parent, gone.name, gone.identity)) {
        why = "another entry took its name; nothing was removed";
        return false;
    }
    std::string current = gone.name;
    why = renameThrough(files_, parent, current, gone.identity, nullptr, nullptr);
    if (!why.empty())
        return false;
    if (const Result<void> flushed = files_.flushFolder(parent, -1); !flushed.ok()) {
        why = "its folder could not be flushed after the renames: " + flushed.reason();
        return false;
    }
    if (const Result<void> removed = files_.removeFolder(parent, current); !removed.ok()) {
        why = "cannot remove it: " + removed.reason();
        if (current != gone.name)
            why += "; it is left as " + joinPath(folderOf(shown), current);
        return false;
    }
    if (const Result<void> flushed = files_.flushFolder(parent, -1); !flushed.ok()) {
        why = "removed, but its folder could not be flushed: " + flushed.reason() +
              "; the name may come back after a crash";
        return false;
    }
    return true;
}

// The level being read has nothing left in flight: back to the folder above
// (reopened through ".." when it was closed), and the level's folder is
// removed there when nothing in it stayed. False when the walk cannot go
// on.
bool TreeWalk::leave() {
    Level& gone = *levels_.back();
    const std::size_t depth = levels_.size() - 1;
    const std::string shown = shownOf(depth);
    int parent = rootParent_;
    std::mutex* lock = options_.rootLock;
    Level* above = depth > 0 ? levels_[depth - 1].get() : nullptr;
    if (above) {
        if (above->handle < 0) {
            const Result<int> up = files_.openSubfolder(gone.handle, "..");
            const Result<FileStatus> status =
                up.ok() ? files_.status(*up) : Result<FileStatus>(up.error());
            if (!status.ok() || status->identity != above->identity) {
                if (up.ok())
                    files_.close(*up);
                failed_ = true;
                observer_.kept(shownOf(depth - 1),
                               "cannot be reached again from the folder below it (moved "
                               "meanwhile): the walk did not go back into it; what is left in "
                               "it is kept",
                               true);
                files_.close(gone.handle);
                gone.handle = -1;
                aborted_ = true;
                return false;
            }
            above->handle = *up;
        }
        parent = above->handle;
        lock = &above->lock;
    }
    files_.close(gone.handle);
    gone.handle = -1;
    if (depth == 0 && rootIsMount_) {
        observer_.kept(shown, "a mount point: what it held was shredded, the folder itself is kept",
                       failed_);
    } else if (gone.kept) {
        failed_ = true;
        observer_.kept(shown, "kept: it is not empty", true);
        if (above)
            above->kept = true;
    } else {
        std::string why;
        if (removeFolder(parent, lock, gone, shown, why)) {
            observer_.folderRemoved(shown);
        } else {
            failed_ = true;
            observer_.kept(shown, why, true);
            if (above)
                above->kept = true;
        }
    }
    levels_.pop_back();
    return true;
}

// Looks at the entry again and hands it out; false when it was not (a
// folder entered or kept, another name waiting for its file).
bool TreeWalk::handOut(Level& level, const FolderEntry& entry, WalkItem& item) {
    const std::size_t depth = levels_.size() - 1;
    if (entry.kind == EntryKind::folder) {
        enter(level, entry.name);
        return false;
    }
    item = WalkItem{};
    item.folder = level.handle;
    item.name = entry.name;
    item.renameLock = &level.lock;
    item.level = depth;
    item.shown = shownOf(depth, entry.name);
    const Result<FileStatus> status = files_.statusAt(level.handle, entry.name);
    if (!status.ok()) {
        // A name gone since the folder was read leaves nothing behind.
        if (status.error().code == Error::Code::missing)
            return false;
        keep(level, item.shown, "cannot look at it: " + status.reason());
        return false;
    }
    item.identity = status->identity;
    if (status->kind == EntryKind::folder) {
        enter(level, entry.name);  // put in place of what was read
        return false;
    }
    if (status->kind != EntryKind::regular) {
        item.kind = WalkItem::Kind::node;
        ++level.inFlight;
        return true;
    }
    item.length = status->allocated < status->length ? status->allocated : status->length;
    if (options_.links && status->links > 1) {
        const auto key = std::make_pair(item.identity.device, item.identity.inode);
        auto found = linked_.find(key);
        if (found == linked_.end()) {
            auto linked = std::make_unique<Linked>();
            linked->shown = item.shown;
            linked_.emplace(key, std::move(linked));
        } else {
            Linked& first = *found->second;
            item.kind = WalkItem::Kind::otherName;
            switch (first.state) {
            case Linked::State::failed:
                keep(level, item.shown,
                     "kept: another name of " + first.shown + ", which was not destroyed");
                return false;
            case Linked::State::inFlight:
                ++level.inFlight;
                first.waiting.push_back(std::move(item));
                return false;
            case Linked::State::destroyed:
                break;
            }
        }
    }
    ++level.inFlight;
    return true;
}

TreeWalk::Next TreeWalk::next(WalkItem& item) {
    if (ended_)
        return Next::end;
    if (!started_) {
        started_ = true;
        if (!start()) {
            failed_ = true;
            closeAll();
            levels_.clear();
        }
    }
    for (;;) {
        if (aborted_) {
            // Items in flight still use their folders' handles.
            for (const auto& level : levels_)
                if (level->inFlight > 0)
                    return Next::wait;
            closeAll();
            levels_.clear();
            ready_.clear();
            break;
        }
        if (!ready_.empty()) {
            item = std::move(ready_.back());
            ready_.pop_back();
            return Next::item;
        }
        if (levels_.empty())
            break;
        Level& top = *levels_.back();
        if (top.next < top.entries.size()) {
            const FolderEntry entry = std::move(top.entries[top.next++]);
            if (top.next == top.entries.size())
                std::vector<FolderEntry>().swap(top.entries);  // its memory goes now
            if (handOut(top, entry, item))
                return Next::item;
            continue;
        }
        top.next = top.entries.size();
        if (top.inFlight > 0)
            return Next::wait;
        if (!leave())
            continue;  // aborted
    }
    for (const auto& [key, linked] : linked_)
        if (linked->state == Linked::State::destroyed && linked->remain > 0)
            observer_.otherNamesRemain(linked->shown, linked->remain);
    linked_.clear();
    closeAll();
    ended_ = true;
    return Next::end;
}

void TreeWalk::finished(const WalkItem& item, bool destroyed, std::uint64_t otherNames) {
    if (item.level >= levels_.size())
        return;
    Level& level = *levels_[item.level];
    if (level.inFlight > 0)
        --level.inFlight;
    if (!destroyed) {
        level.kept = true;
        failed_ = true;
    }
    const auto found = linked_.find(std::make_pair(item.identity.device, item.identity.inode));
    if (found == linked_.end())
        return;
    Linked& linked = *found->second;
    if (item.kind == WalkItem::Kind::otherName) {
        if (destroyed && linked.remain > 0)
            --linked.remain;
        return;
    }
    linked.state = destroyed ? Linked::State::destroyed : Linked::State::failed;
    linked.remain = otherNames;
    for (WalkItem& waiting : linked.waiting) {
        if (destroyed) {
            ready_.push_back(std::move(waiting));
            continue;
        }
        Level& holder = *levels_[waiting.level];
        --holder.inFlight;
        keep(holder, waiting.shown,
             "kept: another name of " + linked.shown + ", which was not destroyed");
    }
    linked.waiting.clear();
}

Outcome removeByName(FileSystem& files, const WalkItem& item, const std::atomic<bool>* stop,
                     ShredObserver& observer) {
    observer.started(item.shown);
    std::string current = item.name;
    auto fail = [&](Step step, std::string why, bool located) {
        Outcome outcome;
        outcome.step = step;
        outcome.reason = std::move(why);
        if (located)
            outcome.leftAs = joinPath(files.folderPath(item.folder, folderOf(item.shown)), current);
        return outcome;
    };
    if (stopped(stop))
        return fail(Step::interrupted, "stopped before it began", true);
    std::unique_lock<std::mutex> renaming;
    if (item.renameLock)
        renaming = std::unique_lock<std::mutex>(*item.renameLock);
    const Result<FileStatus> found = files.statusAt(item.folder, current);
    if (!found.ok())
        return fail(found.error().code == Error::Code::missing ? Step::missing : Step::open,
                    found.reason(), false);
    if (found->identity != item.identity || found->kind == EntryKind::folder)
        return fail(Step::replaced, "another entry took its name after its folder was read", false);
    if (std::string why =
            renameThrough(files, item.folder, current, item.identity, &observer, stop);
        !why.empty())
        return fail(stopped(stop) ? Step::interrupted : Step::replaced, why, stopped(stop));
    if (const Result<void> flushed = files.flushFolder(item.folder, -1); !flushed.ok())
        return fail(Step::flush,
                    "its folder could not be flushed after the renames: " + flushed.reason(), true);
    if (const Result<void> removed = files.remove(item.folder, current); !removed.ok())
        return fail(Step::remove, "delete failed: " + removed.reason(), true);
    observer.deleted();
    if (const Result<void> flushed = files.flushFolder(item.folder, -1); !flushed.ok())
        return fail(Step::flush,
                    "deleted, but its folder could not be flushed: " + flushed.reason() +
                        "; the name may come back after a crash",
                    false);
    Outcome removed;
    removed.disk.verdict = Verdict::reached;
    return removed;
}

TreeCount countTree(FileSystem& files, const std::string& root, std::uint64_t most,
                    std::size_t openLevels, const std::function<bool()>& timeUp) {
    TreeCount count;
    struct Open {
        int handle;
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
    };
    std::vector<Open> stack;
    const std::string path = withoutTrailingSlashes(root);
    const Result<int> parent = files.openFolder(folderPart(path));
    if (!parent.ok())
        return count;
    const Result<int> top = files.openSubfolder(*parent, entryPart(path));
    files.close(*parent);
    if (!top.ok())
        return count;
    std::uint64_t device = 0;
    std::uint64_t seen = 0;
    auto push = [&](int handle) {
        Result<std::vector<FolderEntry>> entries = files.list(handle);
        if (!entries.ok()) {
            files.close(handle);
            return false;
        }
        stack.push_back({handle, std::move(*entries)});
        return true;
    };
    if (const Result<FileStatus> status = files.status(*top); status.ok())
        device = status->identity.device;
    bool whole = push(*top);
    while (whole && !stack.empty()) {
        Open& at = stack.back();
        if (at.next == at.entries.size()) {
            files.close(at.handle);
            stack.pop_back();
            continue;
        }
        const FolderEntry& entry = at.entries[at.next++];
        if (++seen > most || (seen % 256 == 0 && timeUp())) {
            whole = false;
            break;
        }
        if (entry.kind == EntryKind::folder) {
            if (stack.size() >= openLevels) {
                whole = false;
                break;
            }
            const Result<int> sub = files.openSubfolder(at.handle, entry.name);
            if (!sub.ok())
                continue;
            const Result<FileStatus> status = files.status(*sub);
            if (!status.ok() || status->identity.device != device) {
                files.close(*sub);  // another file system: not walked either
                continue;
            }
            whole = push(*sub);
            continue;
        }
        // Every entry but a folder is one item of the walk.
        ++count.files;
        if (entry.kind == EntryKind::regular)
            if (const Result<FileStatus> status = files.statusAt(at.handle, entry.name);
                status.ok())
                count.bytes +=
                    status->allocated < status->length ? status->allocated : status->length;
    }
    for (const Open& open : stack)
        files.close(open.handle);
    count.complete = whole;
    return count;
}

}  // namespace quarn
