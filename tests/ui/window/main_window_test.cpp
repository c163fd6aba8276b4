// The main window Tgyako: as created, drops, the buttons and the list area,
// wipe runs on real files with what happens inside them (drops, the About
// window, a close), a refused open, and the About item of its menus.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include "aboutkep.h"
#include "quarn/test/held_open.h"
#include "voltnincs.h"
#include "voltnincs_progi.h"
#include "window_fixture.h"

using quarn::test::bytesOf;
using quarn::test::fileDrag;
using quarn::test::kAllWiped;
using quarn::test::kIdle;
using quarn::test::kSorkiHint;
using quarn::test::listFolder;
using quarn::test::readFile;
using quarn::test::ShownBox;

namespace {

QByteArrayList folderOf(const quarn::test::TempDir& dir) { return bytesOf(listFolder(dir.path())); }

// The modification time of `path` in nanoseconds; -1 when it is gone.
long long modified(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    quarn::test::WindowFixture f;

private slots:
    void init() {
        QString why;
        QVERIFY2(f.open(&why), qPrintable(why));
    }
    void cleanup() { QVERIFY2(f.close(), "an action gave up waiting"); }

    void windowAsCreated() {
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Quarn from Drevanok"));
        QCOMPARE(f.window->size(), QSize(273, 405));
        QCOMPARE(f.window->minimumSize(), QSize(273, 405));
        QCOMPARE(f.window->maximumSize(), QSize(273, 405));
        QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.window->windowFlags() & Qt::WindowMinimizeButtonHint);

        QCOMPARE(f.statusz->text(), kIdle);
        QVERIFY(f.entries().empty());
        QVERIFY(f.gyaknivalo->toPlainText().isEmpty());
        QVERIFY(f.idle());
        // Hidden, although loaded at 50.
        QCOMPARE(f.fajlbar->value(), 50);
        QCOMPARE(f.mindbar->value(), 50);

        QCOMPARE(QApplication::focusWidget(), f.gyaknivalo);
        for (QToolButton* button : {f.sorki, f.listaurit, f.nagygomb})
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        // Each glyph says what it does.
        QCOMPARE(f.sorki->toolTip(), kSorkiHint);
        QCOMPARE(f.listaurit->toolTip(), QStringLiteral("Clear the list"));
        QCOMPARE(f.nagygomb->toolTip(), QStringLiteral("Wipe out every file in the list"));
        // Tab leads nowhere else.
        QTest::keyClick(f.gyaknivalo, Qt::Key_Tab);
        QTest::keyClick(f.gyaknivalo, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), f.gyaknivalo);
        QVERIFY(f.gyaknivalo->toPlainText().isEmpty());
    }

    void controlGeometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("gyaknivalo") << "gyaknivalo" << QRect(8, 8, 257, 329);
        QTest::newRow("statusz") << "statusz" << QRect(0, 389, 273, 13);
        QTest::newRow("sorki") << "sorki" << QRect(8, 344, 50, 25);
        QTest::newRow("listaurit") << "listaurit" << QRect(216, 344, 50, 25);
        QTest::newRow("nagygomb") << "nagygomb" << QRect(81, 345, 111, 40);
        QTest::newRow("fajlbar") << "fajlbar" << QRect(8, 376, 65, 9);
        QTest::newRow("mindbar") << "mindbar" << QRect(200, 376, 65, 9);
    }
    void controlGeometry() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        auto* control = f.window->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget(), f.window);
        QCOMPARE(control->geometry(), geometry);
    }

    // Names are file names in the temporary folder, created before the
    // drop; "remote:" and "text:" rows put other data in the drag. Addresses
    // of no local file and no trash item are said in one "Notice..." box.
    void drops_data() {
        QTest::addColumn<QByteArrayList>("dragged");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArrayList>("listed");
        QTest::addColumn<QString>("status");
        // The "Notice..." box's text; none when empty.
        QTest::addColumn<QString>("notice");
        const QString remote = QStringLiteral(
            "2 files wasn't added\nbecause it is neither a local file nor in the Trash.");
        const QString two = QStringLiteral("2 files landed above to wipe out...");
        const QString one = QStringLiteral("1 file landed above to wipe out...");
        QTest::newRow("local files, in the drag's order")
            << QByteArrayList{"b", "a", "c"} << true << QByteArrayList{"b", "a", "c"}
            << QStringLiteral("3 files landed above to wipe out...") << QString();
        QTest::newRow("one file") << QByteArrayList{"a"} << true << QByteArrayList{"a"} << one
                                  << QString();
        QTest::newRow("name not valid UTF-8, by its bytes") << QByteArrayList{"\xff"
                                                                              "name",
                                                                              "caf\xe9"}
                                                            << true
                                                            << QByteArrayList{"\xff"
                                                                              "name",
                                                                              "caf\xe9"}
                                                            << two << QString();
        QTest::newRow("spaces and percent signs")
            << QByteArrayList{"my file", "100%"} << true << QByteArrayList{"my file", "100%"} << two
            << QString();
        QTest::newRow("remote URLs only")
            << QByteArrayList{"remote:https://example.org/a.txt", "remote:sftp://host/b"} << true
            << QByteArrayList{} << kIdle << remote;
        QTest::newRow("remote URLs among local files")
            << QByteArrayList{"remote:https://example.org/a.txt", "a", "remote:sftp://host/b", "b"}
            << true << QByteArrayList{"a", "b"} << two << remote;
        QTest::newRow("plain text, no URLs") << QByteArrayList{"text:/etc/hostname"} << false
                                             << QByteArrayList{} << kIdle << QString();
    }
    void drops() {
        QFETCH(QByteArrayList, dragged);
        QFETCH(bool, accepted);
        QFETCH(QByteArrayList, listed);
        QFETCH(QString, status);
        QFETCH(QString, notice);

        QMimeData mime;
        QByteArray uris;
        for (const QByteArray& item : dragged) {
            if (item.startsWith("remote:")) {
                uris += item.mid(7) + "\r\n";
            } else if (item.startsWith("text:")) {
                mime.setText(QString::fromUtf8(item.mid(5)));
            } else {
                const std::string path = f.makeFile(item.toStdString());
                uris += fileDrag({path})->data(QStringLiteral("text/uri-list"));
            }
        }
        if (!uris.isEmpty())
            mime.setData(QStringLiteral("text/uri-list"), uris);

        QCOMPARE(f.drop(mime), accepted);

        QByteArrayList expected;
        for (const QByteArray& name : listed)
            expected.append(QByteArray::fromStdString(f.file(name.toStdString())));
        QCOMPARE(bytesOf(f.entries()), expected);
        QCOMPARE(f.gyaknivalo->document()->blockCount(), expected.size() + 1);
        QCOMPARE(f.statusz->text(), status);
        if (notice.isEmpty()) {
            QVERIFY(f.boxes.empty());
        } else {
            QCOMPARE(f.boxes.size(), std::size_t{1});
            QCOMPARE(f.boxes[0].title, QStringLiteral("Notice..."));
            QCOMPARE(f.boxes[0].text, notice);
        }
        QVERIFY(f.idle());
    }

    void duplicateDropShowsNotice() {
        const std::string a = f.makeFile("a"), b = f.makeFile("b"), c = f.makeFile("c");
        QVERIFY(f.drop({a, b}));
        QVERIFY(f.drop({b, c, a}));

        QCOMPARE(bytesOf(f.entries()), bytesOf({a, b, c}));
        QCOMPARE(f.boxes.size(), std::size_t{1});
        const ShownBox& box = f.boxes.front();
        QCOMPARE(box.title, QStringLiteral("Notice..."));
        QCOMPARE(box.text, QStringLiteral("2 files wasn't added\nbecause already in list."));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(!box.modal);  // the window stays live meanwhile
        QVERIFY(box.aboveMain);
        QVERIFY(box.sorkiHint.isEmpty());
        QCOMPARE(box.status, QStringLiteral("3 files landed above to wipe out..."));
        QCOMPARE(f.sorki->toolTip(), kSorkiHint);
    }

    void listClickSelectsTheLine_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("right");
        QTest::addColumn<QString>("selected");
        QTest::newRow("first line") << 0 << 2 << "first";
        QTest::newRow("second line") << 1 << 2 << "second line";
        QTest::newRow("second line, in its text") << 1 << 30 << "second line";
        QTest::newRow("third line, past its end") << 2 << 230 << "3";
        QTest::newRow("empty last line") << 3 << 2 << "";
    }
    void listClickSelectsTheLine() {
        QFETCH(int, line);
        QFETCH(int, right);
        QFETCH(QString, selected);
        QVERIFY(f.drop({f.file("first"), f.file("second line"), f.file("3")}));

        f.clickLine(line, right);
        const QString expected =
            selected.isEmpty() ? QString() : QString::fromStdString(f.file(selected.toStdString()));
        QTRY_COMPARE(f.gyaknivalo->textCursor().selectedText(), expected);
        QCOMPARE(f.gyaknivalo->textCursor().blockNumber(), line);
        QCOMPARE(f.entries().size(), std::size_t{3});
        QVERIFY(f.boxes.empty());
    }

    // sorki removes the clicked entry, listaurit empties the list; the
    // list area has a vertical scroll bar from 25 entries on.
    void listButtons() {
        std::vector<std::string> names;
        for (int i = 0; i < 25; ++i)
            names.push_back(f.file("name" + std::to_string(i)));
        QVERIFY(f.drop(names));
        QCOMPARE(f.statusz->text(), QStringLiteral("25 files landed above to wipe out..."));
        QCOMPARE(f.gyaknivalo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        f.clickLine(1);
        QTRY_COMPARE(f.gyaknivalo->textCursor().selectedText(), QString::fromStdString(names[1]));
        QTest::mouseClick(f.sorki, Qt::LeftButton);
        names.erase(names.begin() + 1);
        QCOMPARE(bytesOf(f.entries()), bytesOf(names));
        QString shown;
        for (const std::string& name : names)
            shown += QString::fromStdString(name) + '\n';
        QCOMPARE(f.gyaknivalo->toPlainText(), shown);
        QCOMPARE(f.statusz->text(), QStringLiteral("24 files landed above to wipe out..."));
        QCOMPARE(f.gyaknivalo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        QTest::mouseClick(f.listaurit, Qt::LeftButton);
        QVERIFY(f.entries().empty());
        QVERIFY(f.gyaknivalo->toPlainText().isEmpty());
        QCOMPARE(f.statusz->text(), kIdle);
        QVERIFY(f.boxes.empty());
        QCOMPARE(QApplication::focusWidget(), f.gyaknivalo);
    }

    void sorkiOnTheEmptyLineWarns() {
        const std::string a = f.file("a"), b = f.file("b");
        QVERIFY(f.drop({a, b}));  // the caret ends on the empty last line
        const QString status = f.statusz->text();

        QTest::mouseClick(f.sorki, Qt::LeftButton);

        QCOMPARE(f.boxes.size(), std::size_t{1});
        const ShownBox& box = f.boxes.front();
        QCOMPARE(box.title, QStringLiteral("Warning..."));
        QCOMPARE(box.text, QStringLiteral("There is no filename: nothing to save :)"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(!box.modal);
        QVERIFY(box.aboveMain);
        QVERIFY(box.sorkiHint.isEmpty());
        QCOMPARE(f.sorki->toolTip(), kSorkiHint);
        QCOMPARE(bytesOf(f.entries()), bytesOf({a, b}));
        QCOMPARE(f.statusz->text(), status);
    }

    void wipeOutWithAnEmptyList() {
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QVERIFY(f.idle());
        QCOMPARE(f.statusz->text(), kIdle);
        QVERIFY(f.boxes.empty());
    }

    // Real files, one named by bytes that are not UTF-8: all are wiped.
    void wipeOutRealFiles() {
        const std::string a = f.makeFile("a");
        const std::string odd = f.makeFile("odd \xff\xfe name", 5000);
        QVERIFY(f.drop({a, odd}));
        QCOMPARE(bytesOf(f.entries()), bytesOf({a, odd}));

        // Looked at in the middle of a's first write.
        QVERIFY(f.holdWriteTo("a"));
        bool sawBusy = false;
        int overallMaximum = -1;
        f.when([&] { return f.files->held(); },
               [&] {
                   sawBusy = f.busy();
                   overallMaximum = f.mindbar->maximum();
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QVERIFY(sawBusy);
        QCOMPARE(overallMaximum, 2);
        QCOMPARE(folderOf(*f.dir), QByteArrayList{});
        QVERIFY(f.entries().empty());
        QCOMPARE(f.statusz->text(), kAllWiped);
        QVERIFY(f.idle());
        QVERIFY(f.boxes.empty());
    }

    // A missing file as the second of three entries: the first is wiped,
    // the run stops there with the "Trouble..." box.
    void missingFileStopsTheRun() {
        const std::string a = f.makeFile("a"), missing = f.file("missing"), c = f.makeFile("c");
        const std::string cBytes = readFile(c);
        QVERIFY(f.drop({a, missing, c}));

        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QCOMPARE(f.boxes.size(), std::size_t{1});
        const ShownBox& box = f.boxes.front();
        QCOMPARE(box.title, QStringLiteral("Trouble..."));
        QCOMPARE(
            box.text,
            QStringLiteral(
                "There was an error with the last file (first in list above)!\n\nno such file."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(!box.modal);
        QVERIFY(box.aboveMain);
        QVERIFY(box.busy);
        QVERIFY(box.sorkiHint.isEmpty());
        QCOMPARE(box.status, QStringLiteral("Rename..."));

        QCOMPARE(f.statusz->text(), QStringLiteral("Rename... ERROR!"));
        QCOMPARE(bytesOf(f.entries()), bytesOf({missing, c}));
        QCOMPARE(folderOf(*f.dir), QByteArrayList{"c"});
        QCOMPARE(readFile(c), cBytes);
        QVERIFY(f.idle());
        QCOMPARE(f.sorki->toolTip(), kSorkiHint);
    }

    // A file dropped while the run is under way is wiped by the same run.
    void dropDuringARun() {
        const std::string big = f.makeFile("big"), late = f.makeFile("late");
        QVERIFY(f.drop({big}));

        // Dropped in the middle of big's first write.
        QVERIFY(f.holdWriteTo("big"));
        bool accepted = false;
        f.when([&] { return f.files->held(); },
               [&] {
                   accepted = f.sendDrop(*fileDrag({late}));
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QVERIFY(accepted);
        QCOMPARE(folderOf(*f.dir), QByteArrayList{});
        QVERIFY(f.entries().empty());
        QCOMPARE(f.statusz->text(), kAllWiped);
        QVERIFY(f.idle());
        QVERIFY(f.boxes.empty());
    }

    // The About window, opened by F1 in the middle of an overwrite, holds
    // the run: nothing moves until it is closed, then the run ends as usual.
    void aboutDuringARunHoldsIt() {
        const std::string big = f.makeFile("big");
        const std::string renamed = f.file("XOMADRUL.$$$");
        QVERIFY(f.drop({big}));
        QVERIFY(f.holdWriteTo("big"));

        struct Moment {
            QString status;
            int fileBar = -1;
            long long written = -1;
            bool operator==(const Moment&) const = default;
        };
        auto now = [&] { return Moment{f.statusz->text(), f.fajlbar->value(), modified(renamed)}; };
        Moment opened, closing;
        bool modal = false, runningAtClose = false;
        // The run's figures, as both bars' tooltips and accessible
        // descriptions tell them while the About window holds the run.
        QStringList figures;
        QElapsedTimer open;

        // In the middle of an overwrite: a pass's patterns are being written
        // (the first write held until then, and let go as F1 is pressed, so
        // that only the About window can hold the run).
        f.when(
            [&] {
                return f.files->held() &&
                       f.statusz->text().endsWith(QStringLiteral(". pass: Fill..."));
            },
            [&] {
                f.files->release();
                QTest::keyClick(f.window, Qt::Key_F1);
            });
        f.when([&] { return f.about->isVisible(); },
               [&] {
                   opened = now();
                   figures = {f.fajlbar->toolTip(), f.fajlbar->accessibleDescription(),
                              f.mindbar->toolTip(), f.mindbar->accessibleDescription()};
                   modal = QApplication::activeModalWidget() == f.about;
                   open.start();
                   f.when([&] { return open.hasExpired(400); },
                          [&] {
                              closing = now();
                              runningAtClose = f.window->running();
                              QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
                          });
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QVERIFY(open.isValid());
        QVERIFY(modal);
        QVERIFY(runningAtClose);
        QVERIFY2(opened.status.endsWith(QStringLiteral(". pass: Fill...")),
                 qPrintable(opened.status));
        QVERIFY(opened.written >= 0);
        QVERIFY2(opened == closing, "the run went on while the About window was open");
        QCOMPARE(figures.size(), 4);
        QVERIFY2(figures[0].startsWith(QStringLiteral("File: ")), qPrintable(figures[0]));
        QCOMPARE(figures[1], figures[0]);
        QVERIFY2(figures[2].startsWith(QStringLiteral("Run: 1 of 1 files, ")),
                 qPrintable(figures[2]));
        QCOMPARE(figures[3], figures[2]);
        for (const QProgressBar* bar : {f.fajlbar, f.mindbar}) {
            QVERIFY(bar->toolTip().isEmpty());
            QVERIFY(bar->accessibleDescription().isEmpty());
        }
        QVERIFY(f.about->isHidden());
        QCOMPARE(folderOf(*f.dir), QByteArrayList{});
        QCOMPARE(f.statusz->text(), kAllWiped);
        QVERIFY(f.idle());
        QVERIFY(f.boxes.empty());
    }

    // A file that another process holds open: the open is refused (a lease
    // tells, root included) and the error reaches the default error display.
    void refusedOpenGoesToTheDefaultErrorDisplay() {
        if (!quarn::test::leasesWork(f.dir->path().string()))
            QSKIP("the temporary folder's file system grants no leases");
        const std::string held = f.makeFile("held"), after = f.makeFile("after");
        const std::string heldBytes = readFile(held);
        QVERIFY(f.drop({held, after}));
        std::string reason;
        {
            quarn::test::HeldOpen holder(held);
            QVERIFY(holder.holding());
            reason = holder.reason();
            QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        }

        QCOMPARE(f.boxes.size(), std::size_t{1});
        const ShownBox& box = f.boxes.front();
        QCOMPARE(box.title, QStringLiteral("Quarn from Drevanok"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(box.modal);
        QVERIFY(box.aboveMain);
        // The file was refused before anything changed: under its own name.
        QCOMPARE(box.text, QStringLiteral("Cannot open file \"%1\". %2.")
                               .arg(QString::fromStdString(held), QString::fromStdString(reason)));

        QVERIFY(f.idle());
        QCOMPARE(f.statusz->text(), QStringLiteral("Rename..."));
        QCOMPARE(bytesOf(f.entries()), bytesOf({held, after}));
        QCOMPARE(folderOf(*f.dir), (QByteArrayList{"after", "held"}));
        QCOMPARE(readFile(held), heldBytes);
    }

    // A file with another name: the run asks, No as the default. No stops
    // the run at that entry as a failed shred; Yes wipes it.
    void aFileWithOtherNamesIsWipedOnlyOnYes() {
        const std::string linked = f.makeFile("linked");
        const quarn::test::TempDir elsewhere;
        const std::string second = elsewhere / "second";
        std::filesystem::create_hard_link(linked, second);
        QVERIFY(f.drop({linked}));

        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QCOMPARE(f.boxes.size(), std::size_t{2});
        QCOMPARE(f.boxes[0].title, QStringLiteral("Warning..."));
        QCOMPARE(f.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(f.boxes[0].text,
                 QString::fromStdString(linked) +
                     QStringLiteral("\nhas 1 other name, whose contents would be destroyed "
                                    "too.\nWipe it anyway?"));
        QVERIFY(!f.boxes[0].modal);
        QVERIFY(f.boxes[0].aboveMain);
        QCOMPARE(f.boxes[1].title, QStringLiteral("Trouble..."));
        QVERIFY(f.boxes[1].text.contains(QStringLiteral("kept: 1 other name.")));
        QCOMPARE(f.statusz->text(), QStringLiteral("Rename... ERROR!"));
        QCOMPARE(bytesOf(f.entries()), bytesOf({linked}));
        QCOMPARE(readFile(second), readFile(linked));

        f.answerYes = true;
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QCOMPARE(f.boxes.size(), std::size_t{3});
        QCOMPARE(f.statusz->text(), kAllWiped);
        QCOMPARE(folderOf(*f.dir), QByteArrayList{});
        QCOMPARE(readFile(second).size(), std::size_t{1000});
        QVERIFY(f.idle());
    }

    // close() during a run: the window refuses drops and asks "Stop the
    // wipe and close?" (No the default), the run held meanwhile. No: the run
    // goes on to the end. Yes: it stops as Escape does, the notice says
    // where the file is left. Either way the window closes once the run has
    // returned. (Before the question, the close was taken without one.)
    void closeDuringARun_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void closeDuringARun() {
        QFETCH(bool, yes);
        const std::string a = f.makeFile("a"), b = f.makeFile("b"), late = f.makeFile("late");
        QVERIFY(f.drop({a, b}));
        f.answerYes = yes;

        // The close comes in the middle of a's first write.
        QVERIFY(f.holdWriteTo("a"));
        bool shownAfterClose = false, lateAccepted = true;
        f.when([&] { return f.files->held(); },
               [&] {
                   f.window->close();
                   shownAfterClose = f.window->isVisible();
                   lateAccepted = f.sendDrop(*fileDrag({late}));
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QVERIFY(shownAfterClose);
        QVERIFY(!lateAccepted);
        QVERIFY(!f.boxes.empty());
        QCOMPARE(f.boxes[0].title, QStringLiteral("Warning..."));
        QCOMPARE(f.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(f.boxes[0].text, QStringLiteral("Stop the wipe and close?"));
        QVERIFY(f.boxes[0].busy);
        QVERIFY(f.boxes[0].aboveMain);
        if (yes) {
            QCOMPARE(f.boxes.size(), std::size_t{2});
            QCOMPARE(f.boxes[1].title, QStringLiteral("Notice..."));
            QCOMPARE(f.boxes[1].icon, QMessageBox::Warning);
            QVERIFY2(f.boxes[1].text.startsWith(QStringLiteral("The wipe was stopped.\n\n")),
                     qPrintable(f.boxes[1].text));
            QCOMPARE(f.statusz->text(), QStringLiteral("Stopped."));
            // The stopped file first, b last, each file still in the folder.
            QVERIFY(!f.entries().empty());
            QCOMPARE(bytesOf({f.entries().back()}), bytesOf({b}));
            QCOMPARE(folderOf(*f.dir).size(), qsizetype(f.entries().size()) + 1);
        } else {
            QCOMPARE(f.boxes.size(), std::size_t{1});
            QCOMPARE(folderOf(*f.dir), QByteArrayList{"late"});
            QVERIFY(f.entries().empty());
            QCOMPARE(f.statusz->text(), kAllWiped);
        }
        QTRY_VERIFY(!f.window->isVisible());
    }

    // Escape and "Stop" are enabled exactly while a run is under way, and
    // stop it: the file stays in its folder under the name the stop found
    // it with, listed first, the rest after it; "Stopped." and the notice.
    // (Before, "Stop" was enabled only for a fill, and only when the menu
    // opened.)
    void escapeStopsARun() {
        const std::string a = f.makeFile("a"), b = f.makeFile("b");
        QAction* stop = nullptr;
        for (QAction* action : f.window->actions())
            if (action->text() == QStringLiteral("S&top"))
                stop = action;
        QVERIFY(stop);
        QVERIFY(!stop->isEnabled());
        QVERIFY(f.drop({a, b}));
        QVERIFY(!stop->isEnabled());

        // Escape in the middle of a's first write.
        QVERIFY(f.holdWriteTo("a"));
        bool enabledDuringRun = false;
        f.when([&] { return f.files->held(); },
               [&] {
                   enabledDuringRun = stop->isEnabled();
                   QTest::keyClick(f.window, Qt::Key_Escape);
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QVERIFY(enabledDuringRun);
        QVERIFY(!stop->isEnabled());
        QCOMPARE(f.statusz->text(), QStringLiteral("Stopped."));
        QCOMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes[0].title, QStringLiteral("Notice..."));
        QCOMPARE(f.boxes[0].status, QStringLiteral("Stopped."));
        QVERIFY(!f.entries().empty());
        QCOMPARE(bytesOf({f.entries().back()}), bytesOf({b}));
        QCOMPARE(folderOf(*f.dir).size(), qsizetype(f.entries().size()));
        QVERIFY(f.idle());
    }

    // A stop signal in the middle of an overwrite, with the About window
    // holding the run: the About window closes, the run stops with no box
    // and no question, and the window closes once the run has returned.
    void aStopSignalEndsARun() {
        const std::string big = f.makeFile("big"), b = f.makeFile("b");
        QVERIFY(f.drop({big, b}));
        // In the middle of big's first write.
        QVERIFY(f.holdWriteTo("big"));
        f.when(
            [&] {
                return f.files->held() &&
                       f.statusz->text().endsWith(QStringLiteral(". pass: Fill..."));
            },
            [&] { QTest::keyClick(f.window, Qt::Key_F1); });
        f.when([&] { return f.about->isVisible(); },
               [&] {
                   f.window->endBySignal();
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QCOMPARE(f.statusz->text(), QStringLiteral("Stopped."));
        QVERIFY(f.boxes.empty());
        QVERIFY(!f.about->isVisible());
        const QString notice = QString::fromStdString(f.program->run.notice());
        QVERIFY2(notice.endsWith(QStringLiteral("/XOMADRUL.$$$, partly overwritten.")),
                 qPrintable(notice));
        QVERIFY(std::filesystem::exists(f.file("XOMADRUL.$$$")));
        QCOMPARE(bytesOf(f.entries()), bytesOf({big, b}));
        QCOMPARE(readFile(b).size(), std::size_t{1000});
        QTRY_VERIFY(!f.window->isVisible());
    }

    // With nothing under way, a stop signal closes the window at once.
    void aStopSignalWhileIdleClosesAtOnce() {
        f.window->endBySignal();
        QVERIFY(!f.window->isVisible());
        QVERIFY(f.boxes.empty());
    }

    // Wiping the free space from the window, on a small tmpfs of its own:
    // the window busy meanwhile, drops listed but not wiped, Escape and
    // closing the window giving the space back at once.
    void freeSpaceFromTheWindow() {
        auto freeBytes = [](const std::string& at) {
            struct statvfs st {};
            statvfs(at.c_str(), &st);
            return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
        };
        struct Unmount {
            std::string at;
            ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
        };

        // A file system in memory is not filled at all: a notice says why.
        const std::string memory = *f.dir / "memory";
        std::filesystem::create_directory(memory);
        if (mount("quarn-test", memory.c_str(), "tmpfs", 0, "size=64m") != 0)
            QSKIP("a tmpfs cannot be mounted here (root only)");
        const Unmount unmountMemory{memory};
        const QString idleStatus = f.statusz->text();
        const auto inMemory = freeBytes(memory);
        f.window->wipeFreeSpace(memory);
        QCOMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes.front().title, QStringLiteral("Notice..."));
        QVERIFY2(f.boxes.front().text.contains(QStringLiteral("keeps its files in memory")),
                 qPrintable(f.boxes.front().text));
        QCOMPARE(f.statusz->text(), idleStatus);
        QCOMPARE(freeBytes(memory), inMemory);
        QVERIFY(f.idle());
        f.boxes.clear();
        // The box took the focus; Escape below goes to the main window.
        f.window->activateWindow();
        QTRY_VERIFY(f.window->isActiveWindow());

        // A disk: ext4 on a loop device.
        const std::string disk = *f.dir / "disk";
        const std::string image = *f.dir / "disk.img";
        std::filesystem::create_directory(disk);
        const std::string make = "truncate -s 192M '" + image + "' && mkfs.ext4 -q -F '" + image +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + disk +
                                 "' 2>/dev/null";
        if (std::system(make.c_str()) != 0)
            QSKIP("no loop device here: the fill from the window is not tried");
        const Unmount unmount{disk};
        auto diskFree = [&] { return freeBytes(disk); };
        const auto before = diskFree();
        auto& fill = f.program->freeSpace;

        // The whole fill, with a file dropped meanwhile: listed, not wiped.
        const std::string dropped = f.makeFile("dropped");
        bool busy = false;
        f.when([&] { return fill.busy() && f.mindbar->isVisible(); },
               [&] {
                   busy = !f.nagygomb->isEnabled() && !f.sorki->isEnabled() &&
                          f.statusz->text().startsWith(QStringLiteral("Free space: "));
                   f.drop({dropped});
               });
        f.window->wipeFreeSpace(disk);
        QVERIFY(busy);
        QCOMPARE(f.statusz->text(), QStringLiteral("Free space wiped."));
        QCOMPARE(bytesOf(f.entries()), bytesOf({dropped}));
        QVERIFY(std::filesystem::exists(dropped));
        QCOMPARE(diskFree(), before);
        QVERIFY(f.idle());
        // What stayed out of reach, as quarn-shred says it.
        QCOMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes.front().title, QStringLiteral("Notice..."));
        QVERIFY2(f.boxes.front().text.contains(QStringLiteral("\nNot reached: ")),
                 qPrintable(f.boxes.front().text));
        f.boxes.clear();
        f.window->activateWindow();
        QTRY_VERIFY(f.window->isActiveWindow());

        // Escape stops it, and the space is back at once.
        f.when([&] { return fill.busy(); }, [&] { QTest::keyClick(f.window, Qt::Key_Escape); });
        f.window->wipeFreeSpace(disk);
        QCOMPARE(f.statusz->text(), QStringLiteral("Free space: stopped."));
        QCOMPARE(diskFree(), before);

        // Closing the window stops it too; the window closes once it has.
        f.when([&] { return fill.busy(); }, [&] { f.window->close(); });
        f.window->wipeFreeSpace(disk);
        QCOMPARE(f.statusz->text(), QStringLiteral("Free space: stopped."));
        QCOMPARE(diskFree(), before);
        QTRY_VERIFY(!f.window->isVisible());
        QVERIFY(f.boxes.empty());
    }

    // Right-clicking the window or the list area, or the keyboard's menu
    // key in the list area, offers every command and "About &Quarn"; Q
    // picks it.
    void contextMenuOffersAbout_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("window, mouse") << "window" << false;
        QTest::newRow("list area, mouse") << "viewport" << false;
        QTest::newRow("list area, keyboard") << "gyaknivalo" << true;
    }
    void contextMenuOffersAbout() {
        QFETCH(QString, target);
        QFETCH(bool, keyboard);
        QWidget* receiver = target == QStringLiteral("window")     ? f.window
                            : target == QStringLiteral("viewport") ? f.gyaknivalo->viewport()
                                                                   : f.gyaknivalo;

        QStringList items;
        bool aboutShown = false;
        f.when([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
               [&] {
                   auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                   for (QAction* action : menu->actions())
                       items.append(action->text());
                   QTest::keyClick(menu, Qt::Key_Q);
               });
        f.when([&] { return f.about->isVisible(); },
               [&] {
                   aboutShown = true;
                   QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
               });
        const QPoint at = target == QStringLiteral("window") ? QPoint(2, 340) : QPoint(20, 20);
        QContextMenuEvent event(keyboard ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse,
                                at, receiver->mapToGlobal(at));
        QApplication::sendEvent(receiver, &event);

        QTRY_VERIFY(!items.isEmpty());
        for (const char* item : {"&Add files...", "&Remove from the list", "C&lear the list",
                                 "&Wipe out", "Save re&port...", "About &Quarn"})
            QVERIFY2(items.contains(QString::fromLatin1(item)), qPrintable(items.join(", ")));
        QTRY_VERIFY(aboutShown);
        QTRY_VERIFY(f.about->isHidden());
        QVERIFY(f.idle());
    }
};

int runMainWindowTests(int argc, char** argv) {
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
