// How far a wipe run has come, in figures: for the file being shredded and
// for the whole run, the share done, the bytes done of the total, the speed
// and the time left once the speed is known. The texts go into the bars'
// descriptions (their tooltips and accessible descriptions); the status
// line keeps its stage texts.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "quarn/engine/file_system.h"
#include "quarn/engine/shredder.h"

namespace quarn {

class RunList;

// The length of a listed file before the run opens it. The window answers
// with a look at the name (stat, no symbolic link followed); nothing when
// there is no regular file of that name.
class SizeLook {
public:
    virtual ~SizeLook() = default;
    virtual std::optional<std::uint64_t> sizeOf(const std::string& name) = 0;
};

// The look through the file layer: the length statusAt gives for the
// name's entry in its folder (a symbolic link itself, not followed).
class FileSystemSizeLook final : public SizeLook {
public:
    // `files` must outlive the look.
    explicit FileSystemSizeLook(FileSystem& files) noexcept : files_(files) {}
    std::optional<std::uint64_t> sizeOf(const std::string& name) override;

private:
    FileSystem& files_;
};

// The speed is told, and the time left with it, once this much time has
// passed since the measure began: before it, a speed is mostly noise.
inline constexpr std::uint32_t kSpeedAfterMs = 500;

// The figures of one wipe run. The run tells it where it is; the texts are
// read after every change.
//
// The run's total is the data of what is listed now: the files done, the
// file being shredded (its data as the shredder found it when it opened
// it) and every line still waiting, by the length a look at its name
// gives. The lines waiting are looked at, rather than counted only once
// they are opened, because a list is mostly dropped at once before the
// press: a total that only grows as files are opened would say nothing of
// how long the run takes until its last file. A line is looked at once,
// when it first shows up in the list; one that is no file counts 0. A
// drop during the run grows the total.
//
// The file's figures count the bytes written: its data times the patterns.
// The run's count the data: a file's data is done when all its patterns
// are.
class RunFigures {
public:
    // Both must outlive the figures. `patterns` is the number of patterns
    // each file is written with.
    RunFigures(Clock& clock, SizeLook& sizes, int patterns) noexcept
        : clock_(clock), sizes_(sizes), patternCount_(patterns) {}

    // A run begins with `list`, which must outlive the run.
    void runBegun(const RunList& list);
    // The run takes entry `at` of the list next (0 but when items of the
    // Trash it kept are listed above): a file to shred, or a short line it
    // only removes.
    void fileBegun(int at = 0);
    // The shredder's events for the file of entry 0.
    void opened(std::uint64_t length);
    void patternBegun(const PatternStep& step);
    void written(std::uint64_t done, std::uint64_t total);
    // The file of entry 0 is done: its entry is about to be removed.
    void fileDone();

    // "File: 42 %, 12.5 of 30.0 MB, 3.1 MB/s, 0:06 left"; empty before the
    // file has been opened.
    std::string fileText() const;
    // "Run: 3 of 10 files, 35 %, 40.2 of 115.0 MB, 0:21 left".
    std::string runText() const;
    // The run's share done, 0 to 1, and the lines listed, for the task bar.
    double runShare() const;
    int linesLeft() const;

private:
    std::uint64_t runDone() const;
    std::uint64_t runTotal() const;
    std::uint64_t look(const std::string& entry);
    // Brings the lines waiting (entries 1 and on) up to the list.
    void followList();
    std::uint32_t since(std::uint32_t start) const;

    Clock& clock_;
    SizeLook& sizes_;
    const RunList* list_ = nullptr;
    std::uint32_t runStart_ = 0;
    int filesDone_ = 0;
    std::uint64_t dataDone_ = 0;  // of the files done
    int at_ = 0;                  // the entry of the file the run took last
    // The entries below it, each with the length looked at, in list order.
    std::deque<std::pair<std::string, std::uint64_t>> waiting_;
    std::uint64_t waitingBytes_ = 0;
    // The file of entry 0.
    std::uint64_t fileData_ = 0;  // looked at, then as the shredder opened it
    bool fileOpened_ = false;
    std::uint32_t fileStart_ = 0;
    int patternCount_;
    int patternsDone_ = 0;
    std::uint64_t patternDone_ = 0;  // of the pattern under way
};

}  // namespace quarn
