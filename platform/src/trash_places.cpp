#include "quarn/platform/trash_places.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "file_calls.h"
#include "quarn/engine/paths.h"
#include "quarn/platform/run_facts.h"
#include "system_calls.h"

namespace quarn::platform {

using detail::closeHandle;
using detail::openIn;
using detail::readWhole;
using detail::reasonText;
using detail::removeEntry;

namespace {

// A look at an entry, taken without following it or mounting anything.
struct Look {
    mode_t mode = 0;
    std::uint64_t owner = 0;
    FileIdentity identity;
    std::uint64_t mountId = 0;
    bool knowsMount = false;  // the kernel told the mount (Linux 5.8 and later)
};

// An entry as a path only: nothing happens to what it is but a look, a
// symbolic link is opened as itself, an automount point is not mounted.
constexpr int kPlaceFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Fill *LOOK with what the entry NAME of FOLDER is (FOLDER itself when
// NAME is empty), following no link and mounting nothing. Return 0, or the
// errno value: the entry cannot be looked at (ENOENT: there is none).
int lookAt(int folder, const char* name, Look* look) noexcept {
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    detail::Status st;
    if (const int error = detail::statusAt(folder, name, flags, mask, &st))
        return error;
    look->mode = st.mode;
    look->owner = st.owner;
    look->identity = {st.device, st.inode};
    look->knowsMount = st.knowsMount;
    look->mountId = st.mountId;
    return 0;
}

// The longest info file read: far more than a path of the longest length
// takes, escaped.
constexpr std::size_t kMostInfoBytes = std::size_t{64} << 10;
// The longest cache of folder sizes read: a line for each of many items.
constexpr std::size_t kMostCacheBytes = std::size_t{16} << 20;

// Store the whole of the regular file NAME of FOLDER in *TEXT, at most MOST
// bytes, and what the file read is in *SEEN when given, following no link
// and waiting on no pipe. Return 0, or the errno value: it could not be
// opened or read to its end (EINVAL: it is no regular file; EFBIG: it is
// longer than MOST).
int readEntry(int folder, const char* name, std::string* text, std::size_t most,
              Look* seen = nullptr) noexcept {
    UniqueFd fd;
    if (const int error =
            openIn(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, &fd))
        return error;
    Look look;
    const int error = lookAt(fd.get(), "", &look);
    if (seen)
        *seen = look;
    if (error != 0)
        return error;
    if (!S_ISREG(look.mode))
        return EINVAL;
    return detail::readRest(fd.get(), text, most);
}

// Flush the entries of the folder open as a path only at FOLDER to the
// disk, or where the file system flushes no folders, all of that file
// system. Return 0, or the errno value: its renames may not be on the disk.
int flushEntries(int folder) noexcept {
    UniqueFd fd;
    if (const int error = openIn(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, &fd))
        return error;
    const int error = detail::flushFile(fd.get());
    return error == EINVAL ? detail::flushFileSystem(fd.get()) : error;
}

// Why the folder looked at as `look` is no trash folder for the user
// `uid`: empty when it is one. `owned`: it must be the user's.
std::string notATrash(const Look& look, bool owned, std::uint64_t uid) {
    if (S_ISLNK(look.mode))
        return "a symbolic link";
    if (!S_ISDIR(look.mode))
        return "not a folder";
    if (owned && look.owner != uid)
        return "not owned by this user (its owner is user " + std::to_string(look.owner) + ")";
    return {};
}

// The search, as it goes.
class Search {
public:
    explicit Search(std::uint64_t uid) : uid_(uid) {}

    // The trash `name` in `folder`, shown as `path`: taken when it is a
    // folder (the user's own when `owned`), said and passed over when it is
    // anything else, passed over in silence when there is none or, at the
    // top of a file system, when the user may not look in the top (no trash
    // of theirs can be there: a boot partition of root's, say).
    void take(int folder, const std::string& name, const std::string& path, bool owned,
              bool atTop) {
        Look look;
        UniqueFd fd = openTrash(folder, name.c_str(), path, owned, atTop, false, &look);
        // One file system mounted twice holds its trash once.
        if (!fd || !seen_.insert({look.identity.device, look.identity.inode}).second)
            return;
        result_.found.push_back({path, fd.release(), look.identity});
    }

    // The shared .Trash of the file system whose top is open as `top`,
    // and the user's folder in it.
    void takeShared(int top, const std::string& topPath) {
        const std::string path = joinPath(topPath, kSharedTrash);
        Look look;
        // Anyone's, passed over in silence when out of reach, sticky.
        const UniqueFd fd = openTrash(top, kSharedTrash, path, false, true, true, &look);
        if (fd)
            take(fd.get(), std::to_string(uid_), joinPath(path, std::to_string(uid_)), true, false);
    }

    void takeMount(const Mount& mount) {
        UniqueFd top;
        if (openIn(AT_FDCWD, mount.point.c_str(), kPlaceFlags, &top) != 0)
            return;  // out of this user's reach, or gone since the table was read
        Look look;
        // A mount covered by a later one on the same point is out of reach
        // by its path: what the path opens is the later one.
        if (lookAt(top.get(), "", &look) == 0 && S_ISDIR(look.mode) &&
            (!look.knowsMount || look.mountId == mount.id)) {
            takeShared(top.get(), mount.point);
            take(top.get(), ownTrashName(uid_), joinPath(mount.point, ownTrashName(uid_)), true,
                 true);
        }
    }

    TrashSearch result_;

private:
    // The folder `name` of `folder`, shown as `path`, opened as a path only
    // and looked at into `look`: its handle, or none when it is no trash
    // folder for this user (the user's own when `owned`; with the sticky bit
    // when `sticky`), said in `skipped` unless there is none or, when
    // `deniedQuietly`, the user may not look for it.
    UniqueFd openTrash(int folder, const char* name, const std::string& path, bool owned,
                       bool deniedQuietly, bool sticky, Look* look) {
        UniqueFd fd;
        if (const int error = openIn(folder, name, kPlaceFlags, &fd)) {
            if (error != ENOENT && !(deniedQuietly && error == EACCES))
                result_.skipped.push_back({path, "cannot be opened: " + reasonText(error)});
            return {};
        }
        std::string why;
        if (const int error = lookAt(fd.get(), "", look))
            why = "cannot be looked at: " + reasonText(error);
        else
            why = notATrash(*look, owned, uid_);
        if (why.empty() && sticky && !(look->mode & S_ISVTX))
            why = "it has no sticky bit, so other users could take over the trashes in it";
        if (!why.empty()) {
            result_.skipped.push_back({path, why});
            return {};
        }
        return fd;
    }

    const std::uint64_t uid_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

}  // namespace

TrashSearch findTrashes(const TrashPlaces& places) {
    Search search(places.uid);
    if (!places.dataHome.empty()) {
        const std::string path = joinPath(places.dataHome, "Trash");
        UniqueFd home;
        // The data folder is where the user's settings say, links and all.
        if (const int error = openIn(AT_FDCWD, places.dataHome.c_str(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC, &home)) {
            if (error != ENOENT)
                search.result_.skipped.push_back(
                    {path, "its folder cannot be opened: " + reasonText(error)});
        } else {
            search.take(home.get(), "Trash", path, false, false);
        }
    }
    std::string table;
    if (const int error =
            readWhole(places.mountTable.c_str(), &table, detail::kMostMountTableBytes)) {
        search.result_.mountTableError = places.mountTable + ": " + detail::wholeReadText(error);
        return std::move(search.result_);
    }
    for (const Mount& mount : parseMountTable(table))
        if (isLocalFileSystem(mount.type))
            search.takeMount(mount);
    return std::move(search.result_);
}

TrashContents readTrash(int trash) {
    TrashContents contents;
    // files/ or info/ open as a path only, its entries listed into `list`.
    auto part = [&](const char* name, int* handle, auto&& list) {
        UniqueFd fd;
        if (const int error = openIn(trash, name, kPlaceFlags, &fd)) {
            if (error != ENOENT)
                contents.problems.push_back(std::string(name) +
                                            ": cannot be opened: " + reasonText(error));
            return;
        }
        Look look;
        std::string why;
        if (const int error = lookAt(fd.get(), "", &look))
            why = "cannot be looked at: " + reasonText(error);
        else if (S_ISLNK(look.mode))
            why = "a symbolic link";
        else if (!S_ISDIR(look.mode))
            why = "not a folder";
        if (!why.empty()) {
            contents.problems.push_back(std::string(name) + ": " + why);
            return;
        }
        *handle = fd.release();
        errno = 0;
        detail::FolderListing listing(*handle, ".");
        if (!listing.open()) {
            contents.problems.push_back(std::string(name) +
                                        ": cannot be listed: " + reasonText(errno ? errno : EIO));
            return;
        }
        while (const char* entry = listing.next())
            list(listing.fd(), entry);
        if (listing.failed())
            contents.problems.push_back(std::string(name) + ": cannot be read to its end");
    };
    part(kTrashFiles, &contents.files, [&](int folder, const char* entry) {
        Look look;
        // An entry that cannot be looked at goes to the shred as a file,
        // which says why it cannot be had.
        const bool folderItem = lookAt(folder, entry, &look) == 0 && S_ISDIR(look.mode);
        contents.items.push_back({entry, folderItem});
    });
    part(kTrashInfo, &contents.info,
         [&](int, const char* entry) { contents.infos.emplace_back(entry); });
    Look look;
    contents.directorySizes = lookAt(trash, kDirectorySizes, &look) == 0;
    contents.directorySizesAside = lookAt(trash, kDirectorySizesAside, &look) == 0;
    return contents;
}

std::uint64_t currentUser() {
    // getuid cannot fail.
    return static_cast<std::uint64_t>(getuid());
}

std::string pathThroughHandle(int folder, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

void closeTrashHandle(int handle) { closeHandle(handle); }

TrashPlaces placesFromEnvironment() {
    TrashPlaces places;
    places.uid = currentUser();
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        places.dataHome = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        places.dataHome = joinPath(home, ".local/share");
    places.mountTable = mountTableFromEnvironment();
    return places;
}

LinuxTrashLook::~LinuxTrashLook() { release(); }

void LinuxTrashLook::release() {
    for (int* handle : {&trash_, &info_, &nowFiles_, &nowInfo_})
        if (*handle >= 0) {
            closeHandle(*handle);
            *handle = -1;
        }
}

TrashListing LinuxTrashLook::list() {
    TrashListing listing;
    if (places_.dataHome.empty())
        listing.problems.push_back("the home trash: neither XDG_DATA_HOME nor HOME is set");
    const TrashSearch search = findTrashes(places_);
    if (!search.mountTableError.empty())
        listing.problems.push_back(search.mountTableError +
                                   "; the trashes of other file systems were not looked for");
    for (const SkippedTrash& skipped : search.skipped)
        listing.problems.push_back(skipped.path + ": not used as a trash: " + skipped.why);
    const std::string homeTrash =
        places_.dataHome.empty() ? std::string() : joinPath(places_.dataHome, "Trash");
    for (const TrashFolder& trash : search.found) {
        const TrashContents contents = readTrash(trash.handle);
        for (const std::string& problem : contents.problems)
            listing.problems.push_back(trash.path + ": " + problem);
        const std::string files = joinPath(trash.path, kTrashFiles);
        for (const TrashPair& pair : planTrash(contents.items, contents.infos).items) {
            TrashItem item;
            item.path = joinPath(files, pair.item.name);
            item.name = pair.item.name;
            item.folder = pair.item.folder;
            item.home = trash.path == homeTrash;
            std::string text;
            if (!pair.info.empty() &&
                readEntry(contents.info, pair.info.c_str(), &text, kMostInfoBytes) == 0)
                if (const std::optional<TrashInfo> info = parseTrashInfo(text))
                    item.origin = item.home ? info->path : originIn(trash.path, info->path);
            listing.items.push_back(std::move(item));
        }
        for (const int handle : {contents.files, contents.info})
            if (handle >= 0)
                closeHandle(handle);
    }
    for (const TrashFolder& trash : search.found)
        closeHandle(trash.handle);
    return listing;
}

std::set<std::pair<std::uint64_t, std::uint64_t>> LinuxTrashLook::findFilesFolders() const {
    std::set<std::pair<std::uint64_t, std::uint64_t>> found;
    const TrashSearch search = findTrashes(places_);
    for (const TrashFolder& trash : search.found) {
        Look files;
        if (lookAt(trash.handle, kTrashFiles, &files) == 0 && S_ISDIR(files.mode))
            found.insert({files.identity.device, files.identity.inode});
        closeHandle(trash.handle);
    }
    return found;
}

std::optional<TrashPlace> LinuxTrashLook::placeOf(const std::string& name) {
    release();
    const std::string folderPath = folderOf(name);
    Look where;
    {
        UniqueFd folder;
        if (openIn(AT_FDCWD, folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, &folder) != 0)
            return std::nullopt;  // the shred says what became of its folder
        if (lookAt(folder.get(), "", &where) != 0)
            return std::nullopt;
    }
    const std::pair<std::uint64_t, std::uint64_t> identity{where.identity.device,
                                                           where.identity.inode};
    const bool fresh = !filesFolders_;
    if (fresh)
        filesFolders_ = findFilesFolders();
    if (filesFolders_->count(identity) == 0) {
        if (fresh || entryPart(folderPath) != kTrashFiles)
            return std::nullopt;
        filesFolders_ = findFilesFolders();
        if (filesFolders_->count(identity) == 0)
            return std::nullopt;
    }
    std::optional<TrashPlace> place;
    const TrashSearch search = findTrashes(places_);
    for (const TrashFolder& trash : search.found) {
        Look files;
        if (place || lookAt(trash.handle, kTrashFiles, &files) != 0 || !S_ISDIR(files.mode) ||
            !(files.identity == where.identity))
            continue;
        place.emplace();
        place->item = entryPart(name);
        const std::string info = infoNameOf(place->item);
        place->shownInfo = joinPath(joinPath(trash.path, kTrashInfo), info);
        trash_ = trash.handle;
        trashPath_ = trash.path;
        Look infoFolder, infoFile;
        UniqueFd fd;
        if (openIn(trash.handle, kTrashInfo, kPlaceFlags, &fd) == 0 &&
            lookAt(fd.get(), "", &infoFolder) == 0 && S_ISDIR(infoFolder.mode)) {
            info_ = fd.release();
            if (lookAt(info_, info.c_str(), &infoFile) != ENOENT)
                place->info = pathThroughHandle(info_, info);
        }
    }
    for (const TrashFolder& trash : search.found)
        if (trash.handle != trash_)
            closeHandle(trash.handle);
    return place;
}

std::optional<TrashState> LinuxTrashLook::now() {
    if (trash_ < 0)
        return std::nullopt;
    for (int* handle : {&nowFiles_, &nowInfo_})
        if (*handle >= 0) {
            closeHandle(*handle);
            *handle = -1;
        }
    TrashContents contents = readTrash(trash_);
    nowFiles_ = contents.files;
    nowInfo_ = contents.info;
    // A part not read whole would take items for gone, or info files for
    // orphans.
    if (!contents.problems.empty() || nowFiles_ < 0)
        return std::nullopt;
    TrashState state;
    state.path = trashPath_;
    state.plan = planTrash(contents.items, contents.infos);
    state.directorySizes = contents.directorySizes;
    state.directorySizesAside = contents.directorySizesAside;
    return state;
}

std::string LinuxTrashLook::pathIn(TrashFolderOf folder, const std::string& name) {
    switch (folder) {
    case TrashFolderOf::files:
        return pathThroughHandle(nowFiles_, name);
    case TrashFolderOf::info:
        return pathThroughHandle(nowInfo_ >= 0 ? nowInfo_ : info_, name);
    case TrashFolderOf::trash:
        return pathThroughHandle(trash_, name);
    }
    return {};
}

ForgottenSize LinuxTrashLook::forgetSize(const TrashPlace& place) {
    ForgottenSize forgotten;
    if (trash_ < 0)
        return forgotten;
    std::string text;
    Look old;
    if (const int error = readEntry(trash_, kDirectorySizes, &text, kMostCacheBytes, &old)) {
        if (error != ENOENT)
            forgotten.why = "cannot be read: " + detail::wholeReadText(error);
        return forgotten;
    }
    const std::string kept = withoutDirectorySize(text, place.item);
    if (kept == text)
        return forgotten;
    const std::string fresh = std::string(kDirectorySizes) + ".quarn-new";
    const std::string aside = kDirectorySizesAside;
    const std::string shownAside = joinPath(trashPath_, aside);
    UniqueFd fd;
    if (const int error =
            openIn(trash_, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, &fd,
                   old.mode & 07777)) {
        forgotten.why = "cannot write " + fresh + ": " + reasonText(error);
        return forgotten;
    }
    int error = detail::writeAll(fd.get(), kept.data(), kept.size());
    if (error == 0)
        error = detail::flushFile(fd.get());
    fd.reset();
    if (error != 0) {
        removeEntry(trash_, fresh.c_str());
        forgotten.why = "cannot be written anew: " + reasonText(error);
        return forgotten;
    }
    // The old copy is moved aside first, then the fresh one takes its name:
    // neither rename replaces anything, so a cache another program wrote
    // meanwhile is never lost, and the old copy is ours to shred.
    if ((error = detail::renameNoReplace(trash_, kDirectorySizes, aside.c_str(),
                                         detail::RenameWay::noReplaceFlag)) != 0) {
        removeEntry(trash_, fresh.c_str());
        forgotten.why = "cannot be moved aside as " + aside + ": " + reasonText(error);
        return forgotten;
    }
    // What was moved aside must be the cache that was read.
    Look moved;
    const bool same = lookAt(trash_, aside.c_str(), &moved) == 0 && moved.identity == old.identity;
    if (same)
        error = detail::renameNoReplace(trash_, fresh.c_str(), kDirectorySizes,
                                        detail::RenameWay::noReplaceFlag);
    if (!same || error != 0) {
        removeEntry(trash_, fresh.c_str());
        const std::string reason =
            same ? reasonText(error) : "another program changed it meanwhile";
        if (detail::renameNoReplace(trash_, aside.c_str(), kDirectorySizes,
                                    detail::RenameWay::noReplaceFlag) == 0) {
            forgotten.why = "cannot be written anew: " + reason;
            return forgotten;
        }
        if (!same) {
            forgotten.why = "cannot be written anew: " + reason + "; it is left as " + shownAside;
            return forgotten;
        }
        // The old copy, which names the item, is shredded all the same: the
        // trash is left without the cache, which desktops count again.
        forgotten.why = "cannot be written anew: " + reason + "; the old copy cannot be put back";
    }
    forgotten.old = pathThroughHandle(trash_, aside);
    forgotten.shownOld = shownAside;
    forgotten.oldIdentity = old.identity;
    if (const int flushed = flushEntries(trash_); flushed != 0 && forgotten.why.empty())
        forgotten.why =
            "written anew, but its folder's renames may not be on the disk: " + reasonText(flushed);
    return forgotten;
}

}  // namespace quarn::platform
