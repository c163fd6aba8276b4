/*
 * Keeps the list of names to wipe, one per line of the window's text area. entries_ and folders_
 * are parallel vectors, and append, removeAt and clear keep them in step with area_. drop is the
 * one way in for files, folders and Trash items. It filters each name by listability, length,
 * duplication, coverage by a listed folder and, for folders, wholeRefusal. It then updates the
 * count status and scroll bars and shows one notice box per reason. addressesDropped and listTrash
 * turn Trash items into paths first and record in trashItems_, trashFolders_ and origins_ which
 * lines came from the Trash.
 */
#include "quarn/window/wipe_list.h"

#include <algorithm>
#include <array>
#include <optional>

#include "quarn/engine/tree_walk.h"
#include "quarn/window/trash_addresses.h"

namespace quarn {

namespace {

// From this many entries on the list area has a vertical scroll bar.
constexpr int kScrollBarFrom = 25;

constexpr const char kNothingToRemove[] = "There is no filename: nothing to save :)";
constexpr const char kBecauseListed[] = "because already in list.";
constexpr const char kBecauseUnlistable[] =
    "because its name has a line break, a tab or a trailing space.";
constexpr const char kBecauseRoot[] = "because it is the root folder, which holds everything.";
constexpr const char kBecauseHome[] =
    "because it is a home folder, which holds a user's own files.";
constexpr const char kBecauseAboveHome[] = "because it holds a home folder.";
constexpr const char kBecauseLink[] = "because it is a symbolic link, which is never followed.";
constexpr const char kBecauseTooLong[] = "because its name is longer than 4095 bytes.";
constexpr const char kBecauseUnreadable[] = "because its name could not be read exactly.";
constexpr const char kBecauseNotLocal[] = "because it is neither a local file nor in the Trash.";
constexpr const char kBecauseNotInTrash[] = "because it names nothing in the Trash.";
constexpr const char kBecauseSeveral[] = "because more than one trash holds an item of its name.";
constexpr const char kTrashEmpty[] = "The Trash is empty.";
constexpr const char kTrashProblems[] = "Some of the Trash could not be looked at:";

// Return true when NAME cannot stand as one line of the list and come back
// unchanged from the run's trim: it holds a byte of code below 32 (a line
// break would split it into other names) or ends in a space (the trim
// would aim at another file). Bytes from 128 up are not below 32.
bool unlistable(const std::string& name) {
    const bool control = std::any_of(name.begin(), name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    return control || (!name.empty() && name.back() == ' ');
}

// The line of the folder entry for the folder `path`: its path without
// trailing slashes, and one slash ("/" for the root).
std::string folderLine(const std::string& path) {
    const std::string name = withoutTrailingSlashes(path);
    return name == "/" ? name : name + '/';
}

// Whether the line `line` names the folder entry `folder` (a folder
// line, with its trailing slash) or something in it.
bool inside(const std::string& line, const std::string& folder) {
    // The line is compared as a folder, so the folder's own plain path counts but a longer sibling
    // does not. With folder "/a/b/", both "/a/b" and "/a/b/c" are inside, and "/a/bc" is not.
    const std::string asFolder = !line.empty() && line.back() == '/' ? line : line + '/';
    return asFolder.compare(0, folder.size(), folder) == 0;
}

// "1 file" or "N files".
std::string files(int count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

std::string countText(int count) { return files(count) + " landed above to wipe out..."; }

int WipeList::count() const { return static_cast<int>(entries_.size()); }

// Out of range gives an empty string, which sorkiClick takes to mean there is nothing to remove.
std::string WipeList::entry(int index) const {
    if (index < 0 || index >= count())
        return {};
    return entries_[static_cast<std::size_t>(index)];
}

bool WipeList::folder(int index) const {
    return index >= 0 && index < count() && folders_[static_cast<std::size_t>(index)];
}

// A line recorded from the Trash; WipeRun uses such a line as it stands instead of trimming it.
bool WipeList::exact(int index) const {
    return index >= 0 && index < count() && trashItems_.contains(entry(index));
}

// count() is now the line after the last, so the caret goes to the end.
void WipeList::append(const std::string& name, bool folder) {
    entries_.push_back(name);
    folders_.push_back(folder);
    area_.appendLine(name);
    area_.placeCaret(count());
}

// The three stores stay index-aligned. The caret lands on the line that moved up into the removed
// slot.
void WipeList::removeAt(int index) {
    if (index < 0 || index >= count())
        return;
    entries_.erase(entries_.begin() + index);
    folders_.erase(folders_.begin() + index);
    area_.removeLine(index);
    area_.placeCaret(index);
}

void WipeList::clear() {
    entries_.clear();
    folders_.clear();
    area_.clearLines();
    area_.placeCaret(0);
}

void WipeList::setScrollBars(ScrollBars setting) {
    // Returning early when nothing changes keeps the caret where it is.
    if (setting == scrollBars_)
        return;
    scrollBars_ = setting;
    area_.setScrollBars(setting);
    area_.placeCaret(0);
}

bool WipeList::listed(const std::string& name) const {
    return std::find(entries_.begin(), entries_.end(), name) != entries_.end();
}

bool WipeList::covered(const std::string& name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (folders_[i] && inside(name, entries_[i]))
            return true;
    return false;
}

void WipeList::showCount() {
    controls_.status.setText(entries_.empty() ? std::string(kIdleText) : countText(count()));
}

void WipeList::applyScrollBarRule() {
    // With 24 entries there is no bar; with 25 there is a vertical one.
    setScrollBars(count() < kScrollBarFrom ? ScrollBars::None : ScrollBars::Vertical);
}

// Shows the "Notice..." box for REFUSED names left out BECAUSE of a reason.
void WipeList::notice(int refused, const char* because) {
    // Nothing refused shows no box, and each reason gets its own box.
    if (refused == 0)
        return;
    showOwnBox(controls_, BoxIcon::Warning, kNoticeTitle,
               files(refused) + " wasn't added\r\n" + because);
}

// With no folders vector, every name is taken as a plain file.
void WipeList::FilesDropped(const std::vector<std::string>& names) { drop(names, {}); }

void WipeList::addFolders(const std::vector<std::string>& folders) {
    drop(folders, std::vector<bool>(folders.size(), true));
}

void WipeList::drop(const std::vector<std::string>& names, const std::vector<bool>& folders) {
    // Entries shorter than two bytes, such as an empty line or a lone "/", name no file and are
    // removed first. WipeRun's wipeAll counts on drop removing nothing else.
    for (int i = 0; i < count();) {
        if (entries_[static_cast<std::size_t>(i)].size() < 2)
            removeAt(i);
        else
            ++i;
    }
    area_.placeCaret(count());

    int duplicates = 0, unlistables = 0, tooLong = 0;
    // Indexed by the numeric value of each WholeFolderRefusal.
    std::array<int, 5> refused{};  // by WholeFolderRefusal
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (i >= folders.size() || !folders[i]) {
            // The checks run in order, so each name counts toward one reason only. A Trash line
            // skips the listability check because it is used untrimmed.
            if (unlistable(name) && !trashItems_.contains(name))
                ++unlistables;
            else if (name.size() > kMaxNameBytes)
                ++tooLong;
            else if (listed(name) || covered(name))
                ++duplicates;
            else
                append(name);
            continue;
        }
        const std::string line = folderLine(name);
        WholeFolderRefusal refusal = WholeFolderRefusal::none;
        if (unlistable(line) && !trashItems_.contains(line)) {
            ++unlistables;
        } else if (line.size() > kMaxNameBytes) {
            ++tooLong;
        } else if (refusal = wholeRefusal(line); refusal != WholeFolderRefusal::none) {
            ++refused[static_cast<std::size_t>(refusal)];
        } else if (covered(line)) {
            ++duplicates;
        } else {
            // The lines it covers: its own folder's plain line and
            // everything inside.
            for (int at = count() - 1; at >= 0; --at)
                if (inside(entries_[static_cast<std::size_t>(at)], line))
                    removeAt(at);
            append(line, true);
            // The second argument is false only for folders that came from the Trash.
            if (counts_)
                counts_->count(line, trashFolders_.count(line) == 0);
        }
    }

    showCount();
    applyScrollBarRule();
    notice(duplicates, kBecauseListed);
    notice(unlistables, kBecauseUnlistable);
    notice(tooLong, kBecauseTooLong);
    const auto of = [&refused](WholeFolderRefusal kind) {
        return refused[static_cast<std::size_t>(kind)];
    };
    notice(of(WholeFolderRefusal::root), kBecauseRoot);
    notice(of(WholeFolderRefusal::home), kBecauseHome);
    notice(of(WholeFolderRefusal::aboveHome), kBecauseAboveHome);
    notice(of(WholeFolderRefusal::link), kBecauseLink);
}

// Why the folder entry `line` is not listed: the root folder, and what the
// guard refuses.
WholeFolderRefusal WipeList::wholeRefusal(const std::string& line) const {
    // The root is refused even when there is no guard_.
    if (line == "/")
        return WholeFolderRefusal::root;
    return guard_ ? guard_->refusal(line) : WholeFolderRefusal::none;
}

void WipeList::addressesDropped(const std::vector<DroppedAddress>& drop) {
    std::vector<std::string> names;
    std::vector<bool> folders;  // a folder in the Trash is listed as a folder entry
    // The listing is fetched once, on the first parseable trash address, and reused for the rest.
    std::optional<TrashListing> listing;
    int notLocal = 0, notInTrash = 0, several = 0;
    for (const DroppedAddress& address : drop) {
        if (address.local) {
            names.push_back(address.text);
            folders.push_back(false);
            continue;
        }
        if (!isTrashAddress(address.text)) {
            ++notLocal;
            continue;
        }
        const std::optional<TrashAddress> item = parseTrashAddress(address.text);
        if (item && trashes_ && !listing)
            listing = trashes_->list();
        // An unparseable address, or no trashes_, leaves a default TrashMatch, whose kind counts
        // as none, so the address is counted as not in the Trash.
        const TrashMatch match =
            item && listing ? matchTrashAddress(*item, listing->items) : TrashMatch{};
        if (match.kind == TrashMatch::Kind::several) {
            ++several;
        } else if (match.kind == TrashMatch::Kind::none) {
            ++notInTrash;
        } else {
            names.push_back(match.item->path);
            folders.push_back(match.item->folder);
            // Keyed by the same line form drop will list, with a slash for a folder, so exact,
            // origin and recountFolders find it.
            trashItems_.insert(match.item->folder ? folderLine(match.item->path)
                                                  : match.item->path);
            if (match.item->folder)
                trashFolders_.insert(folderLine(match.item->path));
            if (!match.item->origin.empty())
                origins_[match.item->folder ? folderLine(match.item->path) : match.item->path] =
                    match.item->origin;
        }
    }
    // The parameter named drop hides the member function, so this-> is needed.
    this->drop(names, folders);
    notice(notLocal, kBecauseNotLocal);
    notice(notInTrash, kBecauseNotInTrash);
    notice(several, kBecauseSeveral);
}

void WipeList::listTrash() {
    // With no trashes_, the listing is empty and the "Trash is empty" box follows.
    const TrashListing listing = trashes_ ? trashes_->list() : TrashListing{};
    if (!listing.problems.empty()) {
        std::string text = kTrashProblems;
        for (const std::string& problem : listing.problems)
            text += "\r\n" + problem;
        showOwnBox(controls_, BoxIcon::Warning, kNoticeTitle, text);
    }
    std::vector<std::string> names;
    std::vector<bool> folders;
    for (const TrashItem& item : listing.items) {
        names.push_back(item.path);
        folders.push_back(item.folder);
        trashItems_.insert(item.folder ? folderLine(item.path) : item.path);
        if (item.folder)
            trashFolders_.insert(folderLine(item.path));
        if (!item.origin.empty())
            origins_[item.folder ? folderLine(item.path) : item.path] = item.origin;
    }
    // Trash items still go through drop's filters. One that is refused keeps its trashItems_ and
    // origins_ records.
    drop(names, folders);
    if (listing.items.empty())
        showOwnBox(controls_, BoxIcon::Warning, kNoticeTitle, kTrashEmpty);
}

std::string WipeList::origin(int index) const {
    const auto found = origins_.find(entry(index));
    return found == origins_.end() ? std::string() : found->second;
}

std::string WipeList::folderTip(int index) const {
    if (!folder(index))
        return {};
    // Without counts_, folderCountText is given nullopt.
    return folderCountText(counts_ ? counts_->counted(entry(index)) : std::nullopt);
}

void WipeList::recountFolders() {
    if (!counts_)
        return;
    for (int i = 0; i < count(); ++i)
        if (folder(i)) {
            // Forgetting first makes each folder be counted afresh.
            counts_->forget(entry(i));
            counts_->count(entry(i), trashFolders_.count(entry(i)) == 0);
        }
}

void WipeList::refuseUnreadable(int refused) { notice(refused, kBecauseUnreadable); }

void WipeList::sorkiClick() {
    // A caret after the last line clamps to count(), where entry gives an empty string, so the
    // warning is shown instead of a removal.
    const int line = std::clamp(area_.caretLine(), 0, count());
    if (entry(line).empty()) {
        showOwnBox(controls_, BoxIcon::Warning, kWarningTitle, kNothingToRemove);
    } else {
        removeAt(line);
        showCount();
    }
    applyScrollBarRule();
}

void WipeList::listauritClick() {
    clear();
    showCount();
    setScrollBars(ScrollBars::None);
}

void WipeList::gyaknivaloClick() {
    const int line = std::clamp(area_.caretLine(), 0, count());
    // Past the last line there is nothing to select, so only the caret is placed.
    if (line < count())
        area_.selectLine(line);
    else
        area_.placeCaret(line);
}

}  // namespace quarn
