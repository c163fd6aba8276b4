// The Trash as desktops lay it out: the table of mounted file systems that
// says where trashes may lie, the info file that goes with each trashed
// item, and the cache of folder sizes. Text in, values out; finding and
// opening the trashes is the platform's (quarn/platform/trash_places.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/engine/file_system.h"

namespace quarn {

// One line of the kernel's table of mounts (/proc/self/mountinfo).
struct Mount {
    std::uint64_t id = 0;  // the mount's id, as statx gives it (STATX_MNT_ID)
    std::string point;     // where it is mounted, unescaped
    std::string type;      // "ext4", "nfs4", "fuse.sshfs", ...
    std::string source;    // "/dev/sda1", "server:/share", ...
    std::string device;    // the kernel's "MAJOR:MINOR" for it
    // The mount's own options, then the file system's ("rw,relatime,rw,errors=remount-ro").
    std::string options;
};

// The mounts of a mount table in its text form, in its order. Lines that
// cannot be read are left out: they name nothing that could be opened.
std::vector<Mount> parseMountTable(const std::string& text);

// Whether a file system of `type` keeps its files on a disk of this
// machine. Network file systems, user-space ones (FUSE, which may stand
// for anything, a remote host too; fuseblk aside, a disk), the automounter
// (a look inside would mount what it stands for) and the kernel's own
// virtual file systems are not.
bool isLocalFileSystem(const std::string& type);

// The trashes of the user `uid` on the file system mounted at `top`: the
// folder that all users share (".Trash", whose "UID" folder is theirs) and
// the user's own (".Trash-UID").
inline constexpr const char kSharedTrash[] = ".Trash";
std::string ownTrashName(std::uint64_t uid);

// A trash's parts: the trashed items, one info file for each, the cache of
// the sizes of the folders among the items.
inline constexpr const char kTrashFiles[] = "files";
inline constexpr const char kTrashInfo[] = "info";
inline constexpr const char kDirectorySizes[] = "directorysizes";
// The cache as a rewrite sets it aside until the new one is in place.
inline constexpr const char kDirectorySizesAside[] = "directorysizes.quarn-old";
inline constexpr const char kInfoSuffix[] = ".trashinfo";

// "NAME.trashinfo": the info file of the item NAME.
std::string infoNameOf(const std::string& item);
// The item an info file is about: NAME for "NAME.trashinfo"; none for a
// name without that ending.
std::optional<std::string> itemOfInfo(const std::string& info);

// What an info file says of its item: where it was (absolute, or for a
// trash of another file system relative to that file system's top) and
// when it was trashed, as written ("2004-08-31T22:32:08").
struct TrashInfo {
    std::string path;
    std::string deletionDate;
};

// The info file's text; none when it holds no "[Trash Info]" group with a
// Path= key whose percent-encoding is sound.
std::optional<TrashInfo> parseTrashInfo(const std::string& text);

// `text` with its %XX sequences decoded; none when one is cut short or not
// two hex digits.
std::optional<std::string> percentDecode(const std::string& text);

// One line of the directorysizes cache: a folder item's size in bytes, the
// modification time of its info file (seconds), its name.
struct DirectorySize {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::string name;  // decoded
};

// The lines of a directorysizes cache that can be read.
std::vector<DirectorySize> parseDirectorySizes(const std::string& text);

// The cache `text` without the lines of the item `name`; every other line
// stays as it was.
std::string withoutDirectorySize(const std::string& text, const std::string& name);

// A trash's listing, paired up: each item with its info file, and the info
// files whose item is gone.
struct TrashEntry {
    std::string name;  // in files/
    bool folder = false;
};
struct TrashPair {
    TrashEntry item;
    std::string info;  // in info/; empty when the item has none
};
struct TrashPlan {
    std::vector<TrashPair> items;
    // What else is in info/: info files whose item is gone, and anything
    // else found there.
    std::vector<std::string> orphans;
};

// Pairs the listing of files/ with the listing of info/.
TrashPlan planTrash(const std::vector<TrashEntry>& items, const std::vector<std::string>& infos);

// Where an info file's `path` points: itself when absolute, else taken
// from the top of the file system whose trash is at `trash` (".../.Trash-UID"
// or ".../.Trash/UID").
std::string originIn(const std::string& trash, const std::string& path);

// An item of the user's trashes, as the window lists it.
struct TrashItem {
    std::string path;    // the item in its trash's files/, as listed
    std::string name;    // its name in files/
    std::string origin;  // where it was trashed from; empty when its info file does not say
    bool folder = false;
    bool home = false;  // in the home trash
};

// What the user's trashes hold, and what could not be looked at: each
// problem "PATH: why", for the user.
struct TrashListing {
    std::vector<TrashItem> items;
    std::vector<std::string> problems;
};

// A file about to be wiped that lies in a trash's files/: what goes with it.
struct TrashPlace {
    std::string item;       // its name in files/
    std::string info;       // its info file, by a path the shredder can take; empty when none
    std::string shownInfo;  // the info file's path, for the user
};

// What became of a trash's cache of folder sizes when an item was taken
// out of it. A fresh copy without the item's line takes the cache's name;
// the old copy, which still names the item, is set aside under a name of
// its own in the trash folder, for the caller to shred.
struct ForgottenSize {
    // Empty when all went well; else what could not be done, for the user.
    std::string why;
    // The old copy set aside, by a path the shredder can take; empty when
    // none was (nothing to forget, or it failed before).
    std::string old;
    std::string shownOld;      // the old copy's path, for the user
    FileIdentity oldIdentity;  // the old copy, as it was set aside
};

// A trash as it was read: its path as shown, its items paired with their
// info files (the info files whose item is gone among the orphans), and
// which caches it holds.
struct TrashState {
    std::string path;
    TrashPlan plan;
    bool directorySizes = false;
    bool directorySizesAside = false;  // kDirectorySizesAside
};

// A folder of a trash: files/, info/, or the trash folder itself.
enum class TrashFolderOf { files, info, trash };

// The user's trashes as the window sees them. Implemented on Linux by
// platform::LinuxTrashLook; the tests give stand-ins.
class TrashLook {
public:
    virtual ~TrashLook() = default;
    // Every item of every trash of the user's, each trash read afresh.
    virtual TrashListing list() = 0;
    // Whether the file `name` lies in a trash's files/ (the folder told by
    // its identity, not its path), and what goes with it. What the answer
    // holds open stays open until release().
    virtual std::optional<TrashPlace> placeOf(const std::string& name) = 0;
    // Takes the item of `place` out of its trash's cache of folder sizes.
    // When the cache names the item, a fresh copy replaces it and the old
    // copy is set aside, to be shredded before release(); when it does not,
    // nothing changes.
    virtual ForgottenSize forgetSize(const TrashPlace& place) = 0;
    // The trash of the last placeOf() read afresh through the handles it
    // holds; none when there was no place or the trash cannot be read
    // (its info/ or files/ gone, say).
    virtual std::optional<TrashState> now() = 0;
    // A path the shredder can take to the entry `name` of a folder of the
    // trash of the last placeOf(), whatever became of the trash's path.
    // Valid until release().
    virtual std::string pathIn(TrashFolderOf folder, const std::string& name) = 0;
    // Lets go of what placeOf() held open.
    virtual void release() = 0;
    // Forgets what it learnt of where the trashes are: the next placeOf()
    // looks for them afresh. A run of the window begins with it.
    virtual void forget() = 0;
};

}  // namespace quarn
