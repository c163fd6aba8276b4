// The wipe list: the names of the files that the next wipe run destroys,
// built by dropping files on the window, and the handlers of the window's
// list controls.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quarn/engine/home_guard.h"
#include "quarn/engine/trash.h"
#include "quarn/window/controls.h"
#include "quarn/window/folder_counts.h"
#include "quarn/window/list_area.h"
#include "quarn/window/wipe_run.h"

namespace quarn {

// Status text of an empty list, also the status line's text at start.
inline constexpr const char kIdleText[] = "Drop above the file(s), you want to wipe out...";

// The longest name that is listed, in bytes: a Linux path of PATH_MAX
// (4096) bytes less its terminating zero.
inline constexpr std::size_t kMaxNameBytes = 4095;

// Status text for `count` entries: "1 file landed above to wipe out...",
// "2 files landed above to wipe out...".
std::string countText(int count);

// One address of a drop: a local file by the exact bytes of its path, or
// any other address as the drop encoded it ("trash:///a%20b",
// "sftp://host/file").
struct DroppedAddress {
    bool local = false;
    std::string text;
};

// The list of names, each the exact bytes of a dropped path, at most once,
// compared byte for byte. A folder entry is a folder's path with a trailing
// "/", and stands for everything in it: a line it covers (the folder's own
// plain line, or a name inside it) is a duplicate. The entries are kept here; the list area only
// shows them. Every operation runs on the user-interface thread.
class WipeList final : public RunList {
public:
    // `area` and `controls` (of which the list uses the status line, the
    // hint of `sorki` and the message boxes) must outlive the list.
    WipeList(ListArea& area, WindowControls& controls) noexcept
        : area_(area), controls_(controls) {}

    // The primitive operations.

    int count() const override;
    // Entry `index`; the empty text at or past the count and below 0.
    std::string entry(int index) const override;
    const std::vector<std::string>& entries() const noexcept { return entries_; }
    bool folder(int index) const override;
    bool exact(int index) const override;
    // Appends `name` as it is, listed or not, a folder entry when `folder`
    // is set; the caret ends on the empty last line.
    void append(const std::string& name, bool folder = false);
    // Removes entry `index`; the entries below move up and the caret ends
    // at the start of line `index`. An index outside the entries changes
    // nothing.
    void removeAt(int index) override;
    // Empties the list; the caret goes to the start.
    void clear();
    // Sets the list area's scroll-bar setting. Only a change has an effect,
    // and it also puts the caret at the start of the text, drops any
    // selection and shows the first line at the top.
    void setScrollBars(ScrollBars setting) override;

    // The handlers.

    // The drop of `names`, in the shell's order. First every entry shorter
    // than two bytes is removed and the caret put on the empty last line.
    // Then each name is appended unless it is refused:
    //  - a name holding a byte of code below 32 (line break, tab, ...) or
    //    ending in a space, which the list as lines of text cannot hold
    //    and the run's trim would turn into another name;
    //  - a name longer than 4095 bytes;
    //  - a name equal to an entry, one appended earlier in this drop
    //    included, or covered by a folder entry.
    // Then the status line gets the idle or the count text and the
    // scroll-bar rule is applied. Last, for each kind of refusal that
    // happened, in the order above, one "Notice..." box with the number
    // of names it refused (duplicates, then names with a line break, tab
    // or trailing space, then names too long), each waited for with
    // `sorki`'s hint off. Any other name is listed by its exact bytes, valid
    // UTF-8 or not.
    void FilesDropped(const std::vector<std::string>& names);

    // Folders given to be wiped with everything in them (`quarn -r`, "Add
    // folder...", a later launch's folders): each listed as one folder
    // entry, its path with a trailing "/", refused as FilesDropped refuses
    // names, a folder covered by a folder entry counted with the
    // duplicates, and the root folder refused; with a guard (see
    // guardWith()), a home folder in play, a folder that holds one and a
    // symbolic link are refused too, each kind with a "Notice..." box after
    // the root's. The lines a new folder entry
    // covers are taken out of the list, and the entry appended. Each
    // folder listed is counted for its tip (see countFoldersWith()). Never
    // during a run: it may take out the entry being wiped.
    void addFolders(const std::vector<std::string>& folders);

    // From now on the folders given are looked at by `guard` before they
    // are listed (see addFolders()); `guard` must outlive the list.
    void guardWith(HomeGuard& guard) noexcept { guard_ = &guard; }

    // From now on the folder entries added are counted by `counts`, which
    // must outlive the list.
    void countFoldersWith(FolderCounts& counts) noexcept { counts_ = &counts; }
    // The tip's line of what folder entry `index` holds; empty for any
    // other entry.
    std::string folderTip(int index) const;
    // Counts every folder entry afresh: after a run, a folder entry still
    // listed may hold less.
    void recountFolders();

    // From now on the Trash is found and read through `trashes`, which must
    // outlive the list: "Shred the Trash..." and the trash addresses of a
    // drop. Without it the Trash has nothing in it and its addresses name
    // nothing.
    void lookInTrashes(TrashLook& trashes) noexcept { trashes_ = &trashes; }

    // A drop of addresses, in order. The local files are the names of a
    // FilesDropped; a trash address is taken as the path of the item it
    // names (see trash_addresses.h), from the listing of the Trash read
    // once for the drop, and the item's origin kept for its line's tip.
    // After the FilesDropped's own boxes, one "Notice..." box for each
    // other kind of refusal, with its count: addresses of no local file
    // and of no trash, trash addresses that name no item, and those whose
    // item more than one trash could hold.
    void addressesDropped(const std::vector<DroppedAddress>& drop);

    // "Shred the Trash...": every item of the user's trashes listed as one
    // drop of their paths, nothing wiped. First a "Notice..." box with
    // what of the Trash could not be looked at, when anything; after the
    // drop's own boxes, a "Notice..." box when the Trash holds nothing.
    // A folder in the Trash is listed as a folder entry (see addFolders),
    // so never call it during a run. An item whose name holds a line
    // break or another byte below 32, or ends in a space, is listed too:
    // the list holds its exact bytes (the area shows those bytes as it
    // shows any it cannot), and the run takes it untrimmed (exact()). So
    // is an item a trash address names.
    void listTrash();

    // Where the item listed as entry `index` was trashed from; empty for an
    // entry that is not an item of the Trash, or whose info file does not
    // say.
    std::string origin(int index) const;

    // The "Notice..." box for `refused` names chosen in the file dialog
    // whose exact bytes could not be told; none for 0.
    void refuseUnreadable(int refused);

    // `sorki`: removes the entry on the caret line and sets the idle or
    // count text; with the caret on the empty last line (or on an empty
    // entry) it shows the "Warning..." box instead and changes neither list
    // nor status line. Then the scroll-bar rule is applied.
    void sorkiClick();

    // `listaurit`: empties the list, sets the idle text and no scroll bar,
    // without asking.
    void listauritClick();

    // The click in the list area, after the click has placed the caret:
    // selects the whole entry on the caret line; on the empty last line the
    // caret stays at its start with nothing selected.
    void gyaknivaloClick();

private:
    bool listed(const std::string& name) const;
    bool covered(const std::string& name) const;
    WholeFolderRefusal wholeRefusal(const std::string& line) const;
    // Lists `names` in order, those whose `folders` flag is set as folder
    // entries (a missing flag is a plain name).
    void drop(const std::vector<std::string>& names, const std::vector<bool>& folders);
    void showCount();
    void applyScrollBarRule();
    void notice(int refused, const char* because);

    ListArea& area_;
    WindowControls& controls_;
    TrashLook* trashes_ = nullptr;
    std::vector<std::string> entries_;
    std::vector<bool> folders_;  // of each entry, whether it is a folder entry
    FolderCounts* counts_ = nullptr;
    HomeGuard* guard_ = nullptr;
    // The origins of the Trash's items that have been listed, by path.
    std::map<std::string, std::string> origins_;
    // The folder entries listed as items of the Trash: their counts enter
    // no mount on them, as their wipe does not.
    std::set<std::string> trashFolders_;
    // The lines listed as items of the Trash, by the trashes' own listing:
    // exact names, whatever bytes they hold.
    std::set<std::string> trashItems_;
    ScrollBars scrollBars_ = ScrollBars::None;
};

}  // namespace quarn
