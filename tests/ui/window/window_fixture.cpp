/*
 * Sets up and drives one window test: open() points HOME, XDG_DATA_HOME and QUARN_MOUNTINFO at
 * fresh temporary folders, builds the Trash look, a file layer that can hold a write and the
 * program on them, finds the controls by name and installs a hook that records and answers every
 * message box. close() tears these down in the opposite order and reports whether anything waited
 * too long. Between the two, tests feed drops through sendDrop()/drop(), schedule work inside
 * nested loops with when(), and read lines, tips and button states through the other helpers.
 */
#include "window_fixture.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include "last_run_report.h"
#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"
#include "voltnincs.h"
#include "voltnincs_progi.h"
#include "widget_bindings.h"

namespace quarn::test {

QByteArrayList bytesOf(const std::vector<std::string>& names) {
    QByteArrayList list;
    for (const std::string& name : names)
        list.append(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    return list;
}

std::unique_ptr<QMimeData> fileDrag(const std::vector<std::string>& paths) {
    QByteArray uris;
    for (const std::string& path : paths) {
        const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
        uris += "file://" + bytes.toPercentEncoding("/") + "\r\n";
    }
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("text/uri-list"), uris);
    return mime;
}

namespace {

// File-scope objects, so they outlive every fixture; the held-write layer and the program are
// handed references to them.
quarn::platform::LinuxFileSystem linuxFiles;
quarn::platform::LinuxClock linuxClock;

template <class T> T* named(QWidget* in, const char* name, QString* missing) {
    T* found = in->findChild<T*>(QString::fromLatin1(name));
    // Only the first missing name is kept, so `why` reads e.g. "no sorki" even when later controls
    // are missing too.
    if (!found && missing->isEmpty())
        *missing = QString::fromLatin1(name);
    return found;
}

}  // namespace

WindowFixture::WindowFixture() = default;
WindowFixture::~WindowFixture() = default;

bool WindowFixture::open(QString* why) {
    QString found;
    QString* missing = &found;
    // Reset on each open so a give-up, answer or box from an earlier test does not carry into this
    // one.
    gaveUp_ = false;
    answerYes = false;
    boxes.clear();
    // Parent of every timer made by when(); destroying it in close() deletes any action still
    // pending.
    actions_ = std::make_unique<QObject>();
    dir = std::make_unique<TempDir>();
    // The window's Trash is the test's own: a data folder and an empty
    // table of mounts in a temporary folder of their own, never the
    // machine's.
    places = std::make_unique<TempDir>();
    home = *places / "home";
    mountTable = *places / "mountinfo";
    std::filesystem::create_directories(home + "/.local/share");
    writeFile(mountTable, "");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("QUARN_MOUNTINFO", mountTable.c_str(), 1);
    // Built only after the three variables are set, since placesFromEnvironment reads the
    // environment at this point.
    trashes = std::make_unique<platform::LinuxTrashLook>(platform::placesFromEnvironment());
    stateDir = std::make_unique<TempDir>();
    reports = std::make_unique<quarn::ui::LastRunReport>(*stateDir / "quarn/last-run.json");
    files = std::make_unique<HeldWriteFileSystem>(linuxFiles);
    files->whileHeld = [] {
        // One static pump shared by every fixture; the 1 ms sleep keeps a held write from spinning
        // the CPU while it waits.
        static ui::QtEventPump pump;
        pump.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    program =
        std::make_unique<Voltnincs>(*files, linuxClock, nullptr, trashes.get(), reports.get());
    about = &program->about;
    window = &program->gyako;

    gyaknivalo = named<QPlainTextEdit>(window, "gyaknivalo", missing);
    statusz = named<QLabel>(window, "statusz", missing);
    sorki = named<QToolButton>(window, "sorki", missing);
    listaurit = named<QToolButton>(window, "listaurit", missing);
    nagygomb = named<QToolButton>(window, "nagygomb", missing);
    fajlbar = named<QProgressBar>(window, "fajlbar", missing);
    mindbar = named<QProgressBar>(window, "mindbar", missing);
    Memo1 = named<QTextEdit>(about, "Memo1", missing);
    SpeedButton1 = named<QToolButton>(about, "SpeedButton1", missing);

    // Every box is noted as it stands and answered with its OK button.
    ui::boxShown = [this](QMessageBox* box) {
        // The main window's state is copied now, while the box is up, because it may change once
        // the box is answered.
        ShownBox shown;
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.modal = QApplication::activeModalWidget() == box;
        shown.aboveMain = box->windowHandle() && window &&
                          box->windowHandle()->transientParent() == window->windowHandle();
        shown.sorkiHint = sorki ? sorki->toolTip() : QString();
        shown.status = statusz ? statusz->text() : QString();
        shown.busy = busy();
        boxes.push_back(shown);
        // OK is tried first; a question box gets Yes or No according to answerYes, and a box with
        // neither is rejected.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else if (QAbstractButton* answer =
                     box->button(answerYes ? QMessageBox::Yes : QMessageBox::No))
            answer->click();
        else
            box->reject();
    };

    window->show();
    window->activateWindow();
    // The window is shown even when a control is missing; the first missing name is reported only
    // after that.
    if (!missing->isEmpty()) {
        *why = QStringLiteral("no ") + *missing;
        return false;
    }
    if (!QTest::qWaitForWindowActive(window)) {
        *why = QStringLiteral("not active");
        return false;
    }
    return true;
}

bool WindowFixture::close() {
    // Cleared first so a box raised while the program is torn down does not reach a half-destroyed
    // fixture.
    ui::boxShown = nullptr;
    actions_.reset();
    window = nullptr;
    about = nullptr;
    // The program holds references to files, trashes and reports, so it must go before them.
    program.reset();
    // Read before `files` is reset, since the answer lives in that object.
    const bool heldTooLong = files && files->gaveUp();
    files.reset();
    trashes.reset();
    dir.reset();
    reports.reset();
    stateDir.reset();
    places.reset();
    return !gaveUp_ && !heldTooLong;
}

bool WindowFixture::holdWriteTo(const std::string& name) {
    return files->holdWriteTo(dir->path(), name);
}

bool WindowFixture::sendDrop(const QMimeData& mime) {
    const QPoint at = gyaknivalo->geometry().center();
    // As QWidgetWindow finds the drop target.
    QWidget* target = window->childAt(at);
    // No child under the point means the window itself is the candidate.
    if (!target)
        target = window;
    while (target && !target->isWindow() && !target->acceptDrops())
        target = target->parentWidget();
    if (!target || !target->acceptDrops())
        return false;
    // The drag events carry coordinates local to the chosen target, not to the window.
    const QPoint local = target->mapFrom(window, at);

    QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Each event starts unaccepted so that only the target's own handler can accept it.
    enter.setAccepted(false);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    // Acceptance of the move and of the drop is not checked; the result depends only on the enter
    // event.
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(QPointF(local), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    dropped.setAccepted(false);
    QApplication::sendEvent(target, &dropped);
    return true;
}

bool WindowFixture::drop(const QMimeData& mime) {
    const bool accepted = sendDrop(mime);
    // The handler runs as a posted event; a box it shows is answered from
    // inside its own loop.
    QCoreApplication::sendPostedEvents();
    // sendPostedEvents delivers the handler's posted event now; processEvents then handles what
    // that handler queued in turn.
    QCoreApplication::processEvents();
    return accepted;
}

void WindowFixture::when(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer(actions_.get());
    // The 30 s deadline counts from this call, not from the first tick.
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, deadline, ready, act] {
        if (ready()) {
            timer->stop();
            act();
        } else if (deadline.hasExpired()) {
            timer->stop();
            gaveUp_ = true;
            // The popup is closed before the modal window, so a menu over a dialog does not keep
            // the dialog's loop going.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    // A stopped timer is not deleted here; it stays under actions_ until close().
    timer->start(5);
}

bool WindowFixture::idle() const {
    // idle() and busy() are not opposites: a mixed state, such as one button still disabled, makes
    // both false.
    return nagygomb->isEnabled() && sorki->isEnabled() && listaurit->isEnabled() &&
           fajlbar->isHidden() && mindbar->isHidden();
}

bool WindowFixture::busy() const {
    return !nagygomb->isEnabled() && !sorki->isEnabled() && !listaurit->isEnabled() &&
           !fajlbar->isHidden() && !mindbar->isHidden();
}

std::vector<std::string> WindowFixture::entries() const { return window->wipeList().entries(); }

QString WindowFixture::lineText(int line) const {
    return gyaknivalo->document()->findBlockByNumber(line).text();
}

QString WindowFixture::lineTip(int line) {
    QToolTip::hideText();
    // Waiting for the old tip to go keeps a stale tip from being read as this line's.
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("an earlier tip stays");
    const QRect rect =
        gyaknivalo->cursorRect(QTextCursor(gyaknivalo->document()->findBlockByNumber(line)));
    // 20 pixels right of the line's start puts the point over the line's text, not on its left
    // edge.
    const QPoint at = rect.center() + QPoint(20, 0);
    QHelpEvent help(QEvent::ToolTip, at, gyaknivalo->viewport()->mapToGlobal(at));
    QApplication::sendEvent(gyaknivalo->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void WindowFixture::clickLine(int line, int right) {
    const QTextBlock block = gyaknivalo->document()->findBlockByNumber(line);
    const QRect start = gyaknivalo->cursorRect(QTextCursor(block));
    QTest::mouseClick(gyaknivalo->viewport(), Qt::LeftButton, Qt::NoModifier,
                      start.center() + QPoint(right, 0));
    // Lets the click's effects, such as a caret move, run before the test checks them.
    QCoreApplication::processEvents();
}

void WindowFixture::placeCaret(int line) {
    gyaknivalo->setTextCursor(QTextCursor(gyaknivalo->document()->findBlockByNumber(line)));
}

std::string WindowFixture::makeFile(const std::string& name, std::uintmax_t bytes) const {
    const std::string path = *dir / name;
    // Data all through: a shred writes only where a file holds data, and a
    // sparse file would be done at once.
    std::string contents = "keep out: " + name;
    // The prefix is padded with 'q' to `bytes`, or cut short: "other" at 1000 bytes is the 15-byte
    // "keep out: other" followed by 985 q's.
    contents.resize(static_cast<std::size_t>(bytes), 'q');
    writeFile(path, contents);
    return path;
}

}  // namespace quarn::test
