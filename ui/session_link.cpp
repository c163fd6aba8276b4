#include "session_link.h"

#include <cstdint>
#include <optional>
#include <string>

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include "quarn/platform/socket_peer.h"

namespace quarn::ui {

namespace {

// A launch decides again after a refusal this many times at most.
constexpr int kAttempts = 3;
// Every lock holder only connects or listens; the running window answers at
// once unless it is stuck.
constexpr int kLockWaitMs = 10000;
constexpr int kConnectWaitMs = 5000;
constexpr int kAnswerWaitMs = 30000;
constexpr char kAnswered[] = "quarnAnswered";

// True when the process at the other end of the connected socket runs as
// this process's user.
bool samePeerUser(qintptr descriptor) {
    if (descriptor < 0)
        return false;
    const platform::PeerUser peer = platform::peerUser(static_cast<int>(descriptor));
    return peer.error == 0 && peer.uid == platform::thisUser();
}

QByteArray bytesOf(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The display's name as a part of a file name.
QString fileNamePart(QString name) {
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                           (u >= u'0' && u <= u'9') || u == u'.' || u == u'-';
        if (!plain)
            c = QLatin1Char('_');
    }
    return name;
}

}  // namespace

SessionLink::SessionLink(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

SessionLink::~SessionLink() { stopServing(); }

QString SessionLink::defaultPath() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString platform = QGuiApplication::platformName();
    QString display = platform;
    if (platform.startsWith(QLatin1String("wayland")))
        display = QStringLiteral("wayland-") +
                  qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    else if (platform == QLatin1String("xcb"))
        display = QStringLiteral("x11-") + qEnvironmentVariable("DISPLAY");
    return runtime + QStringLiteral("/org.drevanok.Quarn-") + fileNamePart(display) +
           QStringLiteral(".socket");
}

SessionLink::Outcome SessionLink::handOverOrServe(const Handover& handover, QString* why) {
    if (path_.isEmpty()) {
        *why = QStringLiteral("there is no runtime folder for the window's socket");
        return Outcome::Alone;
    }
    QLockFile lock(path_ + QStringLiteral(".lock"));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!lock.tryLock(kLockWaitMs)) {
            *why = QStringLiteral("the lock file %1 stays taken").arg(lock.fileName());
            return Outcome::Alone;
        }
        switch (tryHandOver(handover, lock, why)) {
        case Attempt::Taken:
            return Outcome::HandedOver;
        case Attempt::Refused:
            continue;
        case Attempt::Failed:
            return Outcome::Alone;
        case Attempt::NoServer:
            break;
        }
        // Still under the lock: no other launch can be listening now, so a
        // socket left at the path belongs to a window that is gone.
        QLocalServer::removeServer(path_);
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_->listen(path_)) {
            *why = QStringLiteral("cannot serve %1: %2").arg(path_, server_->errorString());
            server_.reset();
            return Outcome::Alone;
        }
        connect(server_.get(), &QLocalServer::newConnection, this, &SessionLink::acceptPeers);
        return Outcome::Serving;
    }
    *why = QStringLiteral("the running window refused the files");
    return Outcome::Alone;
}

// Called with the lock held; releases it once connected.
SessionLink::Attempt SessionLink::tryHandOver(const Handover& handover, QLockFile& lock,
                                              QString* why) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectWaitMs)) {
        const auto error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError ||
            error == QLocalSocket::ConnectionRefusedError)
            return Attempt::NoServer;
        *why = QStringLiteral("cannot reach the running window: %1").arg(socket.errorString());
        return Attempt::Failed;
    }
    if (!samePeerUser(socket.socketDescriptor())) {
        *why = QStringLiteral("%1 is served by another user").arg(path_);
        return Attempt::Failed;
    }
    // Decided: this launch hands over. Others may decide meanwhile.
    lock.unlock();
    const std::optional<std::string> request = encodeRequest(handover);
    if (!request) {
        *why = QStringLiteral("too many names to hand to the running window");
        return Attempt::Failed;
    }
    socket.write(bytesOf(*request));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kAnswerWaitMs))
            break;
    }
    while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(kAnswerWaitMs) &&
            socket.error() == QLocalSocket::SocketTimeoutError) {
            *why = QStringLiteral("the running window does not answer");
            return Attempt::Failed;
        }
    }
    char answer = 0;
    // No answer at all: the window stopped serving before it read the
    // request; decide again as after a refusal.
    if (!socket.getChar(&answer) || !decodeAnswer(answer).value_or(false))
        return Attempt::Refused;
    return Attempt::Taken;
}

void SessionLink::stopServing() {
    if (!server_)
        return;
    // Under the lock, so the removal of the socket cannot hit the socket of
    // a launch that has just started serving.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(kLockWaitMs);
    server_->close();
    server_.reset();
    if (locked)
        lock.unlock();
}

bool SessionLink::serving() const { return server_ && server_->isListening(); }

void SessionLink::acceptPeers() {
    while (QLocalSocket* peer = server_ ? server_->nextPendingConnection() : nullptr) {
        // Kept when the server goes, to be answered.
        peer->setParent(this);
        if (!samePeerUser(peer->socketDescriptor())) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readFrom(peer); });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        readFrom(peer);
    }
}

void SessionLink::readFrom(QLocalSocket* peer) {
    const auto header = static_cast<qint64>(kRequestHeaderBytes);
    if (peer->property(kAnswered).toBool() || peer->bytesAvailable() < header)
        return;
    const QByteArray head = peer->peek(header);
    const std::optional<std::uint32_t> length = requestPayloadBytes(head.toStdString());
    if (!length) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    if (peer->bytesAvailable() < header + static_cast<qint64>(*length))
        return;
    const std::optional<Handover> handover =
        decodeRequest(peer->read(header + static_cast<qint64>(*length)).toStdString());
    if (!handover) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    peer->setProperty(kAnswered, true);
    const bool taken = serving() && take && take(*handover);
    peer->putChar(encodeAnswer(taken));
    peer->disconnectFromServer();
}

}  // namespace quarn::ui
