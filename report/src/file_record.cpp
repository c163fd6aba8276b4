// The record of one file, gathered from the shredder's events.
#include <utility>

#include "quarn/engine/paths.h"
#include "quarn/report/run_report.h"

namespace quarn::report {

namespace {

const char* kindName(int kind) {
    switch (kind) {
    case kPattern50:
        return "0x50";
    case kPatternAF:
        return "0xAF";
    default:
        return "random";
    }
}

Json extentsJson(const std::vector<Extent>& extents) {
    static const std::pair<std::uint32_t, const char*> kFlags[] = {
        {Extent::kUnknown, "unknown"},
        {Extent::kDelayedAllocation, "delayedAllocation"},
        {Extent::kEncoded, "encoded"},
        {Extent::kEncrypted, "encrypted"},
        {Extent::kNotAligned, "notAligned"},
        {Extent::kInline, "inline"},
        {Extent::kTail, "tail"},
        {Extent::kUnwritten, "unwritten"},
        {Extent::kShared, "shared"}};
    Json list = Json::array();
    for (const Extent& extent : extents) {
        Json flags = Json::array();
        for (const auto& [bit, word] : kFlags)
            if (extent.flags & bit)
                flags.push_back(word);
        list.push_back({{"logical", extent.logical},
                        {"physical", extent.physical},
                        {"length", extent.length},
                        {"flags", std::move(flags)}});
    }
    return list;
}

}  // namespace

FileRecord::FileRecord(RunReport& report, const std::string& given,
                       const std::vector<std::string>& otherNames, const ShredOptions& options)
    : report_(report), passes_(options.passes), verify_(options.verify) {
    names_.push_back(given);
    names_.insert(names_.end(), otherNames.begin(), otherNames.end());
    current_ = entryPart(given);
    started_ = report_.clock().nowMicros();
}

void FileRecord::started(const std::string&) { started_ = report_.clock().nowMicros(); }

void FileRecord::identified(const FileStatus& status) {
    identified_ = true;
    identity_ = status.identity;
    record_["size"] = status.length;
    record_["names"] = status.links;
}

void FileRecord::placed(int afterPattern, const std::vector<Extent>& extents) {
    if (afterPattern == 0)
        before_ = extentsJson(extents);
    else if (afterPattern == 3 * passes_)
        after_ = extentsJson(extents);
}

void FileRecord::renamed(int index, const std::string& to, bool done, const std::string& why) {
    // The first rename of each name moves it from the name it was given;
    // the rest from the program's own temporary names, which hide nothing.
    const Json from = index == 0 || current_ == entryPart(names_[at_])
                          ? report_.names().of(entryPart(names_[at_]))
                          : Json{{"text", current_}};
    Json entry = {
        {"name", at_}, {"attempt", index + 1}, {"from", from}, {"to", to}, {"done", done}};
    if (!done)
        entry["why"] = why;
    entry["time"] = timeText(report_.clock().nowMicros());
    renames_.push_back(std::move(entry));
    if (done)
        current_ = to;
}

void FileRecord::patternBegun(const PatternStep& step) {
    const bool readBack =
        verify_ == Verify::all || (verify_ == Verify::last && step.index == step.count);
    Pattern pattern;
    pattern.step = step;
    pattern.check = readBack ? Pattern::Check::asked : Pattern::Check::notAsked;
    pattern.began = report_.clock().nowMicros();
    patterns_.push_back(std::move(pattern));
}

void FileRecord::written(std::uint64_t done, std::uint64_t) {
    if (!patterns_.empty())
        patterns_.back().written = done;
}

void FileRecord::flushEnded(const PatternStep&, const std::string& why) {
    if (patterns_.empty())
        return;
    Pattern& pattern = patterns_.back();
    pattern.flush = why.empty() ? Pattern::Flush::done : Pattern::Flush::failed;
    pattern.flushError = why;
    pattern.flushed = report_.clock().nowMicros();
}

void FileRecord::patternFlushed(const PatternStep&) {
    if (patterns_.empty())
        return;
    Pattern& pattern = patterns_.back();
    if (pattern.check == Pattern::Check::asked)
        pattern.check = Pattern::Check::matched;
    pattern.completed = report_.clock().nowMicros();
}

Json FileRecord::patternJson(const Pattern& pattern) {
    static const char* const kFlush[] = {"notReached", "done", "failed"};
    static const char* const kCheck[] = {"notAsked", "asked", "matched", "differed"};
    Json out = {{"index", pattern.step.index},
                {"pass", pattern.step.pass},
                {"kind", kindName(pattern.step.kind)},
                {"bytesWritten", pattern.written},
                {"flush", kFlush[static_cast<int>(pattern.flush)]}};
    if (pattern.flush == Pattern::Flush::failed)
        out["flushError"] = pattern.flushError;
    out["readBack"] = kCheck[static_cast<int>(pattern.check)];
    out["began"] = timeText(pattern.began);
    if (pattern.flushed)
        out["flushed"] = timeText(pattern.flushed);
    if (pattern.completed)
        out["completed"] = timeText(pattern.completed);
    return out;
}

void FileRecord::deleted() {
    if (at_ + 1 < names_.size()) {
        ++at_;
        current_ = entryPart(names_[at_]);
    }
}

}  // namespace quarn::report
