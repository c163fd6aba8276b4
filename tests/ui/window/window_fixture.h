// The two windows of one test, shown on the offscreen screen, with their
// controls found by name, every message box noted and answered with OK, and
// helpers to drop files and to act from inside nested event loops.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QByteArrayList>
#include <QMessageBox>
#include <QMimeData>
#include <QPoint>
#include <QString>

#include "quarn/platform/trash_places.h"
#include "quarn/test/held_write.h"
#include "quarn/test/temp_dir.h"

class QLabel;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QTextEdit;
class QToolButton;
class QWidget;
class Tabout;
class Tgyako;
struct Voltnincs;
namespace quarn::ui {
class LastRunReport;
}

namespace quarn::test {

// A message box as it stood when it was on screen, with the state of the
// main window at that moment.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;      // the application's modal window: other windows take no input
    bool aboveMain = false;  // transient for the main window: kept above it
    QString sorkiHint;       // the tooltip of `sorki` while the box was up
    QString status;          // `statusz` while the box was up
    bool busy = false;       // the main window was busy (buttons disabled, bars shown)
};

// Names as exact bytes, for comparing with what Qt gives.
QByteArrayList bytesOf(const std::vector<std::string>& names);
inline QByteArrayList bytesOf(std::initializer_list<std::string> names) {
    return bytesOf(std::vector<std::string>(names));
}

// The local files `paths`, each by its exact bytes, as a file manager puts
// them in a drag: text/uri-list of file URLs, percent-encoded.
std::unique_ptr<QMimeData> fileDrag(const std::vector<std::string>& paths);

class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();
    // Creates both windows and shows the main one, active. False, with `why`
    // saying so, when a control cannot be found by its name ("no sorki") or
    // the window does not become active ("not active").
    bool open(QString* why);
    // Destroys the windows and the temporary folder, stops every pending
    // action. False when an action gave up waiting (see when()), or a write
    // was held past 30 s (see holdWriteTo()).
    bool close();

    // Drags `mime` over the middle of the list area and drops it there,
    // delivering each event to the widget that Qt would pick: the one under
    // the point, or its nearest parent that takes drops. Returns whether the
    // drag was accepted on entering. The drop itself is handled by the
    // window as an event of its own, in the next pass of the event loop.
    bool sendDrop(const QMimeData& mime);
    // sendDrop, then lets the drop's handler run to its end.
    bool drop(const QMimeData& mime);
    bool drop(const std::vector<std::string>& paths) { return drop(*fileDrag(paths)); }

    // Runs `act` once, the first time `ready` holds, checked every few
    // milliseconds by whichever event loop runs at the time: the test's own
    // wait, the wipe run's event pump, a box's or the About window's loop.
    // When `ready` has not held within 30 s it gives up: any popup and modal
    // window is closed so the test can go on, and close() returns false.
    void when(std::function<bool()> ready, std::function<void()> act);

    // Buttons enabled and bars hidden / buttons disabled and bars shown.
    bool idle() const;
    bool busy() const;
    std::vector<std::string> entries() const;

    // Holds the first write to the file `name` of the temporary folder until
    // files->release(), the window's events pumped meanwhile as the run
    // pumps them: a run caught in the middle of an overwrite, however small
    // the file. False when the file cannot be looked at.
    bool holdWriteTo(const std::string& name);

    // The path of `name` in the temporary folder.
    std::string file(const std::string& name) const { return *dir / name; }
    // A file of `bytes` bytes in the temporary folder; its path.
    std::string makeFile(const std::string& name, std::uintmax_t bytes = 1000) const;

    // The text that line `line` of the list area shows.
    QString lineText(int line) const;
    // The tooltip that line `line` of the list area shows where the pointer
    // rests on it; empty when none.
    QString lineTip(int line);
    // Clicks line `line` of the list area, `right` pixels right of its start.
    void clickLine(int line, int right = 2);
    // Puts the list area's caret at the start of line `line`.
    void placeCaret(int line);

    std::unique_ptr<TempDir> dir;
    // The last run's report, kept in a temporary folder of its own.
    std::unique_ptr<TempDir> stateDir;
    std::unique_ptr<quarn::ui::LastRunReport> reports;
    // HOME ($XDG_DATA_HOME its .local/share) and the table of mounts
    // ($QUARN_MOUNTINFO, empty) of the window's Trash, in `places`.
    std::unique_ptr<TempDir> places;
    std::string home;
    std::string mountTable;
    std::unique_ptr<platform::LinuxTrashLook> trashes;
    // The Linux file layer, through a stand-in that can hold a write.
    std::unique_ptr<HeldWriteFileSystem> files;
    std::unique_ptr<Voltnincs> program;  // on `files`
    Tabout* about = nullptr;
    Tgyako* window = nullptr;
    std::vector<ShownBox> boxes;
    // How a question box is answered: Yes when set.
    bool answerYes = false;

    QPlainTextEdit* gyaknivalo = nullptr;
    QLabel* statusz = nullptr;
    QToolButton* sorki = nullptr;
    QToolButton* listaurit = nullptr;
    QToolButton* nagygomb = nullptr;
    QProgressBar* fajlbar = nullptr;
    QProgressBar* mindbar = nullptr;
    QTextEdit* Memo1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;

private:
    std::unique_ptr<QObject> actions_;
    bool gaveUp_ = false;
};

// The hint of `sorki`, the only button with one.
inline const QString kSorkiHint =
    QStringLiteral("Click above the file you don't want to wipe, and press here");
// The status line with nothing listed, and after a run that wiped every file.
inline const QString kIdle = QStringLiteral("Drop above the file(s), you want to wipe out...");
inline const QString kAllWiped = QStringLiteral("All wiped out as well.");

}  // namespace quarn::test
