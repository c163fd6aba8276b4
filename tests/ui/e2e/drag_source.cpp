// A drag source for the end-to-end tests: a small window at a known place
// which, when the left mouse button is pressed on it, starts a drag that
// carries the files named on its command line as file URLs (text/uri-list),
// the way a file manager does. Under X11 the drag is a real XDND drag, so a
// pointer driven by xdotool (press on this window, move onto another
// program's window, release) drops the files there.
//
//   quarn_drag_source [--at X,Y] FILE...
//
// The window is 160 x 120 pixels, at 16,16 unless --at says otherwise, and
// titled "quarn drag source". It writes one line to standard output for
// each step that a test may wait for, flushed at once:
//   ready                      the window is shown
//   drag started N             a drag of N files has begun
//   action copy|move|link|none the drop target's answer has changed
//   drag finished copy|...     the drag has ended, with the executed action
#include <cstdio>
#include <string>

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

const char* actionName(Qt::DropAction action) {
    switch (action) {
    case Qt::CopyAction:
        return "copy";
    case Qt::MoveAction:
        return "move";
    case Qt::LinkAction:
        return "link";
    default:
        return "none";
    }
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
        setWindowTitle(QStringLiteral("quarn drag source"));
        setFixedSize(160, 120);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(48, 48, 160));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter,
                         QStringLiteral("%1 file(s)\ndrag from here").arg(urls_.size()));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        connect(drag, &QDrag::actionChanged, this,
                [](Qt::DropAction action) { say(std::string("action ") + actionName(action)); });
        say("drag started " + std::to_string(urls_.size()));
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        say(std::string("drag finished ") + actionName(done));
    }

    void showEvent(QShowEvent*) override {
        QTimer::singleShot(0, this, [] { say("ready"); });
    }

private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPoint at(16, 16);
    QList<QUrl> urls;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--at") && i + 1 < args.size()) {
            const QStringList xy = args[++i].split(QLatin1Char(','));
            if (xy.size() == 2)
                at = QPoint(xy[0].toInt(), xy[1].toInt());
            continue;
        }
        urls.append(QUrl::fromLocalFile(QFileInfo(args[i]).absoluteFilePath()));
    }
    if (urls.isEmpty()) {
        std::fputs("usage: quarn_drag_source [--at X,Y] FILE...\n", stderr);
        return 2;
    }
    DragSource source(urls);
    source.move(at);
    source.show();
    return app.exec();
}
