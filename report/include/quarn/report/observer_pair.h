// Two observers of one shred: each event goes to the first, then the
// second. For the report beside the program's own observer.
#pragma once

#include "quarn/engine/shredder.h"

namespace quarn::report {

// Passes every ShredObserver event on to two observers while owning neither; it keeps only
// references, so both observers must outlive the pair.
class ObserverPair final : public ShredObserver {
public:
    ObserverPair(ShredObserver& first, ShredObserver& second) : a_(first), b_(second) {}

    // Each forwarder joins its two calls with the comma operator, so the first observer's call
    // ends before the second's begins; an exception from the first skips the second.
    void started(const std::string& name) override { a_.started(name), b_.started(name); }
    void identified(const FileStatus& status) override {
        a_.identified(status), b_.identified(status);
    }
    void opened(std::uint64_t length) override { a_.opened(length), b_.opened(length); }
    void placed(int afterPattern, const std::vector<Extent>& extents) override {
        a_.placed(afterPattern, extents), b_.placed(afterPattern, extents);
    }
    void renamed(int index, const std::string& to, bool done, const std::string& why) override {
        a_.renamed(index, to, done, why), b_.renamed(index, to, done, why);
    }
    void patternBegun(const PatternStep& step) override {
        a_.patternBegun(step), b_.patternBegun(step);
    }
    // Progress counts pass through unchanged, so both observers see the same done and total for
    // each write.
    void written(std::uint64_t done, std::uint64_t total) override {
        a_.written(done, total), b_.written(done, total);
    }
    void flushEnded(const PatternStep& step, const std::string& why) override {
        a_.flushEnded(step, why), b_.flushEnded(step, why);
    }
    void readingBack(std::uint64_t done, std::uint64_t total) override {
        a_.readingBack(done, total), b_.readingBack(done, total);
    }
    void patternFlushed(const PatternStep& step) override {
        a_.patternFlushed(step), b_.patternFlushed(step);
    }
    void deleted() override { a_.deleted(), b_.deleted(); }

private:
    // Receives every event before b_; swapping the constructor's arguments swaps that order.
    ShredObserver& a_;
    ShredObserver& b_;
};

}  // namespace quarn::report
