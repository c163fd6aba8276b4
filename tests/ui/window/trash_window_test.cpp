// The Trash in the main window, with a Trash of the test's own (HOME,
// XDG_DATA_HOME and the table of mounts in the fixture's temporary
// folder): "Shred the Trash..." and a later launch's --trash list its
// items and wipe nothing; a trash:/// drop lists the item it names and a
// remote one is said; the item's line tells where it was trashed from; a
// wipe takes the item's info file with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QToolTip>

#include "quarn/test/temp_dir.h"
#include "voltnincs_progi.h"
#include "window_fixture.h"

using quarn::test::bytesOf;
using quarn::test::kAllWiped;
using quarn::test::listFolder;
using quarn::test::writeFile;
namespace fs = std::filesystem;

class TrashWindowTest : public QObject {
    Q_OBJECT

private:
    quarn::test::WindowFixture f;
    std::string trash;  // the home trash

    // An item `name` of the home trash, trashed from `origin`; its path.
    std::string trashed(const std::string& name, const std::string& origin) {
        writeFile(trash + "/files/" + name, "contents of " + name);
        writeFile(trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + origin + "\nDeletionDate=2026-01-02T03:04:05\n");
        return trash + "/files/" + name;
    }
    QAction* command(const QString& text) {
        for (QAction* action : f.window->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

private slots:
    void init() {
        QString why;
        QVERIFY2(f.open(&why), qPrintable(why));
        trash = f.home + "/.local/share/Trash";
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
    }
    void cleanup() { QVERIFY2(f.close(), "an action gave up waiting"); }

    // The menu's command lists every item, a folder as a folder entry, and
    // says the trash it passed over; nothing is wiped. Each line tells
    // where its item was trashed from.
    void shredTheTrashListsItsItems() {
        const std::string a = trashed("a.txt", "/home/someone/a.txt");
        fs::create_directories(trash + "/files/folder");
        // A file system in the table of mounts whose .Trash lacks the
        // sticky bit: said, not used.
        const std::string top = *f.places / "top";
        fs::create_directories(top + "/.Trash/" + std::to_string(getuid()));
        struct statx sx;
        QVERIFY(statx(AT_FDCWD, top.c_str(), 0, STATX_MNT_ID, &sx) == 0);
        if (!(sx.stx_mask & STATX_MNT_ID))
            QSKIP("the kernel does not tell the mount of a file (Linux 5.8 and later)");
        writeFile(f.mountTable, std::to_string(sx.stx_mnt_id) + " 1 0:99 / " + top +
                                    " rw shared:1 - ext4 /dev/x rw\n");

        QAction* shredTrash = command(QStringLiteral("Shred the T&rash..."));
        QVERIFY(shredTrash);
        shredTrash->trigger();
        QTRY_COMPARE(f.entries().size(), std::size_t{2});
        std::vector<std::string> entries = f.entries();
        std::sort(entries.begin(), entries.end());
        QCOMPARE(bytesOf(entries), bytesOf({a, trash + "/files/folder/"}));
        QTRY_COMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes[0].title, QStringLiteral("Notice..."));
        QCOMPARE(f.boxes[0].text,
                 QString::fromStdString("Some of the Trash could not be looked at:\n" + top +
                                        "/.Trash: not used as a trash: it has no sticky bit, so "
                                        "other users could take over the trashes in it"));
        QCOMPARE(f.statusz->text(), QStringLiteral("2 files landed above to wipe out..."));
        QCOMPARE(listFolder(trash + "/files"), (std::vector<std::string>{"a.txt", "folder"}));

        const int line = f.entries()[0] == a ? 0 : 1;
        QVERIFY2(
            f.lineTip(line).endsWith(QStringLiteral("\nIn the Trash; it was /home/someone/a.txt")),
            qPrintable(f.lineTip(line)));
        QVERIFY2(!f.lineTip(1 - line).contains(QStringLiteral("In the Trash")),
                 qPrintable(f.lineTip(1 - line)));
    }

    // A trash:/// address lists the item it names; a remote one is said in
    // a "Notice..." box. WIPE OUT takes the item's info file with it.
    void aTrashDropIsListedAndARemoteOneSaid() {
        const std::string a = trashed("a b", "/home/someone/a b");
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QStringLiteral("text/uri-list"),
                      "trash:///a%20b\r\nsftp://host/home/someone/c\r\n");
        QVERIFY(f.drop(*mime));
        QTRY_COMPARE(bytesOf(f.entries()), bytesOf({a}));
        QTRY_COMPARE(f.boxes.size(), std::size_t{1});
        QCOMPARE(f.boxes[0].title, QStringLiteral("Notice..."));
        QCOMPARE(f.boxes[0].text,
                 QStringLiteral(
                     "1 file wasn't added\nbecause it is neither a local file nor in the Trash."));

        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QTRY_COMPARE(f.statusz->text(), kAllWiped);
        QCOMPARE(listFolder(trash + "/files"), std::vector<std::string>{});
        QCOMPARE(listFolder(trash + "/info"), std::vector<std::string>{});
    }

    // A folder of the Trash is wiped as a folder entry, with everything in
    // it, and takes its info file with it; the trash then holds nothing, so
    // its cache of folder sizes is shredded whole.
    void aTrashFolderGoesWithWhatTheTrashKeepsOfIt() {
        const std::string a = trashed("a", "/x/a");
        fs::create_directories(trash + "/files/folder/sub");
        writeFile(trash + "/files/folder/sub/f", "inside");
        writeFile(trash + "/info/folder.trashinfo",
                  "[Trash Info]\nPath=/x/folder\nDeletionDate=2026-01-01T00:00:00\n");
        writeFile(trash + "/directorysizes", "6 1767225600000 folder\n");
        f.window->listTrash();
        QTRY_COMPARE(f.entries().size(), std::size_t{2});
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QTRY_COMPARE(f.statusz->text(), kAllWiped);
        QCOMPARE(f.boxes.size(), std::size_t{0});
        QCOMPARE(listFolder(trash + "/files"), std::vector<std::string>{});
        QCOMPARE(listFolder(trash + "/info"), std::vector<std::string>{});
        QCOMPARE(listFolder(trash), (std::vector<std::string>{"files", "info"}));
        (void)a;
    }

    // A later launch's --trash lists the Trash after its files, as one
    // hand-over.
    void handedOverTrashIsListed() {
        const std::string a = trashed("a", "/x/a");
        const std::string other = f.makeFile("other");
        QVERIFY(f.window->handOver({other}, true));
        QTRY_COMPARE(bytesOf(f.entries()), bytesOf({other, a}));
        QCOMPARE(f.boxes.size(), std::size_t{0});
    }
};

int runTrashWindowTests(int argc, char** argv) {
    TrashWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "trash_window_test.moc"
