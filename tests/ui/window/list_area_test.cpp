// The list area's text box gets a run's changes once a frame: two areas
// take the same changes, one showing each change at once, the other only
// at the end; both must end with the same lines, caret and scrolling, and
// answer alike where the caret is after every change.
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include "widget_bindings.h"

using quarn::ui::FrameBound;
using quarn::ui::PlainTextListArea;

namespace {

// One change of the list, as WipeList makes them.
struct Change {
    enum Kind { append, remove, caret, select, clear } kind;
    int line = 0;
};

using Changes = std::vector<Change>;

Change appendLine() { return {Change::append}; }
Change removeLine(int line) { return {Change::remove, line}; }
Change placeCaret(int line) { return {Change::caret, line}; }
Change selectLine(int line) { return {Change::select, line}; }
Change clearLines() { return {Change::clear}; }

// A read-only text box of the list area's size, shown.
struct Box {
    QPlainTextEdit edit;
    PlainTextListArea area{&edit};
    int appended = 0;

    Box() {
        edit.setReadOnly(true);
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.resize(260, 120);
        edit.show();
    }

    void apply(const Change& change) {
        switch (change.kind) {
        case Change::append:
            area.appendLine("/tmp/folder/file-" + std::to_string(appended++));
            break;
        case Change::remove:
            area.removeLine(change.line);
            break;
        case Change::caret:
            area.placeCaret(change.line);
            break;
        case Change::select:
            area.selectLine(change.line);
            break;
        case Change::clear:
            area.clearLines();
            break;
        }
    }

    QString seen() const {
        const QTextCursor cursor = edit.textCursor();
        return edit.toPlainText() + QStringLiteral("|caret %1-%2|scroll %3")
                                        .arg(cursor.anchor())
                                        .arg(cursor.position())
                                        .arg(edit.verticalScrollBar()->value());
    }
};

Changes listOf(int count) {
    Changes changes;
    for (int i = 0; i < count; ++i)
        changes.push_back(appendLine());
    changes.push_back(placeCaret(count));
    return changes;
}

// The run: the first line goes and the caret goes back to line 0, `count`
// times.
Changes runOf(int count) {
    Changes changes;
    for (int i = 0; i < count; ++i) {
        changes.push_back(removeLine(0));
        changes.push_back(placeCaret(0));
    }
    return changes;
}

Changes operator+(Changes a, const Changes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

Q_DECLARE_METATYPE(Changes)

class ListAreaTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsAtOnce_data() {
        QTest::addColumn<Changes>("changes");
        QTest::newRow("a run through a long list") << listOf(40) + runOf(30);
        QTest::newRow("a run to the end") << listOf(5) + runOf(5);
        QTest::newRow("first lines go, caret left where the user put it")
            << listOf(10) + Changes{placeCaret(6), removeLine(0), removeLine(0)};
        QTest::newRow("a line gone and the caret put below it")
            << listOf(10) + Changes{removeLine(0), placeCaret(4), removeLine(0), placeCaret(2)};
        QTest::newRow("a drop in the middle of a run")
            << listOf(30) + runOf(3) + Changes{appendLine(), placeCaret(28)} + runOf(4);
        QTest::newRow("a line below the first goes")
            << listOf(8) + runOf(2) + Changes{removeLine(3), placeCaret(3)};
        QTest::newRow("a selection, then a run") << listOf(8) + Changes{selectLine(2)} + runOf(3);
        QTest::newRow("cleared with lines still to go")
            << listOf(8) + runOf(3) + Changes{clearLines(), placeCaret(0)};
    }

    void sameAsAtOnce() {
        QFETCH(Changes, changes);
        // The changes of `later` wait for the end; every pending change is
        // shown after each of `atOnce`.
        Box later, atOnce;
        std::vector<int> laterCarets, atOnceCarets;
        for (const Change& change : changes) {
            later.apply(change);
            laterCarets.push_back(later.area.caretLine());
        }
        FrameBound::showAll();
        for (const Change& change : changes) {
            atOnce.apply(change);
            FrameBound::showAll();
            atOnceCarets.push_back(atOnce.area.caretLine());
        }
        QCOMPARE(laterCarets, atOnceCarets);
        QCOMPARE(later.seen(), atOnce.seen());
    }
};

int runListAreaTests(int argc, char** argv) {
    ListAreaTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "list_area_test.moc"
