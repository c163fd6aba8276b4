// The main window: the wipe list, the three buttons, the status line and
// the two bars. It binds the widgets to the window's controls, hands its
// events to the wipe list and the wipe run that the program's entry wires
// to it, and catches every error at the edge of its handlers.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "last_run_report.h"
#include "quarn/window/free_space_run.h"
#include "quarn/window/wipe_list.h"
#include "quarn/window/wipe_run.h"
#include "sleep_inhibitor.h"
#include "widget_bindings.h"

namespace Ui {
class Tgyako;
}
class QAction;
class QFileDialog;
class QHelpEvent;
class QMimeData;
class QToolButton;

class Tabout;

// The window-menu command that opens the About window.
inline constexpr int kAboutCommand = 1025;

class Tgyako : public QWidget {
    Q_OBJECT

public:
    explicit Tgyako(QWidget* parent = nullptr);
    ~Tgyako() override;

    // The controls and the list area, for the wipe list and the wipe run.
    quarn::WindowControls& controls() { return *controls_; }
    quarn::ListArea& listArea() { return *area_; }
    // The wipe list and run that the handlers drive, and the About window
    // that the About command shows. All three must outlive the window.
    void bind(quarn::WipeList& list, quarn::WipeRun& run, Tabout& about);
    // The free-space run that "Wipe free space..." starts; it must outlive
    // the window.
    void bindFreeSpace(quarn::FreeSpaceRun& freeSpace) { freeSpace_ = &freeSpace; }
    // The report of the last run that "Save report..." saves; it must
    // outlive the window. Without it the command is not offered.
    void bindReports(quarn::ui::LastRunReport& reports) { reports_ = &reports; }
    // Saves the last run's report to `path`: JSON, or text when the name
    // ends in ".txt" (the save dialog's answer). A failure is said in a box.
    void saveReport(const std::string& path);
    // The save dialog of "Save report...", while it is open.
    QFileDialog* reportDialog() const;
    // Wipes the free space of the disk holding `folder` (the folder
    // dialog's answer), unless a run or a fill is under way or the window
    // is closing.
    void wipeFreeSpace(const std::string& folder);

    // The handlers, as the widgets' events reach them.
    void FilesDropped(const std::vector<std::string>& names);
    void sorkiClick();
    void listauritClick();
    void gyaknivaloClick();
    void nagygombClick();
    void SystemCommand(int command);

    // The addresses of a drop, in order: each local file by the exact bytes
    // of its path, any other address as the drop encoded it; empty when the
    // drop holds none.
    static std::vector<quarn::DroppedAddress> droppedAddresses(const QMimeData* mime);

    // Files given from outside the window (the command line, a later
    // launch): listed as one drop, then `folders` as folder entries, and
    // after them the Trash's items when `trash` is set (as "Shred the
    // Trash..." lists them), then `addresses` (none a local file) as a
    // drop takes them, but never into a run under way; during a run they
    // wait and are listed once it has ended. False, and nothing listed,
    // when the window is closing.
    bool handOver(std::vector<std::string> names, bool trash = false,
                  std::vector<std::string> folders = {}, std::vector<std::string> addresses = {});
    // "Shred the Trash...": lists the items of the user's trashes; during
    // a run, once it has ended (a folder entry takes the place of the
    // lines it covers).
    void listTrash();
    // Brings the window to the front, with the activation token of the
    // launch that asks for it when there is one (Wayland).
    void raiseFor(const std::string& activationToken);

    // The files chosen in the file dialog, each by the exact bytes of its
    // path; a path whose bytes cannot be told from its text is left out and
    // counted in `unreadable`.
    static std::vector<std::string> chosenNames(const QStringList& paths, int* unreadable);
    // "Add files...": opens the file dialog, or raises the one already open.
    void addFiles();
    void filesChosen(const QStringList& paths);
    // "Add folder...": the platform's folder dialog, or raises the one
    // already open; the folder chosen is listed as a folder entry, once a
    // run under way has ended.
    void addFolder();
    QFileDialog* folderDialog() const;
    // "Wipe free space...": the platform's folder dialog, then the fill.
    void chooseFreeSpaceFolder();
    // Escape and "Stop": the wipe run under way stops at the shred's next
    // write, the fill under way gives the space back. Both are enabled
    // exactly while one of them is under way.
    void stopRuns();
    // The fill under way gives the space back.
    void stopFreeSpace();
    // A stop signal (a logout, kill, Ctrl+C): the run or the fill under way
    // stops as with "Stop", but with no box and no question; the boxes and
    // the About window open are closed so that nothing holds the run; the
    // window closes at once when idle, else once the run has returned.
    void endBySignal();
    // The file dialog while it is open.
    QFileDialog* fileDialog() const;

    quarn::WipeList& wipeList() { return *list_; }
    bool running() const { return run_ && run_->busy(); }

signals:
    // The window has begun to close: it takes no more files from outside.
    void closeBegun();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    // Runs one handler; an error that leaves it goes to the default error
    // display. A close asked for meanwhile is carried out when the last
    // handler under way has returned.
    template <class Handler> void edge(Handler&& handler);
    void showMenu(QMenu* menu, const QPoint& at);
    // While a run or a fill is under way: "Stop" (and Escape) enabled, and
    // the session asked not to suspend.
    void busyChanged();
    QAction* addCommand(const QString& text, const QKeySequence& key,
                        std::function<void()> handler);
    void listWaiting();
    bool showLineTip(QHelpEvent* event);

    std::unique_ptr<Ui::Tgyako> ui_;
    Tabout* about_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* addAction_ = nullptr;
    QAction* addFolderAction_ = nullptr;
    QAction* removeAction_ = nullptr;  // `sorki`
    QAction* clearAction_ = nullptr;   // `listaurit`
    QAction* trashAction_ = nullptr;
    QAction* wipeAction_ = nullptr;  // `nagygomb`
    QPointer<QFileDialog> dialog_;
    QPointer<QFileDialog> folderDialog_;
    QPointer<QFileDialog> addFolderDialog_;
    QPointer<QFileDialog> reportDialog_;
    quarn::ui::LastRunReport* reports_ = nullptr;
    QAction* saveReportAction_ = nullptr;
    void chooseReportFile();
    quarn::FreeSpaceRun* freeSpace_ = nullptr;
    QAction* freeSpaceAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    quarn::ui::SleepInhibitor inhibitor_;
    // Handed over during a run: the files, whether the Trash was asked
    // for, and the folders.
    struct Waiting {
        std::vector<std::string> names;
        bool trash = false;
        std::vector<std::string> folders;
        std::vector<std::string> addresses;
    };
    std::deque<Waiting> waiting_;

    std::unique_ptr<quarn::ui::LabelStatusLine> status_;
    std::unique_ptr<quarn::ui::BarBinding> fileBar_, overallBar_;
    std::unique_ptr<quarn::ui::ButtonBinding> nagygomb_, sorki_, listaurit_;
    quarn::ui::OwnMessageBoxes boxes_;
    quarn::ui::QtEventPump pump_;
    std::unique_ptr<quarn::WindowControls> controls_;
    std::unique_ptr<quarn::ui::PlainTextListArea> area_;
    quarn::WipeList* list_ = nullptr;
    quarn::WipeRun* run_ = nullptr;

    int depth_ = 0;         // handlers under way
    bool closing_ = false;  // the close has begun: drops are refused
    bool closePending_ = false;
    bool ending_ = false;  // a stop signal came: the close asks nothing
    bool listPressed_ = false;
};
