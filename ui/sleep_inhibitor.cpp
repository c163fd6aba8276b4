/*
 * Holds a sleep lock from the login manager only while a wipe wants it. setHeld records the wish
 * and starts at most one request at a time. answered keeps the lock only if it is still wanted.
 * The answer reaches the state through a weak pointer, so an answer that arrives after the
 * inhibitor is gone is dropped.
 */
#include "sleep_inhibitor.h"

#include <cstdio>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace quarn::ui {

SleepInhibitor::Ask SleepInhibitor::loginManager() {
    return [](Answer answer) {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            answer(nullptr, QStringLiteral("no system bus: ") + bus.lastError().message());
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << QStringLiteral("Quarn") << QStringLiteral("Wiping files")
             << QStringLiteral("block");
        // The watcher deletes itself once it has answered, and the copied `answer` outlives this
        // call.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [answer](QDBusPendingCallWatcher* done) {
                             const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                             done->deleteLater();
                             if (reply.isError())
                                 answer(nullptr, reply.error().message());
                             else
                                 answer(std::make_shared<QDBusUnixFileDescriptor>(reply.value()),
                                        {});
                         });
    };
}

SleepInhibitor::SleepInhibitor(Ask ask) : ask_(std::move(ask)) {}

void SleepInhibitor::answered(State& state, Lock lock, const QString& why) {
    // Clearing `asking` first lets a later setHeld(true) ask again after a refusal.
    state.asking = false;
    if (!lock) {
        // `told` keeps refusals after the first off the standard error.
        if (!state.told) {
            state.told = true;
            std::fprintf(stderr, "quarn: the session may suspend during a wipe: %s\n",
                         qPrintable(why));
        }
        return;
    }
    // When the lock is no longer wanted, it is dropped here, which closes the descriptor and
    // releases the lock.
    if (state.wanted)
        state.lock = std::move(lock);
}

void SleepInhibitor::setHeld(bool held) {
    State& state = *state_;
    state.wanted = held;
    if (!held) {
        state.lock.reset();
        return;
    }
    // A request already under way will answer this wish too, so none is sent twice.
    if (state.lock || state.asking)
        return;
    state.asking = true;
    ask_([weak = std::weak_ptr<State>(state_)](Lock lock, const QString& why) {
        if (const std::shared_ptr<State> alive = weak.lock())
            answered(*alive, std::move(lock), why);
    });
}

}  // namespace quarn::ui
