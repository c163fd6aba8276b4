/*
 * Turns a LauncherState into one Update signal on the session bus, looking up the connection again
 * on each call.
 */
#include "launcher_sender.h"

#include <cstdio>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QVariantMap>

namespace quarn::ui {

void DBusLauncherSender::send(const LauncherState& state) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no bus this state is dropped, not kept for a later call.
    if (!bus.isConnected()) {
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr, "quarn: no session bus (%s); the task bar shows no progress\n",
                         qPrintable(bus.lastError().message()));
        }
        return;
    }
    QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(kLauncherPath),
                                                     QString::fromLatin1(kLauncherInterface),
                                                     QStringLiteral("Update"));
    const QVariantMap properties{
        {QStringLiteral("progress"), state.progress},
        {QStringLiteral("progress-visible"), state.progressVisible},
        {QStringLiteral("count"), QVariant::fromValue<qint64>(state.count)},
        {QStringLiteral("count-visible"), state.countVisible},
    };
    // Arguments go in the signal's order: the app URI first, then the property map.
    update << QString::fromLatin1(kLauncherAppUri) << properties;
    bus.send(update);
}

}  // namespace quarn::ui
