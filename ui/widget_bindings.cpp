#include "widget_bindings.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "quarn/window/wipe_run.h"

namespace quarn::ui {

std::function<void(QMessageBox*)> boxShown;

QString displayName(const std::string& bytes) {
    QString shown = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QChar& c : shown) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0x7F)
            c = QChar(0xFFFD);
    }
    return shown;
}

std::string LabelStatusLine::text() const { return label_->text().toStdString(); }

void LabelStatusLine::setText(const std::string& text) {
    label_->setText(QString::fromStdString(text));
    // Screen readers hear the status line as it changes.
    QAccessibleEvent changed(label_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

BarBinding::BarBinding(QProgressBar* bar) : bar_(bar), position_(bar->value()) {}

int BarBinding::position() const { return position_; }

void BarBinding::setPosition(int position) {
    position_ = position;
    // Qt ignores a value past the maximum; the bar shows full instead.
    bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
}

void BarBinding::setMaximum(int maximum) {
    bar_->setMaximum(maximum);
    bar_->setValue(std::clamp(position_, bar_->minimum(), bar_->maximum()));
}

void BarBinding::setVisible(bool visible) { bar_->setVisible(visible); }

ButtonBinding::ButtonBinding(QToolButton* button) : button_(button), hint_(button->toolTip()) {}

void ButtonBinding::setEnabled(bool enabled) { button_->setEnabled(enabled); }

void ButtonBinding::setShowHint(bool show) { button_->setToolTip(show ? hint_ : QString()); }

void QtEventPump::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

namespace {

QString boxText(const std::string& text) {
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

void announce(QMessageBox* box) {
    if (boxShown)
        QTimer::singleShot(0, box, [box] {
            if (boxShown)
                boxShown(box);
        });
}

}  // namespace

namespace {

// Shows BOX with no owner and waits for it in a local event loop, so the
// main window stays live; returns the button that closed it.
int waitFor(QMessageBox& box) {
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    announce(&box);
    loop.exec();
    return box.result();
}

QMessageBox::Icon boxIcon(BoxIcon icon) {
    return icon == BoxIcon::Stop ? QMessageBox::Critical : QMessageBox::Warning;
}

}  // namespace

void OwnMessageBoxes::show(BoxIcon icon, const std::string& title, const std::string& text) {
    QMessageBox box(boxIcon(icon), QString::fromStdString(title), boxText(text), QMessageBox::Ok);
    waitFor(box);
}

bool OwnMessageBoxes::ask(BoxIcon icon, const std::string& title, const std::string& text) {
    QMessageBox box(boxIcon(icon), QString::fromStdString(title), boxText(text),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return waitFor(box) == QMessageBox::Yes;
}

void showDefaultError(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quarn from Drevanok"),
                    QString::fromStdString(defaultErrorText(message)), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    announce(&box);
    box.exec();
}

void PlainTextListArea::appendLine(const std::string& entry) {
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(displayName(entry) + QLatin1Char('\n'));
}

void PlainTextListArea::removeLine(int index) {
    const QTextBlock block = edit_->document()->findBlockByNumber(index);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    const QTextBlock next = block.next();
    if (next.isValid())
        cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void PlainTextListArea::clearLines() { edit_->setPlainText(QString()); }

int PlainTextListArea::caretLine() const {
    const QTextCursor cursor = edit_->textCursor();
    const int at = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
    return edit_->document()->findBlock(at).blockNumber();
}

void PlainTextListArea::placeCaret(int line) {
    QTextBlock block = edit_->document()->findBlockByNumber(line);
    if (!block.isValid())
        block = edit_->document()->lastBlock();
    edit_->setTextCursor(QTextCursor(block));
    if (line == 0) {
        edit_->verticalScrollBar()->setValue(0);
        edit_->horizontalScrollBar()->setValue(0);
    }
    edit_->ensureCursorVisible();
}

void PlainTextListArea::selectLine(int line) {
    const QTextBlock block = edit_->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
    edit_->ensureCursorVisible();
}

void PlainTextListArea::setScrollBars(ScrollBars setting) {
    edit_->setVerticalScrollBarPolicy(setting == ScrollBars::Vertical ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
}

}  // namespace quarn::ui

#include <QApplication>
#include <QBitmap>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QProxyStyle>

namespace quarn::ui {

QIcon glyphIcon(const QIcon& glyph) {
    const QList<QSize> sizes = glyph.availableSizes();
    if (sizes.isEmpty())
        return glyph;
    QPixmap pixmap = glyph.pixmap(sizes.first());
    const QImage image = pixmap.toImage();
    const QColor transparent = image.pixelColor(0, image.height() - 1);
    pixmap.setMask(pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
    return QIcon(pixmap);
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
