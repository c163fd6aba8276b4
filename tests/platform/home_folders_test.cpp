// The home folders in play: $HOME as set, the user database's home of this
// user, and under sudo that of the user $SUDO_UID names, a value that is no
// user id taken for none.
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/platform/home_folders.h"

namespace {

// The environment variable `name`, set to `value` (unset when none) for
// as long as this lives.
class Variable {
public:
    Variable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~Variable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The home the user database gives for `uid`, looked up here apart.
std::string databaseHome(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

bool holds(const std::vector<std::string>& homes, const std::string& home) {
    return std::find(homes.begin(), homes.end(), home) != homes.end();
}

TEST(HomeFolders, FromTheEnvironmentAndTheUserDatabase) {
    constexpr uid_t kNobody = 65534;
    const std::string mine = databaseHome(geteuid());
    const std::string nobodys = databaseHome(kNobody);
    if (nobodys.empty() || nobodys == mine)
        GTEST_SKIP() << "the user database has no user 65534 with a home of its own";
    struct Case {
        std::optional<std::string> home, sudoUid;
        bool nobodyInPlay;
    };
    const Case cases[] = {
        {"/test/home", std::nullopt, false},
        {std::nullopt, "65534", true},
        {"", "65534", true},
        {"/test/home", "65534x", false},
        {"/test/home", "", false},
        {"/test/home", "-65534", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.value_or("(unset)") + " " + c.sudoUid.value_or("(unset)"));
        const Variable home("HOME", c.home), sudo("SUDO_UID", c.sudoUid);
        const std::vector<std::string> homes = quarn::platform::homeFolders();
        EXPECT_EQ(holds(homes, "/test/home"), c.home == "/test/home");
        EXPECT_EQ(holds(homes, ""), false);
        EXPECT_TRUE(mine.empty() || holds(homes, mine));
        EXPECT_EQ(holds(homes, nobodys), c.nobodyInPlay);
    }
}

}  // namespace
