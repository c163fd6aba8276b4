// The wipe run: one press of `nagygomb` destroys every file of the wipe
// list, first entry first, until the list is empty, a shred fails or the
// user stops it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quarn/engine/drive_stack.h"
#include "quarn/engine/home_guard.h"
#include "quarn/engine/shredder.h"
#include "quarn/engine/trash.h"
#include "quarn/engine/tree_walk.h"
#include "quarn/report/run_report.h"
#include "quarn/run/item_run.h"
#include "quarn/run/messages.h"
#include "quarn/window/controls.h"
#include "quarn/window/free_space_run.h"
#include "quarn/window/launcher_entry.h"
#include "quarn/window/progress_figures.h"

namespace quarn {

// What the default error display is given when a file could not be opened
// for reading and writing: Cannot open file "<full path>". <reason>
std::string openRefusedText(const std::string& path, const std::string& reason);

// The wipe list as the run uses it. quarn::WipeList (window_logic/)
// implements it; the run keeps no copy and reads the live list before every
// file, so names dropped while it runs are wiped by the same run.
class RunList {
public:
    virtual ~RunList() = default;
    // The number of entries.
    virtual int count() const = 0;
    // Entry `index`, the exact bytes of the name; empty at or past count().
    virtual std::string entry(int index) const = 0;
    // Removes entry `index`; the entries below move up by one.
    virtual void removeAt(int index) = 0;
    // Sets the list area's scroll-bar setting; only a change has an effect.
    virtual void setScrollBars(ScrollBars setting) = 0;
    // Whether entry `index` is a folder entry: the folder named, with a
    // trailing "/", and everything in it.
    virtual bool folder(int index) const {
        (void)index;
        return false;
    }
    // Whether entry `index` is an item of the Trash listed by its exact
    // bytes, line breaks and spaces at its ends included: the run takes it
    // as it is, untrimmed.
    virtual bool exact(int index) const {
        (void)index;
        return false;
    }
};

// The passes the run asks the shredder for.
inline constexpr int kRunPasses = 3;

// Status text after a run that emptied the list.
inline constexpr const char kAllWipedText[] = "All wiped out as well.";
// The same when the old blocks of some files were not reached, and the box
// that says which.
inline constexpr const char kOldCopiesText[] = "Deleted, but old copies may remain.";
inline constexpr const char kOldCopiesTitle[] = "Warning...";
inline constexpr const char kWipeFreeSpaceQuestion[] = "Wipe the free space of the disk holding ";
// The failure box's text for a shred.
inline constexpr const char kTroubleText[] =
    "There was an error with the last file (first in list above)!";
// The failure box's text when a file of the Trash was destroyed but what
// goes with it was not.
inline constexpr const char kTrashTroubleText[] =
    "The last file was wiped out, but not all that the Trash keeps of it:";
// The status text after a run that wiped all but items of the Trash it
// kept (refused as no regular file: a symbolic link, say), and the
// "Trouble..." box's text before the lines that say which and why.
inline constexpr const char kTrashKeptText[] = "Wiped out, but some of the Trash was kept.";
inline constexpr const char kTrashKeptTrouble[] =
    "These items of the Trash were not wiped out and stay listed above:";
// The question before a file with other names is wiped.
inline constexpr const char kLinksTitle[] = "Warning...";
inline constexpr const char kLinksQuestion[] = "Wipe it anyway?";
// What the failure box adds to the reason of a folder listed as a plain
// line.
inline constexpr const char kFolderHint[] = "; Add folder... wipes a folder and everything in it";

// The status text after a run that was stopped, and the first line of the
// "Notice..." box that says where it stopped.
inline constexpr const char kStoppedText[] = "Stopped.";
inline constexpr const char kStoppedNotice[] = "The wipe was stopped.";

// The question when the window is asked to close during a run.
inline constexpr const char kCloseQuestion[] = "Stop the wipe and close?";

// The text of the "Notice..." box after a stopped run: where the file being
// shredded is left and whether it was partly overwritten. `outcome` is the
// interrupted shred, or null when the run stopped between two files.
std::string stoppedNotice(const Outcome* outcome);

// A message of the run as the window says it, in the failure box:
// "/home/u/: a home folder: not wiped as a whole".
std::string messageText(const run::Message& message);

// The text of the failure box for a shred that ended in `outcome`: the
// box's text, and below it what failed and where the file is left.
std::string troubleText(const Outcome& outcome);

// The text of the box after a run that deleted files whose old blocks were
// not reached: how many, and why, with a count for each reason when there
// are several.
std::string oldCopiesText(const std::vector<std::pair<std::string, int>>& reasons);

// The notes about the drives beneath the files a run destroyed, as the
// window says them: each a sentence of its own; empty when there are none.
std::string driveNotesText(const DriveNotes& notes);

// `name` without the characters of code 32 or below at its start and end.
// Bytes from 128 up count as characters above 32.
std::string trimName(const std::string& name);

// The text that the default error display shows for an error's message:
// the message, with a full stop behind it when it is not empty and its last
// byte's code is above that of the full stop.
std::string defaultErrorText(const std::string& message);

// Where the window keeps the report of its last run: a file of its own,
// replaced by each run.
class RunReportKeeper {
public:
    virtual ~RunReportKeeper() = default;
    // A run begins: the report of the one before is let go, and the new
    // one's head written. The report to write the files to, or null when
    // none could be begun (the run goes on without).
    virtual report::RunReport* begin() = 0;
    // The run ended: `stoppedBy` empty when it ran to its end or stopped at
    // a failure, else what stopped it. `notBegun`: the entries left listed
    // that no shred began, and the files of a folder entry stopped within
    // that its walk had not begun; more that were not counted unless
    // `known` (the folder's count ahead stopped before its end).
    virtual void end(const std::string& stoppedBy, std::size_t notBegun, bool known) = 0;
};

class WipeRun {
public:
    // All three objects must outlive the run.
    WipeRun(RunList& list, Shredder& shredder, WindowControls& controls) noexcept
        : list_(list), shredder_(shredder), controls_(controls) {}

    // The click on `nagygomb`. With an empty list it changes nothing.
    // Otherwise the window goes busy (`nagygomb`, `sorki`, `listaurit`
    // disabled; `fajlbar`, `mindbar` shown; the overall bar's maximum the
    // count and its position the number of entries begun). Before every
    // entry it pumps, then takes entry 0 of the live list (below the items
    // of the Trash it kept, see lookInTrashes()), trimmed unless it is an
    // item of the Trash listed by its exact name (RunList::exact): a name
    // of 2 bytes or more is shredded with 3 passes, shown by a ShredView; a
    // shorter one is only removed. A file with other names is shredded only
    // when the user says Yes to the "Warning..." question. A shred that
    // succeeded removes its entry; the first that failed stops the run with
    // its entry still first. Then "All wiped out as well." and no scroll bar
    // after an emptied list ("Deleted, but old copies may remain." and a
    // "Warning..." box saying how many files and why, when the overwrite of
    // some did not reach their old blocks); after a failure the
    // "Trouble..." box with the
    // file's reason, waited for with `sorki`'s hint off, and " ERROR!"
    // behind whatever the status line shows when the box is closed. Last the
    // window goes idle again: buttons enabled, bars hidden.
    //
    // A file that could not be opened ends the run there too: once the
    // window is idle again (buttons enabled, bars hidden), the default
    // error display (MessageBoxes::showError) says openRefusedText(); the
    // entry stays first in the list, the status line keeps what the shred
    // left ("Rename...") and no " ERROR!" is appended. Any error that
    // leaves the shredder or a control is passed on, the window idle
    // again, for the caller to show in the default error display.
    //
    // A folder entry (RunList::folder) is one entry of the count and the
    // overall bar: its folder is walked with a TreeWalk on this thread, each
    // file shredded as a loose file is, with the same texts, bar and pumps;
    // links and other entries, then the emptied folders, removed by their
    // names. Its entry goes when the folder is gone. The first failure
    // inside, or anything the walk keeps, stops the run there as a failed
    // shred does, the entry first in the list holding what is left. When
    // files in it have other names, the "Warning..." question is asked once
    // for the entry, before anything is changed; No keeps it all.
    //
    // A click that arrives while a run is under way (from inside the event
    // pump) is ignored.
    //
    // A stop (see stop()) ends the run at the shredder's next rename or
    // piece, or before the next file: the file is closed, not deleted, and
    // left where it is; its entry stays first, the entries not reached stay
    // listed, the status line reads "Stopped." and the "Notice..." box says
    // where the file is left and whether it was partly overwritten.
    void nagygombClick();

    // Asks the run under way to stop. The flag is read at the next rename
    // or piece of the shred, and before every file, so a stop asked while a
    // box holds the run takes effect when the run goes on. Nothing happens
    // when no run is under way: the next run starts afresh.
    void stop() noexcept {
        if (busy_)
            stop_ = true;
    }

    // The program is ending (a stop signal): stops the run as stop() does,
    // and from here to its end the run shows no box, asks no question (a
    // file with other names is kept, as with No) and offers no fill; the
    // status line still says how it ended, and notice() where it stopped.
    void stopWithoutBoxes() noexcept {
        if (!busy_)
            return;
        quiet_ = true;
        stop_ = true;
    }
    // The "Notice..." box's text of the last run that was stopped; empty
    // when the last run was not stopped.
    const std::string& notice() const noexcept { return notice_; }

    // The window is asked to close while the run is under way: the
    // "Warning..." question "Stop the wipe and close?", No the default,
    // holds the run like its other boxes; Yes stops the run as stop() does.
    // The close stands either way, and the window closes once the run has
    // returned. Nothing is asked when no file is being wiped (no run under
    // way, or only its closing box left), nor while the question is already
    // open.
    void closeAsked();

    // True from the window going busy to its going idle again.
    bool busy() const noexcept { return busy_; }

    // After a run whose old copies the free space can reach, the box asks
    // whether to wipe the free space of that file's folder now, and Yes
    // starts `freeSpace`, which must outlive the run.
    void offerFreeSpace(FreeSpaceRun& freeSpace) noexcept { freeSpace_ = &freeSpace; }

    // From the next run on, the run asks `drives` what lies beneath the
    // folder of each file it destroys, and after a run that emptied the list
    // says once what that means for old copies the drive may keep: in the
    // box about old copies when there is one, else in a "Notice..." box of
    // its own. Each run begins with drives.forget(). It changes nothing
    // else. `drives` must outlive the run.
    void lookAtDrives(DriveLook& drives) noexcept { drives_ = &drives; }

    // From the next run on, each folder entry is looked at by `guard`
    // before anything in it is touched: one it refuses (see HomeGuard)
    // stops the run there as a failed shred does, the entry first in the
    // list, with the "Trouble..." box saying why. `guard` must outlive the
    // run.
    void guardWith(HomeGuard& guard) noexcept { guard_ = &guard; }

    // From the next run on, before each file the run asks `trashes` whether
    // it lies in a trash's files/. When it does and is destroyed, what goes
    // of its trash follows the run's Trash policy (run::trashAfterItems),
    // the trash read again: the info files whose item is gone (its own
    // among them) are shredded after it, as files; then, when the trash
    // holds no item any more, its cache of folder sizes is shredded whole
    // (with a copy a rewrite left aside), else the item's line is removed
    // from it and the cache's old copy that still holds the line shredded
    // as a file too. Its entry goes from the list either way; when any of
    // that could not be done the run stops there with the "Trouble..." box
    // saying so. An item of the Trash refused untouched as no regular file
    // (a symbolic link, say) does not stop the run: its entry stays where
    // it is, with its info file, and the run takes the entry below it;
    // after the last, the status line reads "Wiped out, but some of the
    // Trash was kept." and a "Trouble..." box names each item kept and why
    // (before the boxes about old copies and drives); a run that ends
    // otherwise adds those lines to its own box. Each run begins with
    // trashes.forget(). `trashes` must outlive the run.
    void lookInTrashes(TrashLook& trashes) noexcept { trashes_ = &trashes; }

    // From the next run on, the bars' descriptions tell the run's figures
    // (see RunFigures): the file bar the file's, the run's bar the run's,
    // after every piece written; and `launcher`, when given, the run's
    // share and the lines left. They are taken away once the last file is
    // done or the run stopped or failed, before its box. All three must
    // outlive the run.
    void measureWith(Clock& clock, SizeLook& sizes, LauncherEntry* launcher = nullptr) {
        figures_ = std::make_unique<RunFigures>(clock, sizes, 3 * kRunPasses);
        launcher_ = launcher;
    }

    // From the next run on, each run is reported to `keeper`: every file
    // shredded and every entry of a folder removed by its name, with the
    // outcome that stood (for a file with other names,
    // that of the shred the user's answer led to). `keeper` must outlive
    // the run.
    void keepReports(RunReportKeeper& keeper) noexcept { keeper_ = &keeper; }

private:
    void goBusy(int count);
    Outcome shredOnce(const std::string& name, const ShredOptions& options, ShredObserver& view,
                      std::unique_ptr<report::FileRecord>& record);
    const Outcome& reported(const std::unique_ptr<report::FileRecord>& record,
                            const Outcome& outcome);
    void endReport(const std::string& stoppedBy) noexcept;
    void goIdle();
    void clearFigures();
    // kept: emptied but for items of the Trash kept (kept_).
    enum class End { emptied, kept, failed, refused, stopped };
    int keptAt() const noexcept { return static_cast<int>(kept_.size()); }
    End wipeAll();
    Outcome shredEntry(const std::string& name, bool found);
    Outcome wipeFolder(const std::string& line, bool found);
    bool linksAllowed(const std::string& line, bool enterMountGiven, TreeCount* counted,
                      std::string* kept);
    std::string wipeTrashParts(const TrashPlace& place);
    std::string shredTrashPart(const std::string& path, const std::string& shown,
                               const std::string& what, const FileIdentity& identity,
                               bool missingSaid);
    bool report(End end);

    RunList& list_;
    Shredder& shredder_;
    WindowControls& controls_;
    bool busy_ = false;
    bool wiping_ = false;  // from the first file to the last, before the report
    bool askingClose_ = false;
    bool quiet_ = false;  // set by stopWithoutBoxes()
    // Set by stop(), read by the shredder between its writes.
    std::atomic<bool> stop_{false};
    // The failure box's text for the shred that failed; the default error
    // display's for a refused open.
    std::string trouble_;
    std::string notice_;  // the "Notice..." box's text after a stop
    // The items of the Trash kept in this run, "PATH: why.", each still
    // listed: the entries above the one the run takes next.
    std::vector<std::string> kept_;
    FreeSpaceRun* freeSpace_ = nullptr;
    DriveLook* drives_ = nullptr;   // none unless lookAtDrives()
    TrashLook* trashes_ = nullptr;  // none unless lookInTrashes()
    HomeGuard* guard_ = nullptr;    // none unless guardWith()
    DriveNotes driveNotes_;         // of the files this run destroyed
    // The old copies and drives of the files this run destroyed.
    std::unique_ptr<run::Tally> tally_;
    std::unique_ptr<RunFigures> figures_;  // none unless measureWith()
    LauncherEntry* launcher_ = nullptr;
    RunReportKeeper* keeper_ = nullptr;    // none unless keepReports()
    report::RunReport* report_ = nullptr;  // of the run under way
    // The files of the folder entry stopped within that its walk had not
    // begun, from its count ahead; not all counted unless known.
    std::size_t entryNotBegun_ = 0;
    bool entryNotBegunKnown_ = true;
    bool inEntry_ = false;  // the entry below those kept was begun and is still listed
};

}  // namespace quarn
