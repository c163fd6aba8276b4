#include "frame_pacing.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace quarn::ui {

namespace {

// A frame of the screen as the program paces it, in milliseconds.
constexpr qint64 kFrameMs = 66;

// The bindings whose changes have not reached their widgets yet.
std::vector<FrameBound*>& pendingBindings() {
    static std::vector<FrameBound*> bindings;
    return bindings;
}

// Since the widgets were last given every change.
QElapsedTimer& sinceShown() {
    static QElapsedTimer since;
    return since;
}

// True when the widgets were last given the changes other than by a pump:
// the next pump begins a run, and shows at once what the run set up.
bool& shownOutsidePumps() {
    static bool outside = true;
    return outside;
}

}  // namespace

FrameBound::~FrameBound() {
    if (pending_)
        std::erase(pendingBindings(), this);
}

void FrameBound::changed() {
    if (pending_)
        return;
    pending_ = true;
    pendingBindings().push_back(this);
}

void FrameBound::showNow() {
    if (pending_) {
        pending_ = false;
        std::erase(pendingBindings(), this);
    }
    show();
}

void FrameBound::showAll() {
    sinceShown().start();
    shownOutsidePumps() = true;
    for (FrameBound* binding : std::exchange(pendingBindings(), {})) {
        binding->pending_ = false;
        binding->show();
    }
}

namespace {

// Paints the program's windows at most once a frame (15 frames a second,
// plenty for a status line and two bars: at 25, a run of 2,000 small files
// took about 6 % longer than at 10) while a run pumps events. A run
// changes the status line, the bars and the list several times a file, and
// each pump would otherwise repaint the window and wait for the display
// server to take the picture: with small files that costs more than the
// shredding. While pumping, a window's request to be painted within a frame
// of its last painting is held (the widgets keep their dirty regions) and
// delivered once the frame is over, at the first pump or other pass of the
// event loop after it. Requests pass as usual once the event loop is about
// to wait again: in the main loop, or in the loop of a box or the About
// window, and everything held is painted at once there.
class PaintPacer final : public QObject {
public:
    static PaintPacer& instance() {
        static auto* pacer = new PaintPacer(QCoreApplication::instance());
        return *pacer;
    }

    // Called as a pump begins: requests are paced from here on.
    void pumping() { pacing_ = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || !pacing_ || releasing_ ||
            !watched->isWidgetType())
            return false;
        if (!lastPaint_.isValid() || lastPaint_.hasExpired(kFrameMs)) {
            lastPaint_.start();
            return false;
        }
        auto* window = static_cast<QWidget*>(watched);
        if (!held_.contains(window))
            held_.append(window);
        if (!timer_.isActive())
            timer_.start(static_cast<int>(std::max<qint64>(0, kFrameMs - lastPaint_.elapsed())));
        return true;
    }

private:
    explicit PaintPacer(QObject* parent) : QObject(parent) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &PaintPacer::release);
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                pacing_ = false;
                FrameBound::showAll();
                release();
            });
        QCoreApplication::instance()->installEventFilter(this);
    }

    // Delivers the held requests: the windows paint what changed.
    void release() {
        timer_.stop();
        if (held_.isEmpty())
            return;
        const QList<QPointer<QWidget>> held = std::exchange(held_, {});
        lastPaint_.start();
        releasing_ = true;
        for (const QPointer<QWidget>& window : held) {
            if (window) {
                QEvent request(QEvent::UpdateRequest);
                QCoreApplication::sendEvent(window, &request);
            }
        }
        releasing_ = false;
    }

    bool pacing_ = false;
    bool releasing_ = false;
    QElapsedTimer lastPaint_;
    QTimer timer_;
    QList<QPointer<QWidget>> held_;
};

}  // namespace

FrameBound::FrameBound() {
    PaintPacer::instance();  // shows the changes whenever the loop waits
}

void pacePump() {
    // The widgets get the changes once a frame, and at the first pump of a
    // run.
    if (shownOutsidePumps() || sinceShown().hasExpired(kFrameMs)) {
        FrameBound::showAll();
        shownOutsidePumps() = false;
    }
    PaintPacer::instance().pumping();
}

}  // namespace quarn::ui
