// Where the user's trashes are and what they hold, found through folder
// handles that follow no symbolic link: the home trash, and on every local
// file system mounted the shared ".Trash/UID" and the user's own
// ".Trash-UID", each checked as desktops must before they use it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quarn/engine/file_system.h"
#include "quarn/engine/trash.h"

namespace quarn::platform {

// Where to look, and for whom.
struct TrashPlaces {
    // The user's data folder ($XDG_DATA_HOME, else ~/.local/share); its
    // "Trash" is the home trash. Empty: no home trash is looked for.
    std::string dataHome;
    // The table of mounts to read, in the kernel's mountinfo form.
    std::string mountTable = "/proc/self/mountinfo";
    std::uint64_t uid = 0;
};

// A trash found: its path as shown, and its folder, open as a path only.
struct TrashFolder {
    std::string path;
    int handle = -1;  // the caller's to close
    FileIdentity identity;
};

// A place that looked like a trash of the user's, and why it was not used.
struct SkippedTrash {
    std::string path;
    std::string why;  // "a symbolic link", "not owned by this user", ...
};

struct TrashSearch {
    std::vector<TrashFolder> found;  // each trash once, the home trash first
    std::vector<SkippedTrash> skipped;
    // "PATH: why" the mount table could not be read; empty when it was.
    std::string mountTableError;
};

// The trashes of `places`. Only mounts of local file systems are looked
// at; the automounter's are never entered. A mount point that now holds
// another mount than the table says (covered by a later one) is passed
// over.
TrashSearch findTrashes(const TrashPlaces& places);

// What a trash holds: its files/ and info/ folders, open as paths only
// (-1 when the trash has none), their entries, and whether the cache of
// folder sizes is there.
struct TrashContents {
    int files = -1;
    int info = -1;
    std::vector<TrashEntry> items;
    std::vector<std::string> infos;
    bool directorySizes = false;
    // The cache set aside by a rewrite that did not end
    // (directorysizes.quarn-old): it names trashed items too.
    bool directorySizesAside = false;
    // Why a part could not be read ("files: a symbolic link"); what could
    // be read is still listed.
    std::vector<std::string> problems;
};

// Reads the trash open at `trash`. The handles in the answer are the
// caller's to close.
TrashContents readTrash(int trash);

// The user this process runs for (its real user id).
std::uint64_t currentUser();

// A path that reaches the entry `name` of the open folder `folder` through
// that very handle (/proc/self/fd), whatever has become of the folder's
// own path, for the calls that take a path.
std::string pathThroughHandle(int folder, const std::string& name);

// Closes a handle of the answers above.
void closeTrashHandle(int handle);

// Where this process looks for its user's trashes: the data folder from
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share
// (empty when neither is set), the table of mounts from $QUARN_MOUNTINFO
// when set, and the real user id.
TrashPlaces placesFromEnvironment();

// The user's trashes for the window, looked for afresh at every call.
class LinuxTrashLook final : public TrashLook {
public:
    explicit LinuxTrashLook(TrashPlaces places) : places_(std::move(places)) {}
    ~LinuxTrashLook() override;
    LinuxTrashLook(const LinuxTrashLook&) = delete;
    LinuxTrashLook& operator=(const LinuxTrashLook&) = delete;

    // Each trash skipped, each part that cannot be read, an unreadable
    // mount table and a missing data folder are problems; an info file
    // that cannot be read leaves its item's origin empty.
    TrashListing list() override;
    // The folder of `name` is compared by device and inode with the files/
    // of every trash found; the trash and its info/ stay open until
    // release(), and the info file is named through that handle. The
    // trashes' files/ folders are looked for once until forget(), and
    // again for a folder named "files" that is none of them (a trash made
    // since); on a match the trash is found afresh and checked again.
    std::optional<TrashPlace> placeOf(const std::string& name) override;
    // The cache is read, and when it names the item written anew beside
    // itself and flushed to the disk; the old copy is renamed aside to
    // "directorysizes.quarn-old", the fresh one takes its name (neither
    // rename replaces anything; where the file system has no such rename,
    // a link then an unlink), and the trash folder is flushed. When the
    // name held another file by then, or the fresh copy cannot take the
    // name, the old copy is put back; what cannot be put back is said.
    ForgottenSize forgetSize(const TrashPlace& place) override;
    // The trash's files/ and info/ are opened and listed afresh, held until
    // release(); none when either cannot be listed to its end.
    std::optional<TrashState> now() override;
    std::string pathIn(TrashFolderOf folder, const std::string& name) override;
    void release() override;
    void forget() override { filesFolders_.reset(); }

private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> findFilesFolders() const;

    TrashPlaces places_;
    // The device and inode of each trash's files/, once looked for.
    std::optional<std::set<std::pair<std::uint64_t, std::uint64_t>>> filesFolders_;
    int trash_ = -1;         // of the last placeOf(), until release()
    std::string trashPath_;  // its path, as shown
    int info_ = -1;
    int nowFiles_ = -1;  // of the last now(), until release()
    int nowInfo_ = -1;
};

}  // namespace quarn::platform
