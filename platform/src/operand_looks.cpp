#include "quarn/platform/operand_looks.h"

#include <sys/stat.h>

#include <cstdint>
#include <set>

#include "quarn/engine/paths.h"
#include "quarn/platform/path_look.h"

namespace quarn::platform {

using run::EntryLook;
using run::Identity;
using run::OperandLook;

namespace {

Identity identityOf(const platform::PathLook& look) { return {look.device, look.inode}; }

// Where the folder `folder` lies: its identity and the mount it belongs to
// (the mount id where the kernel gives one, else the device). 0, or the
// error number: the folder cannot be looked at, and the climb above it
// stops there.
int folderPlace(const std::string& folder, Identity* id, std::uint64_t* mount) noexcept {
    platform::PathLook look;
    if (const int error = platform::lookAtPath(folder, true, &look))
        return error;
    *id = identityOf(look);
    *mount = look.mount;
    return 0;
}

}  // namespace

bool namesOtherThanFolder(const std::string& name) {
    platform::PathLook look;
    return platform::lookAtPath(name, true, &look) == 0 && !S_ISDIR(look.mode);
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
    platform::PathLook st;
    if (platform::lookAtPath(name, false, &st) != 0)
        return look;
    if (S_ISDIR(st.mode)) {
        look.kind = OperandLook::Kind::folder;
        look.id = identityOf(st);
    } else if (S_ISLNK(st.mode) && platform::lookAtPath(name, true, &st) == 0 && S_ISDIR(st.mode)) {
        look.kind = OperandLook::Kind::linkToFolder;
    }
    return look;
}

bool LinuxFileLooks::entry(const std::string& name, EntryLook* look) {
    platform::PathLook st;
    if (platform::lookAtPath(name, false, &st) != 0)
        return false;
    look->id = identityOf(st);
    look->regular = S_ISREG(st.mode);
    look->links = st.links;
    look->size = st.size;
    look->blocks = st.blocks;
    return true;
}

bool LinuxFileLooks::folder(const std::string& folder, Identity* id) {
    platform::PathLook st;
    if (platform::lookAtPath(folder, true, &st) != 0)
        return false;
    *id = identityOf(st);
    return true;
}

}  // namespace quarn::platform
