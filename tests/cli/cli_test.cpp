// quarn-shred as a user runs it: exit statuses, messages, files destroyed
// and files left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quarn/engine/shredder.h"
#include "quarn/test/held_open.h"
#include "quarn/test/temp_dir.h"

extern char** environ;

namespace {

using quarn::test::listFolder;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs quarn-shred with `args`, its output caught in files of `dir`.
Outcome shred(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string out = dir.path().parent_path() / (dir.path().filename().string() + ".out");
    const std::string err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{QUARN_SHRED};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome o;
    if (posix_spawn(&pid, QUARN_SHRED, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    o.out = readFile(out);
    o.err = readFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return o;
}

TEST(QuarnShred, DestroysEveryFileAndIsSilent) {
    TempDir dir;
    writeFile(dir / "a", std::string(10000, 'a'));
    writeFile(dir / "b", "");
    const Outcome o = shred(dir, {dir / "a", dir / "b"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

TEST(QuarnShred, FailuresAreReportedAndTheRestIsShredded) {
    TempDir dir;
    writeFile(dir / "first", "1");
    writeFile(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    writeFile(dir / "last", "2");
    const Outcome o =
        shred(dir, {dir / "first", dir / "missing", dir / "link", dir / "folder", dir / "last"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quarn-shred: " + (dir / "missing") + ": no such file\n" +
                         "quarn-shred: " + (dir / "link") + ": is a symbolic link\n" +
                         "quarn-shred: " + (dir / "folder") + ": is a folder\n");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"folder", "link", "target"}));
    EXPECT_EQ(readFile(dir / "target"), "keep");
}

TEST(QuarnShred, NamesAreUsedExactlyAsGiven) {
    TempDir dir;
    writeFile(dir / " spaced ", "x");
    writeFile(dir / "spaced", "keep");
    writeFile(dir / "-dash", "x");
    const Outcome o = shred(dir, {"-v", "--", dir / " spaced ", "-dash"});
    // "-dash" is relative to the current folder, where it does not exist.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quarn-shred: -dash: no such file\n");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"-dash", "spaced"}));
    EXPECT_EQ(readFile(dir / "spaced"), "keep");
    // -v says what really happened, step by step.
    const std::string name = dir / " spaced ";
    std::string want = name + ": opened, 1 byte\n";
    for (const char* to : quarn::kTemporaryNames)
        want += name + ": renamed to " + to + "\n";
    for (int pass = 1; pass <= 3; ++pass)
        for (const char* kind : {"0x50", "0xAF", "random bytes"})
            want +=
                name + ": pass " + std::to_string(pass) + ": " + kind + " written and flushed\n";
    want += name + ": deleted\n";
    EXPECT_EQ(o.out, want);
}

// A rename that did not happen is never reported as done.
TEST(QuarnShred, VerboseSaysWhichRenamesWereRefused) {
    TempDir dir;
    writeFile(dir / "f", "x");
    writeFile(dir / "XOMADRUL.$B$", "taken");
    const Outcome o = shred(dir, {"-v", dir / "f"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find(": renamed to XOMADRUL.$A$\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(": not renamed to XOMADRUL.$B$: File exists\n"), std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("renamed to XOMADRUL.$B$\n"), std::string::npos) << o.out;
    EXPECT_EQ(readFile(dir / "XOMADRUL.$B$"), "taken");
}

TEST(QuarnShred, FileHeldOpenElsewhereIsRefusedAndLeftIntact) {
    TempDir dir;
    if (!quarn::test::leasesWork(dir.path().string()))
        GTEST_SKIP() << "the file system grants no leases";
    writeFile(dir / "held", "secret");
    quarn::test::HeldOpen holder(dir / "held");
    ASSERT_TRUE(holder.holding());
    const Outcome o = shred(dir, {dir / "held"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quarn-shred: " + (dir / "held") +
                         ": cannot open: the file is open in another program\n");
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"held"});
    EXPECT_EQ(readFile(dir / "held"), "secret");
}

// A file with another name is refused unless --links allows it; then the
// other name remains, holding random bytes, and the message says so.
TEST(QuarnShred, HardLinksNeedLinks) {
    TempDir dir;
    writeFile(dir / "f", "secret");
    std::filesystem::create_hard_link(dir / "f", dir / "g");
    Outcome o = shred(dir, {dir / "f"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quarn-shred: " + (dir / "f") +
                         ": it has 1 other name, whose contents would be destroyed too (--links "
                         "shreds it anyway)\n");
    EXPECT_EQ(readFile(dir / "f"), "secret");
    EXPECT_EQ(readFile(dir / "g"), "secret");

    o = shred(dir, {"--links", dir / "f"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "quarn-shred: " + (dir / "f") +
                         ": destroyed; its 1 other name remains, holding random bytes\n");
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"g"});
    EXPECT_EQ(readFile(dir / "g").size(), 6u);
    EXPECT_NE(readFile(dir / "g"), "secret");
}

TEST(QuarnShred, UsageErrorsExitWithTwo) {
    TempDir dir;
    writeFile(dir / "f", "x");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-p", "0", dir / "f"}, {"--passes", "x", dir / "f"}, {"--bogus", dir / "f"}}) {
        const Outcome o = shred(dir, args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.rfind("quarn-shred: ", 0), 0u) << o.err;
    }
    EXPECT_EQ(readFile(dir / "f"), "x");
}

TEST(QuarnShred, HelpVersionAndPasses) {
    TempDir dir;
    Outcome o = shred(dir, {"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "quarn-shred 1.0.0.0\n");
    o = shred(dir, {"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("--passes"), std::string::npos);
    writeFile(dir / "f", "x");
    o = shred(dir, {"-v", "-p", "1", dir / "f"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("pass 1: random bytes written and flushed"), std::string::npos);
    EXPECT_EQ(o.out.find("pass 2"), std::string::npos);
}

}  // namespace
