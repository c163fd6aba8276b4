// Files that reach the main window other than by a drop: handed over from
// outside (the command line, a later launch), chosen in the file dialog;
// the Delete key; and long paths shown shortened without changing the list.
#include <linux/fs.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QToolTip>

#include "quarn/test/real_files.h"
#include "quarn/test/report_check.h"
#include "voltnincs.h"
#include "voltnincs_progi.h"
#include "window_fixture.h"

using quarn::test::bytesOf;
using quarn::test::kAllWiped;

class FilesInTest : public QObject {
    Q_OBJECT

private:
    quarn::test::WindowFixture f;

private slots:
    void init() {
        QString why;
        QVERIFY2(f.open(&why), qPrintable(why));
    }
    void cleanup() { QVERIFY2(f.close(), "an action gave up waiting"); }

    // Handed-over files are one drop: the same refusals and boxes.
    void handedOverFilesAreOneDrop() {
        const std::string a = f.makeFile("a"), b = f.makeFile("b");
        QVERIFY(f.drop({a}));
        QVERIFY(f.window->handOver({b, a, b}));
        QTRY_COMPARE(bytesOf(f.entries()), bytesOf({a, b}));
        QTRY_COMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes[0].title, QStringLiteral("Notice..."));
        QCOMPARE(f.boxes[0].text, QStringLiteral("2 files wasn't added\nbecause already in list."));
        QVERIFY(f.boxes[0].aboveMain);
        QCOMPARE(f.statusz->text(), QStringLiteral("2 files landed above to wipe out..."));
    }

    // Files handed over during a run are not wiped by it: they wait, and
    // each handover is listed as a drop of its own once the run has ended.
    void handedOverDuringARunWaitForItsEnd() {
        const std::string big = f.makeFile("big");
        const std::string late = f.makeFile("late"), later = f.makeFile("later");
        QVERIFY(f.drop({big}));

        // Handed over in the middle of big's first write.
        QVERIFY(f.holdWriteTo("big"));
        bool taken = false;
        f.when([&] { return f.files->held(); },
               [&] {
                   taken = f.window->handOver({late}) && f.window->handOver({later, late});
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QVERIFY(taken);
        QVERIFY(!std::filesystem::exists(big));
        QVERIFY(std::filesystem::exists(late));
        QVERIFY(std::filesystem::exists(later));
        QTRY_COMPARE(bytesOf(f.entries()), bytesOf({late, later}));
        QTRY_COMPARE(f.boxes.size(), std::size_t{1});  // `late` again, in the second
        QCOMPARE(f.boxes[0].title, QStringLiteral("Notice..."));
        QVERIFY(!f.boxes[0].busy);
        QCOMPARE(f.statusz->text(), QStringLiteral("2 files landed above to wipe out..."));
        QVERIFY(f.idle());
    }

    // A closing window takes nothing from outside.
    void aClosingWindowRefusesHandedOverFiles() {
        const std::string a = f.makeFile("a"), late = f.makeFile("late");
        QVERIFY(f.drop({a}));
        QVERIFY(f.holdWriteTo("a"));
        bool taken = true;
        f.when([&] { return f.files->held(); },
               [&] {
                   f.window->close();
                   taken = f.window->handOver({late});
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QVERIFY(!taken);
        QTRY_VERIFY(!f.window->isVisible());
        QVERIFY(f.entries().empty());
        QVERIFY(std::filesystem::exists(late));
    }

    // Delete does what `sorki` does: the entry at the caret goes, and on the
    // empty last line the "Warning..." box says there is nothing to save.
    void deleteKeyRemovesTheLineAtTheCaret_data() {
        QTest::addColumn<int>("caret");
        QTest::addColumn<QByteArrayList>("left");
        QTest::addColumn<QString>("box");
        QTest::newRow("an entry") << 1 << QByteArrayList{"a", "c"} << QString();
        QTest::newRow("the empty last line")
            << 3 << QByteArrayList{"a", "b", "c"} << QStringLiteral("Warning...");
    }
    void deleteKeyRemovesTheLineAtTheCaret() {
        QFETCH(int, caret);
        QFETCH(QByteArrayList, left);
        QFETCH(QString, box);
        QVERIFY(f.drop({f.file("a"), f.file("b"), f.file("c")}));
        f.placeCaret(caret);

        QTest::keyClick(f.gyaknivalo, Qt::Key_Delete);

        QByteArrayList expected;
        for (const QByteArray& name : left)
            expected.append(QByteArray::fromStdString(f.file(name.toStdString())));
        QTRY_COMPARE(bytesOf(f.entries()), expected);
        QTRY_COMPARE(f.boxes.size(), std::size_t{box.isEmpty() ? 0u : 1u});
        if (!box.isEmpty())
            QCOMPARE(f.boxes[0].title, box);
    }

    // While a run has `sorki` disabled, Delete does nothing.
    void deleteKeyIsOffDuringARun() {
        const std::string big = f.makeFile("big"), b = f.makeFile("b");
        QVERIFY(f.drop({big, b}));
        QVERIFY(f.holdWriteTo("big"));
        int before = -1, after = -1;
        f.when([&] { return f.files->held(); },
               [&] {
                   f.placeCaret(1);
                   before = static_cast<int>(f.entries().size());
                   QTest::keyClick(f.gyaknivalo, Qt::Key_Delete);
                   QCoreApplication::sendPostedEvents();
                   after = static_cast<int>(f.entries().size());
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QCOMPARE(before, 2);
        QCOMPARE(after, 2);
        QVERIFY(f.boxes.empty());
        QCOMPARE(f.statusz->text(), kAllWiped);
    }

    // Ctrl+O opens the file dialog for several files, owned by the window,
    // while a run goes on to its end; the files chosen are listed as a drop.
    void ctrlOOpensTheFileDialog() {
        const std::string big = f.makeFile("big");
        const std::string a = f.makeFile("a"), b = f.makeFile("b");
        QVERIFY(f.drop({big}));
        QVERIFY(f.holdWriteTo("big"));
        QFileDialog* dialog = nullptr;
        f.when([&] { return f.files->held(); },
               [&] {
                   QTest::keyClick(f.window, Qt::Key_O, Qt::ControlModifier);
                   f.files->release();
               });
        f.when([&] { return f.window->fileDialog() != nullptr; },
               [&] { dialog = f.window->fileDialog(); });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QCOMPARE(f.statusz->text(), kAllWiped);  // the run ended, the dialog open
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(f.window->fileDialog(), dialog);
        QCOMPARE(dialog->parentWidget(), f.window);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // A second Ctrl+O raises the same dialog.
        QTest::keyClick(dialog, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(f.window->fileDialog(), dialog);

        dialog->setDirectory(QString::fromStdString(f.dir->path().string()));
        auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(typed);
        typed->setText(QStringLiteral("\"a\" \"b\""));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_COMPARE(bytesOf(f.entries()), bytesOf({a, b}));
        QTRY_VERIFY(!f.window->fileDialog());
        QVERIFY(f.boxes.empty());
    }

    // Ctrl+Shift+O opens the folder dialog while a run goes on; the folder
    // chosen waits for the run's end and is listed as one folder entry,
    // whose tip gives what it holds, counted in the background.
    void ctrlShiftOAddsAFolder() {
        const std::string big = f.makeFile("big");
        const std::string folder = f.file("folder");
        std::filesystem::create_directories(folder + "/sub");
        quarn::test::writeFile(folder + "/sub/f", std::string(3000, 'f'));
        quarn::test::writeFile(folder + "/g", "12");
        QVERIFY(f.drop({big}));
        QVERIFY(f.holdWriteTo("big"));
        QFileDialog* dialog = nullptr;
        f.when([&] { return f.files->held(); },
               [&] {
                   QTest::keyClick(f.window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
                   f.files->release();
               });
        f.when([&] { return f.window->folderDialog() != nullptr; },
               [&] { dialog = f.window->folderDialog(); });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);

        QCOMPARE(f.statusz->text(), kAllWiped);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), f.window);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(QString::fromStdString(f.dir->path().string()));
        auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(typed);
        typed->setText(QStringLiteral("folder"));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_COMPARE(bytesOf(f.entries()), bytesOf({folder + "/"}));
        QVERIFY(f.window->wipeList().folder(0));
        QCOMPARE(f.statusz->text(), QStringLiteral("1 file landed above to wipe out..."));
        QTRY_COMPARE(f.lineTip(0), QString::fromStdString(folder + "/\n2 files, 3002 bytes"));
        QVERIFY(f.boxes.empty());
    }

    // `quarn -r` and a later launch hand folders over as folders: a line
    // they cover is a duplicate, the lines they cover give them their
    // place; the run wipes the folder with everything in it.
    void handedOverFoldersAreWiped() {
        const std::string folder = f.file("folder");
        std::filesystem::create_directories(folder + "/sub/empty");
        const std::string inside = folder + "/sub/f";
        quarn::test::writeFile(inside, "inside");
        std::filesystem::create_symlink("/nowhere", folder + "/link");
        const std::string after = f.makeFile("after");
        QVERIFY(f.drop({inside, folder}));
        QVERIFY(f.window->handOver({after}, false, {folder}));
        QTRY_COMPARE(bytesOf(f.entries()), bytesOf({after, folder + "/"}));
        QVERIFY(f.window->handOver({inside}));
        QTRY_COMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes[0].text, QStringLiteral("1 file wasn't added\nbecause already in list."));
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QTRY_COMPARE(f.statusz->text(), kAllWiped);
        QVERIFY(f.entries().empty());
        QVERIFY(!std::filesystem::exists(folder));
        QVERIFY(!std::filesystem::exists(after));
        QCOMPARE(f.boxes.size(), std::size_t{1});
    }

    // Files inside with other names are asked about once for the entry;
    // a failure inside then stops the run there, the entry kept with what
    // is left (an immutable folder keeps its file, to root too).
    void linksAskedOnceAndAFailureInsideKeepsTheEntry() {
        const std::string folder = f.file("folder");
        std::filesystem::create_directories(folder + "/fixed");
        for (const char* name : {"a", "b"}) {
            quarn::test::writeFile(folder + "/" + name, name);
            std::filesystem::create_hard_link(folder + "/" + name, f.file(std::string("2") + name));
        }
        quarn::test::writeFile(folder + "/fixed/kept", "kept");
        quarn::test::InodeFlag immutable(folder + "/fixed", FS_IMMUTABLE_FL);
        if (!immutable.set())
            QSKIP("the temporary folder's file system cannot make a folder immutable here");
        QVERIFY(f.window->handOver({}, false, {folder}));
        QTRY_COMPARE(bytesOf(f.entries()), bytesOf({folder + "/"}));
        f.answerYes = true;
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QTRY_COMPARE(f.boxes.size(), std::size_t{2});
        QCOMPARE(f.boxes[0].title, QStringLiteral("Warning..."));
        QVERIFY2(f.boxes[0].text.contains(QStringLiteral("2 files in it have other names")),
                 qPrintable(f.boxes[0].text));
        QCOMPARE(f.boxes[1].title, QStringLiteral("Trouble..."));
        QVERIFY2(f.boxes[1].text.contains(QString::fromStdString(folder + "/fixed/kept")),
                 qPrintable(f.boxes[1].text));
        QTRY_VERIFY(f.statusz->text().endsWith(QStringLiteral(" ERROR!")));
        QCOMPARE(bytesOf(f.entries()), bytesOf({folder + "/"}));
        QCOMPARE(quarn::test::readFile(folder + "/fixed/kept"), std::string("kept"));
        QVERIFY(immutable.clear());
        QVERIFY(f.idle());
    }

    // A folder dropped is a plain line, which the run refuses, saying how
    // a folder is wiped.
    void aDroppedFolderIsRefusedWithTheWayToWipeIt() {
        const std::string folder = f.file("folder");
        std::filesystem::create_directories(folder);
        QVERIFY(f.drop({folder}));
        QCOMPARE(f.window->wipeList().folder(0), false);
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QTRY_COMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes[0].title, QStringLiteral("Trouble..."));
        QVERIFY2(f.boxes[0].text.endsWith(QStringLiteral(
                     "is a folder; Add folder... wipes a folder and everything in it.")),
                 qPrintable(f.boxes[0].text));
        QVERIFY(std::filesystem::exists(folder));
        QCOMPARE(bytesOf(f.entries()), bytesOf({folder}));
    }

    // "Save report..." saves the last run's report, kept in a file of the
    // user's alone: JSON that the schema takes, or text by the name's
    // extension. The dialog says the report holds the names.
    void saveReportSavesTheLastRun() {
        const std::string a = f.makeFile("a");
        QVERIFY(f.drop({a}));
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QCOMPARE(f.statusz->text(), kAllWiped);
        QCOMPARE(std::filesystem::status(f.reports->path()).permissions(),
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        QAction* save = nullptr;
        for (QAction* action : f.window->actions())
            if (action->text() == QStringLiteral("Save re&port..."))
                save = action;
        QVERIFY(save);
        for (const char* name : {"saved.json", "saved.txt"}) {
            save->trigger();
            QTRY_VERIFY(f.window->reportDialog());
            QFileDialog* dialog = f.window->reportDialog();
            QVERIFY(dialog->windowTitle().contains(QStringLiteral("names")));
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->parentWidget(), f.window);
            dialog->setDirectory(QString::fromStdString(f.dir->path().string()));
            auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(typed);
            typed->setText(QString::fromLatin1(name));
            QMetaObject::invokeMethod(dialog, "accept");
            QTRY_VERIFY(!f.window->reportDialog());
            QTRY_VERIFY(std::filesystem::exists(f.file(name)));
        }
        QVERIFY(f.boxes.empty());
        std::ifstream json(f.file("saved.json"));
        const std::string document((std::istreambuf_iterator<char>(json)), {});
        QVERIFY2(quarn::test::reportIsValid(document), document.c_str());
        QVERIFY(document.find("\"program\":{\"name\":\"quarn\"") != std::string::npos);
        std::ifstream text(f.file("saved.txt"));
        const std::string summary((std::istreambuf_iterator<char>(text)), {});
        QVERIFY2(summary.find("File " + a + "\n") != std::string::npos, summary.c_str());
        QVERIFY(summary.find("  outcome: destroyed\n") != std::string::npos);
    }

    // The kept report and "Save report..." follow no link planted at their
    // names: the link's target keeps its bytes and mode, the save says why.
    // The kept report's folder, the user's, is narrowed to 0700; the folder
    // above it is left as it is.
    void reportsFollowNoLinkPlanted() {
        namespace fs = std::filesystem;
        const std::string bait = f.makeFile("bait", 10);
        const std::string baitBytes = quarn::test::readFile(bait);
        QCOMPARE(::chmod(bait.c_str(), 0644), 0);
        const fs::path kept = f.reports->path();
        fs::create_directories(kept.parent_path());
        for (const fs::path& folder : {kept.parent_path(), kept.parent_path().parent_path()})
            QCOMPARE(::chmod(folder.c_str(), 0755), 0);
        fs::create_symlink(bait, kept);
        QVERIFY(f.drop({f.makeFile("a")}));
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QCOMPARE(f.statusz->text(), kAllWiped);
        QVERIFY(fs::is_symlink(kept));
        QVERIFY2(f.reports->trouble().find("it is a symbolic link") != std::string::npos,
                 f.reports->trouble().c_str());
        QCOMPARE(fs::status(kept.parent_path()).permissions(), fs::perms::owner_all);
        QCOMPARE(fs::status(kept.parent_path().parent_path()).permissions() & fs::perms::all,
                 fs::perms(0755));

        fs::remove(kept);
        QVERIFY(f.drop({f.makeFile("b")}));
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QCOMPARE(f.statusz->text(), kAllWiped);
        const std::string saved = f.file("saved.json");
        fs::create_symlink(bait, saved);
        f.window->saveReport(saved);
        QCOMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes[0].text, QString::fromStdString("The report was not saved: " + saved +
                                                         ": it is a symbolic link."));
        QVERIFY(fs::is_symlink(saved));
        QCOMPARE(quarn::test::readFile(bait), baitBytes);
        QCOMPARE(fs::status(bait).permissions() & fs::perms::all, fs::perms(0644));
    }

    // The dialog shows names as text; each is listed by its exact bytes, and
    // a name whose bytes cannot be told from its text is left out with a
    // "Notice...". Paths are made in the temporary folder ("/" parts are
    // folders); `shown` is how the dialog gives them.
    void chosenFilesByTheirBytes_data() {
        QTest::addColumn<QByteArrayList>("made");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("listed");  // empty: left out
        const QString fffd(QChar(0xFFFD));
        QTest::newRow("UTF-8") << QByteArrayList{"caf\xc3\xa9"} << QStringLiteral("café")
                               << QByteArray("caf\xc3\xa9");
        QTest::newRow("not UTF-8, alone in its folder")
            << QByteArrayList{"caf\xe9"} << "caf" + fffd << QByteArray("caf\xe9");
        QTest::newRow("a folder not UTF-8")
            << QByteArrayList{"d\xff/f"} << "d" + fffd + "/f" << QByteArray("d\xff/f");
        QTest::newRow("U+FFFD itself")
            << QByteArrayList{"y\xef\xbf\xbd"} << "y" + fffd << QByteArray("y\xef\xbf\xbd");
        QTest::newRow("two names shown alike")
            << QByteArrayList{"x\xe9", "x\xef\xbf\xbd"} << "x" + fffd << QByteArray();
        QTest::newRow("gone meanwhile") << QByteArrayList{} << "z" + fffd << QByteArray();
    }
    void chosenFilesByTheirBytes() {
        QFETCH(QByteArrayList, made);
        QFETCH(QString, shown);
        QFETCH(QByteArray, listed);
        for (const QByteArray& path : made) {
            const std::string name = path.toStdString();
            if (const auto slash = name.find('/'); slash != std::string::npos)
                std::filesystem::create_directory(f.file(name.substr(0, slash)));
            f.makeFile(name);
        }
        const QString folder = QString::fromStdString(f.dir->path().string());

        f.window->filesChosen({folder + '/' + shown});

        if (listed.isEmpty()) {
            QVERIFY(f.entries().empty());
            QCOMPARE(f.boxes.size(), std::size_t{1});
            QCOMPARE(f.boxes[0].title, QStringLiteral("Notice..."));
            QCOMPARE(
                f.boxes[0].text,
                QStringLiteral("1 file wasn't added\nbecause its name could not be read exactly."));
        } else {
            QCOMPARE(bytesOf(f.entries()),
                     bytesOf({*f.dir / std::string(listed.constData(),
                                                   static_cast<std::size_t>(listed.size()))}));
            QVERIFY(f.boxes.empty());
        }
    }

    // A path wider than the list area shows its last component whole and
    // loses the middle of its folder part, with the whole name as the
    // line's tooltip; the list keeps the name, and a click and `sorki` take
    // the right one.
    void longNamesShowTheirFileName_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("shortened");
        const QByteArray deep = "/home/someone/Documents/projects/archive/2019/quarter-three/"
                                "scans/originals/";
        QTest::newRow("short") << QByteArray("/tmp/a.txt") << false;
        QTest::newRow("deep folder") << deep + "report.txt" << true;
        QTest::newRow("deep folder, name not UTF-8") << deep + "caf\xe9.txt" << true;
        QTest::newRow("a name wider than the area")
            << "/srv/" + QByteArray(80, 'n') + ".bin" << true;
    }
    void longNamesShowTheirFileName() {
        QFETCH(QByteArray, path);
        QFETCH(bool, shortened);
        const std::string name = path.toStdString();
        const QString full = QString::fromUtf8(path);
        const QString last = full.mid(full.lastIndexOf('/'));
        QVERIFY(f.drop({"/tmp/first", name, "/tmp/third"}));

        const QString shown = f.lineText(1);
        QVERIFY2(shown.endsWith(last), qPrintable(shown));
        if (shortened) {
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            QVERIFY(shown.size() < full.size());
            QCOMPARE(f.lineTip(1), full);
        } else {
            QCOMPARE(shown, full);
            QCOMPARE(f.lineTip(1), QString());
        }
        if (last.size() < 40)  // a name that fits shows with its line whole
            QVERIFY(f.gyaknivalo->fontMetrics().horizontalAdvance(shown) <=
                    f.gyaknivalo->viewport()->width());
        QCOMPARE(f.lineTip(0), QString());
        QCOMPARE(bytesOf(f.entries()), bytesOf({"/tmp/first", name, "/tmp/third"}));

        f.clickLine(1);
        QTRY_COMPARE(f.gyaknivalo->textCursor().selectedText(), shown);
        QTest::mouseClick(f.sorki, Qt::LeftButton);
        QCOMPARE(bytesOf(f.entries()), bytesOf({"/tmp/first", "/tmp/third"}));
    }
};

int runFilesInTests(int argc, char** argv) {
    FilesInTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "files_in_test.moc"
