// Keeps the machine from suspending while files are being wiped: a suspend
// in the middle of an overwrite leaves a file half destroyed until the
// machine wakes up, and a logout that follows ends the wipe there.
#pragma once

#include <functional>
#include <memory>

#include <QString>

namespace quarn::ui {

class SleepInhibitor {
public:
    // A lock on suspending: it holds until the last copy is dropped.
    using Lock = std::shared_ptr<void>;
    // The answer to a request: the lock, or null and why not.
    using Answer = std::function<void(Lock lock, const QString& why)>;
    // Starts a request and answers it later, on the Qt thread, or at once.
    using Ask = std::function<void(Answer answer)>;

    // The login manager's lock: org.freedesktop.login1.Manager.Inhibit
    // "sleep" "Quarn" "Wiping files" "block" on the system bus, whose
    // answer is a descriptor that holds the lock while it is open.
    static Ask loginManager();

    explicit SleepInhibitor(Ask ask = loginManager());

    // Held: asks for the lock unless it has it or has asked already. Not
    // held: lets the lock go, and an answer still to come is let go when it
    // arrives. A refusal is no failure of the wipe: the first one is told
    // on the standard error, the others are not.
    void setHeld(bool held);
    bool holding() const { return state_->lock != nullptr; }

private:
    struct State {
        bool wanted = false;
        bool asking = false;
        bool told = false;
        Lock lock;
    };
    static void answered(State& state, Lock lock, const QString& why);

    Ask ask_;
    // Shared with the answer under way, which finds it gone when the
    // inhibitor has been destroyed first.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quarn::ui
