// What a report of a run says of where and when it ran: the machine, the
// user, the wall clock, the mount that holds a folder; and random bytes for
// the key of the names' hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn::platform {

// The machine, as uname tells it. Fields it could not tell are empty.
struct HostFacts {
    std::string name;     // the host name
    std::string system;   // "Linux"
    std::string release;  // the kernel's release
    std::string machine;  // "x86_64"
};
HostFacts hostFacts();

// The user the process runs as.
struct UserFacts {
    std::uint64_t uid = 0;
    std::uint64_t effectiveUid = 0;
    std::string name;  // the effective user's login name; empty when not found
};
UserFacts userFacts();

// The working folder, as an absolute path; empty when it cannot be told
// (it was removed, or lies outside this process's root).
std::string workingFolder();

// Microseconds since 1970-01-01 UTC on the system's wall clock; 0 when it
// cannot be read.
std::int64_t wallClockMicros() noexcept;

// The kernel's table of mounts for this process, in its mountinfo form.
inline constexpr const char* kMountTable = "/proc/self/mountinfo";

// The table of mounts the programs read: the file $QUARN_MOUNTINFO names,
// so that tests can show them mounts of their own, else kMountTable.
std::string mountTableFromEnvironment();

// The mount that holds a folder, from the kernel's table of mounts.
struct MountFacts {
    bool known = false;
    bool gone = false;  // not known because there is no such folder
    std::string why;    // when not known
    std::string point;
    std::string type;
    std::string source;
    std::string device;   // "MAJOR:MINOR"
    std::string options;  // the mount's options, then the file system's
};
// `table` is the mount table to read, in the kernel's mountinfo form.
MountFacts mountOf(const std::string& folder, const std::string& table = kMountTable);

// Fills `size` bytes at `to` from the kernel's random source. 0, or the
// errno value: the bytes are not random and must not be used.
int randomBytes(unsigned char* to, std::size_t size) noexcept;

}  // namespace quarn::platform
