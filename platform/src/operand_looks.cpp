#include "quarn/platform/operand_looks.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <set>

#include "quarn/engine/paths.h"

namespace quarn::platform {

using run::EntryLook;
using run::Identity;
using run::OperandLook;

namespace {

// The status of the entry `name` itself, a symbolic link not followed. 0,
// or the error number: the entry cannot be looked at (gone, or this user
// may not look), and the shred will say why.
int entryStatus(const std::string& name, struct stat* st) noexcept {
    return lstat(name.c_str(), st) == 0 ? 0 : errno;
}

// The status of the folder `folder`, followed to what it names. 0, or the
// error number: the folder is known by its text alone.
int folderStatus(const std::string& folder, struct stat* st) noexcept {
    return stat(folder.c_str(), st) == 0 ? 0 : errno;
}

Identity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Where the folder `folder` lies: its identity and the mount it belongs to
// (the mount id where the kernel gives one, else the device). 0, or the
// error number: the folder cannot be looked at, and the climb above it
// stops there.
int folderPlace(const std::string& folder, Identity* id, std::uint64_t* mount) noexcept {
    struct statx sx {};
    if (statx(AT_FDCWD, folder.c_str(), AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_MNT_ID,
              &sx) != 0)
        return errno;
    id->device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    id->inode = sx.stx_ino;
    *mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : id->device;
    return 0;
}

}  // namespace

bool namesOtherThanFolder(const std::string& name) {
    struct stat st {};
    return folderStatus(name, &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<Identity> LinuxFileLooks::foldersAbove(const std::string& name, bool isFolder) {
    std::vector<Identity> above;
    Identity id;
    std::uint64_t mount = 0, first = 0;
    std::string path = isFolder ? name : folderOf(name);
    if (isFolder) {
        if (folderPlace(path, &id, &first) != 0)
            return above;
        path += "/..";
    }
    std::set<std::pair<std::uint64_t, std::uint64_t>> met;
    while (folderPlace(path, &id, &mount) == 0) {
        if (above.empty() && !isFolder)
            first = mount;
        // The root answers itself for ".."; the walk of a folder above never
        // enters another mount.
        if (mount != first || !met.emplace(id.device, id.inode).second)
            break;
        above.push_back(id);
        path += "/..";
    }
    return above;
}

OperandLook LinuxFileLooks::operand(const std::string& name) {
    OperandLook look;
    struct stat st {};
    if (entryStatus(name, &st) != 0)
        return look;
    if (S_ISDIR(st.st_mode)) {
        look.kind = OperandLook::Kind::folder;
        look.id = identityOf(st);
    } else if (S_ISLNK(st.st_mode) && folderStatus(name, &st) == 0 && S_ISDIR(st.st_mode)) {
        look.kind = OperandLook::Kind::linkToFolder;
    }
    return look;
}

bool LinuxFileLooks::entry(const std::string& name, EntryLook* look) {
    struct stat st {};
    if (entryStatus(name, &st) != 0)
        return false;
    look->id = identityOf(st);
    look->regular = S_ISREG(st.st_mode);
    look->links = static_cast<std::uint64_t>(st.st_nlink);
    look->size = static_cast<std::uint64_t>(st.st_size);
    look->blocks = static_cast<std::uint64_t>(st.st_blocks);
    return true;
}

bool LinuxFileLooks::folder(const std::string& folder, Identity* id) {
    struct stat st {};
    if (folderStatus(folder, &st) != 0)
        return false;
    *id = identityOf(st);
    return true;
}

}  // namespace quarn::platform
