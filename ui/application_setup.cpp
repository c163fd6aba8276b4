#include "application_setup.h"

#include <QApplication>
#include <QBitmap>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QProxyStyle>

namespace quarn::ui {

QIcon glyphIcon(const QIcon& glyph) {
    const QList<QSize> sizes = glyph.availableSizes();
    if (sizes.isEmpty())
        return glyph;
    // The glyph at its own size and, where Qt has loaded it (on a screen of
    // two device pixels to the point), the NAME@2x picture at twice the
    // size, each with its own transparent colour.
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = glyph.pixmap(sizes.first(), ratio);
        if (pixmap.devicePixelRatio() != ratio)
            continue;
        const QImage image = pixmap.toImage();
        const QColor transparent = image.pixelColor(0, image.height() - 1);
        pixmap.setMask(pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace {

// The hint of `sorki` shows after the pointer has rested 500 ms.
class HintTiming final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

void setUpApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Quarn"));
    QApplication::setApplicationVersion(QStringLiteral(QUARN_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Drevanok"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.drevanok.Quarn"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/48x48/org.drevanok.Quarn.png")));
    // The layouts name "MS Sans Serif"; where it is missing a sans-serif face
    // of the same size stands in.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    app.setStyle(new HintTiming);
}

}  // namespace quarn::ui
