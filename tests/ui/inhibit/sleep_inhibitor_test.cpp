// The lock on suspending: asked for once while a wipe is under way, kept
// only while it is wanted, let go when the wipe ends, also when the answer
// comes after the end; a refusal asked again at the next wipe; an answer
// that comes after the inhibitor is gone.
#include <memory>
#include <vector>

#include <QTest>

#include "sleep_inhibitor.h"

using quarn::ui::SleepInhibitor;

namespace {

// The login manager as the test plays it: the requests wait in `pending`
// until the test answers them; every lock it gives counts in `held` until
// it is let go.
struct Manager {
    std::vector<SleepInhibitor::Answer> pending;
    std::shared_ptr<int> held = std::make_shared<int>(0);

    SleepInhibitor::Ask ask() {
        return [this](SleepInhibitor::Answer answer) { pending.push_back(std::move(answer)); };
    }
    // Answers the oldest request with a lock.
    void grant() {
        ++*held;
        const SleepInhibitor::Lock lock(new int(0), [held = held](void* token) {
            delete static_cast<int*>(token);
            --*held;
        });
        take()(lock, {});
    }
    void refuse() { take()(nullptr, QStringLiteral("Access denied")); }
    SleepInhibitor::Answer take() {
        SleepInhibitor::Answer answer = pending.front();
        pending.erase(pending.begin());
        return answer;
    }
};

}  // namespace

class SleepInhibitorTest : public QObject {
    Q_OBJECT

private slots:
    // One request however often the wipe says it is busy; the lock kept
    // while it is, let go at its end.
    void heldWhileBusy() {
        Manager manager;
        SleepInhibitor inhibitor(manager.ask());
        inhibitor.setHeld(true);
        inhibitor.setHeld(true);
        QCOMPARE(manager.pending.size(), std::size_t{1});
        manager.grant();
        QVERIFY(inhibitor.holding());
        inhibitor.setHeld(true);
        QVERIFY(manager.pending.empty());
        QCOMPARE(*manager.held, 1);
        inhibitor.setHeld(false);
        QVERIFY(!inhibitor.holding());
        QCOMPARE(*manager.held, 0);
    }

    // A wipe that ended before the answer came: the lock is let go at once.
    // One that began again meanwhile keeps it, without a second request.
    void anAnswerAfterTheEnd() {
        Manager manager;
        SleepInhibitor inhibitor(manager.ask());
        inhibitor.setHeld(true);
        inhibitor.setHeld(false);
        manager.grant();
        QVERIFY(!inhibitor.holding());
        QCOMPARE(*manager.held, 0);

        inhibitor.setHeld(true);
        inhibitor.setHeld(false);
        inhibitor.setHeld(true);
        QCOMPARE(manager.pending.size(), std::size_t{1});
        manager.grant();
        QVERIFY(inhibitor.holding());
    }

    // A refusal leaves the wipe alone and is asked again at the next one;
    // an answer after the inhibitor is gone is let go.
    void aRefusalAndALateAnswer() {
        Manager manager;
        {
            SleepInhibitor inhibitor(manager.ask());
            inhibitor.setHeld(true);
            manager.refuse();
            QVERIFY(!inhibitor.holding());
            inhibitor.setHeld(false);
            inhibitor.setHeld(true);
            QCOMPARE(manager.pending.size(), std::size_t{1});
        }
        manager.grant();
        QCOMPARE(*manager.held, 0);
    }
};

QTEST_GUILESS_MAIN(SleepInhibitorTest)
#include "sleep_inhibitor_test.moc"
