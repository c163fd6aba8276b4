// The small interfaces through which the wiping engine talks to the world.
// The desktop program implements them with widgets, quarn-shred with a
// terminal, and the tests with in-memory stand-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn {

// The one-line status text under the list.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    // The text shown at this moment.
    virtual std::string text() const = 0;
    // Replaces the whole text.
    virtual void setText(const std::string& text) = 0;
};

// Reads the text shown at this moment and puts `tail` behind it, so an
// append lands behind whatever another event wrote in between.
inline void appendStatus(StatusLine& line, const std::string& tail) {
    line.setText(line.text() + tail);
}

// A progress bar with the range 0 to maximum.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual void setVisible(bool visible) = 0;
};

// Sets the position to the one shown plus one.
inline void advance(ProgressBar& bar) { bar.setPosition(bar.position() + 1); }

// Handles every event waiting for the program and returns when none is left.
// It never waits and never throws: an error raised by a handler inside it is
// reported at that handler's level.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pump() = 0;
};

// The clocks that seed the random source.
class Clock {
public:
    virtual ~Clock() = default;
    // A high-resolution count, or 0 where the system has no such counter.
    virtual std::uint64_t highResolutionCount() = 0;
    // Milliseconds since the system started, 32 bits.
    virtual std::uint32_t tickCount() = 0;
};

// Which file a name stood for when it was tested.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The answer of the existence test.
struct Probe {
    bool exists = false;
    FileIdentity identity;  // valid when exists
    std::string reason;     // why not, when !exists ("no such file", ...)
};

// A handle from FileSystem::open, or the reason the open was refused.
struct OpenResult {
    int handle = -1;
    std::string reason;  // when refused: the system's text, no trailing full stop
    bool ok() const noexcept { return handle >= 0; }
};

// The bytes a write took, or why it failed. A write may take fewer bytes
// than asked without failing.
struct WriteResult {
    std::size_t written = 0;
    std::string error;  // empty on success
    bool ok() const noexcept { return error.empty(); }
};

// A file length, or why it could not be read.
struct LengthResult {
    std::uint64_t length = 0;
    std::string error;
    bool ok() const noexcept { return error.empty(); }
};

// The file operations of the shredder. Names are the exact bytes of a path.
// Every operation reports failure through its result and never throws.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // True only when `name` itself is a regular file (a symbolic link,
    // folder, device, FIFO or socket is not) whose modification time, in
    // local time, lies in the years 1980 to 2107.
    virtual Probe probe(const std::string& name) = 0;

    // Renames `from` to `to`; never replaces an existing `to`.
    virtual bool rename(const std::string& from, const std::string& to) = 0;

    // Opens `name` for reading and writing without creating, truncating or
    // following a symbolic link. Refused when another process holds the file
    // open, and when the file is not the one `expected` names (it was
    // replaced since the existence test).
    virtual OpenResult open(const std::string& name, const FileIdentity& expected) = 0;

    virtual LengthResult length(int handle) = 0;

    // Writes up to `size` bytes at `offset`; an interrupted call is retried.
    virtual WriteResult write(int handle, std::uint64_t offset, const unsigned char* data,
                              std::size_t size) = 0;

    // Tells the file system that the `size` bytes just written at `offset`
    // may go to the disk now, so that the disk works while the next bytes
    // are copied. Only a hint: it reports nothing, and the flush that ends
    // every pattern still follows. By default it does nothing.
    virtual void writeBehind(int handle, std::uint64_t offset, std::size_t size) {
        (void)handle, (void)offset, (void)size;
    }

    // Forces the written data out to the disk. Empty on success, else why not.
    virtual std::string flush(int handle) = 0;

    virtual void close(int handle) = 0;

    // Deletes the file `name`. Empty on success, else why not.
    virtual std::string remove(const std::string& name) = 0;

    // The absolute path of `name`, without resolving links.
    virtual std::string fullPath(const std::string& name) = 0;
};

}  // namespace quarn
