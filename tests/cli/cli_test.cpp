// quarn-shred as a user runs it: exit statuses, messages, files destroyed
// and files left alone, options, signals, names that must not reach the
// terminal raw, and several files at a time.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "quarn/engine/drive_stack.h"
#include "quarn/engine/shell_quote.h"
#include "quarn/engine/shredder.h"
#include "quarn/test/held_open.h"
#include "quarn/test/temp_dir.h"

namespace {

using quarn::test::listFolder;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// What the program says of the drive beneath depends on the machine: every
// run here reads a sysfs that shows no drive, unless a test shows it a tree
// of its own.
[[maybe_unused]] const int kNoDrives = setenv("QUARN_SYSFS", "/nonexistent/quarn-sysfs", 1);

struct Outcome {
    int status = -1;  // the exit status, or -1 when killed
    int signal = 0;   // the signal that ended it
    std::string out, err;
};

// A running quarn-shred, its output caught in files beside `dir`.
class Shred {
public:
    // `inChild` runs in the child before the program starts (limits).
    Shred(const TempDir& dir, const Names& args, std::function<void()> inChild = {})
        : out_(dir.path().string() + ".out"), err_(dir.path().string() + ".err") {
        Names all{QUARN_SHRED};
        all.insert(all.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            if (inChild)
                inChild();
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(QUARN_SHRED, argv.data());
            _exit(127);
        }
    }
    Shred(const Shred&) = delete;
    Shred& operator=(const Shred&) = delete;
    ~Shred() {
        if (pid_ > 0 && !waited_)
            wait();
    }

    void kill(int signal) const { ::kill(pid_, signal); }

    Outcome wait() {
        Outcome o;
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        if (WIFEXITED(status))
            o.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            o.signal = WTERMSIG(status);
        o.out = readFile(out_);
        o.err = readFile(err_);
        std::filesystem::remove(out_);
        std::filesystem::remove(err_);
        return o;
    }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

Outcome shred(const TempDir& dir, const Names& args, std::function<void()> inChild = {}) {
    return Shred(dir, args, std::move(inChild)).wait();
}

// An `inChild` hook that moves the program into `dir`, so that names
// without a folder part are found there.
std::function<void()> inFolder(const TempDir& dir) {
    return [folder = dir.path().string()] {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
    };
}

std::string message(const std::string& name, const std::string& text) {
    return "quarn-shred: " + name + ": " + text + "\n";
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

// A sysfs tree in which the temporary folder's device is a drive that does
// not rotate, under an encrypting mapping when `encrypted`.
void driveTree(const TempDir& sys, dev_t device, bool encrypted) {
    namespace fs = std::filesystem;
    const fs::path drive = sys.path() / "devices/pci0000:00/0000:00:17.0/ata1/block/sda";
    const fs::path mapping = sys.path() / "devices/virtual/block/dm-0";
    const fs::path top = encrypted ? mapping : drive;
    const fs::path number = sys.path() / "dev/block" /
                            (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    fs::create_directories(drive / "queue");
    fs::create_directories(number.parent_path());
    writeFile((drive / "queue/rotational").string(), "0\n");
    fs::create_directory_symlink(top.lexically_relative(number.parent_path()), number);
    if (encrypted) {
        fs::create_directories(mapping / "dm");
        fs::create_directories(mapping / "slaves");
        writeFile((mapping / "dm/uuid").string(), "CRYPT-LUKS2-0123-home\n");
        fs::create_directory_symlink(drive.lexically_relative(mapping / "slaves"),
                                     mapping / "slaves/sda");
    }
}

// Said once for the run whatever the number of files, and no part of its
// status.
TEST(QuarnShred, SaysOnceWhatTheDriveMayKeep) {
    TempDir dir;
    struct stat st {};
    ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
    if (major(st.st_dev) == 0)
        GTEST_SKIP() << "the temporary folder lies on no block device of its own";
    const struct {
        bool encrypted;
        const char* note;
    } cases[] = {{false, quarn::kFlashNote}, {true, quarn::kEncryptedNote}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        TempDir sys;
        driveTree(sys, st.st_dev, c.encrypted);
        writeFile(dir / "a", "a");
        writeFile(dir / "b", "b");
        const Outcome o = shred(dir, {dir / "a", dir / "b"}, [root = sys.path().string()] {
            setenv("QUARN_SYSFS", root.c_str(), 1);
        });
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, std::string("quarn-shred: note: ") + c.note + "\n");
        EXPECT_TRUE(listFolder(dir.path()).empty());
    }
}

// With -j 1 the files go in order, so the messages come in order too.
TEST(QuarnShred, FailuresAreReportedAndTheRestIsShredded) {
    TempDir dir;
    writeFile(dir / "first", "1");
    writeFile(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    writeFile(dir / "last", "2");
    const Outcome o = shred(dir, {"-j", "1", dir / "first", dir / "missing", dir / "link",
                                  dir / "folder", dir / "last"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, message(dir / "missing", "no such file") +
                         message(dir / "link", "is a symbolic link") +
                         message(dir / "folder", "is a folder"));
    EXPECT_EQ(listFolder(dir.path()), (Names{"folder", "link", "target"}));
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
    EXPECT_EQ(o.err, message("-dash", "no such file"));
    EXPECT_EQ(listFolder(dir.path()), (Names{"-dash", "spaced"}));
    EXPECT_EQ(readFile(dir / "spaced"), "keep");
    // -v says what really happened, stage by stage.
    const std::string name = "'" + (dir / " spaced ") + "'";
    const std::string stages = name + ": renamed 13 times\n" + name + ": pass 1 of 3 flushed\n" +
                               name + ": pass 2 of 3 flushed\n" + name + ": pass 3 of 3 flushed\n" +
                               name + ": deleted\n";
    ASSERT_EQ(o.out.substr(0, stages.size()), stages);
    // Then how it was read back, which depends on the machine: on the
    // device as root where it can be opened, else past the cache.
    const std::string checked = o.out.substr(stages.size());
    EXPECT_EQ(checked.rfind(name + ": ", 0), 0u) << checked;
    EXPECT_NE(checked.find("checked "), std::string::npos) << checked;
    EXPECT_EQ(std::count(checked.begin(), checked.end(), '\n'), 1) << checked;
}

// A rename that did not happen is never reported as done; a name that could
// not be hidden at all is warned of, and the file is still destroyed.
TEST(QuarnShred, RefusedRenamesAreSaid) {
    TempDir dir;
    writeFile(dir / "f", "x");
    writeFile(dir / "XOMADRUL.$B$", "taken");
    Outcome o = shred(dir, {"-v", dir / "f"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("f: renamed 12 times (1 refused; XOMADRUL.$B$: File exists)\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(readFile(dir / "XOMADRUL.$B$"), "taken");

    // Every temporary name taken: the file cannot be renamed at all.
    for (const char* taken : quarn::kTemporaryNames)
        writeFile(dir / taken, "taken");
    writeFile(dir / "g", "secret");
    o = shred(dir, {dir / "g"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, message(dir / "g", "warning: its name could not be hidden: all thirteen "
                                        "renames were refused (XOMADRUL.$A$: File exists)"));
    EXPECT_FALSE(std::filesystem::exists(dir / "g"));
    EXPECT_EQ(listFolder(dir.path()).size(), 13u);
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
    EXPECT_EQ(o.err, message(dir / "held", "cannot open: " + holder.reason()));
    EXPECT_EQ(listFolder(dir.path()), Names{"held"});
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
    EXPECT_EQ(o.err, message(dir / "f", "it has 1 other name, whose contents would be destroyed "
                                        "too (--links shreds it anyway)"));
    EXPECT_EQ(readFile(dir / "f"), "secret");
    EXPECT_EQ(readFile(dir / "g"), "secret");

    o = shred(dir, {"--links", dir / "f"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err,
              message(dir / "f", "destroyed; its 1 other name remains, holding random bytes"));
    EXPECT_EQ(listFolder(dir.path()), Names{"g"});
    EXPECT_EQ(readFile(dir / "g").size(), 6u);
    EXPECT_NE(readFile(dir / "g"), "secret");
}

// The same entry named twice is shredded once, also with --links, where a
// second name of the file would be removed too: here the file has another
// name that was not given, which must remain.
TEST(QuarnShred, AFileNamedTwiceIsShreddedOnce) {
    struct Case {
        Names args;
        std::string again;  // the second naming
        std::string otherName;
    };
    const Case cases[] = {
        {{"f", "./f"}, "./f", ""},
        {{"--links", "f", "./f"}, "./f", "sub/g"},
        {{"f", "TEMP/./f"}, "TEMP/./f", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.again);
        TempDir dir;
        writeFile(dir / "f", "secret");
        std::filesystem::create_directory(dir / "sub");
        if (!c.otherName.empty())
            std::filesystem::create_hard_link(dir / "f", dir / c.otherName);
        Names args = c.args;
        const std::string temp = dir.path().string();
        for (std::string& arg : args)
            if (arg.rfind("TEMP", 0) == 0)
                arg.replace(0, 4, temp);
        const std::string again = args.back();
        const Outcome o = shred(dir, args, inFolder(dir));
        EXPECT_EQ(o.status, 0);
        std::string err = message(again, "the same file as f; it is shredded once");
        if (!c.otherName.empty())
            err += message("f", "destroyed; its 1 other name remains, holding random bytes");
        EXPECT_EQ(o.err, err);
        EXPECT_EQ(listFolder(dir.path()), Names{"sub"});
        if (!c.otherName.empty()) {
            EXPECT_NE(readFile(dir / c.otherName), "secret");
        }
    }
}

// Several names of one file given with --links: every name given is
// removed, each said with -v; a name not given remains and is counted.
// Without --links the second name is noted and the file refused.
TEST(QuarnShred, NamesOfOneFileGivenTogether) {
    struct Case {
        const char* what;
        Names options;
        Names given;  // "a" is the file, the rest its other names
        Names links;  // names made as hard links of "a"
        Names left;   // entries left in the folder and in sub/
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"one folder", {"-v", "--links"}, {"a", "b"}, {"b"}, {"sub"}, 0, ""},
        {"one folder, -j 1", {"-v", "--links", "-j", "1"}, {"a", "b"}, {"b"}, {"sub"}, 0, ""},
        {"two folders", {"-v", "--links"}, {"a", "sub/b"}, {"sub/b"}, {"sub"}, 0, ""},
        {"a name not given",
         {"-v", "--links"},
         {"a", "b"},
         {"b", "sub/c"},
         {"sub", "sub/c"},
         0,
         message("a", "destroyed; its 1 other name remains, holding random bytes")},
        {"without --links",
         {},
         {"a", "b"},
         {"b"},
         {"a", "b", "sub"},
         1,
         message("b", "the same file as a; it is shredded once") +
             message("a", "it has 1 other name, whose contents would be destroyed too "
                          "(--links shreds it anyway)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir / "sub");
        writeFile(dir / "a", "secret");
        for (const std::string& link : c.links)
            std::filesystem::create_hard_link(dir / "a", dir / link);
        Names args = c.options;
        args.insert(args.end(), c.given.begin(), c.given.end());
        const Outcome o = shred(dir, args, inFolder(dir));
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        Names left = listFolder(dir.path());
        for (const std::string& name : listFolder(dir / "sub"))
            left.push_back("sub/" + name);
        EXPECT_EQ(left, c.left);
        if (c.status != 0) {
            EXPECT_EQ(readFile(dir / "a"), "secret");
            continue;
        }
        for (const std::string& name : c.given)
            EXPECT_NE(o.out.find(name + ": deleted\n"), std::string::npos) << o.out;
        for (const std::string& name : c.left) {
            if (name != "sub") {
                EXPECT_NE(readFile(dir / name), "secret");
            }
        }
    }
}

TEST(QuarnShred, UsageErrorsExitWithTwo) {
    TempDir dir;
    writeFile(dir / "f", "x");
    writeFile(dir / "-5", "x");
    struct Case {
        Names args;
        std::string message;
    };
    const std::string f = dir / "f";
    const Case cases[] = {
        {{}, "missing file operand"},
        {{"-p", "0", f}, "invalid number of passes: '0' (must be a whole number from 1 to 100000)"},
        {{"--passes", "abc", f},
         "invalid number of passes: 'abc' (must be a whole number from 1 to 100000)"},
        {{"-p", "100001", f},
         "invalid number of passes: '100001' (must be a whole number from 1 to 100000)"},
        {{"--passes=+3", f},
         "invalid number of passes: '+3' (must be a whole number from 1 to 100000)"},
        {{"-j", "x", f}, "invalid number of jobs: 'x' (must be a whole number from 1 to "},
        {{"--bogus", f}, "unrecognized option '--bogus'"},
        {{"-x", f}, "invalid option -- 'x'"},
        {{"-5", f}, "invalid option -- '5'"},
        {{f, "-5"}, "invalid option -- '5'"},
        {{f, "-p"}, "option requires an argument -- 'p'"},
        {{f, "--jobs"}, "option '--jobs' requires an argument"},
        {{"--verify=some", f}, "invalid argument 'some' for '--verify' (none, last or all)"},
        {{"--verify=", f}, "invalid argument '' for '--verify' (none, last or all)"},
        {{"--trash", f}, "--trash takes no FILE: " + quarn::quoteName(f)},
        {{"--trash", "--free-space", f}, "--free-space and --trash cannot go together"},
        {{"--report=", f}, "--report needs a FILE, or - for standard output"},
        {{"--report-format=xml", f}, "invalid argument 'xml' for '--report-format' (json or text)"},
        {{"--report-names=salted", f},
         "invalid argument 'salted' for '--report-names' (plain or hash)"},
        {{"--report=r", "--free-space=."},
         "--report goes with shredding files, not with --free-space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome o = shred(dir, c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.rfind("quarn-shred: " + c.message, 0), 0u) << o.err;
        EXPECT_NE(o.err.find("\nTry 'quarn-shred --help' for more information.\n"),
                  std::string::npos);
    }
    EXPECT_EQ(readFile(f), "x");
    EXPECT_EQ(readFile(dir / "-5"), "x");
    // After "--" it is a name like any other.
    const Outcome o = shred(dir, {"--", "-5"}, inFolder(dir));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(listFolder(dir.path()), Names{"f"});
}

TEST(QuarnShred, HelpVersionAndPasses) {
    TempDir dir;
    Outcome o = shred(dir, {"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "quarn-shred 1.0.0.0\n");
    o = shred(dir, {"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("Usage: quarn-shred [OPTION]... FILE...\n", 0), 0u);
    for (const char* line : {"  -p, --passes=N", "  -j, --jobs=N", "  -v, --verbose",
                             "      --links", "Exit status:", "symbolic"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line;
    for (const char* library : {" INT", "TEXT", "UINT", "[OPTIONS]"})
        EXPECT_EQ(o.out.find(library), std::string::npos) << library;
    // Within a terminal's 80 columns, the number filled in by the limit too.
    std::istringstream help(o.out);
    for (std::string line; std::getline(help, line);)
        EXPECT_LE(line.size(), 80u) << line;
    writeFile(dir / "f", "x");
    o = shred(dir, {"-v", "-p", "1", dir / "f"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("f: pass 1 of 1 flushed\n"), std::string::npos);
    EXPECT_EQ(o.out.find("pass 2"), std::string::npos);
}

// Names that must not reach a terminal raw are escaped in every kind of
// output: the messages, and -v.
TEST(QuarnShred, NamesWithControlBytesAreEscaped) {
    TempDir dir;
    const std::string name = "\x1b]0;owned\x07\n\xe2\x80\xae"
                             "cod.exe\xff";
    const std::string quoted = "$'\\033'']0;owned'$'\\a\\n\\342\\200\\256''cod.exe'$'\\377'";
    writeFile(dir / name, "x");
    const Outcome o = shred(dir, {"-v", name, name + "-missing"}, inFolder(dir));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos);
    EXPECT_NE(o.out.find(quoted + ": deleted\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, message(quoted + "'-missing'", "no such file"));
}

TEST(ShellQuote, OneFixedRule) {
    using quarn::quoteName;
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"plain-name_1.txt", "plain-name_1.txt"},
        {"/a/b@c:d%e+f,g=h", "/a/b@c:d%e+f,g=h"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"a\nb", "'a'$'\\n''b'"},
        {"\tx", "$'\\t''x'"},
        {"del\x7f", "'del'$'\\177'"},
        {"c1\xc2\x9b", "'c1'$'\\302\\233'"},
        {"rtl\xe2\x80\xaetxt", "'rtl'$'\\342\\200\\256''txt'"},
        {"bad\xff\xfe", "'bad'$'\\377\\376'"},
        {"overlong\xc0\xaf", "'overlong'$'\\300\\257'"},
        {"line\xe2\x80\xa8sep", "'line'$'\\342\\200\\250''sep'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quoteName(c.name), c.shown) << c.name;
    EXPECT_EQ(quoteName("plain", true), "'plain'");
}

// Output to a closed pipe is dropped: every file is still destroyed.
// The report is opened as carefully as the files shredded. In a sticky
// folder that anyone may write to, a name planted by another user (a link,
// a hard link, a file of theirs) is refused, as are a FIFO no program
// reads, a device, and a report that is, or lies in, what the run shreds:
// each by the program itself, whatever the kernel's protected_symlinks and
// protected_hardlinks say, with exit status 2 before anything is touched.
TEST(QuarnShred, TheReportIsOpenedWithCare) {
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string& at)> plant;  // at the report's name
        std::string report;                                // relative to the folder
        Names names;
        std::string why;
    };
    const auto theirs = [](const std::string& name) {
        ASSERT_EQ(lchown(name.c_str(), 65534, 65534), 0) << name;
    };
    const std::string link = "it is a symbolic link; use --report - to write to standard output";
    const std::vector<Case> cases = {
        {"another user's symbolic link",
         true,
         [&](const std::string& at) {
             ASSERT_EQ(symlink("../target", at.c_str()), 0);
             theirs(at);
         },
         "sticky/report",
         {"f"},
         link},
        {"/dev/stdout", false, {}, "/dev/stdout", {"f"}, link},
        {"a hard link",
         false,
         [](const std::string& at) {
             const fs::path target = fs::path(at).parent_path().parent_path() / "target";
             ASSERT_EQ(::link(target.c_str(), at.c_str()), 0);
         },
         "sticky/report",
         {"f"},
         "it has other names (hard links)"},
        {"another user's file",
         true,
         [&](const std::string& at) {
             writeFile(at, "theirs");
             theirs(at);
         },
         "sticky/report",
         {"f"},
         "it belongs to another user (user 65534)"},
        {"a FIFO no program reads",
         false,
         [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         "sticky/report",
         {"f"},
         "it is a FIFO and no program reads it"},
        {"a device", false, {}, "/dev/null", {"f"}, "it is a device"},
        {"a file to shred", false, {}, "f", {"f"}, "it is one of the files to shred"},
        {"a file to shred by another name",
         false,
         {},
         "./f",
         {"f"},
         "it is f, which is to be shredded"},
        {"a folder", false, {}, "t/", {"f"}, "it is a folder"},
        {"inside a tree shredded",
         false,
         {},
         "t/deeper/report",
         {"-r", "t"},
         "it would lie in t, which is to be shredded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (quarn::test::leftOutWithoutRoot(c.needsRoot, c.what))
            continue;
        TempDir dir;
        fs::create_directories(dir.path() / "sticky");
        ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
        fs::create_directories(dir.path() / "t/deeper");
        writeFile(dir / "t/deeper/inside", "inside");
        writeFile(dir / "f", "f");
        writeFile(dir / "target", "target");
        if (c.plant)
            c.plant(dir / c.report);
        Names args{"--report", c.report};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const Outcome o = shred(dir, args, [&] {
            inFolder(dir)();
            alarm(30);  // a hang ends by SIGALRM
        });
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err,
                  "quarn-shred: will not write the report " + c.report + ": " + c.why + "\n");
        EXPECT_EQ(readFile(dir / "f"), "f");
        EXPECT_EQ(readFile(dir / "target"), "target");
        EXPECT_EQ(readFile(dir / "t/deeper/inside"), "inside");
    }

    // A FIFO that a program reads is written to.
    TempDir dir;
    writeFile(dir / "f", "f");
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] { read = readFile(fifo); });
    const Outcome o = shred(dir, {"--report", fifo, dir / "f"});
    // Should the program not have opened it, the reader still waits.
    if (const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
        close(writer);
    reader.join();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read.rfind("{", 0), 0u) << read;
    EXPECT_EQ(listFolder(dir.path()), Names{"fifo"});
}

TEST(QuarnShred, AClosedPipeStopsNothing) {
    TempDir dir;
    Names args{"-v"};
    for (int i = 0; i < 20; ++i) {
        writeFile(dir / ("f" + std::to_string(i)), "x");
        args.push_back(dir / ("f" + std::to_string(i)));
    }
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    Shred running(dir, args, [&] {
        dup2(pipe[1], 1);
        close(pipe[0]);
    });
    close(pipe[1]);
    char first = 0;
    ASSERT_EQ(read(pipe[0], &first, 1), 1);  // as `head -c 1` would
    close(pipe[0]);
    const Outcome o = running.wait();
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

// Output that cannot be written is an error at the end, as in coreutils:
// the files are still destroyed, but the run does not say it succeeded. A
// standard output closed from the start fails every write, and is no error
// when nothing is written.
TEST(QuarnShred, AnOutputErrorFailsTheRun) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    struct Case {
        Names args;
        bool closed;  // standard output closed, else /dev/full
        int status;
        std::string err;
    };
    const std::string noSpace = "quarn-shred: write error: No space left on device\n";
    const Case cases[] = {
        {{"-v", "f"}, false, 1, noSpace},
        {{"--version"}, false, 1, noSpace},
        {{"--help"}, false, 1, noSpace},
        {{"-v", "f"}, true, 1, "quarn-shred: write error: Bad file descriptor\n"},
        {{"f"}, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.closed ? ", closed" : ", full"));
        TempDir dir;
        writeFile(dir / "f", "secret");
        const Outcome o = shred(dir, c.args, [&c, folder = dir.path().string()] {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, 1) < 0 || chdir(folder.c_str()) != 0)
                _exit(126);
            if (c.closed)
                close(1);
        });
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(listFolder(dir.path()).empty(), c.args.back() == "f");
    }
}

// -j is bound by the open-file limit, with the limit named; a number that
// is no whole number within the fixed cap keeps the usual message. Nothing
// is touched when it is refused.
TEST(QuarnShred, JobsAreBoundByTheOpenFileLimit) {
    struct Case {
        rlim_t limit;
        const char* jobs;
        std::string refusal;  // empty: accepted
    };
    const Case cases[] = {
        {8, "16", "-j 16: at most 1 with an open-file limit of 8 (ulimit -n)"},
        {50, "7", "-j 7: at most 6 with an open-file limit of 50 (ulimit -n)"},
        {50, "300", "invalid number of jobs: '300' (must be a whole number from 1 to 6)"},
        {50, "6", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobs);
        TempDir dir;
        writeFile(dir / "f", "secret");
        const Outcome o = shred(dir, {"-j", c.jobs, dir / "f"}, [limit = c.limit] {
            const rlimit files{limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &files) != 0)
                _exit(126);
        });
        if (c.refusal.empty()) {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_TRUE(listFolder(dir.path()).empty());
            continue;
        }
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "quarn-shred: " + c.refusal +
                             "\nTry 'quarn-shred --help' for more information.\n");
        EXPECT_EQ(listFolder(dir.path()), Names{"f"});
        EXPECT_EQ(readFile(dir / "f"), "secret");
    }
}

// A fill that ends before anything is written says only why: no
// announcement of a fill, and no space given back.
TEST(QuarnShred, FreeSpaceNotBegunSaysOnlyWhy) {
    TempDir dir;
    writeFile(dir / "file", "f");
    const std::pair<std::string, std::string> cases[] = {
        {dir / "missing", "no such file"},
        {"/proc", ""},
        {dir / "file", "not a folder: --free-space needs a folder of the file system to fill"},
    };
    for (const auto& [folder, why] : cases) {
        SCOPED_TRACE(folder);
        const Outcome o = shred(dir, {"--free-space", folder});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind("quarn-shred: " + folder + ": " + why, 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.err.find("given back"), std::string::npos) << o.err;
    }
}

// A file longer than the process may write is refused before anything is
// changed; the others are shredded.
TEST(QuarnShred, TheFileSizeLimitIsRespected) {
    TempDir dir;
    writeFile(dir / "big", std::string(200000, 'b'));
    writeFile(dir / "small", std::string(1000, 's'));
    const Outcome o = shred(dir, {dir / "big", dir / "small"}, [] {
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, message(dir / "big", "it is longer than this process may write (100000 "
                                          "bytes, ulimit -f)"));
    EXPECT_EQ(listFolder(dir.path()), Names{"big"});
    EXPECT_EQ(readFile(dir / "big"), std::string(200000, 'b'));
}

// Many files of one folder at a time, with failures among them: the same
// files gone, the same messages and exit status as one at a time.
TEST(QuarnShred, JobsChangeNothingButTheTime) {
    std::vector<int> statuses;
    std::vector<Names> errs, lefts;
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        Names args{"-j", jobs};
        std::filesystem::create_directory(dir / "sub");
        for (int i = 0; i < 24; ++i) {
            const std::string name = (i % 2 ? dir / "f" : dir / "sub/f") + std::to_string(i);
            if (i % 7 == 3)
                std::filesystem::create_directory(name);  // refused
            else if (i % 7 != 5)                          // missing when 5
                writeFile(name, std::string(static_cast<std::size_t>(i) * 5000, 'x'));
            args.push_back(name);
        }
        writeFile(dir / "XOMADRUL.$C$", "taken");
        const Outcome o = shred(dir, args);
        statuses.push_back(o.status);
        // Messages come as files finish: compare them sorted, relative.
        Names lines;
        std::istringstream err(o.err);
        for (std::string line; std::getline(err, line);)
            lines.push_back(
                line.replace(line.find(dir.path().string()), dir.path().string().size(), "DIR"));
        std::sort(lines.begin(), lines.end());
        errs.push_back(lines);
        Names left = listFolder(dir.path());
        for (const auto& name : listFolder(dir / "sub"))
            left.push_back("sub/" + name);
        lefts.push_back(left);
        EXPECT_EQ(readFile(dir / "XOMADRUL.$C$"), "taken");
    }
    EXPECT_EQ(statuses[0], 1);
    EXPECT_EQ(statuses[1], statuses[0]);
    EXPECT_EQ(errs[1], errs[0]);
    EXPECT_EQ(lefts[1], lefts[0]);
    EXPECT_EQ(lefts[0], (Names{"XOMADRUL.$C$", "f17", "f3", "sub", "sub/f10"}));
}

// SIGINT, SIGTERM and SIGHUP stop the shred under way at its next write:
// the file is closed, not deleted, and said to be partly overwritten; the
// files not begun are not started; the program ends by the signal.
TEST(QuarnShred, StopSignalsLeaveTheFileAndEndByTheSignal) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        writeFile(dir / "big", std::string(std::size_t{32} << 20, 'b'));
        writeFile(dir / "next", "next");
        // Many passes: the shred cannot end before the signal comes.
        Shred running(dir, {"-j", "1", "-p", "1000", dir / "big", dir / "next"});
        const std::string left = dir / "XOMADRUL.$$$";
        // Wait until the file has its last name and its first bytes are
        // overwritten.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream file(left, std::ios::binary);
            if (file && file.get() != 'b')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        running.kill(signal);
        const Outcome o = running.wait();
        EXPECT_EQ(o.signal, signal);
        EXPECT_EQ(o.err, message(dir / "big", "interrupted; the file is left as '" + left +
                                                  "', partly overwritten") +
                             "quarn-shred: stopped; left: 1 file not begun\n");
        EXPECT_EQ(listFolder(dir.path()), (Names{"XOMADRUL.$$$", "next"}));
        EXPECT_EQ(readFile(dir / "next"), "next");
    }
}

// A stop signal that comes while the program sets up (here one pending
// from the start: the signal mask and pending signals last through exec)
// ends it by that signal before anything is begun, not even the report.
TEST(QuarnShred, AStopSignalDuringSetUpEndsTheProgram) {
    TempDir dir;
    writeFile(dir / "f", "f");
    const Outcome o = shred(dir, {"--report", dir / "report", dir / "f"}, [] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        if (sigprocmask(SIG_BLOCK, &term, nullptr) != 0 || kill(getpid(), SIGTERM) != 0)
            _exit(126);
    });
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_EQ(listFolder(dir.path()), Names{"f"});
    EXPECT_EQ(readFile(dir / "f"), "f");
}

// A trash of the test's own: HOME and XDG_DATA_HOME point into its folder,
// and the mount table names one of its folders as the only file system, so
// that the machine's own trashes are never seen.
class TrashRun {
public:
    TrashRun() {
        fs::create_directories(home());
        fs::create_directories(top());
        struct statx sx;
        if (statx(AT_FDCWD, top().c_str(), 0, STATX_MNT_ID, &sx) == 0 &&
            (sx.stx_mask & STATX_MNT_ID))
            writeFile(dir / "mountinfo", std::to_string(sx.stx_mnt_id) + " 1 0:99 / " + top() +
                                             " rw - ext4 /dev/x rw\n");
    }
    bool ready() const { return fs::exists(dir / "mountinfo"); }
    std::string home() const { return dir / "home"; }
    std::string top() const { return dir / "top"; }
    std::string homeTrash() const { return home() + "/Trash"; }

    Outcome run(const Names& args = {}) const {
        Names all{"--trash"};
        all.insert(all.end(), args.begin(), args.end());
        return shred(dir, all, [this] {
            setenv("HOME", (dir / "nohome").c_str(), 1);
            setenv("XDG_DATA_HOME", home().c_str(), 1);
            setenv("QUARN_MOUNTINFO", (dir / "mountinfo").c_str(), 1);
        });
    }

    TempDir dir;
};

// The start of a message about `name`.
std::string said(const std::string& name, const std::string& text) {
    return "quarn-shred: " + name + ": " + text;
}

// A trash folder with an item in files/ and its info file, as desktops
// trash a file.
void trashFile(const std::string& trash, const std::string& name, const std::string& bytes,
               bool withInfo = true) {
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    writeFile(trash + "/files/" + name, bytes);
    if (withInfo)
        writeFile(trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=/somewhere/" + name + "\nDeletionDate=2026-01-01T00:00:00\n");
}

TEST(QuarnShredTrash, EmptiesEveryTrashAndKeepsItsFolders) {
    TrashRun t;
    if (!t.ready())
        GTEST_SKIP() << "the kernel does not tell the mount of a file (Linux 5.8 and later)";
    const std::string own = t.top() + "/.Trash-" + std::to_string(getuid());
    const std::string shared = t.top() + "/.Trash/" + std::to_string(getuid());
    trashFile(t.homeTrash(), "a", std::string(5000, 'a'));
    trashFile(t.homeTrash(), "no info", "n", false);                               // an item alone
    writeFile(t.homeTrash() + "/info/gone.trashinfo", "[Trash Info]\nPath=/g\n");  // its item gone
    writeFile(t.homeTrash() + "/directorysizes", "4096 1700000000 photos\n");
    // Set aside by a rewrite that did not end: it names trashed items too.
    writeFile(t.homeTrash() + "/directorysizes.quarn-old", "4096 1700000000 photos\n");
    trashFile(own, "b", "b");
    // A folder item goes as with -r, with its info file.
    fs::create_directories(own + "/files/tree/sub");
    writeFile(own + "/files/tree/sub/deep", "d");
    writeFile(own + "/files/tree/top", "t");
    writeFile(own + "/info/tree.trashinfo", "[Trash Info]\nPath=/tree\n");
    fs::create_directories(shared);
    ASSERT_EQ(chmod((t.top() + "/.Trash").c_str(), 01777), 0);
    trashFile(shared, "c", "c");
    // Outside every trash, and beside them.
    writeFile(t.home() + "/keep", "k");
    writeFile(t.top() + "/keep", "k");

    // Messages and the report name every entry by its place in the trash,
    // never by the handle it was reached through.
    // With the report on standard output, -v says its stages on standard
    // error.
    const Outcome o = t.run({"-v", "--report", "-"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ((o.out + o.err).find("/proc/self/fd"), std::string::npos) << o.out << o.err;
    for (const std::string& name :
         {t.homeTrash() + "/files/a", own + "/info/b.trashinfo", own + "/files/tree/sub/deep",
          t.homeTrash() + "/directorysizes", t.homeTrash() + "/directorysizes.quarn-old"}) {
        EXPECT_NE(o.err.find(name + ": deleted\n"), std::string::npos) << name << o.err;
        EXPECT_NE(o.out.find("{\"text\":\"" + name + "\"}"), std::string::npos) << name;
    }
    for (const std::string& trash : {t.homeTrash(), own, shared}) {
        SCOPED_TRACE(trash);
        EXPECT_EQ(listFolder(trash + "/files"), Names{});
        EXPECT_EQ(listFolder(trash + "/info"), Names{});
    }
    EXPECT_EQ(listFolder(t.homeTrash()), (Names{"files", "info"}));
    EXPECT_EQ(readFile(t.home() + "/keep"), "k");
    EXPECT_EQ(readFile(t.top() + "/keep"), "k");

    // Nothing left to do is no failure.
    const Outcome again = t.run();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
}

// The report lies in no trash the run empties: refused before anything is
// touched. A table of mounts that is a FIFO or a device is refused at once
// (no wait for a writer, no endless read), and the home trash still goes.
TEST(QuarnShredTrash, TheReportAndTheMountTableAreCheckedFirst) {
    TrashRun t;
    trashFile(t.homeTrash(), "a", "a");
    const std::string report = t.homeTrash() + "/files/report";
    const Outcome refused = t.run({"--report", report});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "quarn-shred: will not write the report " + report +
                               ": it would lie in " + t.homeTrash() +
                               ", which is to be shredded\n");
    EXPECT_EQ(readFile(t.homeTrash() + "/files/a"), "a");
    EXPECT_FALSE(fs::exists(report));

    const std::string fifo = t.dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& table : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(table);
        trashFile(t.homeTrash(), "a", "a");
        const Outcome o = shred(t.dir, {"--trash"}, [&] {
            setenv("HOME", (t.dir / "nohome").c_str(), 1);
            setenv("XDG_DATA_HOME", t.home().c_str(), 1);
            setenv("QUARN_MOUNTINFO", table.c_str(), 1);
            alarm(30);  // a hang ends by SIGALRM
        });
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "quarn-shred: cannot read the table of mounts: " + table +
                             ": not a regular file; the trashes of other file systems are not "
                             "looked for\n");
        EXPECT_EQ(listFolder(t.homeTrash() + "/files"), Names{});
    }
}

TEST(QuarnShredTrash, WhatIsLeftIsSaidAndKeepsItsInfoFile) {
    TrashRun t;
    if (!t.ready())
        GTEST_SKIP() << "the kernel does not tell the mount of a file (Linux 5.8 and later)";
    const std::string trash = t.homeTrash();
    trashFile(trash, "done", "d");
    // A folder holding a file that is refused: the folder stays, with that
    // file and its info file; the rest of it goes.
    fs::create_directories(trash + "/files/folder");
    writeFile(trash + "/files/folder/inside", "i");
    writeFile(trash + "/files/folder/other", "o");
    fs::create_hard_link(trash + "/files/folder/inside", t.dir / "inside-elsewhere");
    writeFile(trash + "/info/folder.trashinfo", "[Trash Info]\nPath=/folder\n");
    // A file with another name, refused without --links.
    trashFile(trash, "linked", "l");
    fs::create_hard_link(trash + "/files/linked", t.dir / "other-name");
    // A .Trash without the sticky bit: its user folder is not looked at.
    const std::string loose = t.top() + "/.Trash/" + std::to_string(getuid());
    trashFile(loose, "x", "x");
    ASSERT_EQ(chmod((t.top() + "/.Trash").c_str(), 0777), 0);

    const Outcome o = t.run();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(said(trash + "/files/folder/inside", "it has 1 other name")),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(said(trash + "/files/folder", "kept: it is not empty")), std::string::npos)
        << o.err;
    EXPECT_EQ(listFolder(trash + "/files/folder"), Names{"inside"});
    EXPECT_NE(o.err.find(said(trash + "/files/linked", "it has 1 other name")), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(said(t.top() + "/.Trash",
                              "not used as a trash, left as it is: it has no sticky bit")),
              std::string::npos)
        << o.err;
    EXPECT_EQ(listFolder(trash + "/files"), (Names{"folder", "linked"}));
    EXPECT_EQ(listFolder(trash + "/info"), (Names{"folder.trashinfo", "linked.trashinfo"}));
    EXPECT_EQ(readFile(trash + "/files/folder/inside"), "i");
    EXPECT_EQ(listFolder(loose + "/files"), Names{"x"});
    EXPECT_EQ(listFolder(loose + "/info"), Names{"x.trashinfo"});
}

}  // namespace

// -r: what each operand becomes. A folder without -r, a link to a folder,
// the home folder (by another path too), the folder above it and "." are
// refused and change nothing; a file is
// shredded as a file; folders go with all they hold, many files at a time
// or one after the other; an operand inside another, or the same, is part
// of the outer one's walk.
TEST(QuarnShredRecursive, Operands) {
    struct Case {
        Names args;
        int status;
        std::string err;
        Names left;  // in the temporary folder
    };
    const Names all{"d", "home", "homes", "link", "plain"};
    const std::vector<Case> cases = {
        {{"d"}, 1, message("d", "is a folder"), all},
        {{"-r", "link"},
         1,
         message("link",
                 "a symbolic link to a folder: not followed (name the folder itself to shred it)"),
         all},
        {{"-r", "home/user"},
         1,
         message("home/user", "refusing to shred the home folder as a whole"),
         all},
        {{"-r", "homes/user/"},
         1,
         message("homes/user/", "refusing to shred the home folder as a whole"),
         all},
        {{"-r", "home"},
         1,
         message("home", "refusing to shred a folder that holds a home folder as a whole"),
         all},
        {{"-r", "d/."}, 1, message("d/.", "refusing to shred '.', '..' or '/'"), all},
        {{"--recursive", "plain"}, 0, "", {"d", "home", "homes", "link"}},
        {{"-r", "d/", "plain"}, 0, "", {"home", "homes", "link"}},
        {{"-r", "-j", "1", "d"}, 0, "", {"home", "homes", "link", "plain"}},
        {{"-r", "d/sub0"}, 0, "", all},
        // Overlapping operands are taken once, the inner ones by the walk of
        // the outer, however they are spelt.
        {{"-r", "d/sub1", "d"}, 0, "", {"home", "homes", "link", "plain"}},
        {{"-r", "d", "./d"}, 0, "", {"home", "homes", "link", "plain"}},
        {{"-r", "d/sub1/f3", "d", "link/sub2/f1"}, 0, "", {"home", "homes", "link", "plain"}},
        {{"-r", "d/sub0/../sub1/deeper", "d"}, 0, "", {"home", "homes", "link", "plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        for (int folder = 0; folder < 5; ++folder) {
            const std::string sub = "d/sub" + std::to_string(folder);
            std::filesystem::create_directories(dir.path() / sub / "deeper");
            for (int file = 0; file < 10; ++file)
                writeFile(dir / (sub + "/f" + std::to_string(file)), std::string(5000, 'x'));
            writeFile(dir / (sub + "/deeper/g"), "g");
        }
        std::filesystem::create_directories(dir.path() / "home/user");
        writeFile(dir / "home/user/kept", "kept");
        std::filesystem::create_directory_symlink("home", dir.path() / "homes");
        std::filesystem::create_directory_symlink("d", dir.path() / "link");
        writeFile(dir / "plain", "plain");
        const std::string home = dir / "home/user";
        const Outcome o = shred(dir, c.args, [&] {
            inFolder(dir)();
            setenv("HOME", home.c_str(), 1);
        });
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(listFolder(dir.path()), c.left);
        EXPECT_EQ(readFile(dir / "home/user/kept"), "kept");
        if (std::filesystem::exists(dir.path() / "d")) {
            EXPECT_EQ(readFile(dir / "d/sub4/f9"), std::string(5000, 'x'));
            EXPECT_EQ(std::filesystem::exists(dir.path() / "d/sub0"), c.args.back() != "d/sub0");
        }
    }
}

// A tree deeper than the open-file limit allows folder handles: the walk
// closes the folders above and comes back through "..", and all of it
// goes. Names inside are shown as a shell would read them back.
TEST(QuarnShredRecursive, DeeperThanTheOpenFileLimit) {
    TempDir dir;
    std::string path = "d";
    for (int i = 0; i < 60; ++i, path += "/a")
        writeFile((std::filesystem::create_directories(dir.path() / path), dir / (path + "/f")),
                  "level " + std::to_string(i));
    std::filesystem::create_directories(dir.path() / "d/new\nline");
    const Outcome o = shred(dir, {"-r", "-v", "d"}, [&] {
        inFolder(dir)();
        const rlimit files{40, 40};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0)
            _exit(126);
    });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(listFolder(dir.path()).empty());
    EXPECT_NE(o.out.find(quarn::quoteName("d/new\nline") + ": folder removed\n"), std::string::npos)
        << o.out;
}

// A stop signal stops the walk too: the file in flight is left where it is,
// no folder is removed, and the program ends by the signal.
TEST(QuarnShredRecursive, AStopSignalStopsTheWalk) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "d/a");
    writeFile(dir / "d/a/big", std::string(std::size_t{32} << 20, 'b'));
    // Many passes: the shred cannot end before the signal comes.
    Shred running(dir, {"-r", "-j", "1", "-p", "1000", dir / "d"});
    const std::string left = dir / "d/a/XOMADRUL.$$$";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(left, std::ios::binary);
        if (file && file.get() != 'b')
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    running.kill(SIGTERM);
    const Outcome o = running.wait();
    EXPECT_EQ(o.signal, SIGTERM);
    // The folder given is named once, and the last line says what is left.
    EXPECT_EQ(o.err, message(dir / "d/a/big", "interrupted; the file is left as '" + left +
                                                  "', partly overwritten") +
                         message(dir / "d",
                                 "stopped; not walked to its end; what was not shredded is kept") +
                         "quarn-shred: stopped; left: 1 folder not walked to its end\n");
    EXPECT_EQ(listFolder(dir.path() / "d/a"), Names{"XOMADRUL.$$$"});
}
