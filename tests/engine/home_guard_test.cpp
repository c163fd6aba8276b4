// The folders never wiped as a whole, in memory: the root, each home folder
// in play ($HOME, the user database's, the invoking user's under sudo),
// the folders above them, a symbolic link, all known by identity; an
// ordinary folder, one inside a home folder and one that cannot be looked
// at are let through.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/home_guard.h"
#include "quarn/test/memory_file_system.h"

namespace quarn {
namespace {

using Kind = test::MemoryFileSystem::Kind;
using Refusal = WholeFolderRefusal;

TEST(HomeGuard, RefusesByIdentity) {
    test::MemoryFileSystem files;
    // The root folder is the node of the empty name: "/" and the ".." of
    // "/" both reach it.
    for (const char* folder : {"", "/home", "/home/u", "/home/u/docs", "/home/p", "/srv",
                               "/srv/sudo", "/data", "/data/work", "/mnt"})
        files.add(folder, Kind::Folder);
    files.add("/data/link", Kind::Symlink);
    // The same folder as /home/u, reached by another path (a bind mount).
    files.addLink("/home/u", "/mnt/u");

    // $HOME, the user database's home, and SUDO_UID's.
    const std::vector<std::string> inPlay = {"/home/u", "/home/p", "/srv/sudo"};
    struct Case {
        const char* path;
        std::vector<std::string> homes;
        Refusal refusal;
    };
    const Case cases[] = {
        {"/", inPlay, Refusal::root},
        {"//", {}, Refusal::root},
        {"/home/u", inPlay, Refusal::home},
        {"/home/u/", inPlay, Refusal::home},
        {"/home/p", inPlay, Refusal::home},
        {"/srv/sudo", inPlay, Refusal::home},
        {"/home", inPlay, Refusal::aboveHome},
        {"/srv", inPlay, Refusal::aboveHome},
        {"/mnt/u", inPlay, Refusal::home},
        {"/data/link", inPlay, Refusal::link},
        {"/data/link", {}, Refusal::link},
        {"/data/work", inPlay, Refusal::none},
        {"/data", inPlay, Refusal::none},
        {"/home/u/docs", inPlay, Refusal::none},
        {"/nothing", inPlay, Refusal::none},
        {"/home/u", {}, Refusal::none},
        // A home given by another path is the same folder; above it is
        // what lies above that path.
        {"/home/u", {"/mnt/u"}, Refusal::home},
        {"/mnt", {"/mnt/u"}, Refusal::aboveHome},
        {"/home", {"/mnt/u"}, Refusal::none},
        // A home that cannot be opened guards nothing, and stops no other.
        {"/home", {"/gone/x", "/home/p"}, Refusal::aboveHome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + std::string(" with ") + std::to_string(c.homes.size()) + " homes");
        HomeGuard guard(files, c.homes);
        EXPECT_EQ(guard.refusal(c.path), c.refusal);
    }
}

}  // namespace
}  // namespace quarn
