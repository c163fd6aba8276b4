#include "session_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QtEndian>

namespace quarn::ui {

namespace {

constexpr char kMagic[] = "QRN1";
constexpr qsizetype kHeaderBytes = 8;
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
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid();
}

void appendField(QByteArray& to, const std::string& bytes) {
    const auto length = static_cast<quint32>(bytes.size());
    char prefix[4];
    qToBigEndian(length, prefix);
    to.append(prefix, 4);
    to.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The whole request; empty when the payload would be too long.
QByteArray encode(const Handover& handover) {
    QByteArray payload;
    appendField(payload, handover.activationToken);
    for (const std::string& name : handover.names) {
        if (name.size() > kMaxHandoverBytes)
            return {};
        appendField(payload, name);
    }
    if (payload.size() > static_cast<qsizetype>(kMaxHandoverBytes))
        return {};
    QByteArray request(kMagic, 4);
    char length[4];
    qToBigEndian(static_cast<quint32>(payload.size()), length);
    request.append(length, 4);
    return request + payload;
}

bool decode(const QByteArray& payload, Handover* out) {
    std::vector<std::string> fields;
    qsizetype at = 0;
    while (at < payload.size()) {
        if (payload.size() - at < 4)
            return false;
        const quint32 length = qFromBigEndian<quint32>(payload.constData() + at);
        at += 4;
        if (length > static_cast<quint64>(payload.size() - at))
            return false;
        fields.emplace_back(payload.constData() + at, length);
        at += length;
    }
    if (fields.empty())
        return false;
    out->activationToken = std::move(fields.front());
    out->names.assign(std::make_move_iterator(fields.begin() + 1),
                      std::make_move_iterator(fields.end()));
    return true;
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
    const QByteArray request = encode(handover);
    if (request.isEmpty()) {
        *why = QStringLiteral("too many names to hand to the running window");
        return Attempt::Failed;
    }
    socket.write(request);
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
    if (!socket.getChar(&answer) || answer != 'y')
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
    if (peer->property(kAnswered).toBool() || peer->bytesAvailable() < kHeaderBytes)
        return;
    const QByteArray head = peer->peek(kHeaderBytes);
    const quint32 length = qFromBigEndian<quint32>(head.constData() + 4);
    if (!head.startsWith(kMagic) || length > kMaxHandoverBytes) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    if (peer->bytesAvailable() < kHeaderBytes + static_cast<qint64>(length))
        return;
    peer->skip(kHeaderBytes);
    Handover handover;
    if (!decode(peer->read(length), &handover)) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    peer->setProperty(kAnswered, true);
    const bool taken = serving() && take && take(handover);
    peer->putChar(taken ? 'y' : 'n');
    peer->disconnectFromServer();
}

}  // namespace quarn::ui
