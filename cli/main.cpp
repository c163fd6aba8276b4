// quarn-shred: renames each FILE thirteen times in its folder, overwrites it
// with N passes of 0x50, 0xAF and random bytes, flushing after every
// pattern, and deletes it; several files at a time.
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
#include <deque>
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

// The most files that may be in flight: each holds a folder and a file
// open, and a third descriptor for a moment; a few are kept for the rest.
int maxJobs() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 256;
    const auto usable = limit.rlim_cur > 32 ? (limit.rlim_cur - 32) / 3 : 1;
    return static_cast<int>(std::clamp<rlim_t>(usable, 1, 256));
}

// The longest file this process may write in place (ulimit -f).
std::uint64_t writableLength() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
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
// closed pipe is dropped.
class Output {
public:
    explicit Output(bool progress) : progress_(progress) {}

    void out(const std::string& line) { put(stdout, line); }
    void err(const std::string& line) { put(stderr, line); }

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

private:
    void put(FILE* to, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        std::fputs(line.c_str(), to);
        std::fputc('\n', to);
        std::fflush(to);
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
};

// One file to shred.
struct Item {
    std::string name;
    std::uint64_t size = 0;
    // Held through the renames and the delete when other files of the same
    // folder are in flight at the same time.
    std::mutex* folderLock = nullptr;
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
// line, the renames done and refused, and with --verbose prints each stage
// that really happened.
class FileWatch final : public quarn::ShredObserver {
public:
    FileWatch(const Item& item, int passes, bool verbose, Work& work, Output& output)
        : name_(quoteName(item.name)), passes_(passes), verbose_(verbose), work_(work),
          output_(output) {}

    void renamed(int index, const std::string& to, bool done, const std::string& why) override {
        if (done)
            ++renames_;
        else if (refusal_.empty())
            refusal_ = to + ": " + why;
        if (index + 1 < quarn::kRenames || !verbose_)
            return;
        std::string line =
            name_ + ": renamed " + std::to_string(renames_) + (renames_ == 1 ? " time" : " times");
        if (renames_ == 0)
            line = name_ + ": not renamed";
        if (!refusal_.empty())
            line +=
                " (" + std::to_string(quarn::kRenames - renames_) + " refused; " + refusal_ + ")";
        output_.out(line);
    }
    void patternBegun(const quarn::PatternStep&) override { counted_ = 0; }
    void written(std::uint64_t done, std::uint64_t) override {
        work_.written += done - counted_;
        counted_ = done;
    }
    void patternFlushed(const quarn::PatternStep& step) override {
        if (verbose_ && step.kind == quarn::kPatternRandom)
            output_.out(name_ + ": pass " + std::to_string(step.pass) + " of " +
                        std::to_string(passes_) + " flushed");
    }
    void deleted() override {
        if (verbose_)
            output_.out(name_ + ": deleted");
    }

    int renames() const { return renames_; }
    const std::string& refusal() const { return refusal_; }

private:
    const std::string name_;
    const int passes_;
    const bool verbose_;
    Work& work_;
    Output& output_;
    std::uint64_t counted_ = 0;
    int renames_ = 0;
    std::string refusal_;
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
    const bool untouched = outcome.step == Step::missing || outcome.step == Step::notRegular ||
                           outcome.step == Step::open || outcome.step == Step::hardLinks ||
                           outcome.step == Step::tooLarge;
    if (!untouched && !outcome.leftAs.empty())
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

    void start(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, i] { run(static_cast<std::uint64_t>(i)); });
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
        WorkerClock clock(worker);
        quarn::Shredder shredder(files_, clock);
        while (const Item* item = work_.take()) {
            FileWatch watch(*item, shred_.passes, verbose_, work_, output_);
            quarn::ShredOptions options = shred_;
            options.renamesLast = item->folderLock != nullptr;
            options.renameLock = item->folderLock;
            report(*item, shredder.shred(item->name, options, watch), watch);
            work_.done(*item);
        }
        ++finished_;
        const std::uint64_t one = 1;
        if (::write(wake_, &one, sizeof one) < 0) {
            // The main thread also looks every time it wakes.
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
        if (watch.renames() == 0)
            output_.err(name +
                        "warning: its name could not be hidden: all thirteen renames "
                        "were refused (" +
                        watch.refusal() + ")");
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
// needs to know. A second naming of the same file is noted and dropped.
std::vector<Item> gather(const std::vector<std::string>& names, int jobs, Output& output,
                         std::deque<std::mutex>& folderLocks) {
    struct Key {
        std::uint64_t device, inode;
        std::string text;
        bool operator<(const Key& other) const {
            return std::tie(device, inode, text) < std::tie(other.device, other.inode, other.text);
        }
    };
    std::vector<Item> items;
    std::vector<Key> folders;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;
    for (const std::string& name : names) {
        Item item;
        item.name = name;
        struct stat st {};
        if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const auto id = std::make_pair(static_cast<std::uint64_t>(st.st_dev),
                                           static_cast<std::uint64_t>(st.st_ino));
            const auto [first, fresh] = seen.emplace(id, name);
            if (!fresh) {
                output.err(std::string(kProgram) + ": " + quoteName(name) + ": the same file as " +
                           quoteName(first->second) + "; it is shredded once");
                continue;
            }
            item.size = static_cast<std::uint64_t>(st.st_size);
        }
        std::string folder = quarn::folderPart(name);
        Key key{0, 0, folder};
        struct stat fs {};
        if (stat(folder.empty() ? "." : folder.c_str(), &fs) == 0)
            key = {
                static_cast<std::uint64_t>(fs.st_dev), static_cast<std::uint64_t>(fs.st_ino), {}};
        folders.push_back(key);
        items.push_back(std::move(item));
    }
    if (jobs > 1) {
        std::map<Key, std::vector<std::size_t>> byFolder;
        for (std::size_t i = 0; i < items.size(); ++i)
            byFolder[folders[i]].push_back(i);
        for (const auto& [key, members] : byFolder) {
            if (members.size() < 2)
                continue;
            std::mutex& lock = folderLocks.emplace_back();
            for (const std::size_t i : members)
                items[i].folderLock = &lock;
        }
    }
    return items;
}

// Follows the fill for the progress line.
class FillWatch final : public quarn::FillObserver {
public:
    void started(std::uint64_t available) override { available_ = available; }
    void progress(std::uint64_t written, std::uint64_t) override { written_ = written; }
    std::string text(double elapsed) const {
        return "free space: " + amountText(static_cast<double>(written_.load()),
                                           static_cast<double>(available_.load()), elapsed, true);
    }

private:
    std::atomic<std::uint64_t> available_{0}, written_{0};
};

// Ends the process by `signal`, with its default action, so the caller
// sees it killed by it.
[[noreturn]] void dieBy(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// Waits in the main thread until `finished`, redrawing the progress line
// from `progress` on a terminal. The first stop signal calls `stop`; a
// second one ends the process at once. Returns the first signal, or 0.
template <class Finished, class Stop, class Progress>
int waitFor(int signals, int wake, Output& output, Finished finished, Stop stop,
            Progress progress) {
    int stoppedBy = 0;
    while (!finished()) {
        pollfd wait[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(wait, 2, output.progress() ? 100 : -1) < 0 && errno != EINTR)
            break;
        if (wait[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == sizeof info) {
                const int signal = static_cast<int>(info.ssi_signo);
                if (stoppedBy != 0)
                    dieBy(signal);  // a second signal: at once
                stoppedBy = signal;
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
    return stoppedBy;
}

// --free-space DIR: fills the free space on a thread of its own while the
// main thread takes the signals and draws the progress line.
int wipeFreeSpace(const std::string& folder, int signals, int wake, Output& output) {
    const std::string name = std::string(kProgram) + ": " + quoteName(folder) + ": ";
    output.err(std::string(kProgram) + ": filling the free space of " + quoteName(folder) +
               "; other programs may briefly find the disk full");
    std::atomic<bool> stop{false}, finished{false};
    FillWatch watch;
    quarn::FillOutcome outcome;
    std::thread filler([&] {
        quarn::platform::LinuxFileSystem files;
        quarn::platform::LinuxClock clock;
        quarn::FreeSpaceWiper wiper(files, clock);
        outcome = wiper.wipe(folder, &stop, watch);
        finished = true;
        const std::uint64_t one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
            // The main thread also looks every time it wakes.
        }
    });
    const double start = secondsNow();
    const int stoppedBy = waitFor(
        signals, wake, output, [&] { return finished.load(); }, [&] { stop = true; },
        [&] { return watch.text(secondsNow() - start); });
    filler.join();
    output.clearProgress();
    if (stoppedBy != 0) {
        output.err(name + "stopped; the free space is given back");
        dieBy(stoppedBy);
    }
    if (outcome.end == quarn::FillOutcome::End::failed) {
        output.err(name + outcome.reason + "; the free space is given back");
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

}  // namespace

int main(int argc, char** argv) {
    const int most = maxJobs();
    const quarn::cli::Options options = quarn::cli::parseOptions(argc, argv, most);
    switch (options.action) {
    case quarn::cli::Options::Action::help:
        std::fputs(quarn::cli::helpText(most).c_str(), stdout);
        return 0;
    case quarn::cli::Options::Action::version:
        std::printf("%s %s\n", kProgram, QUARN_VERSION);
        return 0;
    case quarn::cli::Options::Action::usageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     options.error.c_str(), kProgram);
        return 2;
    case quarn::cli::Options::Action::shred:
    case quarn::cli::Options::Action::freeSpace:
        break;
    }

    // A closed pipe never stops a shred: the output is dropped. A write past
    // the file-size limit is a write error, not the end of the process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    // The stop signals are taken by the main thread alone, from a signalfd;
    // blocked before any worker starts, so every thread inherits the mask.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const int signals = signalfd(-1, &stops, SFD_CLOEXEC);
    const int wake = eventfd(0, EFD_CLOEXEC);

    Output output(isatty(STDERR_FILENO) == 1);
    if (options.action == quarn::cli::Options::Action::freeSpace)
        return wipeFreeSpace(options.folder, signals, wake, output);
    const int jobs = options.jobs ? options.jobs : std::min(kDefaultJobs, most);
    std::deque<std::mutex> folderLocks;
    std::vector<Item> items = gather(options.files, jobs, output, folderLocks);
    const bool ordered = jobs == 1;
    Work work(std::move(items), ordered, options.jobs ? jobs : 1);
    quarn::ShredOptions shred;
    shred.passes = options.passes;
    shred.allowLinks = options.links;
    shred.stop = &work.stopFlag();
    shred.maxLength = writableLength();

    Workers workers(work, shred, options.verbose, output, wake);
    workers.start(static_cast<int>(std::min<std::size_t>(work.files(), std::size_t(jobs))));
    const double start = secondsNow();
    const int stoppedBy = waitFor(
        signals, wake, output, [&] { return workers.allFinished(); }, [&] { work.stop(); },
        [&] { return progressText(work, shred.passes, secondsNow() - start); });
    workers.join();
    output.clearProgress();
    if (stoppedBy != 0)
        dieBy(stoppedBy);
    if (workers.failed())
        return 1;
    return workers.notReached() ? 3 : 0;
}
