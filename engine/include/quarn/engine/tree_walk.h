// A walk through a folder given to be shredded: from folder handle to
// folder handle, never by path, it hands out one at a time the entries to
// destroy (a regular file to shred, anything else to remove by its name),
// takes back how each went, and removes the folders emptied, deepest
// first, the folder given last. It calls nothing but the file system; the
// caller decides who shreds what it hands out, on which thread, and what
// is said of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quarn/engine/file_system.h"
#include "quarn/engine/shredder.h"

namespace quarn {

// One entry handed out by the walk.
struct WalkItem {
    enum class Kind {
        file,       // a regular file: shredded as a file given alone is
        node,       // a symbolic link, FIFO, socket or device: removed by its name, never opened
        otherName,  // another name of a file shredded before it (--links): removed by its name
        folder,     // a folder emptied: renamed and removed in the folder above it
    };
    Kind kind = Kind::file;
    // The open folder holding it: the walk's, open until finished(); for the
    // folder given, the folder above it.
    int folder = -1;
    std::string name;          // its entry in that folder
    std::string shown;         // its path from the folder given, as the user named that
    FileIdentity identity;     // what the entry was when it was handed out
    std::uint64_t length = 0;  // a file's bytes, for the progress line
    // Taken for the renames and the delete: the folder's files in flight,
    // and the folder's own subfolders, share it.
    std::mutex* renameLock = nullptr;
    void* place = nullptr;  // the walk's own
};

// What the walk says besides what it hands out. Called on the thread
// calling next() or finished().
class WalkObserver {
public:
    virtual ~WalkObserver() = default;
    // `shown` stays: a folder, or an entry that was not handed out. `failed`
    // when that keeps the folder given from being destroyed as asked (not
    // so for a mount point given itself, whose contents are what was asked
    // for). Said once for each.
    virtual void kept(const std::string& shown, const std::string& why, bool failed) {
        (void)shown, (void)why, (void)failed;
    }
    // The emptied folder `shown` is gone: renamed and removed.
    virtual void folderRemoved(const std::string& shown) { (void)shown; }
    // The file `shown` was destroyed, but `count` of its other names lay
    // outside the walk and remain, holding random bytes.
    virtual void otherNamesRemain(const std::string& shown, std::uint64_t count) {
        (void)shown, (void)count;
    }
};

struct WalkOptions {
    // Shred files that have other names too, and remove each other name
    // met in the walk after the file is destroyed. Without, such a file is
    // handed out as any other, and the shredder refuses it.
    bool links = false;
    // The most folder handles the walk holds open at once (at least 2);
    // deeper folders close those above them that have no files in flight,
    // and the walk comes back through "..", checked against the identity
    // it remembered.
    std::size_t openLevels = 256;
    // Taken for the renames of the folder given in its own folder, where
    // other files of that folder may be in flight.
    std::mutex* rootLock = nullptr;
    // How messages name the folder given, and the paths below it; empty:
    // as it was given (a folder reached through a handle's path is shown
    // by the path the user knows).
    std::string shownRoot;
    // Whether a folder given that is itself a mount point is walked (what
    // it holds shredded, the folder kept): so for a folder the user named.
    // A folder found, not named (an item of a trash), is not entered when
    // something is mounted on it, and is kept and said.
    bool enterMountGiven = true;
};

class TreeWalk {
public:
    enum class Next {
        item,  // `item` is set
        wait,  // nothing before some item in flight is finished
        end,   // nothing more: the walk is over
    };

    // `root` names the folder: a path whose last part is the folder itself,
    // never followed when it is a symbolic link. Nothing is opened yet.
    TreeWalk(FileSystem& files, std::string root, const WalkOptions& options,
             WalkObserver& observer);
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // The next entry to destroy. The first call opens the folder given and
    // looks at everything that could refuse it; a refusal is said, and the
    // walk ends.
    Next next(WalkItem& item);
    // How the item went: `destroyed`, and for a file the names it still
    // has (Outcome::otherNames).
    void finished(const WalkItem& item, bool destroyed, std::uint64_t otherNames);

    // Whether anything failed or was kept that keeps the folder given
    // from being destroyed.
    bool failed() const { return failed_; }
    // Whether the walk has ended (by next() answering end).
    bool ended() const { return ended_; }
    // The nearest folder the walk keeps, where a fill of the free space
    // reaches what its files left: the folder given when it is a mount
    // point (known once the walk has begun), else the folder that holds it
    // (as shownRoot names them).
    std::string keptFolder() const;
    const std::string& root() const { return root_; }
    // The folder given as messages name it (WalkOptions::shownRoot).
    const std::string& shownRoot() const { return options_.shownRoot; }

private:
    struct Level;
    struct Linked;

    bool start();
    Level& add(std::unique_ptr<Level> level);
    void drop(Level& level);
    void enter(Level& parent, const std::string& name);
    bool reachParent(Level& level);
    bool finish(Level& gone, WalkItem& item);
    void release(Level& level);
    bool handOut(Level& level, const FolderEntry& entry, WalkItem& item);
    void keep(Level& level, const std::string& shown, const std::string& why);
    std::size_t handlesHeld(bool all) const;
    void fitHandles();
    bool anyInFlight() const;
    void closeAll();
    std::string shownOf(const Level& level, const std::string& name) const;
    std::string shownOf(const Level& level) const;
    bool sameMount(int handle, const FileIdentity& identity);
    bool mountedOn(int folder, const std::string& name);

    FileSystem& files_;
    std::string root_;
    WalkOptions options_;
    WalkObserver& observer_;
    bool started_ = false, ended_ = false, failed_ = false;
    bool aborted_ = false;      // a folder above could not be reached again
    bool rootPending_ = false;  // the folder given is handed out to be removed
    int rootParent_ = -1;
    bool rootIsMount_ = false;
    bool haveMount_ = false;
    std::uint64_t mount_ = 0;
    std::uint64_t device_ = 0;
    // Every folder open or waiting; the way from the folder given down to
    // the one being read; the folders waiting apart whose last item is
    // finished.
    std::vector<std::unique_ptr<Level>> owned_;
    std::vector<Level*> path_;
    std::vector<Level*> done_;
    // Files with other names met so far (with links), by identity.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::unique_ptr<Linked>> linked_;
    // Other names whose file is destroyed: handed out before anything else.
    std::vector<WalkItem> ready_;
};

// Removes the entry `item` by its name alone, never opening it: thirteen
// renames in its folder, each checked to be the same entry, the folder
// flushed, the delete (of an emptied folder, its removal), the folder
// flushed again. One outcome, as a shred's.
Outcome removeByName(FileSystem& files, const WalkItem& item, const std::atomic<bool>* stop,
                     ShredObserver& observer);

// What a count ahead found: regular files and their bytes, and whether it
// reached the end of the tree; `linked` of those files have other names.
struct TreeCount {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool complete = false;
    std::uint64_t linked = 0;
};

// Counts the regular files under the folder `root` as the walk would reach
// them, looking at no more than `most` entries and stopping when `timeUp`
// says so; deeper than `openLevels` it stops too. Changes nothing, and
// enters nothing the walk would not: what something is mounted on inside,
// and, without `enterMountGiven`, the folder given when it is mounted on.
TreeCount countTree(FileSystem& files, const std::string& root, std::uint64_t most,
                    std::size_t openLevels, const std::function<bool()>& timeUp,
                    bool enterMountGiven = true);

// The path `root` without trailing slashes ("/" stays).
std::string withoutTrailingSlashes(std::string root);

}  // namespace quarn
