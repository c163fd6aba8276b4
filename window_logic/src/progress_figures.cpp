#include "quarn/window/progress_figures.h"

#include <algorithm>
#include <cstdio>

#include "quarn/engine/clock_text.h"
#include "quarn/engine/paths.h"
#include "quarn/window/wipe_run.h"

namespace quarn {

namespace {

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

// The share of `total` that `done` is, in whole percent, never rounded up
// to 100 before the end; 0 of nothing is 0.
std::string percent(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return "0 %";
    return std::to_string(static_cast<unsigned>(static_cast<double>(done) * 100.0 /
                                                static_cast<double>(total))) +
           " %";
}

// ", 0:06 left" from what is left and the speed so far, or nothing while
// the speed is not known.
std::string leftText(std::uint64_t left, std::uint64_t done, std::uint32_t elapsedMs) {
    if (elapsedMs < kSpeedAfterMs || done == 0)
        return {};
    const double perMs = static_cast<double>(done) / elapsedMs;
    const auto seconds =
        static_cast<std::uint64_t>(static_cast<double>(left) / perMs / 1000.0 + 0.5);
    return ", " + clockText(static_cast<double>(seconds)) + " left";
}

}  // namespace

std::optional<std::uint64_t> FileSystemSizeLook::sizeOf(const std::string& name) {
    const Result<int> folder = files_.openFolder(folderPart(name));
    if (!folder.ok())
        return std::nullopt;
    const Result<FileStatus> status = files_.statusAt(*folder, entryPart(name));
    files_.close(*folder);
    if (!status.ok())
        return std::nullopt;
    return status->length;
}

std::uint32_t RunFigures::since(std::uint32_t start) const {
    // The tick count wraps after 49 days; the difference does not.
    return clock_.tickCount() - start;
}

std::uint64_t RunFigures::look(const std::string& entry) {
    const std::string name = trimName(entry);
    // The run only removes a line shorter than two bytes.
    if (name.size() < 2)
        return 0;
    return sizes_.sizeOf(name).value_or(0);
}

void RunFigures::runBegun(const RunList& list) {
    list_ = &list;
    runStart_ = clock_.tickCount();
    filesDone_ = 0;
    dataDone_ = 0;
    waiting_.clear();
    waitingBytes_ = 0;
    fileData_ = 0;
    fileOpened_ = false;
    at_ = 0;
}

void RunFigures::followList() {
    const int below = list_->count() - at_ - 1;
    const std::size_t count = below > 0 ? static_cast<std::size_t>(below) : 0;
    // A drop appends; a line that is no longer where it was means the list
    // changed otherwise (a drop removes the short lines), and the lines
    // waiting are looked at afresh.
    const bool appendedOnly =
        waiting_.size() <= count &&
        (waiting_.empty() ||
         list_->entry(at_ + static_cast<int>(waiting_.size())) == waiting_.back().first);
    if (!appendedOnly) {
        waiting_.clear();
        waitingBytes_ = 0;
    }
    for (std::size_t i = waiting_.size() + 1; i <= count; ++i) {
        std::string entry = list_->entry(at_ + static_cast<int>(i));
        const std::uint64_t size = look(entry);
        waiting_.emplace_back(std::move(entry), size);
        waitingBytes_ += size;
    }
}

void RunFigures::fileBegun(int at) {
    // An entry kept where it is listed leaves the waiting ones as they
    // were: the first of them is the file taken now.
    at_ = at;
    const std::string first = list_->entry(at_);
    fileOpened_ = false;
    patternsDone_ = 0;
    patternDone_ = 0;
    if (!waiting_.empty() && waiting_.front().first == first) {
        fileData_ = waiting_.front().second;
        waitingBytes_ -= fileData_;
        waiting_.pop_front();
    } else {
        fileData_ = look(first);
    }
    followList();
}

void RunFigures::opened(std::uint64_t length) {
    fileData_ = length;
    fileOpened_ = true;
    fileStart_ = clock_.tickCount();
}

void RunFigures::patternBegun(const PatternStep& step) {
    patternCount_ = step.count;
    patternsDone_ = step.index - 1;
    patternDone_ = 0;
}

void RunFigures::written(std::uint64_t done, std::uint64_t total) {
    // A pattern writes the file's data only, not its holes.
    fileData_ = total;
    patternDone_ = done;
    followList();
}

void RunFigures::fileDone() {
    ++filesDone_;
    dataDone_ += fileData_;
    fileData_ = 0;
    fileOpened_ = false;
}

std::string RunFigures::fileText() const {
    if (!fileOpened_)
        return {};
    const std::uint64_t total = fileData_ * static_cast<std::uint64_t>(patternCount_);
    const std::uint64_t done = fileData_ * static_cast<std::uint64_t>(patternsDone_) + patternDone_;
    const std::uint32_t elapsed = since(fileStart_);
    std::string text = "File: " + percent(done, total) + ", " + megabytes(done) + " of " +
                       megabytes(total) + " MB";
    if (elapsed >= kSpeedAfterMs) {
        char speed[32];
        std::snprintf(speed, sizeof speed, ", %.1f MB/s",
                      static_cast<double>(done) / elapsed * 1000.0 / 1e6);
        text += speed;
    }
    return text + leftText(total - done, done, elapsed);
}

std::uint64_t RunFigures::runDone() const {
    std::uint64_t fileDone = 0;
    if (fileOpened_ && patternCount_ > 0)
        fileDone = (fileData_ * static_cast<std::uint64_t>(patternsDone_) + patternDone_) /
                   static_cast<std::uint64_t>(patternCount_);
    return dataDone_ + fileDone;
}

std::uint64_t RunFigures::runTotal() const { return dataDone_ + fileData_ + waitingBytes_; }

double RunFigures::runShare() const {
    const std::uint64_t total = runTotal();
    return total == 0 ? 0.0 : static_cast<double>(runDone()) / static_cast<double>(total);
}

int RunFigures::linesLeft() const { return list_ ? list_->count() : 0; }

std::string RunFigures::runText() const {
    if (!list_)
        return {};
    // The file under way counts as begun, as on the run's bar.
    const int files = filesDone_ + list_->count();
    const int current = std::min(filesDone_ + 1, files);
    const std::uint64_t done = runDone();
    const std::uint64_t total = runTotal();
    return "Run: " + std::to_string(current) + " of " + std::to_string(files) + " files, " +
           percent(done, total) + ", " + megabytes(done) + " of " + megabytes(total) + " MB" +
           leftText(total - done, done, since(runStart_));
}

}  // namespace quarn
