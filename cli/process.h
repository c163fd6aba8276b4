// What quarn-shred asks of the process as a whole: its limits and clock,
// its standard streams, threads, and the stop signals, which the main
// thread alone takes while it waits for the work to end.
#pragma once

#include <poll.h>

#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "output.h"

namespace quarn::cli {

// Keeps the numbers of the standard streams taken: a stream closed from the
// start gets a handle that fails every read and write in its place.
void holdStandardStreams() noexcept;

// The process's open-file limit (ulimit -n). When it cannot be read, or
// there is none, the highest number: the fixed cap on files in flight
// bounds the run instead.
std::uint64_t openFileLimit() noexcept;

// The longest file this process may write in place (ulimit -f); the
// highest number when there is no limit, or it cannot be read.
std::uint64_t writableLength() noexcept;

// Whether standard error is a terminal, where the progress line is drawn.
// No, also when it cannot be told.
bool standardErrorIsTerminal() noexcept;

// Seconds on a clock that only goes forward, for speeds and times left.
double secondsNow() noexcept;

// Starts `body` on a thread of its own. Empty, or why it could not start
// (no memory, or no more threads allowed): the thread does not exist.
template <class Body> std::string startThread(std::thread& thread, Body body) {
    try {
        thread = std::thread(std::move(body));
        return {};
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// Ignores SIGPIPE and SIGXFSZ, blocks the stop signals and opens the
// descriptors the main thread waits on: `signals` for the stop signals,
// `wake` for the threads that work. Empty, or what could not be set up
// ("block the stop signals: ...").
std::string takeSignals(int* signals, int* wake);

// Tells the main thread, waiting on `wake`, that a thread has finished.
void wakeMainThread(int wake) noexcept;

// Ends the process by `signal`, with its default action, so the caller
// sees it killed by it; by exit status 128 + `signal` should that fail.
[[noreturn]] void dieBy(int signal);

// Waits until one of `waits` is ready, at most `timeout` milliseconds (-1:
// without end). 0, also when a signal cut the wait short; else the error
// number: the main thread can no longer wait for signals or the workers.
int waitReady(pollfd* waits, nfds_t count, int timeout) noexcept;

// The stop signal pending on the signal reader `signals`, or 0 when none
// could be read.
int takeStopSignal(int signals) noexcept;

// The stop signal pending on the signal reader `signals`, taken, or 0
// when none is: a signal during the set-up ends the program before its
// work begins.
int pendingStopSignal(int signals) noexcept;

// Takes the count off the wake-up event `wake`, so that the next wait
// waits again.
void clearWake(int wake) noexcept;

// How the main thread's wait ended: the first stop signal, or 0; the
// error number of a wait that failed, or 0.
struct Waited {
    int signal = 0;
    int failure = 0;
};

// Waits in the main thread until `finished`, redrawing the progress line
// from `progress` on a terminal. The first stop signal calls `stop`; a
// second one ends the process at once. A wait that fails returns at once,
// the work still under way.
template <class Finished, class Stop, class Progress>
Waited waitFor(int signals, int wake, Output& output, Finished finished, Stop stop,
               Progress progress) {
    Waited waited;
    while (!finished()) {
        pollfd wait[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
        waited.failure = waitReady(wait, 2, output.progress() ? 100 : -1);
        if (waited.failure != 0)
            return waited;
        if (wait[0].revents & POLLIN) {
            if (const int signal = takeStopSignal(signals)) {
                if (waited.signal != 0)
                    dieBy(signal);  // a second signal: at once
                waited.signal = signal;
                stop();
            }
        }
        if (wait[1].revents & POLLIN)
            clearWake(wake);
        if (output.progress() && !finished())
            output.drawProgress(progress());
    }
    return waited;
}

}  // namespace quarn::cli
