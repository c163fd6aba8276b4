#include "system_looks.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace quarn::cli {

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

}  // namespace

OperandLook lookAtOperand(const std::string& name) {
    struct stat st {};
    if (entryStatus(name, &st) != 0)
        return OperandLook::other;
    if (S_ISDIR(st.st_mode))
        return OperandLook::folder;
    if (S_ISLNK(st.st_mode) && folderStatus(name, &st) == 0 && S_ISDIR(st.st_mode))
        return OperandLook::linkToFolder;
    return OperandLook::other;
}

bool SystemLooks::entry(const std::string& name, EntryLook* look) {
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

bool SystemLooks::folder(const std::string& folder, Identity* id) {
    struct stat st {};
    if (folderStatus(folder, &st) != 0)
        return false;
    *id = identityOf(st);
    return true;
}

}  // namespace quarn::cli
