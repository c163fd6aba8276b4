#include "quarn/engine/tree_walk.h"

#include <utility>

#include "quarn/engine/paths.h"
#include "renames.h"

namespace quarn {

namespace {

bool stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// What is said of a folder whose names could not be read: one that may be
// read but not entered says so, as its names would lead nowhere.
std::string unreadText(const Error& error) {
    return (error.code == Error::Code::notEnterable ? "cannot enter it: " : "cannot read it: ") +
           error.reason;
}

}  // namespace

std::string withoutTrailingSlashes(std::string root) {
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// One folder of the walk: on the way from the folder given down to the one
// being read, or read to its end and waiting for its items in flight.
struct TreeWalk::Level {
    Level* parent = nullptr;  // none for the folder given
    int handle = -1;          // -1 while closed to stay within the handle budget
    std::string name;         // its entry in the folder above; the folder given: as given
    FileIdentity identity;
    std::vector<FolderEntry> entries;  // read whole before anything in it is touched
    std::size_t next = 0;
    // Items handed out and not finished, other names waiting for their
    // file, and subfolders waiting for theirs.
    std::size_t inFlight = 0;
    bool kept = false;     // something in it stays, so it does too
    bool waiting = false;  // read to its end, left for its items in flight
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
    options_.shownRoot =
        options_.shownRoot.empty() ? root_ : withoutTrailingSlashes(options_.shownRoot);
    if (options_.openLevels < 2)
        options_.openLevels = 2;
}

TreeWalk::~TreeWalk() { closeAll(); }

void TreeWalk::closeAll() {
    for (auto& level : owned_)
        if (level->handle >= 0) {
            files_.close(level->handle);
            level->handle = -1;
        }
    if (rootParent_ >= 0) {
        files_.close(rootParent_);
        rootParent_ = -1;
    }
}

std::string TreeWalk::shownOf(const Level& level) const {
    std::vector<const std::string*> names;
    for (const Level* at = &level; at; at = at->parent)
        names.push_back(&at->name);
    std::string shown = *names.back();
    for (auto name = names.rbegin() + 1; name != names.rend(); ++name)
        shown = joinPath(shown, **name);
    return shown;
}

std::string TreeWalk::shownOf(const Level& level, const std::string& name) const {
    return joinPath(shownOf(level), name);
}

TreeWalk::Level& TreeWalk::add(std::unique_ptr<Level> level) {
    Level& added = *level;
    owned_.push_back(std::move(level));
    path_.push_back(&added);
    return added;
}

void TreeWalk::drop(Level& level) {
    for (auto it = owned_.begin(); it != owned_.end(); ++it)
        if (it->get() == &level) {
            owned_.erase(it);
            return;
        }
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

// Whether the file system says that something is mounted on the entry
// `name` of the open folder `folder`. Where it cannot tell, the mount of
// what is opened is compared afterwards, and a regular file's shred
// refuses a mount on its name itself.
bool TreeWalk::mountedOn(int folder, const std::string& name) {
    const Result<bool> mounted = files_.mountedOn(folder, name);
    return mounted.ok() && *mounted;
}

// Opens the folder given and looks at all that could refuse it before
// anything is changed: a symbolic link, no folder, a folder whose name
// cannot be removed. A mount point is walked and kept, when the user named
// it (WalkOptions::enterMountGiven); else it is kept unentered.
bool TreeWalk::start() {
    const std::string entry = entryPart(root_);
    if (entry.empty() || entry == "." || entry == "..") {
        observer_.kept(options_.shownRoot, "refusing to shred '.', '..' or '/'", true);
        return false;
    }
    const Result<int> parent = files_.openFolder(folderPart(root_));
    if (!parent.ok()) {
        observer_.kept(options_.shownRoot, "cannot open its folder: " + parent.reason(), true);
        return false;
    }
    rootParent_ = *parent;
    // A folder found mounted on is not even opened: an automount's trigger
    // would mount what it stands for.
    if (!options_.enterMountGiven && mountedOn(rootParent_, entry)) {
        observer_.kept(options_.shownRoot, kMountedEntryText, true);
        return false;
    }
    const Result<int> opened = files_.openSubfolder(rootParent_, entry);
    if (!opened.ok()) {
        const bool link = opened.error().code == Error::Code::notRegular;
        observer_.kept(options_.shownRoot,
                       link ? opened.reason() + ": not followed" : opened.reason(), true);
        return false;
    }
    auto level = std::make_unique<Level>();
    level->handle = *opened;
    level->name = options_.shownRoot;
    Level& root = add(std::move(level));
    const Result<FileStatus> status = files_.status(root.handle);
    if (!status.ok()) {
        observer_.kept(options_.shownRoot, "cannot look at it: " + status.reason(), true);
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
    if (rootIsMount_ && !options_.enterMountGiven) {
        observer_.kept(options_.shownRoot, kMountedEntryText, true);
        return false;
    }
    if (!rootIsMount_) {
        if (const Result<void> removable = files_.mayRemove(rootParent_, root.handle);
            !removable.ok()) {
            observer_.kept(options_.shownRoot,
                           "cannot remove it from its folder: " + removable.reason(), true);
            return false;
        }
    }
    Result<std::vector<FolderEntry>> entries = files_.list(root.handle);
    if (!entries.ok()) {
        observer_.kept(options_.shownRoot, unreadText(entries.error()), true);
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
    // Looked at before it is opened, so that an automount's trigger mounts
    // nothing; the mount of the folder opened is compared again below.
    if (mountedOn(parent.handle, name)) {
        keep(parent, shownOf(parent, name), kMountedEntryText);
        return;
    }
    const Result<int> opened = files_.openSubfolder(parent.handle, name);
    if (!opened.ok()) {
        const bool link = opened.error().code == Error::Code::notRegular;
        keep(parent, shownOf(parent, name),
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
        refusal = kMountedEntryText;
    else if (const Result<void> removable = files_.mayRemove(parent.handle, handle);
             !removable.ok())
        refusal = "cannot remove it from its folder: " + removable.reason() + "; not entered";
    Result<std::vector<FolderEntry>> entries = failure("");
    if (refusal.empty()) {
        entries = files_.list(handle);
        if (!entries.ok())
            refusal = unreadText(entries.error());
    }
    if (!refusal.empty()) {
        files_.close(handle);
        keep(parent, shownOf(parent, name), refusal);
        return;
    }
    auto level = std::make_unique<Level>();
    level->parent = &parent;
    level->handle = handle;
    level->name = name;
    level->identity = status->identity;
    level->entries = std::move(*entries);
    add(std::move(level));
    fitHandles();
}

// The folder handles held now: all (`all`), or only those that cannot be
// closed (the folder being read, the folder holding the folder given, and
// every folder with items in flight).
std::size_t TreeWalk::handlesHeld(bool all) const {
    std::size_t held = rootParent_ >= 0 ? 1 : 0;
    for (const auto& level : owned_)
        if (level->handle >= 0 &&
            (all || level->inFlight > 0 || (!path_.empty() && level.get() == path_.back())))
            ++held;
    return held;
}

// Closes the handles of the folders above the one being read that have no
// items in flight, from the top down, while more are open than allowed.
void TreeWalk::fitHandles() {
    std::size_t open = handlesHeld(true);
    for (std::size_t i = 0; open > options_.openLevels && i + 1 < path_.size(); ++i) {
        Level& level = *path_[i];
        if (level.handle < 0 || level.inFlight > 0)
            continue;
        files_.close(level.handle);
        level.handle = -1;
        --open;
    }
}

// Makes sure the folder above `level` is open: when it was closed for the
// handle budget, it is reopened through ".." and must be the folder
// remembered. False, with the walk ended, when it is not.
bool TreeWalk::reachParent(Level& level) {
    Level* above = level.parent;
    if (!above || above->handle >= 0)
        return true;
    const Result<int> up = files_.openSubfolder(level.handle, "..");
    const Result<FileStatus> status = up.ok() ? files_.status(*up) : Result<FileStatus>(up.error());
    if (status.ok() && status->identity == above->identity) {
        above->handle = *up;
        return true;
    }
    if (up.ok())
        files_.close(*up);
    failed_ = true;
    aborted_ = true;
    observer_.kept(shownOf(*above),
                   "cannot be reached again from the folder below it (moved meanwhile): the "
                   "walk did not go back into it; what is left in it is kept",
                   true);
    return false;
}

// `gone` has nothing in flight and its parent is open: its folder is closed,
// and handed out as `item` to be removed in the parent when nothing in it
// stayed (true), else kept and said.
bool TreeWalk::finish(Level& gone, WalkItem& item) {
    Level* above = gone.parent;
    const std::string shown = shownOf(gone);
    files_.close(gone.handle);
    gone.handle = -1;
    bool handed = false;
    if (aborted_) {
        // What the walk could not go back to is said; what lies below stays.
    } else if (!above && rootIsMount_) {
        observer_.kept(shown, "a mount point: what it held was shredded, the folder itself is kept",
                       failed_);
    } else if (gone.kept) {
        failed_ = true;
        observer_.kept(shown, "kept: it is not empty", true);
    } else {
        item = WalkItem{};
        item.kind = WalkItem::Kind::folder;
        item.folder = above ? above->handle : rootParent_;
        item.name = above ? gone.name : entryPart(root_);
        item.shown = shown;
        item.identity = gone.identity;
        item.renameLock = above ? &above->lock : options_.rootLock;
        item.place = above;
        rootPending_ = !above;
        handed = true;
    }
    if (above && gone.kept)
        above->kept = true;
    drop(gone);
    return handed;
}

// Looks at the entry again and hands it out; false when it was not (a
// folder entered or kept, another name waiting for its file).
bool TreeWalk::handOut(Level& level, const FolderEntry& entry, WalkItem& item) {
    if (entry.kind == EntryKind::folder) {
        enter(level, entry.name);
        return false;
    }
    item = WalkItem{};
    item.folder = level.handle;
    item.name = entry.name;
    item.renameLock = &level.lock;
    item.place = &level;
    item.shown = shownOf(level, entry.name);
    const Result<FileStatus> status = files_.statusAt(level.handle, entry.name);
    if (!status.ok()) {
        // A name gone since the folder was read leaves nothing behind.
        if (status.error().code == Error::Code::missing)
            return false;
        // Another user's FUSE mount refuses root a look.
        keep(level, item.shown,
             mountedOn(level.handle, entry.name) ? std::string(kMountedEntryText)
                                                 : "cannot look at it: " + status.reason());
        return false;
    }
    item.identity = status->identity;
    if (status->kind == EntryKind::folder) {
        enter(level, entry.name);  // put in place of what was read
        return false;
    }
    if (status->kind != EntryKind::regular) {
        // A device or a FIFO is what a file bound over a name may look like
        // (/dev/null bound over a regular file). A regular file's shred
        // refuses a mount on its name itself, when it opens the file.
        if (mountedOn(level.handle, entry.name)) {
            keep(level, item.shown, kMountedEntryText);
            return false;
        }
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

bool TreeWalk::anyInFlight() const {
    for (const auto& level : owned_)
        if (level->inFlight > 0)
            return true;
    return false;
}

// Depth first. A folder read to its end whose items are still in flight
// waits apart, counted in flight in its parent, and the walk goes on in
// the parent; it is removed once its last item is finished, its parent
// after it.
TreeWalk::Next TreeWalk::next(WalkItem& item) {
    if (ended_)
        return Next::end;
    if (!started_) {
        started_ = true;
        if (!start()) {
            failed_ = true;
            closeAll();
            owned_.clear();
            path_.clear();
        }
    }
    for (;;) {
        if (!done_.empty()) {
            Level& gone = *done_.back();
            done_.pop_back();
            Level& above = *gone.parent;  // open: `gone` is in flight in it
            if (finish(gone, item))
                return Next::item;  // in flight in `above` in its place
            release(above);
            continue;
        }
        if (aborted_) {
            // Items in flight still use their folders' handles.
            if (anyInFlight())
                return Next::wait;
            closeAll();
            owned_.clear();
            path_.clear();
            ready_.clear();
            break;
        }
        if (!ready_.empty()) {
            item = std::move(ready_.back());
            ready_.pop_back();
            return Next::item;
        }
        if (path_.empty()) {
            if (rootPending_)
                return Next::wait;
            break;
        }
        Level& top = *path_.back();
        if (top.next < top.entries.size()) {
            // A folder entered takes a handle more: within the budget, or
            // after the items in flight have let theirs go.
            if (top.entries[top.next].kind == EntryKind::folder &&
                handlesHeld(false) + 1 > options_.openLevels && anyInFlight())
                return Next::wait;
            const FolderEntry entry = std::move(top.entries[top.next++]);
            if (top.next == top.entries.size())
                std::vector<FolderEntry>().swap(top.entries);  // its memory goes now
            if (handOut(top, entry, item))
                return Next::item;
            continue;
        }
        // With items in flight, the folder waits apart while the walk goes
        // on above it, where the handles allow; else the walk waits.
        if (top.inFlight > 0 && (!top.parent || (top.parent->handle < 0 &&
                                                 handlesHeld(false) + 1 > options_.openLevels)))
            return Next::wait;
        if (!reachParent(top))
            continue;  // the walk cannot go on
        path_.pop_back();
        if (top.inFlight > 0) {
            top.waiting = true;
            ++top.parent->inFlight;
            continue;
        }
        Level* above = top.parent;
        if (finish(top, item)) {  // `top` is gone
            if (above)
                ++above->inFlight;
            return Next::item;
        }
    }
    for (const auto& [key, linked] : linked_)
        if (linked->state == Linked::State::destroyed && linked->remain > 0)
            observer_.otherNamesRemain(linked->shown, linked->remain);
    linked_.clear();
    closeAll();
    ended_ = true;
    return Next::end;
}

// A level's last item finished: the level is done when it waits apart.
void TreeWalk::release(Level& level) {
    if (level.inFlight > 0)
        --level.inFlight;
    if (level.inFlight == 0 && level.waiting)
        done_.push_back(&level);
}

void TreeWalk::finished(const WalkItem& item, bool destroyed, std::uint64_t otherNames) {
    if (item.kind == WalkItem::Kind::folder) {
        Level* above = static_cast<Level*>(item.place);
        if (destroyed) {
            observer_.folderRemoved(item.shown);
        } else {
            failed_ = true;
            if (above)
                above->kept = true;
        }
        if (above)
            release(*above);
        else
            rootPending_ = false;
        return;
    }
    Level& level = *static_cast<Level*>(item.place);
    if (!destroyed) {
        level.kept = true;
        failed_ = true;
    }
    release(level);
    const auto found = linked_.find(std::make_pair(item.identity.device, item.identity.inode));
    if (found == linked_.end() || item.kind == WalkItem::Kind::node)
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
        Level& holder = *static_cast<Level*>(waiting.place);
        keep(holder, waiting.shown,
             "kept: another name of " + linked.shown + ", which was not destroyed");
        release(holder);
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
    const bool folder = item.kind == WalkItem::Kind::folder;
    if (found->identity != item.identity || (found->kind == EntryKind::folder) != folder)
        return fail(Step::replaced,
                    "another entry took its name since its folder was read; nothing was removed",
                    false);
    if (const detail::Renames renames = detail::renameThrough(
            files, item.folder, current, item.identity, "entry", observer, stop);
        renames.end == detail::RenamesEnd::stopped)
        return fail(Step::interrupted, "stopped before it was removed", true);
    else if (renames.end != detail::RenamesEnd::done)
        return fail(Step::replaced, renames.why, false);
    if (const Result<void> flushed = files.flushFolder(item.folder, -1); !flushed.ok())
        return fail(Step::flush,
                    "its folder could not be flushed after the renames: " + flushed.reason(), true);
    const Result<void> removed =
        folder ? files.removeFolder(item.folder, current) : files.remove(item.folder, current);
    if (!removed.ok() && folder)
        return fail(Step::remove,
                    "cannot remove it: " + removed.reason() +
                        (current != item.name
                             ? "; it is left as " + joinPath(folderOf(item.shown), current)
                             : std::string()),
                    false);
    if (!removed.ok())
        return fail(Step::remove, "delete failed: " + removed.reason(), true);
    observer.deleted();
    if (const Result<void> flushed = files.flushFolder(item.folder, -1); !flushed.ok())
        return fail(Step::flush,
                    "deleted, but its folder could not be flushed: " + flushed.reason() +
                        "; the name may come back after a crash",
                    false);
    Outcome gone;
    gone.disk.verdict = Verdict::reached;
    return gone;
}

std::string TreeWalk::keptFolder() const {
    return rootIsMount_ ? options_.shownRoot : folderOf(options_.shownRoot);
}

TreeCount countTree(FileSystem& files, const std::string& root, std::uint64_t most,
                    std::size_t openLevels, const std::function<bool()>& timeUp,
                    bool enterMountGiven) {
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
    const auto mounted = [&files](int folder, const std::string& name) {
        const Result<bool> answer = files.mountedOn(folder, name);
        return answer.ok() && *answer;
    };
    if (!enterMountGiven && mounted(*parent, entryPart(path))) {
        files.close(*parent);
        count.complete = true;  // nothing in it is walked
        return count;
    }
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
            if (mounted(at.handle, entry.name))
                continue;  // not entered by the walk either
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
                status.ok()) {
                count.bytes +=
                    status->allocated < status->length ? status->allocated : status->length;
                if (status->links > 1)
                    ++count.linked;
            }
    }
    for (const Open& open : stack)
        files.close(open.handle);
    count.complete = whole;
    return count;
}

}  // namespace quarn
