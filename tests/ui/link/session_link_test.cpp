// The link between launches: who serves, the handover of exact names, a
// socket left by a window that is gone, a window that refuses while it
// closes, requests that are not whole, an older launch's request, and peers
// of another user. The serving link runs on the test's event loop; every
// launch that hands over blocks, so it runs on a thread of its own.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"
#include "session_link.h"

using quarn::Handover;
using quarn::HandoverKind;
using quarn::ui::SessionLink;
using Outcome = SessionLink::Outcome;

namespace {

// A handover of files.
Handover files(const std::vector<std::string>& names, std::string token = "") {
    Handover handover{{}, std::move(token)};
    for (const std::string& name : names)
        handover.entries.push_back({HandoverKind::File, name});
    return handover;
}

std::string request(const Handover& handover) { return quarn::encodeRequest(handover).value(); }

// A request by hand, as an older launch sends it: the header, then each
// field with its length.
std::string byHand(const std::vector<std::string>& fields, const char* magic = "QRN1") {
    std::string payload;
    for (const std::string& field : fields) {
        char length[4];
        qToBigEndian(static_cast<quint32>(field.size()), length);
        payload.append(length, 4);
        payload += field;
    }
    char length[4];
    qToBigEndian(static_cast<quint32>(payload.size()), length);
    return std::string(magic, 4) + std::string(length, 4) + payload;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Sends `pieces` one after the other and reads until the other end closes:
// what came back ("y", "n" or nothing).
std::string exchange(const std::string& path, const std::vector<std::string>& pieces) {
    const int fd = connectTo(path);
    if (fd < 0)
        return "connect failed";
    for (const std::string& piece : pieces) {
        if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
            break;
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char c;
    while (::read(fd, &c, 1) == 1)
        answer += c;
    ::close(fd);
    return answer;
}

// A launch on a thread of its own.
class Launch {
public:
    Launch(const QString& path, Handover handover)
        : thread_(QThread::create([this, path, handover = std::move(handover)] {
              SessionLink link(path);
              outcome_ = link.handOverOrServe(handover, &why_);
              done_ = true;
          })) {
        thread_->start();
    }
    ~Launch() { thread_->wait(); }
    bool done() const { return done_; }
    Outcome outcome() {
        thread_->wait();
        return outcome_;
    }

private:
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> done_{false};
    Outcome outcome_ = Outcome::Alone;
    QString why_;
};

}  // namespace

class SessionLinkTest : public QObject {
    Q_OBJECT

private:
    std::optional<quarn::test::TempDir> dir;
    QString path;
    std::vector<Handover> taken;

    // The serving link, taking every handover.
    std::unique_ptr<SessionLink> serve() {
        auto link = std::make_unique<SessionLink>(path);
        QString why;
        if (link->handOverOrServe({}, &why) != Outcome::Serving)
            return nullptr;
        link->take = [this](const Handover& handover) {
            taken.push_back(handover);
            return true;
        };
        return link;
    }

private slots:
    void init() {
        dir.emplace();
        path = QString::fromStdString(*dir / "link.socket");
        taken.clear();
    }
    void cleanup() { dir.reset(); }

    // The first launch serves; a later one hands over names that are not
    // UTF-8, hold spaces and quotes, or are empty, and its token, byte for
    // byte; and one with no names only asks to be raised.
    void laterLaunchesHandOver() {
        auto first = serve();
        QVERIFY(first);
        QVERIFY(first->serving());

        const Handover given =
            files({"/tmp/caf\xe9", "/a b/\"c\"", "", std::string("/x\0y", 4)}, "token-1");
        Launch second(path, given);
        QTRY_VERIFY(second.done());
        QCOMPARE(second.outcome(), Outcome::HandedOver);
        Launch third(path, files({}));
        QTRY_VERIFY(third.done());
        QCOMPARE(third.outcome(), Outcome::HandedOver);

        QCOMPARE(taken.size(), std::size_t{2});
        QVERIFY(taken[0].entries == given.entries);
        QCOMPARE(taken[0].activationToken, given.activationToken);
        QVERIFY(taken[1].entries.empty());
        QVERIFY(taken[1].activationToken.empty());
    }

    // A socket left by a window that is gone (nobody listens): the next
    // launch removes it and serves.
    void aSocketLeftBehindIsServedAgain() {
        QVERIFY(quarn::test::makeSocket(path.toStdString()));
        QVERIFY(std::filesystem::is_socket(path.toStdString()));

        auto link = serve();
        QVERIFY(link);
        Launch later(path, files({"/f"}));
        QTRY_VERIFY(later.done());
        QCOMPARE(later.outcome(), Outcome::HandedOver);
        QCOMPARE(taken.size(), std::size_t{1});
    }

    // A window that is closing refuses and stops serving: the launch then
    // serves itself.
    void aClosingWindowRefuses() {
        auto closing = serve();
        QVERIFY(closing);
        closing->take = [&](const Handover&) {
            closing->stopServing();
            return false;
        };
        Launch refused(path, files({"/f"}));
        QTRY_VERIFY(refused.done());
        QCOMPARE(refused.outcome(), Outcome::Serving);
        QVERIFY(!closing->serving());
    }

    // Requests that are not whole are not taken, and get no 'y'; an older
    // launch's request is taken.
    void requestsThatAreNotWhole_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("takenCount");
        auto bytes = [](const std::string& s) {
            return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
        };
        const std::string whole = request(files({"/a", "/b"}));
        QTest::newRow("whole, in pieces")
            << QList<QByteArray>{bytes(whole.substr(0, 3)), bytes(whole.substr(3, 9)),
                                 bytes(whole.substr(12))}
            << QByteArray("y") << 1;
        QTest::newRow("an older launch's")
            << QList<QByteArray>{bytes(byHand({"", "/a"}))} << QByteArray("y") << 1;
        QTest::newRow("another magic")
            << QList<QByteArray>{bytes(byHand({"", "/a"}, "QRN3"))} << QByteArray() << 0;
        std::string tooLong = request(files({}));
        qToBigEndian(quarn::kMaxHandoverBytes + 1, tooLong.data() + 4);
        QTest::newRow("longer than allowed")
            << QList<QByteArray>{bytes(tooLong)} << QByteArray() << 0;
        std::string pastEnd = request(files({"/abc"}));
        qToBigEndian(quint32{40}, pastEnd.data() + 13);  // the name's length
        QTest::newRow("a field past the end")
            << QList<QByteArray>{bytes(pastEnd)} << QByteArray() << 0;
        QTest::newRow("no token field")
            << QList<QByteArray>{bytes(byHand({}, "QRN2"))} << QByteArray() << 0;
        QTest::newRow("cut short")
            << QList<QByteArray>{bytes(whole.substr(0, whole.size() - 1))} << QByteArray() << 0;
    }
    void requestsThatAreNotWhole() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, answer);
        QFETCH(int, takenCount);
        auto link = serve();
        QVERIFY(link);
        std::vector<std::string> sent;
        for (const QByteArray& piece : pieces)
            sent.push_back(piece.toStdString());
        std::atomic<bool> done{false};
        std::string got;
        std::thread peer([&] {
            got = exchange(path.toStdString(), sent);
            done = true;
        });
        QTRY_VERIFY(done);
        peer.join();
        QCOMPARE(QByteArray::fromStdString(got), answer);
        QCOMPARE(static_cast<int>(taken.size()), takenCount);
    }

    // A peer of another user is not heard, even where the socket lets it
    // connect. Needs root to become another user.
    void anotherUserIsNotHeard() {
        if (::geteuid() != 0)
            QSKIP("needs root to connect as another user");
        auto link = serve();
        QVERIFY(link);
        ::chmod(dir->path().c_str(), 0755);
        ::chmod(path.toStdString().c_str(), 0777);
        const std::string socketPath = path.toStdString();
        const std::string message = request(files({"/etc/passwd"}));
        const pid_t child = ::fork();
        if (child == 0) {
            // Only system calls from here on.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = connectTo(socketPath);
            if (fd < 0)
                ::_exit(4);
            // The window may hang up before the request is sent: that too
            // is not being heard, so a failed send is not a failure here.
            (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
            char answer;
            ::_exit(::read(fd, &answer, 1) == 1 ? 1 : 0);
        }
        QVERIFY(child > 0);
        int status = -1;
        bool ended = false;
        QTRY_VERIFY(ended || (ended = ::waitpid(child, &status, WNOHANG) == child));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);  // connected, and no answer came
        QCoreApplication::processEvents();
        QVERIFY(taken.empty());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SessionLinkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "session_link_test.moc"
