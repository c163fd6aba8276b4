// The task bar's launcher entry as the desktop hears it: the window wipes
// two files while the test listens on the session bus (a private one,
// started by dbus-run-session for this test), and sees the share rise and
// the entry cleared at the end.
#include <utility>
#include <vector>

#include <QDBusConnection>
#include <QTest>
#include <QToolButton>
#include <QVariantMap>

#include "launcher_sender.h"
#include "voltnincs_progi.h"
#include "window_fixture.h"

namespace {

using quarn::test::WindowFixture;

// Keeps every Update heard.
class Listener : public QObject {
    Q_OBJECT

public slots:
    void update(const QString& appUri, const QVariantMap& properties) {
        heard.emplace_back(appUri, properties);
    }

public:
    std::vector<std::pair<QString, QVariantMap>> heard;
};

class LauncherEntryTest : public QObject {
    Q_OBJECT

    WindowFixture f;

private slots:
    void init() {
        QString why;
        QVERIFY2(f.open(&why), qPrintable(why));
    }
    void cleanup() { QVERIFY2(f.close(), "an action gave up waiting"); }

    void aRunRisesOnTheTaskBarAndIsClearedAtTheEnd() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus: this test runs under dbus-run-session");
        Listener listener;
        QVERIFY(bus.connect(QString(), QString::fromLatin1(quarn::ui::kLauncherPath),
                            QString::fromLatin1(quarn::ui::kLauncherInterface),
                            QStringLiteral("Update"), &listener,
                            SLOT(update(QString, QVariantMap))));
        const std::string a = f.makeFile("a"), b = f.makeFile("b");
        QVERIFY(f.drop({a, b}));
        // The second file's overwrite waits past the entry's quarter second,
        // held at its first write, so the share it has reached goes out.
        QVERIFY(f.holdWriteTo("b"));
        f.when([&] { return f.files->held(); },
               [&] {
                   QTest::qWait(400);
                   f.files->release();
               });
        QTest::mouseClick(f.nagygomb, Qt::LeftButton);
        QVERIFY(f.entries().empty());

        const auto cleared = [&] {
            return !listener.heard.empty() &&
                   !listener.heard.back().second.value(QStringLiteral("progress-visible")).toBool();
        };
        QTRY_VERIFY(cleared());
        QVERIFY(listener.heard.size() >= 3);
        for (const auto& [appUri, properties] : listener.heard) {
            QCOMPARE(appUri, QStringLiteral("application://org.drevanok.Quarn.desktop"));
            QCOMPARE(properties.value(QStringLiteral("progress")).metaType(),
                     QMetaType::fromType<double>());
            QCOMPARE(properties.value(QStringLiteral("count")).metaType(),
                     QMetaType::fromType<qlonglong>());
        }
        const QVariantMap& first = listener.heard.front().second;
        QVERIFY(first.value(QStringLiteral("progress-visible")).toBool());
        QVERIFY(first.value(QStringLiteral("count-visible")).toBool());
        QCOMPARE(first.value(QStringLiteral("count")).toLongLong(), 2);
        // Before the clearing: the share risen past the first file.
        const QVariantMap& last = listener.heard[listener.heard.size() - 2].second;
        QVERIFY(last.value(QStringLiteral("progress-visible")).toBool());
        QVERIFY2(last.value(QStringLiteral("progress")).toDouble() >= 0.5,
                 qPrintable(last.value(QStringLiteral("progress")).toString()));
        QCOMPARE(last.value(QStringLiteral("count")).toLongLong(), 1);
        const QVariantMap& end = listener.heard.back().second;
        QVERIFY(!end.value(QStringLiteral("count-visible")).toBool());
    }
};

}  // namespace

int runLauncherEntryTests(int argc, char** argv) {
    LauncherEntryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "launcher_entry_test.moc"
