#include "quarn/platform/run_facts.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "file_calls.h"
#include "quarn/engine/trash.h"
#include "system_calls.h"

namespace quarn::platform {

HostFacts hostFacts() {
    HostFacts host;
    struct utsname names;
    // A failure leaves the machine unnamed in the report.
    if (uname(&names) != 0)
        return host;
    host.name = names.nodename;
    host.system = names.sysname;
    host.release = names.release;
    host.machine = names.machine;
    return host;
}

UserFacts userFacts() {
    UserFacts user;
    user.uid = getuid();
    user.effectiveUid = geteuid();
    // No entry for the uid leaves the user unnamed: the uid still says who
    // it was.
    if (detail::UserEntry entry; detail::userEntry(geteuid(), &entry) == 0)
        user.name = entry.name;
    return user;
}

std::string workingFolder() {
    // getcwd fails when the folder was removed (ENOENT) or lies above this
    // process's root, or when the path is longer than the buffer: the
    // folder is then not known.
    std::string buffer(4096, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr)
            return buffer.c_str();
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::int64_t wallClockMicros() noexcept {
    struct timespec now;
    // A failure: the time is not known, and the report says 0.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::string mountTableFromEnvironment() {
    const char* table = std::getenv("QUARN_MOUNTINFO");
    return table && *table ? table : kMountTable;
}

MountFacts mountOf(const std::string& folder, const std::string& table) {
    MountFacts facts;
    detail::Status st;
    // A failure: the folder cannot be looked at, and its mount is not known.
    if (const int error = detail::statusAt(AT_FDCWD, folder.c_str(), AT_NO_AUTOMOUNT,
                                           STATX_INO | STATX_MNT_ID, &st)) {
        facts.gone = error == ENOENT;
        facts.why = detail::reasonText(error);
        return facts;
    }
    std::string text;
    if (const int error = detail::readWhole(table.c_str(), &text, detail::kMostMountTableBytes)) {
        facts.why = table + ": " + detail::wholeReadText(error);
        return facts;
    }
    const std::string device =
        std::to_string(major(st.device)) + ":" + std::to_string(minor(st.device));
    const Mount* match = nullptr;
    const std::vector<Mount> mounts = parseMountTable(text);
    for (const Mount& mount : mounts) {
        if (st.knowsMount && mount.id == st.mountId) {
            match = &mount;
            break;
        }
        // Without the mount's id, the last mount of the device.
        if (mount.device == device)
            match = &mount;
    }
    if (!match) {
        facts.why = "the table of mounts does not hold it";
        return facts;
    }
    facts.known = true;
    facts.point = match->point;
    facts.type = match->type;
    facts.source = match->source;
    facts.device = match->device;
    facts.options = match->options;
    return facts;
}

int randomBytes(unsigned char* to, std::size_t size) noexcept {
    // A failure, or fewer bytes than asked: the key would not be secret.
    for (std::size_t got = 0; got < size;) {
        const ssize_t read =
            detail::retryInterrupted([&] { return getrandom(to + got, size - got, 0); });
        if (read < 0)
            return errno;
        got += static_cast<std::size_t>(read);
    }
    return 0;
}

}  // namespace quarn::platform
