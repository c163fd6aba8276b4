// quarn-shred: renames each FILE thirteen times in its folder, overwrites it
// with N passes of 0x50, 0xAF and random bytes, flushing after every
// pattern, and deletes it; several files at a time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "options.h"
#include "quarn/engine/free_space.h"
#include "quarn/engine/handle_budget.h"
#include "quarn/engine/paths.h"
#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"
#include "shell_quote.h"

namespace {

using quarn::cli::kProgram;
using quarn::cli::quoteName;

// From this length on a file counts as large: its writes are sequential
// streams of their own, and by default only one of them is in flight.
constexpr std::uint64_t kLargeFile = std::uint64_t{8} << 20;
// Files in flight by default. Small files spend nearly all their time
// waiting for their flushes, which the disk serves together; measured with
// bench/shred-bench (200 and 2,000 files of 4 KiB), more than this gave
// nothing further.
constexpr int kDefaultJobs = 64;

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The process's open-file limit (ulimit -n). When it cannot be read, or
// there is none, the highest number: the fixed cap on files in flight
// bounds the run instead.
std::uint64_t openFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The longest file this process may write in place (ulimit -f).
std::uint64_t writableLength() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Keeps the numbers of the standard streams taken. A stream closed from
// the start gets a path-only handle of /dev/null in its place, on which
// every read and write fails with EBADF as on a closed one; without it the
// next handle opened (the signal reader, a folder, a file being shredded)
// would take the number, and messages would be written into it. Should
// /dev/null not open, the number stays free, as before.
void holdStandardStreams() noexcept {
    for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: `fd` itself, as those below are taken.
        const int held = open("/dev/null", O_PATH | O_CLOEXEC);
        if (held >= 0 && held != fd)
            close(held);
    }
}

// The text of the error number `error`.
std::string errorText(int error) { return std::strerror(error); }

// Sets what `signal` does in this process and every thread it starts:
// `action` is SIG_IGN or SIG_DFL. 0, or the error number: the signal keeps
// its old action.
int setSignalAction(int signal, void (*action)(int)) noexcept {
    struct sigaction what {};
    what.sa_handler = action;
    sigemptyset(&what.sa_mask);
    return sigaction(signal, &what, nullptr) == 0 ? 0 : errno;
}

// Blocks (SIG_BLOCK) or unblocks (SIG_UNBLOCK) `signals` in the calling
// thread; threads it starts later inherit its mask. 0, or the error number:
// the mask is unchanged, and blocked stop signals could not be taken from a
// signalfd.
int maskSignals(int how, const sigset_t& signals) noexcept {
    return pthread_sigmask(how, &signals, nullptr);
}

// A descriptor that becomes readable when one of `signals` (blocked) is
// pending. 0, or the error number: the stop signals cannot be taken, and a
// stop could not close the files in flight.
int openSignalReader(const sigset_t& signals, int* fd) noexcept {
    const int opened = signalfd(-1, &signals, SFD_CLOEXEC);
    if (opened < 0)
        return errno;
    *fd = opened;
    return 0;
}

// A counter the workers add to when they finish, so that the main thread
// wakes. 0, or the error number: the main thread could not tell when the
// work is done.
int openWakeEvent(int* fd) noexcept {
    const int opened = eventfd(0, EFD_CLOEXEC);
    if (opened < 0)
        return errno;
    *fd = opened;
    return 0;
}

// Waits until one of `waits` is ready, at most `timeout` milliseconds (-1:
// without end). 0, also when a signal cut the wait short; else the error
// number: the main thread can no longer wait for signals or the workers.
int waitReady(pollfd* waits, nfds_t count, int timeout) noexcept {
    if (poll(waits, count, timeout) < 0 && errno != EINTR)
        return errno;
    return 0;
}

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

// The system's clocks, moved apart for each worker so that no two shredders
// start their random streams at the same state. Worker 0 reads them as
// they are.
class WorkerClock final : public quarn::Clock {
public:
    explicit WorkerClock(std::uint64_t worker) : worker_(worker) {}
    std::uint64_t highResolutionCount() override {
        const std::uint64_t count = clock_.highResolutionCount();
        return count ? count + worker_ * 0x9E3779B97F4A7C15u : 0;
    }
    std::uint32_t tickCount() override {
        return clock_.tickCount() + static_cast<std::uint32_t>(worker_);
    }

private:
    quarn::platform::LinuxClock clock_;
    std::uint64_t worker_;
};

// Standard output and standard error, shared by the workers: whole lines,
// with the progress line taken off the terminal before each. Output to a
// closed pipe is dropped; any other error writing standard output is kept
// for the end, where it makes the run a failure (as coreutils do). Errors
// writing standard error have nowhere to go.
class Output {
public:
    explicit Output(bool progress) : progress_(progress) {}

    void out(const std::string& line) { put(stdout, line + '\n'); }
    void err(const std::string& line) { put(stderr, line + '\n'); }
    // Text for standard output, ending in its own newline.
    void text(const std::string& text) { put(stdout, text); }

    void drawProgress(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void clearProgress() {
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
    }
    bool progress() const { return progress_; }

    // Flushes and closes standard output. Returns `status`, or 1 after
    // "write error: ..." when some output could not be written.
    int finish(int status) {
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            keep(errno);
        // EBADF: standard output was closed from the start and nothing was
        // written to it (a write would have failed above).
        errno = 0;
        if (std::fclose(stdout) != 0 && errno != EBADF)
            keep(errno);
        if (writeError_ == 0)
            return status;
        std::fprintf(stderr, "%s: write error: %s\n", kProgram, errorText(writeError_).c_str());
        return 1;
    }

private:
    void put(FILE* to, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        errno = 0;
        std::fputs(text.c_str(), to);
        std::fflush(to);
        if (to == stdout && std::ferror(stdout)) {
            keep(errno);
            std::clearerr(stdout);
        }
    }
    // The first error writing standard output, a closed pipe aside. The C
    // library may already have dropped what failed, so the error number is
    // the one the failing write left; an unknown one counts as EIO.
    void keep(int error) {
        if (error != EPIPE && writeError_ == 0)
            writeError_ = error ? error : EIO;
    }
    void clear() {
        if (drawn_) {
            std::fputs("\r\033[K", stderr);
            drawn_ = false;
        }
    }

    std::mutex mutex_;
    const bool progress_;
    bool drawn_ = false;
    int writeError_ = 0;
};

// One file to shred.
struct Item {
    std::string name;
    std::uint64_t size = 0;  // the bytes that hold data, about: what a pattern writes
    // Held through the renames and the delete when other names of the same
    // folder are in flight at the same time.
    std::mutex* folderLock = nullptr;
    // Other names of the same file that were given too (with --links):
    // removed with it, each with its own folder's lock.
    std::vector<quarn::GivenName> givenNames;
};

// What the workers share: the files still to take, the stop flag, the
// counts for the progress line.
class Work {
public:
    Work(std::vector<Item> items, bool ordered, int largeInFlight)
        : items_(std::move(items)), ordered_(ordered), largeLimit_(largeInFlight) {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            (items_[i].size >= kLargeFile && !ordered_ ? large_ : small_).push_back(i);
            total_ += items_[i].size;
        }
    }

    // The next file for a worker, or null when none is left or the run was
    // stopped. The small files go first, many at a time; the large ones
    // after them, as many at a time as their slots allow: a large file's
    // stream of writes and the small files' flushes slow each other down
    // when they share the disk.
    const Item* take() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stopFlag_)
                return nullptr;
            if (!small_.empty()) {
                ++smallInFlight_;
                return pop(small_);
            }
            if (large_.empty())
                return nullptr;
            if (smallInFlight_ == 0 && largeInFlight_ < largeLimit_) {
                ++largeInFlight_;
                return pop(large_);
            }
            changed_.wait(lock);
        }
    }

    void done(const Item& item) {
        ++filesDone_;
        if (ordered_)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (item.size < kLargeFile)
            --smallInFlight_;
        else
            --largeInFlight_;
        changed_.notify_all();
    }

    // take() reads the flag under the lock, and the lock is taken here
    // before the waiters are woken: a worker between its look at the flag
    // and its wait cannot miss the wake-up.
    void stop() {
        stopFlag_ = true;
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }

    const std::atomic<bool>& stopFlag() const { return stopFlag_; }
    std::size_t files() const { return items_.size(); }
    // The files no worker took.
    std::size_t notBegun() {
        std::lock_guard<std::mutex> lock(mutex_);
        return small_.size() + large_.size();
    }
    std::uint64_t totalBytes() const { return total_; }
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::size_t> filesDone_{0};

private:
    const Item* pop(std::deque<std::size_t>& queue) {
        const Item* item = &items_[queue.front()];
        queue.pop_front();
        return item;
    }

    std::vector<Item> items_;
    const bool ordered_;
    const int largeLimit_;
    std::uint64_t total_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> small_, large_;
    int smallInFlight_ = 0;
    int largeInFlight_ = 0;
    // Also read by the shredders, between renames and pieces, without the
    // lock.
    std::atomic<bool> stopFlag_{false};
};

// Follows the shred of one file: counts the bytes written for the progress
// line, the renames done and refused for each of its names, and with
// --verbose prints each stage that really happened. The file's own name is
// renamed and deleted first, then each name given too, in turn.
class FileWatch final : public quarn::ShredObserver {
public:
    // One name of the file, as shown, and how its renames went.
    struct Name {
        std::string shown;
        int attempts = 0;
        int renames = 0;
        std::string refusal;  // the first refused rename: "XOMADRUL.$B$: File exists"
    };

    FileWatch(const Item& item, int passes, bool verbose, Work& work, Output& output)
        : passes_(passes), verbose_(verbose), work_(work), output_(output) {
        names_.emplace_back().shown = quoteName(item.name);
        for (const quarn::GivenName& given : item.givenNames)
            names_.emplace_back().shown = quoteName(given.name);
    }

    void renamed(int index, const std::string& to, bool done, const std::string& why) override {
        Name& name = names_[at_];
        ++name.attempts;
        if (done)
            ++name.renames;
        else if (name.refusal.empty())
            name.refusal = to + ": " + why;
        if (index + 1 < quarn::kRenames || !verbose_)
            return;
        std::string line = name.shown + ": renamed " + std::to_string(name.renames) +
                           (name.renames == 1 ? " time" : " times");
        if (name.renames == 0)
            line = name.shown + ": not renamed";
        if (!name.refusal.empty())
            line += " (" + std::to_string(quarn::kRenames - name.renames) + " refused; " +
                    name.refusal + ")";
        output_.out(line);
    }
    void patternBegun(const quarn::PatternStep&) override { counted_ = 0; }
    void written(std::uint64_t done, std::uint64_t) override {
        work_.written += done - counted_;
        counted_ = done;
    }
    void patternFlushed(const quarn::PatternStep& step) override {
        if (verbose_ && step.kind == quarn::kPatternRandom)
            output_.out(names_[0].shown + ": pass " + std::to_string(step.pass) + " of " +
                        std::to_string(passes_) + " flushed");
    }
    void deleted() override {
        if (verbose_)
            output_.out(names_[at_].shown + ": deleted");
        if (at_ + 1 < names_.size())
            ++at_;
    }

    const std::vector<Name>& names() const { return names_; }

private:
    const int passes_;
    const bool verbose_;
    Work& work_;
    Output& output_;
    std::uint64_t counted_ = 0;
    std::vector<Name> names_;
    std::size_t at_ = 0;  // the name being renamed or deleted now
};

// Where filling the free space can reach the old copies a shred left: the
// command that does it, for the file's own folder.
std::string freeSpaceHint(const std::string& name, const quarn::Judgement& disk) {
    if (!disk.freeSpaceReaches)
        return {};
    return std::string("; ") + kProgram + " --free-space " + quoteName(quarn::folderOf(name)) +
           " can reach them";
}

// The message for a shred that did not destroy its file.
std::string failureText(const quarn::Outcome& outcome) {
    using quarn::Step;
    std::string text = outcome.reason;
    switch (outcome.step) {
    case Step::open:
        text = "cannot open: " + text;
        break;
    case Step::hardLinks:
        text += " (--links shreds it anyway)";
        break;
    case Step::interrupted:
        return "interrupted; the file is left as " + quoteName(outcome.leftAs) +
               (outcome.touched ? ", partly overwritten" : ", not overwritten");
    default:
        break;
    }
    if (!outcome.untouched() && !outcome.leftAs.empty())
        text += "; the file is left as " + quoteName(outcome.leftAs);
    return text;
}

// The workers: each takes files until none is left, with a shredder of its
// own, all on the one file system. `shred` holds the options every file
// gets; `failed` counts the files not destroyed.
class Workers {
public:
    Workers(Work& work, const quarn::ShredOptions& shred, bool verbose, Output& output, int wake)
        : work_(work), shred_(shred), verbose_(verbose), output_(output), wake_(wake) {}

    // Starts `count` workers. Empty, or why one could not start: those
    // started run on, and the files they do not take are left alone.
    std::string start(int count) {
        try {
            threads_.reserve(static_cast<std::size_t>(count));
        } catch (const std::exception& failure) {
            return failure.what();
        }
        for (int i = 0; i < count; ++i) {
            std::thread thread;
            const std::string failure =
                startThread(thread, [this, i] { run(static_cast<std::uint64_t>(i)); });
            if (!failure.empty())
                return failure;
            threads_.push_back(std::move(thread));
        }
        return {};
    }
    void join() {
        for (auto& thread : threads_)
            thread.join();
    }
    bool allFinished() const { return finished_ == threads_.size(); }
    int failed() const { return failed_; }
    int notReached() const { return notReached_; }

private:
    void run(std::uint64_t worker) {
        try {
            WorkerClock clock(worker);
            quarn::Shredder shredder(files_, clock);
            while (const Item* item = work_.take()) {
                shredOne(shredder, *item);
                work_.done(*item);
            }
        } catch (...) {
            // The shredder could not be set up (no memory): this worker
            // takes no more files, and those no worker took are counted
            // at the end.
        }
        ++finished_;
        const std::uint64_t one = 1;
        if (::write(wake_, &one, sizeof one) < 0) {
            // The main thread also looks every time it wakes.
        }
    }

    // Shreds one file and says how it went. Whatever the shred throws is
    // that file's failure; the shredder has closed the file's handles.
    void shredOne(quarn::Shredder& shredder, const Item& item) noexcept {
        try {
            FileWatch watch(item, shred_.passes, verbose_, work_, output_);
            quarn::ShredOptions options = shred_;
            options.renamesLast = item.folderLock != nullptr;
            options.renameLock = item.folderLock;
            options.givenNames = item.givenNames;
            report(item, shredder.shred(item.name, options, watch), watch);
        } catch (const std::exception& failure) {
            internalError(item, failure.what());
        } catch (...) {
            internalError(item, "an exception of an unknown type");
        }
    }

    void internalError(const Item& item, const char* what) noexcept {
        ++failed_;
        try {
            output_.err(std::string(kProgram) + ": " + quoteName(item.name) +
                        ": internal error: " + what);
        } catch (...) {
            // Not even the message could be made; the file counts as failed.
        }
    }

    void report(const Item& item, const quarn::Outcome& outcome, const FileWatch& watch) {
        const std::string name = std::string(kProgram) + ": " + quoteName(item.name) + ": ";
        if (!outcome.destroyed()) {
            ++failed_;
            output_.err(name + failureText(outcome));
            return;
        }
        switch (outcome.disk.verdict) {
        case quarn::Verdict::notReached:
            ++notReached_;
            output_.err(name + "deleted, but its old contents may remain on the disk: " +
                        outcome.disk.why + freeSpaceHint(item.name, outcome.disk));
            break;
        case quarn::Verdict::unknown:
            output_.err(name +
                        "warning: deleted, but whether its old contents were reached "
                        "cannot be told: " +
                        outcome.disk.why);
            break;
        case quarn::Verdict::memoryOnly:
            if (verbose_)
                output_.out(quoteName(item.name) +
                            ": kept in memory only; swap space may hold copies");
            break;
        case quarn::Verdict::reached:
            break;
        }
        for (const FileWatch::Name& removed : watch.names())
            if (removed.attempts > 0 && removed.renames == 0)
                output_.err(std::string(kProgram) + ": " + removed.shown +
                            ": warning: its name could not be hidden: all thirteen renames "
                            "were refused (" +
                            removed.refusal + ")");
        if (outcome.otherNames > 0)
            output_.err(name + "destroyed; its " + quarn::otherNamesText(outcome.otherNames) +
                        (outcome.otherNames == 1 ? " remains" : " remain") +
                        ", holding random bytes");
    }

    Work& work_;
    const quarn::ShredOptions& shred_;
    const bool verbose_;
    Output& output_;
    const int wake_;
    // Shared by the shredders: it keeps nothing but what it learnt of each
    // file system, behind a lock of its own.
    quarn::platform::LinuxFileSystem files_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> finished_{0};
    std::atomic<int> failed_{0};
    std::atomic<int> notReached_{0};
};

// "1:05", "12:00:03".
std::string clockText(double seconds) {
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// "12.5 of 100.0 MB, 3.1 MB/s, 0:28 left": `done` bytes of `all`, written
// in `elapsed` seconds. The time left is given once the speed is known;
// with `leftOnlyShort`, only while `done` is still short of `all`.
std::string amountText(double done, double all, double elapsed, bool leftOnlyShort) {
    const double rate = elapsed > 0 ? done / elapsed : 0;
    char text[128];
    std::snprintf(text, sizeof text, "%.1f of %.1f MB, %.1f MB/s", done / 1e6, all / 1e6,
                  rate / 1e6);
    std::string line = text;
    if (rate > 0 && (!leftOnlyShort || all > done))
        line += ", " + clockText((all - done) / rate) + " left";
    return line;
}

// The progress line: files done of all, bytes written of all, speed, time
// left.
std::string progressText(const Work& work, int passes, double elapsed) {
    const double all = static_cast<double>(work.totalBytes()) * 3.0 * passes;
    const double written = static_cast<double>(work.written.load());
    return std::to_string(work.filesDone_.load()) + "/" + std::to_string(work.files()) +
           " files, " + amountText(written, all, elapsed, false);
}

// The files named on the command line, each once, with what the scheduler
// needs to know. The same entry named again (f and ./f) is noted and
// dropped. Another name of the same file (a hard link) goes with the first
// as a name given too when `links` allows it; without, it is noted and
// dropped, and the first is refused for its other names. A folder holding
// two or more of the names in flight gets a lock for their renames.
std::vector<Item> gather(const std::vector<std::string>& names, int jobs, bool links,
                         Output& output, std::deque<std::mutex>& folderLocks) {
    struct Key {
        std::uint64_t device, inode;
        std::string text;
        bool operator<(const Key& other) const {
            return std::tie(device, inode, text) < std::tie(other.device, other.inode, other.text);
        }
    };
    // The folder that holds `name`: its identity, or its text when it
    // cannot be looked at.
    const auto folderKey = [](const std::string& name) {
        const std::string folder = quarn::folderPart(name);
        struct stat st {};
        if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
            return Key{0, 0, folder};
        return Key{
            static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), {}};
    };
    const auto sameFile = [&](const std::string& name, const std::string& first) {
        output.err(std::string(kProgram) + ": " + quoteName(name) + ": the same file as " +
                   quoteName(first) + "; it is shredded once");
    };
    // Each name in flight: its folder, its item, and which of the item's
    // given names it is (none: the item's own).
    constexpr std::size_t kOwn = SIZE_MAX;
    struct Placed {
        Key folder;
        std::size_t item, given;
    };
    std::vector<Item> items;
    std::vector<Placed> placed;
    std::map<std::pair<Key, std::string>, std::string> entries;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> files;
    for (const std::string& name : names) {
        const Key folder = folderKey(name);
        Item item;
        item.name = name;
        struct stat st {};
        if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const auto [entry, freshEntry] =
                entries.emplace(std::make_pair(folder, quarn::entryPart(name)), name);
            if (!freshEntry) {
                sameFile(name, entry->second);
                continue;
            }
            const auto id = std::make_pair(static_cast<std::uint64_t>(st.st_dev),
                                           static_cast<std::uint64_t>(st.st_ino));
            const auto [file, freshFile] = files.emplace(id, items.size());
            if (!freshFile) {
                Item& first = items[file->second];
                // A file of one name reached by two different paths (a file
                // system that ignores case, a bind mount) is one entry.
                if (!links || st.st_nlink < 2) {
                    sameFile(name, first.name);
                    continue;
                }
                placed.push_back({folder, file->second, first.givenNames.size()});
                first.givenNames.push_back({name, nullptr});
                continue;
            }
            // What will be written: a sparse file's holes are not.
            item.size = std::min(static_cast<std::uint64_t>(st.st_size),
                                 static_cast<std::uint64_t>(st.st_blocks) * 512);
        }
        placed.push_back({folder, items.size(), kOwn});
        items.push_back(std::move(item));
    }
    if (jobs > 1) {
        std::map<Key, std::vector<const Placed*>> byFolder;
        for (const Placed& name : placed)
            byFolder[name.folder].push_back(&name);
        for (const auto& [key, members] : byFolder) {
            if (members.size() < 2)
                continue;
            std::mutex& lock = folderLocks.emplace_back();
            for (const Placed* name : members) {
                Item& item = items[name->item];
                (name->given == kOwn ? item.folderLock : item.givenNames[name->given].renameLock) =
                    &lock;
            }
        }
    }
    return items;
}

// How many of `jobs` files may be in flight at once under the open-file
// limit `limit`: a file with other names given too holds their folders as
// well, so the files holding the most are counted first. At least one.
int fitHandles(const std::vector<Item>& items, int jobs, std::uint64_t limit) {
    std::vector<std::uint64_t> held;
    for (const Item& item : items)
        held.push_back(quarn::kHandlesPerFile +
                       item.givenNames.size() * quarn::kHandlesPerGivenName);
    std::sort(held.begin(), held.end(), std::greater<>());
    const std::uint64_t budget = limit > quarn::kHandlesKept ? limit - quarn::kHandlesKept : 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < held.size() && i < static_cast<std::size_t>(jobs); ++i) {
        sum += held[i];
        if (sum > budget)
            return std::max(static_cast<int>(i), 1);
    }
    return jobs;
}

// Follows the fill for the progress line. The fill is announced when its
// first piece is about to be written: a fill that fails or stops before
// that has filled nothing.
class FillWatch final : public quarn::FillObserver {
public:
    FillWatch(Output& output, std::string announcement)
        : output_(output), announcement_(std::move(announcement)) {}

    void started(std::uint64_t available) override { available_ = available; }
    void progress(std::uint64_t written, std::uint64_t) override {
        if (!announced_.exchange(true))
            output_.err(announcement_);
        written_ = written;
    }
    std::string text(double elapsed) const {
        return "free space: " + amountText(static_cast<double>(written_.load()),
                                           static_cast<double>(available_.load()), elapsed, true);
    }

private:
    Output& output_;
    const std::string announcement_;
    std::atomic<bool> announced_{false};
    std::atomic<std::uint64_t> available_{0}, written_{0};
};

// Ends the process by `signal`, with its default action, so the caller
// sees it killed by it; by exit status 128 + `signal` should that fail.
[[noreturn]] void dieBy(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    if (setSignalAction(signal, SIG_DFL) == 0 && maskSignals(SIG_UNBLOCK, only) == 0)
        raise(signal);
    _exit(128 + signal);
}

// "quarn-shred: cannot WHAT: <the system's text>".
void cannot(Output& output, const std::string& what, const std::string& why) {
    output.err(std::string(kProgram) + ": cannot " + what + ": " + why);
}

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
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == sizeof info) {
                const int signal = static_cast<int>(info.ssi_signo);
                if (waited.signal != 0)
                    dieBy(signal);  // a second signal: at once
                waited.signal = signal;
                stop();
            }
        }
        if (wait[1].revents & POLLIN) {
            std::uint64_t count = 0;
            if (::read(wake, &count, sizeof count) < 0) {
                // Looked at again below either way.
            }
        }
        if (output.progress() && !finished())
            output.drawProgress(progress());
    }
    return waited;
}

// --free-space DIR: fills the free space on a thread of its own while the
// main thread takes the signals and draws the progress line.
int wipeFreeSpace(const std::string& folder, int signals, int wake, Output& output) {
    const std::string name = std::string(kProgram) + ": " + quoteName(folder) + ": ";
    std::atomic<bool> stop{false}, finished{false};
    FillWatch watch(output, std::string(kProgram) + ": filling the free space of " +
                                quoteName(folder) +
                                "; other programs may briefly find the disk full");
    quarn::FillOutcome outcome;
    std::thread filler;
    const std::string notStarted = startThread(filler, [&] {
        try {
            quarn::platform::LinuxFileSystem files;
            quarn::platform::LinuxClock clock;
            quarn::FreeSpaceWiper wiper(files, clock);
            outcome = wiper.wipe(folder, &stop, watch);
        } catch (const std::exception& failure) {
            outcome.end = quarn::FillOutcome::End::failed;
            outcome.reason = std::string("internal error: ") + failure.what();
        } catch (...) {
            outcome.end = quarn::FillOutcome::End::failed;
            outcome.reason = "internal error: an exception of an unknown type";
        }
        finished = true;
        const std::uint64_t one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
            // The main thread also looks every time it wakes.
        }
    });
    if (!notStarted.empty()) {
        cannot(output, "start the fill", notStarted);
        return 1;
    }
    const double start = secondsNow();
    const Waited waited = waitFor(
        signals, wake, output, [&] { return finished.load(); }, [&] { stop = true; },
        [&] { return watch.text(secondsNow() - start); });
    if (waited.failure != 0) {
        cannot(output, "wait for signals and the fill", errorText(waited.failure));
        stop = true;
    }
    filler.join();
    output.clearProgress();
    // Only what was written is given back: a fill that ended before its
    // first piece took nothing.
    const std::string givenBack = outcome.written > 0 ? "; the free space is given back" : "";
    if (waited.signal != 0) {
        output.err(name + "stopped" + givenBack);
        dieBy(waited.signal);
    }
    if (outcome.end == quarn::FillOutcome::End::failed) {
        output.err(name + outcome.reason + givenBack);
        return 1;
    }
    if (outcome.end == quarn::FillOutcome::End::stopped) {
        output.err(name + "stopped" + givenBack);
        return 1;
    }
    char written[64];
    std::snprintf(written, sizeof written, "%.1f MB", static_cast<double>(outcome.written) / 1e6);
    output.out(name + "free space wiped: " + written +
               " of random bytes written, flushed and "
               "given back");
    if (outcome.trimmed)
        output.out(name + "the file system was asked to discard its free blocks");
    std::string unreachable;
    for (const std::string& part : outcome.unreachable)
        unreachable += (unreachable.empty() ? "" : "; ") + part;
    if (!unreachable.empty())
        output.err(name + "not reached: " + unreachable);
    return 0;
}

// Blocks the stop signals and opens the descriptors the main thread waits
// on: `signals` for the stop signals, `wake` for the workers. Empty, or the
// message for what could not be set up.
std::string takeSignals(int* signals, int* wake) {
    // A closed pipe never stops a shred: the output is dropped. A write past
    // the file-size limit is a write error, not the end of the process.
    for (const auto& [signal, shown] : {std::pair{SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "SIGXFSZ"}})
        if (const int error = setSignalAction(signal, SIG_IGN))
            return std::string("ignore ") + shown + ": " + errorText(error);
    // The stop signals are taken by the main thread alone, from a signalfd;
    // blocked before any worker starts, so every thread inherits the mask.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, s);
    if (const int error = maskSignals(SIG_BLOCK, stops))
        return "block the stop signals: " + errorText(error);
    if (const int error = openSignalReader(stops, signals))
        return "take the stop signals: " + errorText(error);
    if (const int error = openWakeEvent(wake))
        return "make the workers' wake-up event: " + errorText(error);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    holdStandardStreams();
    const std::uint64_t limit = openFileLimit();
    const int most = quarn::filesInFlight(limit);
    const quarn::cli::Options options = quarn::cli::parseOptions(argc, argv, limit);
    Output output(isatty(STDERR_FILENO) == 1);
    switch (options.action) {
    case quarn::cli::Options::Action::help:
        output.text(quarn::cli::helpText(most));
        return output.finish(0);
    case quarn::cli::Options::Action::version:
        output.out(std::string(kProgram) + " " + QUARN_VERSION);
        return output.finish(0);
    case quarn::cli::Options::Action::usageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     options.error.c_str(), kProgram);
        return 2;
    case quarn::cli::Options::Action::shred:
    case quarn::cli::Options::Action::freeSpace:
        break;
    }

    int signals = -1, wake = -1;
    if (const std::string failure = takeSignals(&signals, &wake); !failure.empty()) {
        output.err(std::string(kProgram) + ": cannot " + failure);
        return output.finish(1);
    }
    if (options.action == quarn::cli::Options::Action::freeSpace)
        return output.finish(wipeFreeSpace(options.folder, signals, wake, output));

    int jobs = options.jobs ? options.jobs : std::min(kDefaultJobs, most);
    std::deque<std::mutex> folderLocks;
    std::vector<Item> items = gather(options.files, jobs, options.links, output, folderLocks);
    jobs = fitHandles(items, jobs, limit);
    const bool ordered = jobs == 1;
    Work work(std::move(items), ordered, options.jobs ? jobs : 1);
    quarn::ShredOptions shred;
    shred.passes = options.passes;
    shred.allowLinks = options.links;
    shred.stop = &work.stopFlag();
    shred.maxLength = writableLength();

    Workers workers(work, shred, options.verbose, output, wake);
    const std::string notStarted =
        workers.start(static_cast<int>(std::min<std::size_t>(work.files(), std::size_t(jobs))));
    Waited waited;
    if (!notStarted.empty()) {
        cannot(output, "start a worker", notStarted);
    } else {
        const double start = secondsNow();
        waited = waitFor(
            signals, wake, output, [&] { return workers.allFinished(); }, [&] { work.stop(); },
            [&] { return progressText(work, shred.passes, secondsNow() - start); });
        if (waited.failure != 0)
            cannot(output, "wait for signals and the workers", errorText(waited.failure));
    }
    // Either failure stops the run: the files in flight are closed where
    // they are, as for a stop signal, and the rest are not begun.
    const bool broken = !notStarted.empty() || waited.failure != 0;
    if (broken)
        work.stop();
    workers.join();
    output.clearProgress();
    if (waited.signal != 0)
        dieBy(waited.signal);
    int status = workers.failed() ? 1 : workers.notReached() ? 3 : 0;
    if (const std::size_t left = work.notBegun(); left > 0) {
        output.err(std::string(kProgram) + ": " + (broken ? "stopped; " : "") +
                   std::to_string(left) + (left == 1 ? " file was" : " files were") +
                   " not shredded");
        status = 1;
    }
    return output.finish(status);
}
