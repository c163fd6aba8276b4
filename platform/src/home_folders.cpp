#include "quarn/platform/home_folders.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "system_calls.h"

namespace quarn::platform {

namespace {

// The number `text` as a user id; false when it is none.
bool userIdOf(const char* text, uid_t* uid) {
    if (!text || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > static_cast<uid_t>(-1) - 1)
        return false;
    *uid = static_cast<uid_t>(value);
    return true;
}

}  // namespace

std::vector<std::string> homeFolders() {
    std::vector<std::string> homes;
    if (const char* home = std::getenv("HOME"); home && *home)
        homes.emplace_back(home);
    // getuid and geteuid cannot fail.
    std::vector<uid_t> users = {geteuid(), getuid()};
    if (uid_t invoking = 0; userIdOf(std::getenv("SUDO_UID"), &invoking))
        users.push_back(invoking);
    for (const uid_t uid : users) {
        // A user the database does not know has no home folder to guard.
        detail::UserEntry entry;
        if (detail::userEntry(uid, &entry) == 0 && !entry.home.empty() &&
            std::find(homes.begin(), homes.end(), entry.home) == homes.end())
            homes.push_back(entry.home);
    }
    return homes;
}

}  // namespace quarn::platform
