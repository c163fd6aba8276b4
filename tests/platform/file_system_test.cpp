// The Linux file layer against real files in a fresh temporary folder.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "file_calls.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/test/held_open.h"
#include "quarn/test/temp_dir.h"

namespace {

using quarn::FileIdentity;
using quarn::platform::LinuxFileSystem;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

// The number of descriptors this process has open.
int openDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int count = 0;
    while (readdir(folder))
        ++count;
    closedir(folder);
    return count;
}

bool nameExists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

FileIdentity identityOf(const std::string& name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0)
        return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A temporary folder and the file layer; every test must give back each
// descriptor it was handed, refusals included.
class LinuxFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { descriptors_ = openDescriptors(); }
    void TearDown() override {
        EXPECT_EQ(openDescriptors(), descriptors_) << "a descriptor leaked";
    }

    std::string path(const std::string& name) const { return dir / name; }

    TempDir dir;
    LinuxFileSystem files;

private:
    int descriptors_ = 0;
};

// ---- probe ----

TEST_F(LinuxFileSystemTest, ProbeFindsARegularFileAndItsIdentity) {
    writeFile(path("file"), "x");
    quarn::Probe probe = files.probe(path("file"));
    EXPECT_TRUE(probe.exists) << probe.reason;
    EXPECT_EQ(probe.identity, identityOf(path("file")));
}

TEST_F(LinuxFileSystemTest, ProbeRefusesEverythingButARegularFile) {
    writeFile(path("file"), "x");
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("file").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path("socket").size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path("socket").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    close(sock);

    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {path("folder"), "is a folder"},
        {path("link"), "is a symbolic link"},
        {path("fifo"), "not a regular file"},
        {path("socket"), "not a regular file"},
        {"/dev/null", "not a regular file"},
        {path("missing"), "no such file"},
        {"", "no such file"},
        {path("file/below"), "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quarn::Probe probe = files.probe(c.name);
        EXPECT_FALSE(probe.exists);
        EXPECT_EQ(probe.reason, c.reason);
    }
}

// Sets the time zone for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

// The years count in local time. Fourteen hours east of UTC, each case lies
// a second on one side of a bound in local time; the second and the fourth
// lie on the other side of it in UTC.
TEST_F(LinuxFileSystemTest, ProbeTakesModificationYearsFrom1980To2107InLocalTime) {
    TimeZone zone("QRN-14");
    const struct {
        int year, month, day, hour, minute, second;  // UTC
        bool exists;
    } cases[] = {
        {1979, 12, 31, 9, 59, 59, false},
        {1979, 12, 31, 10, 0, 0, true},
        {2107, 12, 31, 9, 59, 59, true},
        {2107, 12, 31, 10, 0, 0, false},
    };
    writeFile(path("file"), "x");
    for (const auto& c : cases) {
        struct tm utc {};
        utc.tm_year = c.year - 1900;
        utc.tm_mon = c.month - 1;
        utc.tm_mday = c.day;
        utc.tm_hour = c.hour;
        utc.tm_min = c.minute;
        utc.tm_sec = c.second;
        const struct timespec times[2] = {{timegm(&utc), 0}, {timegm(&utc), 0}};
        SCOPED_TRACE(times[1].tv_sec);
        ASSERT_EQ(utimensat(AT_FDCWD, path("file").c_str(), times, 0), 0);
        struct stat st;
        ASSERT_EQ(stat(path("file").c_str(), &st), 0);
        if (st.st_mtim.tv_sec != times[1].tv_sec)
            GTEST_SKIP() << "the temporary folder's file system cannot hold this time";

        quarn::Probe probe = files.probe(path("file"));
        EXPECT_EQ(probe.exists, c.exists);
        EXPECT_EQ(probe.reason, c.exists ? "" : "modification time is outside 1980 to 2107");
    }
}

// ---- open ----

TEST_F(LinuxFileSystemTest, OpenRefusesAFileAnotherProcessHoldsOpen) {
    if (!quarn::test::leasesWork(dir.path().string()))
        GTEST_SKIP() << "the temporary folder's file system grants no leases";
    writeFile(path("file"), "content");
    FileIdentity identity = identityOf(path("file"));
    for (int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
        SCOPED_TRACE(flags);
        {
            quarn::test::HeldOpen holder(path("file"), flags);
            ASSERT_TRUE(holder.holding());
            quarn::OpenResult open = files.open(path("file"), identity);
            EXPECT_FALSE(open.ok());
            EXPECT_EQ(open.reason, "the file is open in another program");
            files.close(open.handle);
        }
        quarn::OpenResult open = files.open(path("file"), identity);
        EXPECT_TRUE(open.ok()) << open.reason;
        files.close(open.handle);
    }
    EXPECT_EQ(readFile(path("file")), "content");
}

// The probe takes a lease for a moment; it must not keep it, or every other
// program's open of the file would wait for it to be broken.
TEST_F(LinuxFileSystemTest, OpenLeavesNoLeaseBehind) {
    writeFile(path("file"), "content");
    quarn::OpenResult open = files.open(path("file"), identityOf(path("file")));
    ASSERT_TRUE(open.ok()) << open.reason;
    {
        quarn::test::HeldOpen other(path("file"), O_RDONLY | O_NONBLOCK);
        EXPECT_TRUE(other.holding());
    }
    files.close(open.handle);
}

TEST_F(LinuxFileSystemTest, OpenRefusesASymbolicLinkAndLeavesItsTargetAlone) {
    writeFile(path("target"), "content");
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
    // Even with the target's identity, the link is not followed.
    quarn::OpenResult open = files.open(path("link"), identityOf(path("target")));
    EXPECT_FALSE(open.ok());
    EXPECT_EQ(open.reason, "is a symbolic link");
    files.close(open.handle);
    EXPECT_EQ(readFile(path("target")), "content");
}

TEST_F(LinuxFileSystemTest, OpenRefusesAFileReplacedSinceTheProbe) {
    writeFile(path("file"), "original");
    quarn::Probe probe = files.probe(path("file"));
    ASSERT_TRUE(probe.exists) << probe.reason;
    writeFile(path("other"), "replacement");
    ASSERT_EQ(::rename(path("other").c_str(), path("file").c_str()), 0);

    quarn::OpenResult open = files.open(path("file"), probe.identity);
    EXPECT_FALSE(open.ok());
    EXPECT_EQ(open.reason, "the file was replaced since it was found");
    files.close(open.handle);
    EXPECT_EQ(readFile(path("file")), "replacement");
}

TEST_F(LinuxFileSystemTest, OpenNeverCreatesAMissingFile) {
    quarn::OpenResult open = files.open(path("missing"), {});
    EXPECT_FALSE(open.ok());
    EXPECT_EQ(open.reason, "no such file");
    files.close(open.handle);
    EXPECT_FALSE(nameExists(path("missing")));
}

// ---- length, write, flush, close, remove ----

TEST_F(LinuxFileSystemTest, WritesInPlaceWithoutTruncating) {
    writeFile(path("file"), "abcdef");
    quarn::OpenResult open = files.open(path("file"), identityOf(path("file")));
    ASSERT_TRUE(open.ok()) << open.reason;

    quarn::LengthResult length = files.length(open.handle);
    EXPECT_TRUE(length.ok()) << length.error;
    EXPECT_EQ(length.length, 6u);

    const unsigned char middle[] = {'X', 'Y'};
    quarn::WriteResult write = files.write(open.handle, 2, middle, sizeof middle);
    EXPECT_TRUE(write.ok()) << write.error;
    EXPECT_EQ(write.written, 2u);
    // Past the end the file grows, the gap reading as zeros.
    const unsigned char tail[] = {'Z'};
    write = files.write(open.handle, 8, tail, sizeof tail);
    EXPECT_EQ(write.written, 1u);
    EXPECT_EQ(files.length(open.handle).length, 9u);

    EXPECT_EQ(files.flush(open.handle), "");
    files.close(open.handle);
    EXPECT_EQ(readFile(path("file")), std::string("abXYef\0\0Z", 9));
}

TEST_F(LinuxFileSystemTest, OperationsOnABadHandleReportTheSystemsText) {
    const unsigned char byte[] = {0};
    EXPECT_EQ(files.length(-1).error, "Bad file descriptor");
    EXPECT_EQ(files.write(-1, 0, byte, 1).error, "Bad file descriptor");
    EXPECT_EQ(files.flush(-1), "Bad file descriptor");
    // An offset beyond what off_t holds must not wrap to a negative one.
    writeFile(path("file"), "x");
    quarn::OpenResult open = files.open(path("file"), identityOf(path("file")));
    ASSERT_TRUE(open.ok()) << open.reason;
    quarn::WriteResult write = files.write(open.handle, UINT64_MAX, byte, 1);
    EXPECT_EQ(write.error, "File too large");
    EXPECT_EQ(write.written, 0u);
    files.close(open.handle);
}

TEST_F(LinuxFileSystemTest, RemoveDeletesTheNameOrSaysWhyNot) {
    writeFile(path("file"), "x");
    EXPECT_EQ(files.remove(path("file")), "");
    EXPECT_FALSE(nameExists(path("file")));
    EXPECT_EQ(files.remove(path("file")), "No such file or directory");
}

// A zero byte would cut the name short at the kernel: "file\0x" must not
// act on "file".
TEST_F(LinuxFileSystemTest, ANameWithAZeroByteTouchesNothing) {
    writeFile(path("file"), "content");
    const std::string cut = path("file") + std::string(1, '\0') + "x";
    const char* reason = "the name contains a zero byte";

    EXPECT_EQ(files.probe(cut).reason, reason);
    quarn::OpenResult open = files.open(cut, identityOf(path("file")));
    EXPECT_EQ(open.reason, reason);
    files.close(open.handle);
    EXPECT_FALSE(files.rename(cut, path("moved")));
    EXPECT_FALSE(files.rename(path("file"), path("moved") + std::string(1, '\0')));
    EXPECT_EQ(files.remove(cut), reason);

    EXPECT_EQ(readFile(path("file")), "content");
    EXPECT_FALSE(nameExists(path("moved")));
}

// ---- rename through the public face ----

TEST_F(LinuxFileSystemTest, RenameMovesToAFreeNameOnly) {
    writeFile(path("a"), "alpha");
    writeFile(path("b"), "beta");
    EXPECT_FALSE(files.rename(path("a"), path("b")));
    EXPECT_TRUE(files.rename(path("a"), path("c")));
    EXPECT_FALSE(nameExists(path("a")));
    EXPECT_EQ(readFile(path("b")), "beta");
    EXPECT_EQ(readFile(path("c")), "alpha");
}

// ---- fullPath ----

// Moves into a folder for the life of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) {
        char* old = getcwd(nullptr, 0);
        saved_ = old ? old : "/";
        free(old);
        moved_ = chdir(folder.c_str()) == 0;
    }
    ~CurrentFolder() {
        if (chdir(saved_.c_str()) != 0)
            ADD_FAILURE() << "cannot go back to " << saved_;
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool moved() const { return moved_; }

private:
    std::string saved_;
    bool moved_ = false;
};

TEST_F(LinuxFileSystemTest, FullPathPutsTheCurrentFolderBeforeARelativeName) {
    char* real = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string folder = real;
    free(real);
    writeFile(path("target"), "x");
    ASSERT_EQ(symlink("target", path("link").c_str()), 0);
    {
        CurrentFolder here(folder);
        ASSERT_TRUE(here.moved());
        // Nothing is resolved: not the link, not "." or "..".
        EXPECT_EQ(files.fullPath("link"), folder + "/link");
        EXPECT_EQ(files.fullPath("./a/../link"), folder + "/./a/../link");
        EXPECT_EQ(files.fullPath("/x/../link"), "/x/../link");
    }
    {
        CurrentFolder root("/");
        ASSERT_TRUE(root.moved());
        EXPECT_EQ(files.fullPath("name"), "/name");
    }
}

// ---- reasons ----

TEST(ReasonTextTest, DropsTrailingFullStopsAndSpacesOnly) {
    using quarn::platform::detail::trimReason;
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"Permission denied", "Permission denied"},
        {"Permission denied.", "Permission denied"},
        {"Accès refusé. . ", "Accès refusé"},
        {"e.g. a text", "e.g. a text"},
        {". .", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimReason(c.text), c.trimmed) << '"' << c.text << '"';
}

}  // namespace
