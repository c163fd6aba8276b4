// One window per user and display. The first launch serves a local socket in
// the user's runtime folder; a later launch hands its file names and its
// activation token to that window and exits once the window has answered.
//
// Who serves is decided under a lock file next to the socket: a launch takes
// the lock, connects to the socket if a window serves it, and otherwise
// removes a socket left by a window that is gone and listens itself. Only
// peers of the same user are heard (SO_PEERCRED), both ways. The request
// and the answer are as quarn/window/session_message.h lays them out.
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "quarn/window/session_message.h"

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace quarn::ui {

class SessionLink final : public QObject {
    Q_OBJECT

public:
    // The socket at `path`; the lock file is `path` + ".lock".
    explicit SessionLink(QString path, QObject* parent = nullptr);
    ~SessionLink() override;

    // The socket of this user on the display that the application shows its
    // windows on, in the runtime folder; empty when there is no runtime
    // folder. Needs the application object.
    static QString defaultPath();

    enum class Outcome {
        HandedOver,  // a running window took the handover: this launch is done
        Serving,     // no window ran: this launch serves, and shows its own
        Alone,       // this launch shows its own window without serving; see `why`
    };
    // Blocks until decided. A window that refuses (it is closing) has
    // stopped serving: the launch then decides again.
    Outcome handOverOrServe(const Handover& handover, QString* why);

    // While serving: called with every handover that a launch sends; returns
    // whether the window took it.
    std::function<bool(const Handover&)> take;

    // Stops serving; the socket is removed, so a later launch serves itself.
    // Peers already connected are answered with a refusal.
    void stopServing();
    bool serving() const;

private:
    enum class Attempt { Taken, Refused, NoServer, Failed };
    Attempt tryHandOver(const Handover& handover, QLockFile& lock, QString* why);
    void acceptPeers();
    void readFrom(QLocalSocket* peer);

    QString path_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace quarn::ui
