#include "widget_bindings.h"

#include <algorithm>
#include <utility>

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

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

LabelStatusLine::LabelStatusLine(QLabel* label)
    : label_(label), text_(label->text().toStdString()) {}

std::string LabelStatusLine::text() const { return text_; }

void LabelStatusLine::setText(const std::string& text) {
    if (text == text_)
        return;
    text_ = text;
    changed();
}

void LabelStatusLine::show() {
    const QString shown = QString::fromStdString(text_);
    if (shown == label_->text())
        return;
    label_->setText(shown);
    // Screen readers hear the status line as it changes. Only when one is
    // listening: the event looks up the label's accessible interface even
    // when nobody is.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(label_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

ButtonBinding::ButtonBinding(QToolButton* button) : button_(button), hint_(button->toolTip()) {}

void ButtonBinding::setEnabled(bool enabled) { button_->setEnabled(enabled); }

void ButtonBinding::setShowHint(bool show) { button_->setToolTip(show ? hint_ : QString()); }

namespace {

// Sets the bar's value and leaves the painting to the next paint of the
// window: QProgressBar repaints at once whenever the filled part moves.
void setValueLater(QProgressBar* bar, int value) {
    if (bar->value() == value)
        return;
    const bool updates = bar->updatesEnabled();
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(updates);
    bar->update();
}

}  // namespace

BarBinding::BarBinding(QProgressBar* bar) : bar_(bar), position_(bar->value()) {}

int BarBinding::position() const { return position_; }

void BarBinding::show() {
    // Qt ignores a value past the maximum; the bar shows full instead.
    setValueLater(bar_, std::clamp(position_, bar_->minimum(), bar_->maximum()));
    const QString description = describe_ ? QString::fromStdString(describe_()) : QString();
    if (description != bar_->accessibleDescription()) {
        bar_->setToolTip(description);
        bar_->setAccessibleDescription(description);
    }
}

void BarBinding::setDescription(std::function<std::string()> describe) {
    describe_ = std::move(describe);
    changed();
}

void BarBinding::setPosition(int position) {
    position_ = position;
    changed();
}

void BarBinding::setMaximum(int maximum) {
    bar_->setMaximum(maximum);
    showNow();
}

void BarBinding::setVisible(bool visible) {
    showNow();
    bar_->setVisible(visible);
}

namespace {
// The window's events are looked at no more often than this: a run pumps
// dozens of times per file, and every look is a round trip through the
// window system's connection, while the events of a millisecond are served
// as well by one look as by many.
constexpr qint64 kPumpEveryNs = 1'000'000;
}  // namespace

void QtEventPump::pump() {
    static QElapsedTimer last;
    if (last.isValid() && last.nsecsElapsed() < kPumpEveryNs)
        return;
    last.start();
    pacePump();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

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

// Shows BOX without modality and waits for it in a local event loop, so the
// main window stays live; returns the button that closed it.
int waitFor(QMessageBox& box) {
    FrameBound::showAll();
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
    QMessageBox box(boxIcon(icon), QString::fromStdString(title), boxText(text), QMessageBox::Ok,
                    owner_, Qt::Dialog);
    waitFor(box);
}

bool OwnMessageBoxes::ask(BoxIcon icon, const std::string& title, const std::string& text) {
    QMessageBox box(boxIcon(icon), QString::fromStdString(title), boxText(text),
                    QMessageBox::Yes | QMessageBox::No, owner_, Qt::Dialog);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return waitFor(box) == QMessageBox::Yes;
}

void OwnMessageBoxes::showError(const std::string& message) { showDefaultError(message, owner_); }

void showDefaultError(const std::string& message, QWidget* owner) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quarn from Drevanok"),
                    QString::fromStdString(defaultErrorText(message)), QMessageBox::Ok, owner,
                    Qt::Dialog);
    box.setWindowModality(Qt::ApplicationModal);
    FrameBound::showAll();
    announce(&box);
    box.exec();
}

namespace {

// A line of the list as it fits the list area: a path too long keeps its
// last component whole and loses the middle of its folder part.
QString fittedLine(const QPlainTextEdit* edit, const QString& line) {
    // The room beside the scroll bar, whether it is shown or not, so a line
    // keeps its look when the bar comes and goes.
    const int room = edit->contentsRect().width() -
                     edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit) -
                     2 * static_cast<int>(edit->document()->documentMargin()) -
                     edit->cursorWidth() - 1;
    const QFontMetrics metrics(edit->font());
    const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || metrics.horizontalAdvance(line) <= room)
        return line;
    const QString name = line.mid(slash);
    QString folder = metrics.elidedText(line.left(slash), Qt::ElideMiddle,
                                        room - metrics.horizontalAdvance(name));
    if (folder.isEmpty())
        folder = QString(QChar(0x2026));
    return folder + name;
}

}  // namespace

void PlainTextListArea::appendLine(const std::string& entry) {
    showNow();
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(fittedLine(edit_, displayName(entry)) + QLatin1Char('\n'));
}

void PlainTextListArea::removeLine(int index) {
    // Line 0 goes with the first lines already gone, unless the caret is
    // to be put on a line the removal would move.
    if (index == 0 && caret_ <= 0) {
        ++firstLinesGone_;
        changed();
        return;
    }
    showNow();
    removeLines(index, 1);
}

void PlainTextListArea::removeLines(int first, int count) {
    const QTextBlock block = edit_->document()->findBlockByNumber(first);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    // In an edit block a cursor does not lay out the line it moves to to
    // find its column, which the removal of the first line paid for every
    // time.
    cursor.beginEditBlock();
    const QTextBlock after = edit_->document()->findBlockByNumber(first + count);
    if (after.isValid())
        cursor.setPosition(after.position(), QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

void PlainTextListArea::show() {
    if (const int gone = std::exchange(firstLinesGone_, 0); gone > 0)
        removeLines(0, gone);
    if (const int line = std::exchange(caret_, -1); line >= 0)
        caretTo(line);
}

void PlainTextListArea::clearLines() {
    firstLinesGone_ = 0;
    caret_ = -1;
    showNow();
    edit_->setPlainText(QString());
}

int PlainTextListArea::caretLine() const {
    if (caret_ >= 0)
        return caret_;
    const QTextCursor cursor = edit_->textCursor();
    const int at = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
    // A caret in a line still to be removed ends on line 0.
    return std::max(0, edit_->document()->findBlock(at).blockNumber() - firstLinesGone_);
}

void PlainTextListArea::placeCaret(int line) {
    // Where the caret ends up scrolled depends on where it was, except on
    // line 0.
    if (caret_ >= 0 && line != 0)
        showNow();
    caret_ = line;
    changed();
}

void PlainTextListArea::caretTo(int line) {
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
    showNow();
    const QTextBlock block = edit_->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
    edit_->ensureCursorVisible();
}

void PlainTextListArea::setScrollBars(ScrollBars setting) {
    showNow();
    edit_->setVerticalScrollBarPolicy(setting == ScrollBars::Vertical ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
}

}  // namespace quarn::ui
