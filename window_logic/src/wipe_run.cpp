#include "quarn/window/wipe_run.h"

#include <chrono>
#include <optional>
#include <utility>

#include "quarn/engine/paths.h"
#include "quarn/engine/tree_walk.h"
#include "quarn/run/trash_parts.h"
#include "quarn/window/folder_counts.h"
#include "quarn/window/shred_view.h"

namespace quarn {

namespace {

// True for the bytes that a trim removes: codes 0 to 32. Compared as
// unsigned, so the bytes of a UTF-8 sequence are never taken for them.
bool trimmable(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

// What a walk through a folder entry says: the first thing kept, as the
// failure's reason. Anything kept keeps the folder, and its entry stays
// (a mount point given is emptied but not removed: not a failure of the
// walk, but the folder is still there).
class FolderWatch final : public WalkObserver {
public:
    void kept(const std::string& shown, const std::string& why, bool failed) override {
        (void)failed;
        if (why_.empty())
            why_ = shown + ": " + why;
    }
    const std::string& why() const noexcept { return why_; }

private:
    std::string why_;
};

// "1 file in it has" or "N files in it have".
std::string linkedText(std::uint64_t count) {
    return std::to_string(count) +
           (count == 1 ? " file in it has other names" : " files in it have other names");
}

// Whether the file system says that something is mounted on `path`.
bool mountedOn(FileSystem& files, const std::string& path) {
    const Result<int> folder = files.openFolder(folderPart(path));
    if (!folder.ok())
        return false;
    const Result<bool> mounted = files.mountedOn(*folder, entryPart(path));
    files.close(*folder);
    return mounted.ok() && *mounted;
}

}  // namespace

std::string trimName(const std::string& name) {
    std::size_t begin = 0;
    std::size_t end = name.size();
    while (begin < end && trimmable(name[begin]))
        ++begin;
    while (end > begin && trimmable(name[end - 1]))
        --end;
    return name.substr(begin, end - begin);
}

std::string openRefusedText(const std::string& path, const std::string& reason) {
    return "Cannot open file \"" + path + "\". " + reason;
}

std::string troubleText(const Outcome& outcome) {
    std::string text = std::string(kTroubleText) + "\r\n\r\n" + outcome.reason + '.';
    // A name that is no file at all was never more than a name; a file
    // something is mounted on was not looked at further.
    const bool nameOnly = outcome.step == Step::missing || outcome.step == Step::notRegular ||
                          outcome.step == Step::mounted;
    if (!outcome.leftAs.empty() && !nameOnly)
        text += "\r\nThe file is left as " + outcome.leftAs;
    return text;
}

std::string messageText(const run::Message& message) {
    const std::string about = message.args.at(0) + ": ";
    switch (message.id) {
    case run::MessageId::wholeRootRefused:
        return about + "the root folder, which holds everything: not wiped as a whole";
    case run::MessageId::wholeHomeRefused:
        return about + "a home folder: not wiped as a whole";
    case run::MessageId::wholeAboveHomeRefused:
        return about + "it holds a home folder: not wiped as a whole";
    case run::MessageId::linkToFolderRefused:
        return about + "a symbolic link: not followed";
    }
    return about;
}

std::string stoppedNotice(const Outcome* outcome) {
    std::string text = std::string(kStoppedNotice) + "\r\n\r\n";
    if (!outcome)
        return text + "No file still listed was touched.";
    return text + "The file is left as " + outcome->leftAs +
           (outcome->touched ? ", partly overwritten." : ", not overwritten.");
}

std::string defaultErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

void WipeRun::goBusy(int count) {
    busy_ = true;
    setButtonsEnabled(controls_, false);
    controls_.fileBar.setVisible(true);
    controls_.overallBar.setVisible(true);
    controls_.overallBar.setMaximum(count);
    controls_.overallBar.setPosition(0);
    if (figures_)
        figures_->runBegun(list_);
}

void WipeRun::clearFigures() {
    if (!figures_)
        return;
    controls_.fileBar.setDescription({});
    controls_.overallBar.setDescription({});
    if (launcher_)
        launcher_->clear();
}

void WipeRun::goIdle() {
    busy_ = false;
    clearFigures();
    setButtonsEnabled(controls_, true);
    controls_.fileBar.setVisible(false);
    controls_.overallBar.setVisible(false);
}

// Shreds one file, shown by a ShredView; `found`: an item of the Trash, not
// named by the user. A file with other names is shredded only when the
// user says so. The outcome that stands goes into the run's report.
Outcome WipeRun::shredEntry(const std::string& name, bool found) {
    ShredView view(controls_, figures_.get(), launcher_);
    ShredOptions options;
    options.passes = kRunPasses;
    options.stop = &stop_;
    options.found = found;
    std::unique_ptr<report::FileRecord> record;
    Outcome outcome = shredOnce(name, options, view, record);
    view.finished(outcome);
    if (outcome.step != Step::hardLinks)
        return reported(record, outcome);
    const std::string question = name + "\r\nhas " + otherNamesText(outcome.otherNames) +
                                 ", whose contents would be destroyed too.\r\n" + kLinksQuestion;
    const bool yes = !quiet_ && askOwnBox(controls_, BoxIcon::Warning, kLinksTitle, question);
    // A stop asked while the question was open, whatever the answer: the
    // file is as it was.
    if (stop_) {
        outcome.step = Step::interrupted;
        outcome.reason = "stopped before it was overwritten";
        return reported(record, outcome);
    }
    if (!yes) {
        outcome.reason = "kept: " + otherNamesText(outcome.otherNames);
        return reported(record, outcome);
    }
    options.allowLinks = true;
    outcome = shredOnce(name, options, view, record);
    view.finished(outcome);
    return reported(record, outcome);
}

// One shred of the loose file `name`; with a report, its record is made in
// `record`.
Outcome WipeRun::shredOnce(const std::string& name, const ShredOptions& options,
                           ShredObserver& view, std::unique_ptr<report::FileRecord>& record) {
    run::Item item;
    item.name = name;
    return run::executeItem(shredder_, item, options, view, report_, record);
}

const Outcome& WipeRun::reported(const std::unique_ptr<report::FileRecord>& record,
                                 const Outcome& outcome) {
    return run::recordOutcome(report_, record, outcome);
}

// Takes the first entry of the live list not kept until none is left, a
// shred failed or the run was stopped. An item of the Trash refused as no
// regular file (a symbolic link, say) is kept where it is listed, and the
// run goes on below it; what was kept is said at the end. The entry
// removed is always the one read: between the read and the removal only
// the shred's pumps let events in, and of those only a drop changes the
// list, which appends at the end and removes only entries shorter than two
// bytes, while a shredded or kept entry has at least two.
WipeRun::End WipeRun::wipeAll() {
    int begun = 0;
    while (list_.count() > keptAt()) {
        ++begun;
        controls_.overallBar.setPosition(begun);
        controls_.pump.pump();
        if (stop_) {
            notice_ = stoppedNotice(nullptr);
            return End::stopped;
        }
        const int at = keptAt();
        const std::string name = list_.exact(at) ? list_.entry(at) : trimName(list_.entry(at));
        if (figures_)
            figures_->fileBegun(at);
        std::string trashTrouble;
        // The shortest full path of a file is "/" and one byte.
        if (name.size() >= 2) {
            inEntry_ = true;
            // Asked before the shred, while the file is still in its folder.
            struct Held {
                TrashLook* trashes;
                ~Held() {
                    if (trashes)
                        trashes->release();
                }
            } held{trashes_};
            const bool folder = list_.folder(at);
            const std::optional<TrashPlace> place =
                trashes_ ? trashes_->placeOf(folder ? withoutTrailingSlashes(name) : name)
                         : std::nullopt;
            // An item of the Trash that something is mounted on is not
            // entered: it stays, and its info file with it.
            Outcome outcome =
                folder ? wipeFolder(name, place.has_value()) : shredEntry(name, place.has_value());
            if (outcome.step == Step::open) {
                trouble_ = openRefusedText(outcome.leftAs, outcome.reason);
                return End::refused;
            }
            if (outcome.step == Step::interrupted) {
                // A folder's walk stopped between two of its files.
                notice_ = stoppedNotice(outcome.leftAs.empty() ? nullptr : &outcome);
                return End::stopped;
            }
            // Refused untouched by what it is: kept, and the rest of the
            // Trash goes on. Its info file stays with it.
            if (place && !folder && outcome.step == Step::notRegular && outcome.untouched()) {
                kept_.push_back(name + ": " + outcome.reason + '.');
                if (figures_)
                    figures_->fileDone();
                inEntry_ = false;
                continue;
            }
            if (!outcome.destroyed()) {
                if (!folder && outcome.step == Step::notRegular && outcome.reason == "is a folder")
                    outcome.reason += kFolderHint;
                trouble_ = troubleText(outcome);
                return End::failed;
            }
            // A folder entry's items were taken in as its walk went.
            if (!folder) {
                run::Item item;
                item.name = name;
                tally_->destroyed(item, outcome);
            }
            // The item is gone, a folder with everything in it: what the
            // Trash keeps of it goes too.
            if (place)
                trashTrouble = wipeTrashParts(*place);
        }
        if (figures_)
            figures_->fileDone();
        list_.removeAt(at);
        inEntry_ = false;
        if (!trashTrouble.empty()) {
            trouble_ = std::string(kTrashTroubleText) + "\r\n\r\n" + trashTrouble;
            return End::failed;
        }
    }
    return End::emptied;
}

// Whether the files of the folder entry `line` that have other names may
// be shredded: none counted, or the user says Yes once for the entry. On
// No, *kept says why the entry stays. The count enters a mount on the
// entry only with `enterMountGiven`, as the walk does; *counted is what it
// found.
bool WipeRun::linksAllowed(const std::string& line, bool enterMountGiven, TreeCount* counted,
                           std::string* kept) {
    const auto until = std::chrono::steady_clock::now() + kCountTime;
    const TreeCount& count = *counted = countTree(
        shredder_.files(), withoutTrailingSlashes(line), kMostCounted, 256,
        [until] { return std::chrono::steady_clock::now() > until; }, enterMountGiven);
    if (count.linked == 0)
        return false;
    const std::string question = line + "\r\n" + linkedText(count.linked) +
                                 ", whose contents would be destroyed too.\r\n" + kLinksQuestion;
    if (!quiet_ && askOwnBox(controls_, BoxIcon::Warning, kLinksTitle, question))
        return true;
    *kept = "kept: " + linkedText(count.linked);
    return false;
}

// Wipes the folder entry `line` as the walk hands out what it holds: each
// file shredded as a loose file is, shown by a ShredView; links and other
// entries, then the emptied folders, removed by their names. Destroyed
// when the folder is gone; else the first failure inside, or what keeps
// the folder; interrupted with no place when stopped between two items.
// A folder `found` (an item of the Trash) that something is mounted on is
// not entered, nor counted.
Outcome WipeRun::wipeFolder(const std::string& line, bool found) {
    Outcome outcome;
    if (const WholeFolderRefusal refusal =
            guard_ ? guard_->refusal(line) : WholeFolderRefusal::none;
        refusal != WholeFolderRefusal::none) {
        outcome.step = Step::notRegular;
        outcome.reason = messageText(run::wholeFolderMessage(line, refusal));
        return outcome;
    }
    FileSystem& files = shredder_.files();
    if (found && mountedOn(files, withoutTrailingSlashes(line))) {
        outcome.step = Step::mounted;
        outcome.reason = withoutTrailingSlashes(line) + ": " + kMountedEntryText;
        return outcome;
    }
    std::string kept;
    WalkOptions walking;
    walking.enterMountGiven = !found;
    TreeCount ahead;
    walking.links = linksAllowed(line, walking.enterMountGiven, &ahead, &kept);
    // Stopped within the entry: the files counted ahead that were not begun.
    std::uint64_t begun = 0;
    const auto notBegun = [&] {
        entryNotBegun_ = static_cast<std::size_t>(ahead.files > begun ? ahead.files - begun : 0);
        entryNotBegunKnown_ = ahead.complete;
    };
    if (stop_) {
        notBegun();
        outcome.step = Step::interrupted;
        return outcome;
    }
    if (!kept.empty()) {
        outcome.step = Step::hardLinks;
        outcome.reason = kept;
        return outcome;
    }
    FolderWatch watch;
    TreeWalk walk(files, withoutTrailingSlashes(line), walking, watch);
    ShredOptions options;
    options.passes = kRunPasses;
    options.stop = &stop_;
    options.allowLinks = walking.links;
    WalkItem item;
    TreeWalk::Next next;
    // One thread: nothing is ever in flight when the walk is asked again.
    while ((next = walk.next(item)) == TreeWalk::Next::item) {
        run::Item one;
        one.name = item.shown;
        one.walk = &walk;
        one.walked = item;
        {
            // A file is shown as a loose file is; what holds no data only
            // by its name.
            const bool file = item.kind == WalkItem::Kind::file;
            begun += file ? 1 : 0;
            ShredView view(controls_, file ? figures_.get() : nullptr, file ? launcher_ : nullptr);
            std::unique_ptr<report::FileRecord> record;
            outcome = reported(record, run::executeItem(shredder_, one,
                                                        run::itemOptions(one, options, true), view,
                                                        report_, record));
            view.finished(outcome);
        }
        walk.finished(item, outcome.destroyed(), outcome.otherNames);
        // A file something is mounted on is kept as a folder mounted on is,
        // and the walk goes on.
        if (outcome.step == Step::mounted) {
            watch.kept(item.shown, outcome.reason, true);
        } else if (!outcome.destroyed()) {
            if (outcome.step == Step::interrupted)
                notBegun();
            return outcome;
        }
        // The fill is offered in a folder the walk keeps; the drive is
        // asked of the folder given.
        if (outcome.destroyed())
            tally_->destroyed(one, outcome);
        controls_.pump.pump();
        if (stop_) {
            notBegun();
            outcome = Outcome();
            outcome.step = Step::interrupted;
            return outcome;
        }
    }
    outcome = Outcome();
    if (next != TreeWalk::Next::end || walk.failed() || !watch.why().empty()) {
        outcome.step = Step::cannotRemove;
        outcome.reason = watch.why().empty() ? "kept: not walked to its end" : watch.why();
    }
    return outcome;
}

namespace {

// The parts of the trash of the last placeOf(), by paths the shredder can
// take.
class LookReach final : public run::TrashReach {
public:
    explicit LookReach(TrashLook& trashes) : trashes_(trashes) {}
    std::string path(std::size_t, run::TrashPart part, const std::string& name) override {
        return trashes_.pathIn(part == run::TrashPart::item   ? TrashFolderOf::files
                               : part == run::TrashPart::info ? TrashFolderOf::info
                                                              : TrashFolderOf::trash,
                               name);
    }

private:
    TrashLook& trashes_;
};

}  // namespace

// What goes of the trash of the Trash's item `place` (just destroyed), by
// the run's policy for a trash some of whose items went: the info files
// whose item is gone, its own among them; then the cache of folder sizes,
// shredded whole when the trash holds no item any more, else rewritten
// without the item's line and its old copy shredded. A trash that cannot
// be read again loses the item's info file and line only. Empty, or what
// could not be done, for the user.
std::string WipeRun::wipeTrashParts(const TrashPlace& place) {
    std::string trouble;
    const auto add = [&trouble](const std::string& line) {
        if (!line.empty())
            trouble += (trouble.empty() ? "" : "\r\n") + line;
    };
    const std::optional<TrashState> now = trashes_->now();
    run::TrashAfter after;
    if (now) {
        LookReach reach(*trashes_);
        after = run::trashAfterItems(*now, reach);
    } else {
        after.rewrite = true;
        if (!place.info.empty())
            after.infos.shown[after.infos.names.emplace_back(place.info)] = place.shownInfo;
    }
    // A gone info file was removed by another hand, as was a cache; the
    // old copy of the cache was set aside a moment ago, and must be there.
    for (const std::string& info : after.infos.names) {
        const std::string& shown = after.infos.shown.at(info);
        add(shredTrashPart(info, shown,
                           shown == place.shownInfo ? "Its info file"
                                                    : "An info file whose item is gone",
                           {}, false));
    }
    for (const std::string& cache : after.caches.names)
        add(shredTrashPart(cache, after.caches.shown.at(cache), "Its trash's folder sizes", {},
                           false));
    if (!after.rewrite)
        return trouble;
    const ForgottenSize sizes = trashes_->forgetSize(place);
    if (!sizes.why.empty())
        add(std::string("Its trash's folder sizes (") + kDirectorySizes + "): " + sizes.why + '.');
    if (!sizes.old.empty())
        add(shredTrashPart(sizes.old, sizes.shownOld, "The old copy of its trash's folder sizes",
                           sizes.oldIdentity, true));
    return trouble;
}

// Shreds `path`, a part of the Trash's item just destroyed, which the user
// knows as `shown`, expected to be `identity` when that is set. Empty, or
// what could not be done, each line begun with `what`. Whether a part that
// is gone is trouble: `missingSaid`.
std::string WipeRun::shredTrashPart(const std::string& path, const std::string& shown,
                                    const std::string& what, const FileIdentity& identity,
                                    bool missingSaid) {
    ShredView view(controls_);
    ShredOptions options;
    options.passes = kRunPasses;
    options.expect = identity;
    std::unique_ptr<report::FileRecord> record;
    const Outcome outcome = reported(record, shredOnce(path, options, view, record));
    view.finished(outcome);
    if (outcome.destroyed()) {
        run::Item item;
        item.name = shown;
        tally_->destroyed(item, outcome);
        return {};
    }
    if (outcome.step == Step::missing && !missingSaid)
        return {};
    // The shred names the part by its folder's handle.
    std::string trouble = what + ' ' + shown + ": " + outcome.reason + '.';
    if (!outcome.leftAs.empty() && !outcome.untouched())
        trouble += "\r\nIt is left as " + folderOf(shown) + '/' + entryPart(outcome.leftAs);
    return trouble;
}

std::string oldCopiesText(const std::vector<std::pair<std::string, int>>& reasons) {
    int files = 0;
    std::string why;
    for (const auto& [reason, count] : reasons) {
        files += count;
        why += (why.empty() ? "" : ", ") + reason +
               (reasons.size() > 1 ? " (" + std::to_string(count) + ")" : "");
    }
    return std::to_string(files) +
           (files == 1 ? " file was deleted, but its old contents may remain on the disk: "
                       : " files were deleted, but their old contents may remain on the disk: ") +
           why + ".";
}

std::string driveNotesText(const DriveNotes& notes) {
    std::string text;
    for (std::string note : notes.notes()) {
        if (note.front() >= 'a' && note.front() <= 'z')
            note.front() = static_cast<char>(note.front() - 'a' + 'A');
        text += (text.empty() ? "" : "\r\n") + note + '.';
    }
    return text;
}

// Tells the user how the run ended. True when the user asked for the free
// space to be wiped.
bool WipeRun::report(End end) {
    // The refused open is shown once the window is idle again.
    if (end == End::refused)
        return false;
    if (end == End::failed) {
        if (quiet_)
            appendStatus(controls_.status, kErrorTail);
        else
            showTrouble(controls_, trouble_);
        return false;
    }
    if (end == End::stopped) {
        controls_.status.setText(kStoppedText);
        if (!quiet_)
            showOwnBox(controls_, BoxIcon::Warning, kNoticeTitle, notice_);
        return false;
    }
    const int oldCopyFiles = tally_->files();
    // What was kept is said first; what the files wiped left is said after
    // it, as after a run that emptied the list.
    if (end == End::kept) {
        controls_.status.setText(kTrashKeptText);
        if (!quiet_)
            showOwnBox(controls_, BoxIcon::Stop, kTroubleTitle, trouble_);
    } else {
        controls_.status.setText(oldCopyFiles == 0 ? kAllWipedText : kOldCopiesText);
        list_.setScrollBars(ScrollBars::None);
    }
    if (quiet_)
        return false;
    const std::string drives = driveNotesText(driveNotes_);
    if (oldCopyFiles == 0) {
        if (!drives.empty())
            showOwnBox(controls_, BoxIcon::Warning, kNoticeTitle, drives);
        return false;
    }
    const std::string oldCopies =
        oldCopiesText(tally_->reasons()) + (drives.empty() ? "" : "\r\n\r\n" + drives);
    const std::string reachable = tally_->reachableFolder();
    if (!freeSpace_ || reachable.empty()) {
        showOwnBox(controls_, BoxIcon::Warning, kOldCopiesTitle, oldCopies);
        return false;
    }
    const std::string question = oldCopies + "\r\n" + kWipeFreeSpaceQuestion + reachable + " now?";
    return askOwnBox(controls_, BoxIcon::Warning, kOldCopiesTitle, question);
}

// Ends the run's report. The entries still listed were not begun, but the
// first when the run ended at it; of a folder entry stopped within, the
// files its walk had not begun.
void WipeRun::endReport(const std::string& stoppedBy) noexcept {
    if (!report_)
        return;
    report_ = nullptr;
    try {
        const int left = list_.count() - keptAt() - (inEntry_ ? 1 : 0);
        keeper_->end(stoppedBy, static_cast<std::size_t>(left > 0 ? left : 0) + entryNotBegun_,
                     entryNotBegunKnown_);
    } catch (...) {
        // The report is left unended; the run's own outcome stands.
    }
}

void WipeRun::closeAsked() {
    if (!wiping_ || askingClose_ || quiet_)
        return;
    askingClose_ = true;
    struct Asked {
        bool& asking;
        ~Asked() { asking = false; }
    } asked{askingClose_};
    if (askOwnBox(controls_, BoxIcon::Warning, kWarningTitle, kCloseQuestion))
        stop();
}

void WipeRun::nagygombClick() {
    if (busy_)
        return;
    const int count = list_.count();
    if (count == 0)
        return;
    // From here on every way out, the refused open's included, leaves the
    // window idle: a busy window would take no further click.
    driveNotes_ = DriveNotes();
    tally_ = std::make_unique<run::Tally>(drives_, driveNotes_);
    if (drives_)
        drives_->forget();
    if (trashes_)
        trashes_->forget();
    stop_ = false;
    quiet_ = false;
    notice_.clear();
    trouble_.clear();
    kept_.clear();
    report_ = keeper_ ? keeper_->begin() : nullptr;
    inEntry_ = false;
    entryNotBegun_ = 0;
    entryNotBegunKnown_ = true;
    bool wipeFreeSpace = false;
    End end = End::emptied;
    try {
        goBusy(count);
        wiping_ = true;
        end = wipeAll();
        wiping_ = false;
        // The items of the Trash kept are said however the run ended.
        if (!kept_.empty()) {
            std::string kept = kTrashKeptTrouble;
            for (const std::string& line : kept_)
                kept += "\r\n" + line;
            if (end == End::emptied)
                end = End::kept;
            std::string& text = end == End::stopped ? notice_ : trouble_;
            text += (text.empty() ? "" : "\r\n\r\n") + kept;
        }
        endReport(end != End::stopped ? "" : quiet_ ? "a stop signal" : "the user's stop");
        clearFigures();
        wipeFreeSpace = report(end);
    } catch (...) {
        wiping_ = false;
        // Anything thrown stopped the run in the middle.
        endReport("an error in the program");
        goIdle();
        throw;
    }
    goIdle();
    // A refused open ends the run at its file, as a failed shred does, and
    // is said in the default error display, the window idle again.
    if (end == End::refused && !quiet_)
        controls_.boxes.showError(trouble_);
    // After the run has ended: the fill is a run of its own.
    if (wipeFreeSpace)
        freeSpace_->start(tally_->reachableFolder());
}

}  // namespace quarn
