#include "quarn/platform/trash_places.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "file_calls.h"
#include "quarn/engine/paths.h"
#include "system_calls.h"

namespace quarn::platform {

using detail::closeHandle;
using detail::openIn;
using detail::readWhole;
using detail::reasonText;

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
    unsigned mask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO;
#ifdef STATX_MNT_ID
    mask |= STATX_MNT_ID;
#endif
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    struct statx sx;
    if (statx(folder, name, flags, mask, &sx) != 0)
        return errno;
    look->mode = sx.stx_mode;
    look->owner = sx.stx_uid;
    look->identity = {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
#ifdef STATX_MNT_ID
    look->knowsMount = (sx.stx_mask & STATX_MNT_ID) != 0;
    look->mountId = sx.stx_mnt_id;
#endif
    return 0;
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
        int fd = -1;
        if (const int error = openIn(folder, name.c_str(), kPlaceFlags, &fd)) {
            if (error != ENOENT && !(atTop && error == EACCES))
                result_.skipped.push_back({path, "cannot be opened: " + reasonText(error)});
            return;
        }
        Look look;
        std::string why;
        if (const int error = lookAt(fd, "", &look))
            why = "cannot be looked at: " + reasonText(error);
        else
            why = notATrash(look, owned, uid_);
        if (!why.empty()) {
            closeHandle(fd);
            result_.skipped.push_back({path, why});
            return;
        }
        // One file system mounted twice holds its trash once.
        if (!seen_.insert({look.identity.device, look.identity.inode}).second) {
            closeHandle(fd);
            return;
        }
        result_.found.push_back({path, fd, look.identity});
    }

    // The shared .Trash of the file system whose top is open as `top`,
    // and the user's folder in it.
    void takeShared(int top, const std::string& topPath) {
        const std::string path = joinPath(topPath, kSharedTrash);
        int fd = -1;
        if (const int error = openIn(top, kSharedTrash, kPlaceFlags, &fd)) {
            if (error != ENOENT && error != EACCES)
                result_.skipped.push_back({path, "cannot be opened: " + reasonText(error)});
            return;
        }
        Look look;
        std::string why;
        if (const int error = lookAt(fd, "", &look))
            why = "cannot be looked at: " + reasonText(error);
        else
            why = notATrash(look, false, uid_);
        if (why.empty() && !(look.mode & S_ISVTX))
            why = "it has no sticky bit, so other users could take over the trashes in it";
        if (!why.empty())
            result_.skipped.push_back({path, why});
        else
            take(fd, std::to_string(uid_), joinPath(path, std::to_string(uid_)), true, false);
        closeHandle(fd);
    }

    void takeMount(const Mount& mount) {
        int top = -1;
        if (openIn(AT_FDCWD, mount.point.c_str(), kPlaceFlags, &top) != 0)
            return;  // out of this user's reach, or gone since the table was read
        Look look;
        // A mount covered by a later one on the same point is out of reach
        // by its path: what the path opens is the later one.
        if (lookAt(top, "", &look) == 0 && S_ISDIR(look.mode) &&
            (!look.knowsMount || look.mountId == mount.id)) {
            takeShared(top, mount.point);
            take(top, ownTrashName(uid_), joinPath(mount.point, ownTrashName(uid_)), true, true);
        }
        closeHandle(top);
    }

    TrashSearch result_;

private:
    const std::uint64_t uid_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

}  // namespace

TrashSearch findTrashes(const TrashPlaces& places) {
    Search search(places.uid);
    if (!places.dataHome.empty()) {
        const std::string path = joinPath(places.dataHome, "Trash");
        int home = -1;
        // The data folder is where the user's settings say, links and all.
        if (const int error = openIn(AT_FDCWD, places.dataHome.c_str(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC, &home)) {
            if (error != ENOENT)
                search.result_.skipped.push_back(
                    {path, "its folder cannot be opened: " + reasonText(error)});
        } else {
            search.take(home, "Trash", path, false, false);
            closeHandle(home);
        }
    }
    std::string table;
    if (const int error = readWhole(places.mountTable.c_str(), &table)) {
        search.result_.mountTableError = places.mountTable + ": " + reasonText(error);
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
        int fd = -1;
        if (const int error = openIn(trash, name, kPlaceFlags, &fd)) {
            if (error != ENOENT)
                contents.problems.push_back(std::string(name) +
                                            ": cannot be opened: " + reasonText(error));
            return;
        }
        Look look;
        std::string why;
        if (const int error = lookAt(fd, "", &look))
            why = "cannot be looked at: " + reasonText(error);
        else if (S_ISLNK(look.mode))
            why = "a symbolic link";
        else if (!S_ISDIR(look.mode))
            why = "not a folder";
        if (!why.empty()) {
            closeHandle(fd);
            contents.problems.push_back(std::string(name) + ": " + why);
            return;
        }
        *handle = fd;
        errno = 0;
        detail::FolderListing listing(fd, ".");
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

}  // namespace quarn::platform
