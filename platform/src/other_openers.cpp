// The processes that have a file open, as /proc shows them.
//
// Each system call sits in a small helper that returns 0 or the errno value
// and says what a failure means. A process may end, and a descriptor close,
// at any moment of the scan: ENOENT and ESRCH are the usual answers then,
// and like EACCES (a process this one may not look into) they only mean
// that the process is passed over. Nothing is allocated but the listing of
// each folder; a line of a memory map is read into a buffer on the stack.

#include "other_openers.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>

#include "quarn/engine/file_system.h"
#include "system_calls.h"

namespace quarn::platform::detail {

namespace {

// Open NAME under the folder DIR (AT_FDCWD: the current folder) for
// reading with FLAGS and store the descriptor in *FD. Return 0, or the
// errno value: ENOENT or ESRCH when the process NAME belongs to has ended,
// EACCES when this process may not look into it.
int openAt(int dir, const char* name, int flags, UniqueFd* fd) noexcept {
    return openIn(dir, name, flags | O_RDONLY | O_CLOEXEC | O_NOCTTY, fd);
}

// Fill *ID with the device and inode of NAME under DIR, following a
// symbolic link in the last component when FOLLOW (as the links in
// /proc/PID/fd must be). Return 0, or the errno value: ENOENT when the
// name, the descriptor or the process has gone, EACCES when this process
// may not follow the link. Only the inode number is asked for, and without
// a sync: a network or FUSE file system need not ask its server about each
// of the thousands of descriptors a desktop has open.
int identify(int dir, const char* name, bool follow, FileIdentity* id) noexcept {
    Status st;
    const int flags = AT_STATX_DONT_SYNC | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (int error = statusAt(dir, name, flags, STATX_INO, &st))
        return error;
    *id = {st.device, st.inode};
    return 0;
}

// Store in NAME, of SIZE bytes, the name of this process's entry in the
// /proc open on PROC: where /proc/self leads. Return 0, or the errno value:
// /proc has no self, and the caller falls back on getpid(), which differs
// from the entry's name only when /proc belongs to another PID namespace.
int ownEntry(int proc, char* name, std::size_t size) noexcept {
    const ssize_t length = readlinkat(proc, "self", name, size - 1);
    if (length < 0)
        return errno;
    name[length] = '\0';
    return 0;
}

// Return true when NAME is a number, as the names of processes in /proc are.
bool isNumber(const char* name) noexcept {
    if (!*name)
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// Return true when a descriptor of the process whose /proc folder is open
// on PROCESS refers to WANTED. The links in fd/ are followed to the files
// themselves, whatever their names or mounts. *DENIED is set when this
// process may not list them.
bool descriptorHolds(int process, const FileIdentity& wanted, bool* denied) noexcept {
    FolderListing descriptors(process, "fd");
    if (!descriptors.open()) {
        *denied = *denied || descriptors.openError() == EACCES || descriptors.openError() == EPERM;
        return false;
    }
    while (const char* name = descriptors.next()) {
        FileIdentity id;
        if (identify(descriptors.fd(), name, true, &id) == 0 && id == wanted)
            return true;
    }
    return false;
}

// One line of /proc/PID/maps:
//   START-END PERMS OFFSET MAJOR:MINOR INODE [spaces PATH]
struct Mapping {
    const char* range = nullptr;  // START-END
    std::size_t rangeLength = 0;
    std::uint64_t inode = 0;
    const char* path = nullptr;  // empty when the mapping has none
};

// Fill *MAPPING from LINE, which ends with a zero byte in place of its line
// feed. Return false when LINE has not the shape of a mapping.
bool parseMapping(const char* line, Mapping* mapping) noexcept {
    mapping->range = line;
    mapping->rangeLength = strcspn(line, " ");
    const char* field = line;
    for (int skip = 0; skip < 4; ++skip) {
        field = strchr(field, ' ');
        if (!field)
            return false;
        ++field;
    }
    const char* end = field + strcspn(field, " ");
    const auto [rest, error] = std::from_chars(field, end, mapping->inode);
    if (error != std::errc() || rest != end)
        return false;
    mapping->path = end + strspn(end, " ");
    return true;
}

// Return true when the mapping on LINE (of the process whose /proc folder
// is open on PROCESS) maps WANTED. The device in the line is not trusted:
// on btrfs it is the file system's, where stat gives the subvolume's. The
// path is looked up instead, which compares the mount too; when it does not
// lead to WANTED (a name since removed, which the line marks " (deleted)",
// a line feed in the name, which the line shows as \012, a line cut short
// by the buffer because WHOLE is false) the link in map_files/ is followed,
// which only a process with CAP_SYS_ADMIN may do.
bool mappingHolds(int process, const char* line, bool whole, const FileIdentity& wanted) noexcept {
    Mapping mapping;
    if (!parseMapping(line, &mapping) || mapping.inode != wanted.inode)
        return false;
    FileIdentity id;
    if (whole && mapping.path[0] == '/' && identify(AT_FDCWD, mapping.path, false, &id) == 0 &&
        id == wanted)
        return true;
    static constexpr char kMapFiles[] = "map_files/";
    char link[sizeof kMapFiles + 64];
    if (mapping.rangeLength >= sizeof link - sizeof kMapFiles)
        return false;
    memcpy(link, kMapFiles, sizeof kMapFiles - 1);
    memcpy(link + sizeof kMapFiles - 1, mapping.range, mapping.rangeLength);
    link[sizeof kMapFiles - 1 + mapping.rangeLength] = '\0';
    return identify(process, link, true, &id) == 0 && id == wanted;
}

// Return true when the process whose /proc folder is open on PROCESS has
// WANTED mapped into its memory.
bool mapHolds(int process, const FileIdentity& wanted) noexcept {
    UniqueFd map;
    if (openAt(process, "maps", 0, &map) != 0)
        return false;
    // A line is some 75 bytes and the path; a longer one is looked at
    // through its first part only.
    char buffer[8192];
    std::size_t have = 0;
    bool skipping = false;  // the rest of a line too long for the buffer
    for (;;) {
        std::size_t got = 0;
        if (readSome(map.get(), buffer + have, sizeof buffer - 1 - have, &got) != 0 || got == 0)
            return false;
        have += got;
        char* start = buffer;
        char* const end = buffer + have;
        while (char* feed =
                   static_cast<char*>(memchr(start, '\n', static_cast<std::size_t>(end - start)))) {
            *feed = '\0';
            if (!skipping && mappingHolds(process, start, true, wanted))
                return true;
            skipping = false;
            start = feed + 1;
        }
        if (start == buffer && have == sizeof buffer - 1) {
            buffer[have] = '\0';
            if (!skipping && mappingHolds(process, buffer, false, wanted))
                return true;
            skipping = true;
            have = 0;
        } else {
            have = static_cast<std::size_t>(end - start);
            memmove(buffer, start, have);
        }
    }
}

// Store in PROGRAM, of SIZE bytes, the name of the process whose /proc
// folder is open on PROCESS, as its comm file gives it. Return 0, or the
// errno value: the process has ended, or may not be looked into, and its
// name stays empty.
int programName(int process, char* program, std::size_t size) noexcept {
    UniqueFd comm;
    if (int error = openAt(process, "comm", 0, &comm))
        return error;
    std::size_t got = 0;
    if (int error = readSome(comm.get(), program, size - 1, &got))
        return error;
    while (got > 0 && program[got - 1] == '\n')
        --got;
    program[got] = '\0';
    return 0;
}

}  // namespace

OtherOpener otherOpener(std::uint64_t device, std::uint64_t inode) noexcept {
    OtherOpener opener;
    const FileIdentity wanted{device, inode};
    FolderListing processes(AT_FDCWD, "/proc");
    if (!processes.open()) {
        opener.passedOver = true;
        return opener;
    }
    char own[32];
    if (ownEntry(processes.fd(), own, sizeof own) != 0)
        *std::to_chars(own, own + sizeof own - 1, getpid()).ptr = '\0';
    // Only the processes: their threads, in /proc/PID/task, share the
    // process's descriptors and memory as a rule.
    while (const char* name = processes.next()) {
        if (!isNumber(name) || strcmp(name, own) == 0)
            continue;
        // The folder stays the process's own: should the process end and
        // its number be given to a new one, the lookups below fail.
        UniqueFd process;
        if (int error = openAt(processes.fd(), name, O_DIRECTORY, &process)) {
            opener.passedOver = opener.passedOver || error == EACCES || error == EPERM;
            continue;
        }
        if (descriptorHolds(process.get(), wanted, &opener.passedOver) ||
            mapHolds(process.get(), wanted)) {
            opener.found = true;
            std::from_chars(name, name + strlen(name), opener.pid);
            programName(process.get(), opener.program, sizeof opener.program);
            return opener;
        }
    }
    opener.passedOver = opener.passedOver || processes.failed();
    return opener;
}

bool openInOtherProcess(std::uint64_t device, std::uint64_t inode) noexcept {
    return otherOpener(device, inode).found;
}

}  // namespace quarn::platform::detail
