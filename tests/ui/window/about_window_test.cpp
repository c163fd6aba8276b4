// The About window Tabout: as created, shown modally from the main window,
// closed by its BACK button or the window system, and kept in place.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "aboutkep.h"
#include "voltnincs_progi.h"
#include "window_fixture.h"

class AboutWindowTest : public QObject {
    Q_OBJECT

private:
    quarn::test::WindowFixture f;

private slots:
    void init() {
        QString why;
        QVERIFY2(f.open(&why), qPrintable(why));
    }
    void cleanup() { QVERIFY2(f.close(), "an action gave up waiting"); }

    void aboutAsCreated() {
        QVERIFY(f.about->isHidden());
        QCOMPARE(f.about->windowTitle(), QStringLiteral("About Quarn"));
        QCOMPARE(f.about->size(), QSize(417, 347));
        QCOMPARE(f.about->minimumSize(), QSize(417, 347));
        QCOMPARE(f.about->maximumSize(), QSize(417, 347));
        const Qt::WindowFlags flags = f.about->windowFlags();
        QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));

        // The disclaimer: thirteen lines in capitals, each but the last
        // ending in one space.
        const QString text = f.Memo1->toPlainText();
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 13);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            QVERIFY2(!line.trimmed().isEmpty(), qPrintable(QString::number(i)));
            QVERIFY2(line == line.toUpper(), qPrintable(line));
            QVERIFY2(!line.startsWith(QLatin1Char(' ')), qPrintable(line));
            if (i + 1 < lines.size())
                QVERIFY2(line.endsWith(QLatin1Char(' ')) && !line.endsWith(QStringLiteral("  ")),
                         qPrintable(line));
            else
                QVERIFY2(!line.endsWith(QLatin1Char(' ')), qPrintable(line));
        }
        QVERIFY(text.contains(QStringLiteral("MERCHANTABILITY")));

        // Read-only: typing, deleting and pasting change nothing.
        QVERIFY(f.Memo1->isReadOnly());
        f.Memo1->setFocus();
        QTest::keyClicks(f.Memo1, QStringLiteral("x "));
        QTest::keyClick(f.Memo1, Qt::Key_Delete);
        QTest::keyClick(f.Memo1, Qt::Key_Backspace);
        QTest::keyClick(f.Memo1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.Memo1->toPlainText(), text);
    }

    // Shown modally by the About command, centred the first time, closed by
    // BACK; moved, then shown again by F1: where it was left, and closed by
    // the window system's close request.
    void backClosesItAndItKeepsItsPlace() {
        const QPoint moveBy(37, -23);
        QPoint first, second;
        bool modal = false, memoFocused = false;
        // The focus comes in an event after the window shows: on a busy
        // machine, a moment later. Waited for; never there, the wait ends
        // with the window closed and memoFocused false.
        f.when([&] { return f.about->isVisible() && QApplication::focusWidget() == f.Memo1; },
               [&] {
                   first = f.about->pos();
                   modal = QApplication::activeModalWidget() == f.about;
                   memoFocused = QApplication::focusWidget() == f.Memo1;
                   f.about->move(first + moveBy);
                   QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
               });
        f.window->SystemCommand(kAboutCommand);

        QVERIFY(f.about->isHidden());
        QVERIFY(modal);
        QVERIFY(memoFocused);
        const QPoint centre = f.about->screen()->virtualGeometry().center();
        const QPoint offset = QRect(first, f.about->frameGeometry().size()).center() - centre;
        QVERIFY2(
            offset.manhattanLength() <= 8,
            qPrintable(QStringLiteral("%1, %2 from the centre").arg(offset.x()).arg(offset.y())));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // The offscreen platform gives the focus back to no window; a window
        // manager gives it to the main window.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        f.when([&] { return f.about->isVisible(); },
               [&] {
                   second = f.about->pos();
                   f.about->close();
               });
        QTest::keyClick(f.window, Qt::Key_F1);

        QCOMPARE(second, first + moveBy);
        QVERIFY(f.about->isHidden());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(f.idle());
    }
};

int runAboutWindowTests(int argc, char** argv) {
    AboutWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "about_window_test.moc"
