#include "quarn/engine/home_guard.h"

#include <algorithm>
#include <optional>

#include "quarn/engine/paths.h"
#include "quarn/engine/tree_walk.h"

namespace quarn {

namespace {

// The most folders walked up from a home folder: a path of 4096 bytes has
// no more than half as many parts.
constexpr int kMostLevels = 2048;

// Which folder the open `handle` is; none when it cannot be told or is
// no folder.
std::optional<FileIdentity> folderIdentity(FileSystem& files, int handle) {
    const Result<FileStatus> status = files.status(handle);
    if (!status.ok() || status->kind != EntryKind::folder)
        return std::nullopt;
    return status->identity;
}

// Which folder `path` names, followed to where it leads; none when it
// cannot be opened.
std::optional<FileIdentity> followedIdentity(FileSystem& files, const std::string& path) {
    const Result<int> opened = files.openFolder(path);
    if (!opened.ok())
        return std::nullopt;
    const OwnedHandle held(files, *opened);
    return folderIdentity(files, held.get());
}

// The folder `path` names, followed to where it leads, and each folder
// above it through "..", up to the one that is its own "..": the root, or
// the top of what can be reached. Empty when `path` cannot be opened.
std::vector<FileIdentity> folderAndAbove(FileSystem& files, const std::string& path) {
    std::vector<FileIdentity> chain;
    const Result<int> opened = files.openFolder(path);
    if (!opened.ok())
        return chain;
    OwnedHandle at(files, *opened);
    for (int level = 0; level <= kMostLevels; ++level) {
        const std::optional<FileIdentity> identity = folderIdentity(files, at.get());
        if (!identity || (!chain.empty() && *identity == chain.back()))
            break;
        chain.push_back(*identity);
        const Result<int> up = files.openSubfolder(at.get(), "..");
        if (!up.ok())
            break;
        at.reset(*up);
    }
    return chain;
}

}  // namespace

WholeFolderRefusal HomeGuard::refusal(const std::string& path) const {
    const std::string name = withoutTrailingSlashes(path);
    if (name == "/")
        return WholeFolderRefusal::root;
    const std::string entry = entryPart(name);
    std::optional<FileIdentity> named;
    if (entry.empty() || entry == "." || entry == "..") {
        // Nothing at its end that could be a link.
        named = followedIdentity(files_, name);
    } else {
        const Result<int> parent = files_.openFolder(folderPart(name));
        if (!parent.ok())
            return WholeFolderRefusal::none;
        const OwnedHandle above(files_, *parent);
        const Result<FileStatus> look = files_.statusAt(above.get(), entry);
        if (look.ok() && look->kind == EntryKind::symbolicLink)
            return WholeFolderRefusal::link;
        const Result<int> opened = files_.openSubfolder(above.get(), entry);
        if (!opened.ok())
            return WholeFolderRefusal::none;
        const OwnedHandle folder(files_, *opened);
        named = folderIdentity(files_, folder.get());
    }
    if (!named)
        return WholeFolderRefusal::none;
    if (followedIdentity(files_, "/") == named)
        return WholeFolderRefusal::root;

    std::vector<std::vector<FileIdentity>> chains;  // of each home folder that can be opened
    for (const std::string& home : homes_) {
        chains.push_back(folderAndAbove(files_, home));
        if (!chains.back().empty() && chains.back().front() == *named)
            return WholeFolderRefusal::home;
    }
    for (const std::vector<FileIdentity>& chain : chains)
        if (std::find(chain.begin(), chain.end(), *named) != chain.end())
            return WholeFolderRefusal::aboveHome;
    return WholeFolderRefusal::none;
}

}  // namespace quarn
