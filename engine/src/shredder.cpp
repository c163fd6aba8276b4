#include "quarn/engine/shredder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace quarn {

namespace {

// Repeats the current 4096-byte pattern so that large writes can go to the
// kernel at once. Byte i of a chunk written at a multiple of kWriteChunk
// holds pattern[i % 4096], exactly what 4096-byte blocks would give it.
alignas(kPatternSize) unsigned char stripe[kWriteChunk];

static_assert(kWriteChunk % kPatternSize == 0);

// Makes the first `bytes` bytes of the stripe (rounded up to whole
// patterns) hold the pattern; the first `ready` bytes already do.
std::size_t prepareStripe(const Patterns::Buffer& pattern, std::size_t ready, std::size_t bytes) {
    const std::size_t want =
        std::min(kWriteChunk, (bytes + kPatternSize - 1) / kPatternSize * kPatternSize);
    for (; ready < want; ready += kPatternSize)
        std::memcpy(stripe + ready, pattern.data(), kPatternSize);
    return ready;
}

std::string openMessage(const std::string& path, const std::string& reason) {
    return "Cannot open file \"" + path + "\". " + reason;
}

}  // namespace

OpenRefused::OpenRefused(std::string path, std::string reason)
    : std::runtime_error(openMessage(path, reason)), path_(std::move(path)),
      reason_(std::move(reason)) {}

std::string folderPart(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

void Shredder::fail(std::string why) {
    runSuccess_ = false;
    lastFailure_ = std::move(why);
}

// Overwrites the whole file with one pattern of `kind` from byte 0 and
// flushes it. False, with the flag cleared and the reason kept, when the
// length cannot be read or a write or the flush is refused.
bool Shredder::writePattern(int handle, int kind) {
    patterns_.fill(kind);
    const LengthResult length = files_.length(handle);
    if (!length.ok()) {
        fail("could not read the length: " + length.error);
        return false;
    }
    std::uint64_t offset = 0;
    std::uint64_t remaining = length.length;
    std::size_t ready = 0;
    const bool pieces = length.length > kWriteChunk;
    while (remaining > 0) {
        pump_.pump();
        const auto chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kWriteChunk));
        ready = prepareStripe(patterns_.buffer(), ready, chunk);
        for (std::size_t done = 0; done < chunk;) {
            const WriteResult result =
                files_.write(handle, offset + done, stripe + done, chunk - done);
            if (!result.ok()) {
                fail("write failed: " + result.error);
                return false;
            }
            if (result.written == 0) {
                fail("write failed: the file system took no bytes");
                return false;
            }
            done += result.written;
        }
        if (pieces)
            files_.writeBehind(handle, offset, chunk);
        offset += chunk;
        remaining -= chunk;
    }
    const std::string refused = files_.flush(handle);
    if (!refused.empty()) {
        fail("flush failed: " + refused);
        return false;
    }
    return true;
}

void Shredder::SecureDelete(int passes, const std::string& name) {
    lastFailure_.clear();
    current_ = name;
    if (passes < 1) {  // never delete a file that was not overwritten
        fail("the number of passes must be at least 1");
        return;
    }

    fileBar_.setPosition(0);
    status_.setText("Rename...");
    pump_.pump();

    const Probe given = files_.probe(current_);
    if (!given.exists) {
        fail(given.reason);
        return;
    }

    // Thirteen meaningless names in the file's own folder. A refused rename
    // keeps the name the file has and goes on with the next one.
    try {
        const std::string folder = folderPart(name);
        for (std::size_t i = 0; i < std::size(kTemporaryNames); ++i) {
            std::string next = folder + kTemporaryNames[i];
            if (files_.rename(current_, next))
                current_ = std::move(next);
            if (i + 1 < std::size(kTemporaryNames))
                pump_.pump();
        }
    } catch (const std::exception& error) {
        fail(std::string("rename failed: ") + error.what());
        return;
    }
    appendStatus(status_, " OK");
    pump_.pump();

    const Probe renamed = files_.probe(current_);
    if (!renamed.exists) {
        status_.setText("Can't open file :( Fatal");
        pump_.pump();
        fail("the file was gone after renaming (" + renamed.reason + ")");
        return;
    }

    const OpenResult opened = files_.open(current_, renamed.identity);
    if (!opened.ok())
        throw OpenRefused(files_.fullPath(current_), opened.reason);

    const int handle = opened.handle;
    bool overwritten = false;
    try {
        fileBar_.setMaximum(3 * passes);
        for (int pass = 1; pass <= passes; ++pass) {
            status_.setText(std::to_string(pass) + ". pass: Fill...");
            pump_.pump();
            if (!writePattern(handle, kPattern50))
                break;
            advance(fileBar_);
            pump_.pump();
            if (!writePattern(handle, kPatternAF))
                break;
            advance(fileBar_);
            pump_.pump();
            if (!writePattern(handle, kPatternRandom))
                break;
            overwritten = pass == passes;
        }
    } catch (const std::exception& error) {
        overwritten = false;
        fail(std::string("overwrite failed: ") + error.what());
    }
    files_.close(handle);
    if (!overwritten) {
        runSuccess_ = false;
        return;
    }
    advance(fileBar_);
    pump_.pump();
    appendStatus(status_, " OK");
    pump_.pump();

    status_.setText("Erase...");
    pump_.pump();
    const std::string refused = files_.remove(current_);
    if (!refused.empty()) {
        fail("delete failed: " + refused);
        return;
    }
    runSuccess_ = true;
    appendStatus(status_, " OK");
    pump_.pump();
}

}  // namespace quarn
