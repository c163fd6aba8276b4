// The record of one file, gathered from the shredder's events. Nothing is
// put into words here: that is the report writer's work.
#include <utility>

#include "quarn/engine/paths.h"
#include "quarn/report/run_report.h"

namespace quarn::report {

// The list holds the given name followed by the other names, in that order. at_ walks along it as
// deleted() is called, and current_ holds the entry part by which the present name is currently
// known.
FileRecord::FileRecord(RunReport& report, const std::string& given,
                       const std::vector<std::string>& otherNames, const ShredOptions& options)
    : report_(report), passes_(options.passes) {
    gathered_.names.reserve(1 + otherNames.size());
    gathered_.names.push_back(given);
    gathered_.names.insert(gathered_.names.end(), otherNames.begin(), otherNames.end());
    gathered_.verify = options.verify;
    current_ = entryPart(given);
    gathered_.started = report_.clock().nowMicros();
}

// Replaces the start time taken in the constructor.
void FileRecord::started(const std::string&) { gathered_.started = report_.clock().nowMicros(); }

void FileRecord::identified(const FileStatus& status) {
    gathered_.identified = true;
    gathered_.identity = status.identity;
    gathered_.size = status.length;
    gathered_.links = status.links;
}

// Only two snapshots are kept: the extents reported before any pattern, and those reported after
// pattern 3 * passes_ (6 when passes_ is 2). Reports at any other point are ignored.
void FileRecord::placed(int afterPattern, const std::vector<Extent>& extents) {
    if (afterPattern == 0)
        gathered_.before = extents;
    else if (afterPattern == 3 * passes_)
        gathered_.after = extents;
}

void FileRecord::renamed(int index, const std::string& to, bool done, const std::string& why) {
    // The first rename of each name moves it from the name it was given;
    // the rest from the program's own temporary names, which hide nothing.
    const std::string& name = gathered_.names[at_];
    Rename rename;
    rename.name = at_;
    rename.attempt = index + 1;
    // A rename counts as moving from the given name on the first attempt, or when no earlier
    // attempt on this name succeeded, which leaves current_ equal to its entry part.
    rename.fromGiven = index == 0 || current_ == entryPart(name);
    rename.from = rename.fromGiven ? entryPart(name) : current_;
    rename.to = to;
    rename.done = done;
    if (!done)
        rename.why = why;
    rename.time = report_.clock().nowMicros();
    gathered_.renames.push_back(std::move(rename));
    // Only a successful rename moves current_, so a failed attempt leaves the next one starting
    // from the same name.
    if (done)
        current_ = to;
}

void FileRecord::patternBegun(const PatternStep& step) {
    // With Verify::last, only the step whose index equals its count is read back.
    const bool readBack = gathered_.verify == Verify::all ||
                          (gathered_.verify == Verify::last && step.index == step.count);
    Pattern pattern;
    pattern.step = step;
    pattern.check = readBack ? Pattern::Check::asked : Pattern::Check::notAsked;
    pattern.began = report_.clock().nowMicros();
    gathered_.patterns.push_back(std::move(pattern));
}

// Bytes are recorded on the latest pattern. Events that arrive before any pattern has begun are
// dropped.
void FileRecord::written(std::uint64_t done, std::uint64_t) {
    if (!gathered_.patterns.empty())
        gathered_.patterns.back().written = done;
}

void FileRecord::flushEnded(const PatternStep&, const std::string& why) {
    if (gathered_.patterns.empty())
        return;
    Pattern& pattern = gathered_.patterns.back();
    pattern.flush = why.empty() ? Pattern::Flush::done : Pattern::Flush::failed;
    pattern.flushError = why;
    pattern.flushed = report_.clock().nowMicros();
}

void FileRecord::patternFlushed(const PatternStep&) {
    if (gathered_.patterns.empty())
        return;
    Pattern& pattern = gathered_.patterns.back();
    // This event turns an asked read-back into matched. One still asked when the record is written
    // was never confirmed, and writeRecord marks it differed when the outcome's step is verify.
    if (pattern.check == Pattern::Check::asked)
        pattern.check = Pattern::Check::matched;
    pattern.completed = report_.clock().nowMicros();
}

void FileRecord::deleted() {
    // At the last name at_ stops, so any further deletion leaves current_ unchanged.
    if (at_ + 1 < gathered_.names.size()) {
        ++at_;
        current_ = entryPart(gathered_.names[at_]);
    }
}

}  // namespace quarn::report
