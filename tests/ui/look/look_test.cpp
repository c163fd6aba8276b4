// The windows' look where a desktop could spoil it: every text keeps the
// layout's colours under a dark palette, the About window shows the version
// in the free area beside BACK, a screen of two device pixels to the point
// gets the pictures drawn at twice the size, and at scale 1.5 both windows
// fit a 1280 x 800 screen. ctest runs each function at its own scale.
#include <memory>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "application_setup.h"
#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"
#include "voltnincs.h"

namespace {

quarn::platform::LinuxFileSystem linuxFiles;
quarn::platform::LinuxClock linuxClock;

// A dark desktop theme: light text on dark grounds in every role.
const QColor kDarkGround(0x23, 0x26, 0x29);
const QColor kLightText(0xee, 0xee, 0xee);

QPalette darkPalette() {
    QPalette dark;
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button,
          QPalette::ToolTipBase})
        dark.setColor(role, kDarkGround);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
          QPalette::BrightText, QPalette::PlaceholderText})
        dark.setColor(role, kLightText);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

template <class T> T* named(QWidget* in, const char* name) {
    return in->findChild<T*>(QString::fromLatin1(name));
}

// The widget as its window paints it.
QImage painted(QWidget* widget) {
    QWidget* window = widget->window();
    const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of IMAGE within TOLERANCE of COLOUR.
int pixelsNear(const QImage& image, const QColor& colour, int tolerance) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance))
                ++count;
    return count;
}

// The pixels of a glyph as its button draws them: opaque where the drawing
// is, transparent where its bottom-left colour is.
bool sameOpaquePixels(const QImage& shown, const QImage& drawn, QString* why) {
    if (shown.size() != drawn.size()) {
        *why = QStringLiteral("%1x%2, drawn %3x%4")
                   .arg(shown.width())
                   .arg(shown.height())
                   .arg(drawn.width())
                   .arg(drawn.height());
        return false;
    }
    const QImage argb = shown.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (pixel.alpha() == 255 && pixel.rgb() != drawn.pixelColor(x, y).rgb()) {
                *why = QStringLiteral("pixel %1,%2 differs from the drawing").arg(x).arg(y);
                return false;
            }
        }
    return true;
}

}  // namespace

class LookTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Voltnincs> program;

private slots:
    void init() { program = std::make_unique<Voltnincs>(linuxFiles, linuxClock); }
    void cleanup() { program.reset(); }

    // Every text of both windows in the layout's colours on the layout's
    // ground, whatever the desktop's palette: set in each colour group, and
    // painted so (no pixel of the theme's light text).
    void readableUnderADarkPalette_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("textRole");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<int>("groundRole");
        QTest::addColumn<QColor>("ground");
        QTest::newRow("list, black on teal")
            << "main"
            << "gyaknivalo" << int(QPalette::Text) << QColor(0, 0, 0) << int(QPalette::Base)
            << QColor(0, 188, 184);
        QTest::newRow("status line, orange on maroon")
            << "main"
            << "statusz" << int(QPalette::WindowText) << QColor(255, 204, 102)
            << int(QPalette::Window) << QColor(64, 0, 0);
        QTest::newRow("disclaimer, navy on peach")
            << "about"
            << "Memo1" << int(QPalette::Text) << QColor(0, 0, 128) << int(QPalette::Base)
            << QColor(255, 204, 154);
        QTest::newRow("version, navy on peach")
            << "about"
            << "Label1" << int(QPalette::WindowText) << QColor(0, 0, 128) << int(QPalette::Window)
            << QColor(255, 204, 153);
    }
    void readableUnderADarkPalette() {
        QFETCH(QString, window);
        QFETCH(QString, widget);
        QFETCH(int, textRole);
        QFETCH(QColor, text);
        QFETCH(int, groundRole);
        QFETCH(QColor, ground);

        const QPalette desktop = QApplication::palette();
        QApplication::setPalette(darkPalette());
        // The windows are made under the dark palette, as at a dark desktop's
        // start.
        program = std::make_unique<Voltnincs>(linuxFiles, linuxClock);
        QWidget* top = window == QLatin1String("main") ? static_cast<QWidget*>(&program->gyako)
                                                       : static_cast<QWidget*>(&program->about);
        QWidget* shown = top->findChild<QWidget*>(widget);
        QVERIFY2(shown, qPrintable(widget));
        if (auto* list = qobject_cast<QPlainTextEdit*>(shown))
            list->setPlainText(QStringLiteral("/tmp/Private/MMMM WWWW.pdf"));
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top));

        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const auto role = [](int r) { return static_cast<QPalette::ColorRole>(r); };
            QCOMPARE(shown->palette().color(group, role(textRole)), text);
            QCOMPARE(shown->palette().color(group, role(groundRole)), ground);
        }
        // The text area: a scroll bar is the desktop's, not a text.
        auto* area = qobject_cast<QAbstractScrollArea*>(shown);
        const QImage image = painted(area ? area->viewport() : shown);
        const int textPixels = pixelsNear(image, text, 24);
        const int lightPixels = pixelsNear(image, kLightText, 24);
        const int darkGroundPixels = pixelsNear(image, kDarkGround, 8);
        QApplication::setPalette(desktop);
        QVERIFY2(textPixels > 10, qPrintable(QStringLiteral("%1 pixels of text").arg(textPixels)));
        QCOMPARE(lightPixels, 0);
        QCOMPARE(darkGroundPixels, 0);
    }

    // "Version N" beside BACK: below the banner, above the disclaimer, left
    // of the button, and wide and high enough for its text.
    void versionBesideBack() {
        Tabout& about = program->about;
        auto* version = named<QLabel>(&about, "Label1");
        auto* banner = named<QLabel>(&about, "Image1");
        auto* back = named<QToolButton>(&about, "SpeedButton1");
        auto* memo = named<QTextEdit>(&about, "Memo1");
        QVERIFY(version && banner && back && memo);

        QCOMPARE(version->text(), QStringLiteral("Version " QUARN_VERSION));
        QVERIFY(version->isVisibleTo(&about));
        const QRect place = version->geometry();
        QVERIFY(place.top() > banner->geometry().bottom());
        QVERIFY(place.bottom() < memo->geometry().top());
        QVERIFY(place.right() < back->geometry().left());
        const QFontMetrics metrics(version->font());
        QVERIFY(metrics.horizontalAdvance(version->text()) <= place.width());
        QVERIFY(metrics.height() <= place.height());
    }

    // At scale 2 the glyphs, the banner and the caption icon are the
    // pictures drawn at twice the size, not the first ones enlarged.
    void crispAtScale2() {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        struct Glyph {
            QWidget* window;
            const char* button;
        };
        for (const Glyph& glyph :
             {Glyph{&program->gyako, "sorki"}, Glyph{&program->gyako, "listaurit"},
              Glyph{&program->gyako, "nagygomb"}, Glyph{&program->about, "SpeedButton1"}}) {
            auto* button = named<QToolButton>(glyph.window, glyph.button);
            QVERIFY2(button, glyph.button);
            const QPixmap shown = button->icon().pixmap(button->iconSize(), 2.0);
            QCOMPARE(shown.devicePixelRatio(), 2.0);
            const QImage drawn(QStringLiteral(":/glyphs/%1@2x.png").arg(glyph.button));
            QString why;
            QVERIFY2(sameOpaquePixels(shown.toImage(), drawn, &why),
                     qPrintable(QString::fromLatin1(glyph.button) + QStringLiteral(": ") + why));
            // The ground stays see-through.
            const QImage argb = shown.toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(argb.pixelColor(0, argb.height() - 1).alpha(), 0);
        }

        program->about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&program->about));
        const QPixmap banner = named<QLabel>(&program->about, "Image1")->pixmap();
        QCOMPARE(banner.devicePixelRatio(), 2.0);
        QCOMPARE(banner.toImage().convertToFormat(QImage::Format_RGB32),
                 QImage(QStringLiteral(":/pictures/banner@2x.png"))
                     .convertToFormat(QImage::Format_RGB32));

        const QPixmap caption = program->gyako.windowIcon().pixmap(QSize(48, 48), 2.0);
        QCOMPARE(caption.toImage().convertToFormat(QImage::Format_RGB32),
                 QImage(QStringLiteral(":/pictures/caption@2x.png"))
                     .convertToFormat(QImage::Format_RGB32));
    }

    // At scale 1.5 on a screen of 1280 x 800 device pixels both windows,
    // frames included, lie on the screen where they open, at their size,
    // and the status line's and the version's texts fit their room.
    void fitsA1280x800ScreenAtScale1_5() {
        QCOMPARE(qApp->devicePixelRatio(), 1.5);
        const QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->geometry().size() * 1.5, QSize(1280, 800));
        const QRect room = screen->availableGeometry();

        Tgyako& window = program->gyako;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(273, 405));
        QVERIFY2(room.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("the main window's frame at %1,%2 %3x%4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
        auto* status = named<QLabel>(&window, "statusz");
        QVERIFY(status);
        QVERIFY(QFontMetrics(status->font()).horizontalAdvance(status->text()) <= status->width());

        QRect about;
        QTimer::singleShot(200, &program->about, [&] {
            about = program->about.frameGeometry();
            program->about.reject();
        });
        program->about.showModal();
        QVERIFY(about.isValid());
        QVERIFY(room.contains(about));
        auto* version = named<QLabel>(&program->about, "Label1");
        QVERIFY(version);
        QVERIFY(QFontMetrics(version->font()).horizontalAdvance(version->text()) <=
                version->width());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quarn::ui::setUpApplication(app);
    QApplication::setQuitOnLastWindowClosed(false);
    LookTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "look_test.moc"
