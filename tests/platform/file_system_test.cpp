// The Linux file layer against real files in a fresh temporary folder.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "as_nobody.h"
#include "file_calls.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/test/held_open.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"
#include "quarn/test/without_lease.h"

namespace {

using quarn::DiskFacts;
using quarn::Error;
using quarn::Extent;
using quarn::OpenFile;
using quarn::Result;
using quarn::SpaceFacts;
using quarn::platform::LinuxFileSystem;
using quarn::test::identityOf;
using quarn::test::InodeFlag;
using quarn::test::listFolder;
using quarn::test::makeSocket;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;
using Code = Error::Code;
using Names = std::vector<std::string>;

constexpr const char kZeroByte[] = "the name contains a zero byte";
constexpr const char kOpenElsewhere[] = "the file is open in another program";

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

std::string realPath(const std::string& name) {
    char* real = realpath(name.c_str(), nullptr);
    std::string path = real ? real : "";
    free(real);
    return path;
}

int handleOf(const Result<int>& result) { return *result; }
int handleOf(const Result<OpenFile>& result) { return result->handle; }

// The error of RESULT; a success gives an error that no test expects.
template <class R> Error errorOf(const R& result) {
    return result.ok() ? Error{Code::failed, "(it succeeded)"} : result.error();
}

// A temporary folder, opened through the file layer, and the layer itself.
// Every handle a test is given is closed after it, and every descriptor
// the layer opened must be given back by then, refusals included.
class LinuxFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        descriptors_ = openDescriptors();
        const auto opened = keep(files.openFolder(dir.path().string()));
        ASSERT_TRUE(opened.ok()) << opened.reason();
        folder = handleOf(opened);
    }
    void TearDown() override {
        for (int handle : handles_)
            files.close(handle);
        EXPECT_EQ(openDescriptors(), descriptors_) << "a descriptor leaked";
    }

    std::string path(const std::string& name) const { return dir / name; }

    // RESULT, whose handle (if it gives one) is closed after the test.
    template <class R> R keep(R result) {
        if (result.ok())
            handles_.push_back(handleOf(result));
        return result;
    }
    // Opens the entry NAME of the temporary folder.
    Result<OpenFile> open(const std::string& name) { return keep(files.openFile(folder, name)); }
    // Closes the handle RESULT gave now.
    template <class R> void close(const R& result) {
        if (!result.ok())
            return;
        handles_.erase(std::find(handles_.begin(), handles_.end(), handleOf(result)));
        files.close(handleOf(result));
    }

    TempDir dir;
    LinuxFileSystem files;
    int folder = -1;

private:
    int descriptors_ = 0;
    std::vector<int> handles_;
};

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

// Counts, from its making on, the closes of a file that had been opened
// for writing: each open for writing ends in one.
class WriteOpens {
public:
    explicit WriteOpens(const std::string& name) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, name.c_str(), IN_CLOSE_WRITE) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WriteOpens() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    WriteOpens(const WriteOpens&) = delete;
    WriteOpens& operator=(const WriteOpens&) = delete;
    bool watching() const { return fd_ >= 0; }

    int count() {
        int closes = 0;
        alignas(struct inotify_event) char buffer[4096];
        ssize_t size;
        while ((size = read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < size;) {
                struct inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                if (event.mask & IN_CLOSE_WRITE)
                    ++closes;
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        return closes;
    }

private:
    int fd_;
};

// ---- openFolder and folderPath ----

TEST_F(LinuxFileSystemTest, OpenFolderTakesThePathAsGivenAndEmptyAsTheCurrentFolder) {
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    writeFile(path("sub/file"), "x");
    CurrentFolder here(dir.path().string());
    ASSERT_TRUE(here.moved());
    const struct {
        const char* given;
        const char* entry;
        std::string entryPath;
    } cases[] = {
        {"", "sub", path("sub")},
        {"sub", "file", path("sub/file")},
        {"sub/..", "sub", path("sub")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto opened = keep(files.openFolder(c.given));
        ASSERT_TRUE(opened.ok()) << opened.reason();
        const auto entry = files.statusAt(handleOf(opened), c.entry);
        EXPECT_TRUE(entry.ok()) << entry.reason();
        EXPECT_EQ(entry->identity, identityOf(c.entryPath));
    }
}

TEST_F(LinuxFileSystemTest, OpenFolderFindsNoFolderWhereThereIsNone) {
    writeFile(path("file"), "x");
    for (const std::string& given : {path("missing"), path("missing/below"), path("file/below")}) {
        SCOPED_TRACE(given);
        const auto opened = keep(files.openFolder(given));
        EXPECT_EQ(opened.error().code, Code::missing);
        EXPECT_EQ(opened.reason(), "no such file");
    }
}

// The point of a folder handle: whatever becomes of the folder's path, the
// operations stay in the folder that was opened, never in one that took
// its path.
TEST_F(LinuxFileSystemTest, AFolderHandleStaysWithItsFolderWhenThePathChanges) {
    ASSERT_EQ(mkdir(path("a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("decoy").c_str(), 0700), 0);
    writeFile(path("a/file"), "original");
    writeFile(path("a/spare"), "");
    writeFile(path("decoy/file"), "decoy");
    writeFile(path("decoy/spare"), "decoy");
    const auto opened = keep(files.openFolder(path("a")));
    ASSERT_TRUE(opened.ok()) << opened.reason();
    const int a = handleOf(opened);

    ASSERT_EQ(::rename(path("a").c_str(), path("moved").c_str()), 0);
    ASSERT_EQ(symlink("decoy", path("a").c_str()), 0);

    EXPECT_EQ(files.folderPath(a, path("a")), realPath(dir.path().string()) + "/moved");
    EXPECT_EQ(files.statusAt(a, "file")->identity, identityOf(path("moved/file")));
    const auto file = keep(files.openFile(a, "file"));
    ASSERT_TRUE(file.ok()) << file.reason();
    EXPECT_EQ(file->status.identity, identityOf(path("moved/file")));
    const unsigned char x[] = {'X'};
    EXPECT_EQ(*files.write(handleOf(file), 0, x, 1), 1u);
    EXPECT_TRUE(files.rename(a, "file", "renamed").ok());
    EXPECT_TRUE(files.remove(a, "spare").ok());

    EXPECT_EQ(listFolder(path("moved")), Names{"renamed"});
    EXPECT_EQ(readFile(path("moved/renamed")), "Xriginal");
    EXPECT_EQ(listFolder(path("decoy")), (Names{"file", "spare"}));
    EXPECT_EQ(readFile(path("decoy/file")), "decoy");
}

// Where /proc cannot say (here: no such descriptor), the fallback stands,
// with nothing in it resolved, and the current folder before it when it is
// relative.
TEST_F(LinuxFileSystemTest, FolderPathFallsBackOnlyWhereProcCannotSay) {
    const std::string real = realPath(dir.path().string());
    EXPECT_EQ(files.folderPath(folder, "/somewhere/else"), real);
    EXPECT_EQ(files.folderPath(-1, "/x/../y"), "/x/../y");
    {
        CurrentFolder here(real);
        ASSERT_TRUE(here.moved());
        EXPECT_EQ(files.folderPath(-1, "./a/../b"), real + "/./a/../b");
    }
    {
        CurrentFolder root("/");
        ASSERT_TRUE(root.moved());
        EXPECT_EQ(files.folderPath(-1, "name"), "/name");
    }
}

// ---- openFile ----

TEST_F(LinuxFileSystemTest, OpenFileOpensARegularFileForReadingAndWritingAsItIs) {
    writeFile(path("file"), "content");
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    EXPECT_EQ(opened->status.identity, identityOf(path("file")));
    EXPECT_EQ(opened->status.links, 1u);

    const int status = fcntl(handleOf(opened), F_GETFL);
    EXPECT_EQ(status & O_ACCMODE, O_RDWR);
    EXPECT_EQ(status & O_NONBLOCK, 0) << "writes must not come back short for want of waiting";
    EXPECT_EQ(fcntl(handleOf(opened), F_GETFD), FD_CLOEXEC);
    EXPECT_EQ(readFile(path("file")), "content");
}

TEST_F(LinuxFileSystemTest, OpenFileReportsEachNameOfAFile) {
    writeFile(path("file"), "content");
    ASSERT_EQ(link(path("file").c_str(), path("second").c_str()), 0);
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    EXPECT_EQ(opened->status.links, 2u);
}

// The bounds of the old modification-year rule, and beyond: no date is
// refused.
TEST_F(LinuxFileSystemTest, OpenFileTakesAnyModificationTime) {
    writeFile(path("file"), "x");
    for (time_t when : {time_t{0}, time_t{315532799}, time_t{4354819200}}) {
        SCOPED_TRACE(when);
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path("file").c_str(), times, 0), 0);
        struct stat st;
        ASSERT_EQ(stat(path("file").c_str(), &st), 0);
        if (st.st_mtim.tv_sec != when)
            GTEST_SKIP() << "the temporary folder's file system cannot hold this time";
        const auto opened = open("file");
        EXPECT_TRUE(opened.ok()) << opened.reason();
        close(opened);
    }
}

// Nothing but a regular file is opened, nothing is created, and nothing a
// link points to is touched.
TEST_F(LinuxFileSystemTest, OpenFileRefusesWhatIsNoRegularFile) {
    writeFile(path("target"), "content");
    ASSERT_EQ(symlink("target", path("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(makeSocket(path("socket")));
    const Names before = listFolder(dir.path());

    const struct {
        const char* name;
        Code code;
        const char* reason;
    } cases[] = {
        {"missing", Code::missing, "no such file"},
        {"", Code::missing, "no such file"},
        {"link", Code::notRegular, "is a symbolic link"},
        {"dangling", Code::notRegular, "is a symbolic link"},
        {"folder", Code::notRegular, "is a folder"},
        {"fifo", Code::notRegular, "not a regular file"},
        {"socket", Code::notRegular, "not a regular file"},
    };
    // A FIFO without a reader must not hold the open up; should it, the
    // alarm ends the test.
    alarm(30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = open(c.name);
        EXPECT_EQ(opened.error().code, c.code);
        EXPECT_EQ(opened.reason(), c.reason);
    }
    alarm(0);

    EXPECT_EQ(listFolder(dir.path()), before);
    EXPECT_EQ(readFile(path("target")), "content");
}

// Opening a FIFO or a device for writing may itself do something (wake a
// reader, rewind a tape), so not even that may happen. Each open for
// writing ends in a close the kernel reports; the open of the test itself
// shows that the watch sees it.
TEST_F(LinuxFileSystemTest, OpenFileNeverOpensAFifoOrADeviceForWriting) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    Names names = {"fifo"};
    if (mknod(path("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        names.push_back("device");
    else
        std::cout << "[   INFO   ] no device node: " << strerror(errno) << '\n';

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WriteOpens writeOpens(path(name));
        ASSERT_TRUE(writeOpens.watching());
        const auto opened = open(name);
        EXPECT_EQ(opened.error().code, Code::notRegular);
        EXPECT_EQ(opened.reason(), "not a regular file");

        const int fd = ::open(path(name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << strerror(errno);
        ::close(fd);
        EXPECT_EQ(writeOpens.count(), 1);
    }
    if (names.size() == 1)
        GTEST_SKIP() << "cannot make a device node here (needs root)";
}

// Unlike a file mode, the immutable attribute refuses root too.
TEST_F(LinuxFileSystemTest, AFileTheSystemRefusesGivesTheSystemsText) {
    writeFile(path("file"), "content");
    InodeFlag immutable(path("file"), FS_IMMUTABLE_FL);
    if (!immutable.set())
        GTEST_SKIP() << "cannot make a file immutable here (needs root and ext4 or alike)";

    const auto opened = open("file");
    EXPECT_EQ(opened.error().code, Code::failed);
    EXPECT_EQ(opened.reason(), "Operation not permitted");
    const auto renamed = files.rename(folder, "file", "moved");
    EXPECT_EQ(renamed.error().code, Code::failed);
    EXPECT_EQ(renamed.reason(), "Operation not permitted");
    const auto removed = files.remove(folder, "file");
    EXPECT_EQ(removed.error().code, Code::failed);
    EXPECT_EQ(removed.reason(), "Operation not permitted");

    EXPECT_EQ(listFolder(dir.path()), Names{"file"});
    EXPECT_EQ(readFile(path("file")), "content");
    EXPECT_TRUE(immutable.clear()) << path("file") << " is still immutable";
}

// The holder is named when the look through /proc finds it; held only by
// this process, which the look passes over, the file is open elsewhere (as
// root, who sees every process; another user cannot rule out the
// processes it may not look into).
TEST_F(LinuxFileSystemTest, OpenFileRefusesAFileAnotherProcessHoldsOpen) {
    if (!quarn::test::leasesWork(dir.path().string()))
        GTEST_SKIP() << "the temporary folder's file system grants no leases";
    writeFile(path("file"), "content");
    for (int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
        SCOPED_TRACE(flags);
        {
            quarn::test::HeldOpen holder(path("file"), flags);
            ASSERT_TRUE(holder.holding());
            const auto opened = open("file");
            EXPECT_EQ(opened.error().code, Code::openElsewhere);
            EXPECT_EQ(opened.reason(), holder.reason());
        }
        {
            const int own = ::open(path("file").c_str(), flags | O_CLOEXEC);
            ASSERT_GE(own, 0);
            const auto opened = open("file");
            ::close(own);
            EXPECT_EQ(opened.error().code, Code::openElsewhere);
            EXPECT_EQ(opened.reason(),
                      geteuid() == 0 ? "the file is open elsewhere" : kOpenElsewhere);
        }
        const auto opened = open("file");
        EXPECT_TRUE(opened.ok()) << opened.reason();
        close(opened);
    }
    EXPECT_EQ(readFile(path("file")), "content");
}

// The check for other openers takes a lease for a moment; it must not keep
// it, or every other program's open of the file would wait for the lease
// to be broken (here it would fail at once instead).
TEST_F(LinuxFileSystemTest, OpenFileLeavesNoLeaseBehind) {
    writeFile(path("file"), "content");
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    quarn::test::HeldOpen other(path("file"), O_RDONLY | O_NONBLOCK);
    EXPECT_TRUE(other.holding());
}

// Where a lease cannot tell (root without CAP_LEASE, and the file not its
// own), the processes are looked through.
TEST_F(LinuxFileSystemTest, WhereNoLeaseCanTellOpenFileLooksForOtherOpeners) {
    writeFile(path("file"), "content");
    if (chown(path("file").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give the file away (needs root): " << strerror(errno);
    constexpr int kLeaseNotRefused = 200;
    constexpr int kOpened = 201;
    const int at = folder;
    const std::string name = path("file");
    const auto openWithoutLease = [&] {
        return quarn::test::runWithoutLease([at, name] {
            // Were a lease to be had here, this test would prove nothing.
            if (quarn::test::leaseError(name, F_RDLCK) != EACCES)
                return kLeaseNotRefused;
            LinuxFileSystem childFiles;
            const Result<OpenFile> opened = childFiles.openFile(at, "file");
            if (opened.ok())
                ::close(opened->handle);
            return opened.ok() ? kOpened : static_cast<int>(opened.error().code);
        });
    };

    int code = openWithoutLease();
    if (code < 0)
        GTEST_SKIP() << "cannot start a child without CAP_LEASE";
    ASSERT_NE(code, kLeaseNotRefused) << "the child could take a lease";
    EXPECT_EQ(code, kOpened);
    {
        quarn::test::HeldOpen holder(name, O_RDONLY);
        ASSERT_TRUE(holder.holding());
        EXPECT_EQ(openWithoutLease(), static_cast<int>(Code::openElsewhere));
    }
    EXPECT_EQ(readFile(name), "content");
}

// A zero byte would cut the name short at the kernel: "file\0x" must not
// act on "file".
TEST_F(LinuxFileSystemTest, ANameWithAZeroByteTouchesNothing) {
    writeFile(path("file"), "content");
    const std::string cut = std::string("file") + '\0' + "x";
    const struct {
        const char* what;
        std::function<Error()> call;
    } cases[] = {
        {"openFolder",
         [&] { return errorOf(keep(files.openFolder(dir.path().string() + '\0' + "x"))); }},
        {"openFile", [&] { return errorOf(open(cut)); }},
        {"statusAt", [&] { return errorOf(files.statusAt(folder, cut)); }},
        {"rename from", [&] { return errorOf(files.rename(folder, cut, "moved")); }},
        {"rename to",
         [&] { return errorOf(files.rename(folder, "file", std::string("moved") + '\0')); }},
        {"remove", [&] { return errorOf(files.remove(folder, cut)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Error result = c.call();
        EXPECT_EQ(result.code, Code::failed);
        EXPECT_EQ(result.reason, kZeroByte);
    }
    EXPECT_EQ(listFolder(dir.path()), Names{"file"});
    EXPECT_EQ(readFile(path("file")), "content");
}

// ---- status and statusAt ----

TEST_F(LinuxFileSystemTest, StatusReportsLengthIdentityAndLinks) {
    writeFile(path("file"), "abcdef");
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    ASSERT_EQ(link(path("file").c_str(), path("second").c_str()), 0);

    const auto status = files.status(handleOf(opened));
    EXPECT_TRUE(status.ok()) << status.reason();
    EXPECT_EQ(status->length, 6u);
    EXPECT_EQ(status->identity, identityOf(path("file")));
    EXPECT_EQ(status->links, 2u);
}

TEST_F(LinuxFileSystemTest, StatusAtLooksAtTheEntryItself) {
    writeFile(path("file"), "x");
    ASSERT_EQ(symlink("file", path("link").c_str()), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    for (const char* name : {"file", "link", "folder"}) {
        SCOPED_TRACE(name);
        const auto status = files.statusAt(folder, name);
        EXPECT_TRUE(status.ok()) << status.reason();
        EXPECT_EQ(status->identity, identityOf(path(name)));
    }
    for (const char* name : {"missing", ""}) {
        SCOPED_TRACE(name);
        const auto status = files.statusAt(folder, name);
        EXPECT_EQ(status.error().code, Code::missing);
        EXPECT_EQ(status.reason(), "no such file");
    }
}

// ---- rename and remove ----

TEST_F(LinuxFileSystemTest, RenameMovesToAFreeNameOnly) {
    writeFile(path("a"), "alpha");
    writeFile(path("b"), "beta");
    const auto taken = files.rename(folder, "a", "b");
    EXPECT_EQ(taken.error().code, Code::failed);
    EXPECT_EQ(taken.reason(), "File exists");
    const auto missing = files.rename(folder, "missing", "c");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.reason(), "No such file or directory");

    const auto moved = files.rename(folder, "a", "c");
    EXPECT_TRUE(moved.ok()) << moved.reason();
    EXPECT_EQ(listFolder(dir.path()), (Names{"b", "c"}));
    EXPECT_EQ(readFile(path("b")), "beta");
    EXPECT_EQ(readFile(path("c")), "alpha");
}

TEST_F(LinuxFileSystemTest, RemoveDeletesTheEntryOrSaysWhyNot) {
    writeFile(path("file"), "x");
    writeFile(path("target"), "content");
    ASSERT_EQ(symlink("target", path("link").c_str()), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);

    EXPECT_TRUE(files.remove(folder, "file").ok());
    EXPECT_TRUE(files.remove(folder, "link").ok());
    const auto again = files.remove(folder, "file");
    EXPECT_EQ(again.error().code, Code::missing);
    EXPECT_EQ(again.reason(), "no such file");
    const auto folderEntry = files.remove(folder, "folder");
    EXPECT_EQ(folderEntry.error().code, Code::failed);
    EXPECT_EQ(folderEntry.reason(), "Is a directory");

    EXPECT_EQ(listFolder(dir.path()), (Names{"folder", "target"}));
    EXPECT_EQ(readFile(path("target")), "content");
}

// ---- write, writeBehind, flush ----

TEST_F(LinuxFileSystemTest, WritesInPlaceWithoutTruncating) {
    writeFile(path("file"), "abcdef");
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    const int handle = handleOf(opened);

    const unsigned char middle[] = {'X', 'Y'};
    auto write = files.write(handle, 2, middle, sizeof middle);
    EXPECT_TRUE(write.ok()) << write.reason();
    EXPECT_EQ(*write, 2u);
    // Past the end the file grows, the gap reading as zeros.
    const unsigned char tail[] = {'Z'};
    write = files.write(handle, 8, tail, sizeof tail);
    EXPECT_EQ(*write, 1u);
    EXPECT_EQ(files.status(handle)->length, 9u);

    // Both ways of writeBehind: the start of the writeback alone, and the
    // wait for what was written the lag before.
    for (std::uint64_t offset : {std::uint64_t{0}, LinuxFileSystem::kWriteBehindLag}) {
        const auto behind = files.writeBehind(handle, offset, 9);
        EXPECT_TRUE(behind.ok()) << behind.reason();
    }
    const auto flush = files.flush(handle);
    EXPECT_TRUE(flush.ok()) << flush.reason();
    EXPECT_EQ(readFile(path("file")), std::string("abXYef\0\0Z", 9));
}

// A read back gives the bytes on the disk, whole pages past the cache and a
// tail after it, from a buffer aligned for that or not, and leaves the
// handle writing through the cache as before.
TEST_F(LinuxFileSystemTest, ReadBackGivesTheFileAndLeavesTheHandleAsItWas) {
    constexpr std::size_t kLength = 3 * 4096 + 100;
    std::string contents(kLength, '\0');
    for (std::size_t i = 0; i < kLength; ++i)
        contents[i] = static_cast<char>(i * 13 + 5);
    writeFile(path("file"), contents);
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    const int handle = handleOf(opened);
    ASSERT_TRUE(files.flush(handle).ok());
    const std::string type = files.diskFacts(handle)->type;

    std::unique_ptr<unsigned char[]> room(new unsigned char[kLength + 3 * 4096]);
    auto* aligned = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(room.get()) + 4095) / 4096 * 4096);
    const struct {
        const char* what;
        unsigned char* into;
        std::uint64_t offset;
        std::size_t size, bytes;
    } cases[] = {
        {"all of it", aligned, 0, kLength, kLength},
        {"an unaligned buffer", aligned + 1, 0, kLength, kLength},
        {"the tail, asked past the end", aligned, 3 * 4096, 4096, 100},
        {"past the end", aligned, kLength, 4096, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<quarn::ReadBack> back = files.readBack(handle, c.offset, c.into, c.size);
        ASSERT_TRUE(back.ok()) << back.reason();
        EXPECT_EQ(back->bytes, c.bytes);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.into), back->bytes),
                  contents.substr(static_cast<std::size_t>(c.offset), c.bytes));
        // Where the file lies on a disk, the pages were read from it. Dropping
        // them from the cache is advice the kernel may decline for a moment
        // on a busy machine (the read back then says so): one of a few
        // tries must show it.
        if (c.bytes > 0 && (type == "ext4" || type == "xfs")) {
            bool fromDisk = back->fromDisk;
            for (int again = 0; again < 3 && !fromDisk; ++again) {
                const Result<quarn::ReadBack> retried =
                    files.readBack(handle, c.offset, c.into, c.size);
                fromDisk = retried.ok() && retried->fromDisk;
            }
            EXPECT_TRUE(fromDisk);
        }
    }
    // Writes from any buffer at any offset still go through the cache.
    const unsigned char odd[] = {'!'};
    const auto wrote = files.write(handle, 7, odd, 1);
    EXPECT_TRUE(wrote.ok()) << wrote.reason();
    contents[7] = '!';
    EXPECT_EQ(readFile(path("file")), contents);

    // The device is read by root alone.
    const int refused = quarn::test::runAsNobody([&] {
        const auto device = files.openDevice(handle);
        return !device.ok() && device.reason() == "the device is read only as root" ? 0 : 1;
    });
    if (refused == -1)
        GTEST_SKIP() << "cannot run as nobody: not root";
    EXPECT_EQ(refused, 0);
}

// Limits the size of the files this process writes for the life of the
// object: a write across the limit is cut short at it, one at the limit
// refused (its signal ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &savedAction_);
        getrlimit(RLIMIT_FSIZE, &saved_);
        const struct rlimit limit = {bytes, saved_.rlim_max};
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

private:
    struct rlimit saved_ {};
    struct sigaction savedAction_ {};
    bool set_ = false;
};

// A write may take fewer bytes than asked without failing; the caller goes
// on from there.
TEST_F(LinuxFileSystemTest, AWriteCutShortSaysHowMuchItTook) {
    writeFile(path("file"), "");
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    const unsigned char data[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    {
        FileSizeLimit limit(4);
        ASSERT_TRUE(limit.set());
        const auto first = files.write(handleOf(opened), 0, data, sizeof data);
        EXPECT_TRUE(first.ok()) << first.reason();
        EXPECT_EQ(*first, 4u);
        const auto rest = files.write(handleOf(opened), 4, data + 4, sizeof data - 4);
        EXPECT_EQ(rest.error().code, Code::tooLarge);
        EXPECT_EQ(rest.reason(), "File too large");
    }
    EXPECT_EQ(readFile(path("file")), "0123");
}

TEST_F(LinuxFileSystemTest, OperationsOnAClosedHandleReportTheSystemsText) {
    writeFile(path("file"), "x");
    const int closed = dup(folder);
    ASSERT_GE(closed, 0);
    ::close(closed);
    const unsigned char byte[] = {0};
    const std::uint64_t lag = LinuxFileSystem::kWriteBehindLag;
    const struct {
        const char* what;
        std::function<Error()> call;
    } cases[] = {
        {"status", [&] { return errorOf(files.status(closed)); }},
        {"write", [&] { return errorOf(files.write(closed, 0, byte, 1)); }},
        {"writeBehind", [&] { return errorOf(files.writeBehind(closed, 0, 1)); }},
        {"writeBehind after the lag", [&] { return errorOf(files.writeBehind(closed, lag, 1)); }},
        {"flush", [&] { return errorOf(files.flush(closed)); }},
        {"openFile", [&] { return errorOf(keep(files.openFile(closed, "file"))); }},
        {"statusAt", [&] { return errorOf(files.statusAt(closed, "file")); }},
        {"rename", [&] { return errorOf(files.rename(closed, "file", "moved")); }},
        {"remove", [&] { return errorOf(files.remove(closed, "file")); }},
        {"dataRanges", [&] { return errorOf(files.dataRanges(closed)); }},
        {"mayRemove", [&] { return errorOf(files.mayRemove(closed, closed)); }},
        {"flushFolder", [&] { return errorOf(files.flushFolder(closed, -1)); }},
        {"diskFacts", [&] { return errorOf(files.diskFacts(closed)); }},
        {"extents", [&] { return errorOf(files.extents(closed)); }},
        {"space", [&] { return errorOf(files.space(closed)); }},
        {"createUnnamed", [&] { return errorOf(keep(files.createUnnamed(closed))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Error result = c.call();
        EXPECT_EQ(result.code, Code::failed);
        EXPECT_EQ(result.reason, "Bad file descriptor");
    }
    EXPECT_EQ(listFolder(dir.path()), Names{"file"});
}

// An offset beyond what off_t holds must not wrap to a negative one.
// What the disk-truth verdict and the free-space fill ask of the system,
// on the temporary folder's own file system.
TEST_F(LinuxFileSystemTest, DiskFactsExtentsSpaceAndUnnamedFiles) {
    writeFile(path("file"), std::string(3 * 4096, 'd'));
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    const Result<DiskFacts> asked = files.diskFacts(handleOf(opened));
    ASSERT_TRUE(asked.ok()) << asked.reason();
    const DiskFacts& facts = *asked;
    EXPECT_FALSE(facts.type.empty());
    const auto mapped = files.extents(handleOf(opened));
    if (mapped.ok()) {
        std::uint64_t covered = 0;
        for (const Extent& e : *mapped)
            covered += e.length;
        EXPECT_GE(covered, 3u * 4096) << facts.type;
    } else {
        EXPECT_FALSE(mapped.reason().empty());
    }

    const Result<SpaceFacts> space = files.space(folder);
    ASSERT_TRUE(space.ok()) << space.reason();
    EXPECT_EQ(space->type, facts.type);
    EXPECT_GT(space->available, 0u);
    // An unnamed file takes space but leaves no name, before or after it is
    // closed.
    const auto fill = keep(files.createUnnamed(folder));
    ASSERT_TRUE(fill.ok()) << fill.reason();
    struct stat st {};
    ASSERT_EQ(fstat(handleOf(fill), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // only its owner may open it again
    const unsigned char bytes[4096] = {};
    EXPECT_TRUE(files.write(handleOf(fill), 0, bytes, sizeof bytes).ok());
    EXPECT_TRUE(files.flush(handleOf(fill)).ok());
    EXPECT_EQ(listFolder(dir.path()), Names{"file"});
    close(fill);
    EXPECT_EQ(listFolder(dir.path()), Names{"file"});
}

// The runs of a file that hold data, as the file system keeps them: what
// was written, block by block; a hole, space set aside but never written,
// and the end of the file hold none.
TEST_F(LinuxFileSystemTest, DataRangesAreTheRunsThatHoldData) {
    using quarn::DataRange;
    const std::uint64_t mib = 1u << 20;
    struct Case {
        const char* what;
        std::function<void(int)> make;  // on the new, empty file
        std::vector<DataRange> ranges;
    };
    const std::string block(4096, 'd');
    auto put = [&](int fd, std::uint64_t at) {
        ASSERT_EQ(pwrite(fd, block.data(), block.size(), static_cast<off_t>(at)), 4096);
    };
    const Case cases[] = {
        {"empty", [](int) {}, {}},
        {"all data", [&](int fd) { put(fd, 0), put(fd, 4096); }, {{0, 8192}}},
        {"two runs and a hole",
         [&](int fd) {
             put(fd, 0);
             put(fd, mib);
             ASSERT_EQ(ftruncate(fd, static_cast<off_t>(3 * mib)), 0);
         },
         {{0, 4096}, {mib, 4096}}},
        {"only a hole", [&](int fd) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(mib)), 0); }, {}},
        {"set aside, never written",
         [&](int fd) {
             if (fallocate(fd, 0, 0, static_cast<off_t>(mib)) != 0)
                 GTEST_SKIP() << "no fallocate here: " << std::strerror(errno);
             put(fd, mib);
         },
         {{mib, 4096}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("file ") + c.what;
        const int fd = ::open(path(name).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        c.make(fd);
        ASSERT_EQ(fsync(fd), 0);
        ::close(fd);
        const auto opened = open(name);
        ASSERT_TRUE(opened.ok()) << opened.reason();
        const auto ranges = files.dataRanges(handleOf(opened));
        ASSERT_TRUE(ranges.ok()) << ranges.reason();
        EXPECT_EQ(*ranges, c.ranges);
        close(opened);
    }
}

// The files of the kernel's own file systems are settings of the running
// system: refused before they are even opened for writing.
TEST_F(LinuxFileSystemTest, OpenFileRefusesTheKernelsOwnFiles) {
    for (const auto& [where, name] : {std::pair<std::string, std::string>{"/proc/self", "comm"},
                                      {"/proc/sys/kernel", "hostname"},
                                      {"/sys/kernel/mm/transparent_hugepage", "enabled"}}) {
        SCOPED_TRACE(where + "/" + name);
        if (access((where + "/" + name).c_str(), F_OK) != 0)
            continue;  // not on this kernel
        const auto kernel = keep(files.openFolder(where));
        ASSERT_TRUE(kernel.ok()) << kernel.reason();
        const auto opened = keep(files.openFile(handleOf(kernel), name));
        EXPECT_EQ(opened.error().code, Code::notRegular);
        EXPECT_EQ(opened.reason(), "not a file on a disk");
    }
}

// What refuses a name's removal, root's too, is found ahead: an
// append-only or immutable folder. An ordinary folder is fine.
TEST_F(LinuxFileSystemTest, MayRemoveLooksAtTheFolderAhead) {
    const struct {
        const char* folder;
        int flag;
        const char* reason;
    } cases[] = {
        {"plain", 0, ""},
        {"append-only", FS_APPEND_FL, "the folder is append-only"},
        {"immutable", FS_IMMUTABLE_FL, "the folder is immutable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_EQ(mkdir(path(c.folder).c_str(), 0700), 0);
        writeFile(path(c.folder) + "/f", "data");
        std::optional<InodeFlag> flag;
        if (c.flag) {
            flag.emplace(path(c.folder), c.flag);
            if (!flag->set()) {
                std::cout << "NOTE: " << c.folder << " not tried: the flag cannot be set here "
                          << "(root and a file system with inode flags)\n";
                continue;
            }
        }
        const auto sub = keep(files.openFolder(path(c.folder)));
        ASSERT_TRUE(sub.ok()) << sub.reason();
        const auto opened = keep(files.openFile(handleOf(sub), "f"));
        ASSERT_TRUE(opened.ok()) << opened.reason();
        const auto removable = files.mayRemove(handleOf(sub), handleOf(opened));
        EXPECT_EQ(removable.ok(), c.flag == 0);
        EXPECT_EQ(removable.reason(), c.reason);
        EXPECT_TRUE(files.flushFolder(handleOf(sub), handleOf(opened)).ok());
    }
}

TEST_F(LinuxFileSystemTest, AWriteBeyondTheLargestOffsetIsRefused) {
    writeFile(path("file"), "x");
    const auto opened = open("file");
    ASSERT_TRUE(opened.ok()) << opened.reason();
    const unsigned char byte[] = {0};
    const auto write = files.write(handleOf(opened), UINT64_MAX, byte, 1);
    EXPECT_EQ(write.reason(), "File too large");
    EXPECT_FALSE(write.ok());
    EXPECT_EQ(readFile(path("file")), "x");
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
