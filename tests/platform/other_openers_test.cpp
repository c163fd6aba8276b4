// The look through /proc for another process that has a file open, with
// children that hold real files; and the child without CAP_LEASE that lets
// a root test see where a write lease cannot tell.

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <inttypes.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "other_openers.h"
#include "quarn/test/held_open.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"
#include "quarn/test/without_lease.h"

namespace {

using quarn::FileIdentity;
using quarn::platform::detail::openInOtherProcess;
using quarn::test::identityOf;
using quarn::test::leaseError;
using quarn::test::leasesWork;
using quarn::test::runWithoutLease;
using quarn::test::TempDir;
using quarn::test::writeFile;

constexpr uid_t kNobody = 65534;

bool openElsewhere(const FileIdentity& id) { return openInOtherProcess(id.device, id.inode); }

// Maps the first page of PATH for reading, at WHERE when given, and closes
// the descriptor, so that only the mapping holds the file. Returns null
// when that fails.
void* mapAlone(const std::string& path, void* where = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* map = mmap(where, 1, PROT_READ, MAP_SHARED | (where ? MAP_FIXED : 0), fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : map;
}

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// PAGES pages of address space that no other mapping takes, where mappings
// put side by side appear in /proc/PID/maps in the order of their addresses.
char* reserve(std::size_t pages) {
    void* area = mmap(nullptr, pages * pageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return area == MAP_FAILED ? nullptr : static_cast<char*>(area);
}

// Makes in FOLDER a path to LEAF whose line in /proc/PID/maps is longer
// than the scan's buffer (8 KiB), though the path is not: folders named
// with 255 line feeds each, which the map shows as \012.
std::string farName(const std::string& folder, const std::string& leaf) {
    std::string path = folder;
    for (int depth = 0; depth < 9; ++depth) {
        path += "/" + std::string(255, '\n');
        mkdir(path.c_str(), 0755);
    }
    return path + "/" + leaf;
}

bool holdDescriptor(const std::string& path) { return open(path.c_str(), O_RDONLY) >= 0; }

// Makes this process user and group nobody, without capabilities, and lets
// nobody look into its /proc folder, which a change of user forbids.
bool becomeNobody() {
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0 && prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
}

// Whether this process may follow the links in /proc/PID/map_files, which
// takes CAP_SYS_ADMIN in the first user namespace. Through them the scan
// finds a mapping whose name the map cannot show.
bool mapFilesFollowable(const std::string& path) {
    void* map = mapAlone(path);
    if (!map)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    const auto end = start + pageSize();
    char link[96];
    snprintf(link, sizeof link, "/proc/self/map_files/%" PRIxPTR "-%" PRIxPTR, start, end);
    struct stat st;
    const bool followed = stat(link, &st) == 0;
    munmap(map, 1);
    return followed;
}

// Children that hold files until the test ends.
class OtherOpenersTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(file, std::string(100, 'x')); }

    void TearDown() override {
        for (pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    // Starts a child that runs SETUP and then waits to be killed; returns
    // what SETUP returned. A child has the descriptors this process had
    // open when it started, so a test opens its own only after its children.
    bool startChild(const std::function<bool()>& setup) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return false;
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            const char answer = setup() ? 'y' : 'n';
            if (write(ready[1], &answer, 1) == 1)
                for (;;)
                    pause();
            _exit(1);
        }
        close(ready[1]);
        if (child > 0)
            children_.push_back(child);
        char answer = 'n';
        const bool held = child > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
        return held;
    }

    TempDir dir;
    // With a space: the path on a line of /proc/PID/maps runs to its end.
    const std::string file = dir / "held file";

private:
    std::vector<pid_t> children_;
};

// Ways for the child to hold FILE, which lies in FOLDER.

bool holdByDescriptor(const std::string& file, const std::string&) { return holdDescriptor(file); }

// The same file, whatever the name in the link.
bool holdByDescriptorThroughASecondName(const std::string& file, const std::string& folder) {
    const std::string second = folder + "/second name";
    return link(file.c_str(), second.c_str()) == 0 && holdDescriptor(second);
}

bool holdByMapping(const std::string& file, const std::string&) {
    return mapAlone(file) != nullptr;
}

// A map several times the scan's buffer, read in several pieces.
bool holdByMappingAfterManyOthers(const std::string& file, const std::string& folder) {
    const std::string other = folder + "/other";
    writeFile(other, "o");
    constexpr std::size_t kOthers = 300;
    char* area = reserve(kOthers + 1);
    if (!area)
        return false;
    for (std::size_t page = 0; page < kOthers; ++page)
        if (!mapAlone(other, area + page * pageSize()))
            return false;
    return mapAlone(file, area + kOthers * pageSize());
}

bool holdByMappingAfterALineLongerThanTheBuffer(const std::string& file,
                                                const std::string& folder) {
    const std::string far = farName(folder, "other");
    writeFile(far, "o");
    char* area = reserve(2);
    return area && mapAlone(far, area) && mapAlone(file, area + pageSize());
}

// The scan sees the start of the line only, and the name there would not
// lead to the file anyway.
bool holdByMappingOnALineLongerThanTheBuffer(const std::string& file, const std::string& folder) {
    const std::string far = farName(folder, "second name");
    return link(file.c_str(), far.c_str()) == 0 && mapAlone(far);
}

// The map shows the name ending in " (deleted)", which leads nowhere,
// though the file lives on under its first name.
bool holdByMappingThroughANameSinceRemoved(const std::string& file, const std::string& folder) {
    const std::string second = folder + "/second name";
    return link(file.c_str(), second.c_str()) == 0 && mapAlone(second) &&
           unlink(second.c_str()) == 0;
}

struct Holding {
    const char* name;
    bool (*hold)(const std::string& file, const std::string& folder);  // in the child
    bool throughMapFiles;  // found only through /proc/PID/map_files
};

void PrintTo(const Holding& holding, std::ostream* out) { *out << holding.name; }

class HoldingTest : public OtherOpenersTest, public ::testing::WithParamInterface<Holding> {};

// Looked for by root, and by the holder's own user, who cannot follow
// /proc/PID/map_files, nor look into the processes of root that /proc lists
// before the holder: the scan must pass over those and go on.
TEST_P(HoldingTest, FindsTheOtherProcess) {
    const Holding& way = GetParam();
    const bool root = geteuid() == 0;
    ASSERT_TRUE(startChild(
        [&] { return way.hold(file, dir.path().string()) && (!root || becomeNobody()); }));
    const FileIdentity held = identityOf(file);
    if (!way.throughMapFiles || mapFilesFollowable(file)) {
        EXPECT_TRUE(openElsewhere(held));
    }
    if (root && !way.throughMapFiles) {
        // Nobody looks the names in the maps up, and needs a way to them.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        EXPECT_EQ(runWithoutLease([&] { return becomeNobody() && openElsewhere(held); }), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HoldingTest,
    ::testing::Values(
        Holding{"Descriptor", holdByDescriptor, false},
        Holding{"DescriptorThroughASecondName", holdByDescriptorThroughASecondName, false},
        Holding{"Mapping", holdByMapping, false},
        Holding{"MappingAfterManyOthers", holdByMappingAfterManyOthers, false},
        Holding{"MappingAfterALineLongerThanTheBuffer", holdByMappingAfterALineLongerThanTheBuffer,
                false},
        Holding{"MappingOnALineLongerThanTheBuffer", holdByMappingOnALineLongerThanTheBuffer, true},
        Holding{"MappingThroughANameSinceRemoved", holdByMappingThroughANameSinceRemoved, true}),
    [](const ::testing::TestParamInfo<Holding>& way) { return std::string(way.param.name); });

TEST_F(OtherOpenersTest, OverlooksThisProcessAndOtherFiles) {
    const std::string other = dir / "other";
    writeFile(other, std::string(100, 'o'));
    ASSERT_TRUE(startChild([&] { return holdDescriptor(other) && mapAlone(other) != nullptr; }));
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* map = mapAlone(file);
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(openElsewhere(identityOf(file)));
    munmap(map, 1);
    close(fd);
}

// A name may read like a line of the map, with the file's inode number and
// path: the rest of a line longer than the buffer is no line of its own.
TEST_F(OtherOpenersTest, TakesNoPartOfANameForALineOfTheMap) {
    const FileIdentity held = identityOf(file);
    const std::string lookalike =
        farName(dir.path().string(), "x b c d " + std::to_string(held.inode) + " ") + file;
    std::filesystem::create_directories(std::filesystem::path(lookalike).parent_path());
    writeFile(lookalike, "o");
    ASSERT_TRUE(startChild([&] { return mapAlone(lookalike) != nullptr; }));
    EXPECT_FALSE(openElsewhere(held));
}

// A file in /dev/shm, open and mapped in a child, against the same inode
// number on the temporary folder's file system: a scan that compared the
// inode alone, or trusted the device on a line of the map, would mix them.
TEST_F(OtherOpenersTest, TellsTheFileFromTheSameInodeNumberOnAnotherFileSystem) {
    const std::string shared = "/dev/shm/quarn-test-" + std::to_string(getpid());
    struct Removal {
        const std::string& path;
        ~Removal() { unlink(path.c_str()); }
    } removal{shared};
    try {
        writeFile(shared, std::string(100, 's'));
    } catch (const std::exception&) {
        GTEST_SKIP() << "no /dev/shm";
    }
    const FileIdentity there = identityOf(shared);
    const FileIdentity here{identityOf(dir.path().string()).device, there.inode};
    if (here.device == there.device)
        GTEST_SKIP() << "/dev/shm and the temporary folder share a file system";
    if (openElsewhere(here))
        GTEST_SKIP() << "a process has inode " << here.inode << " of the temporary folder open";

    ASSERT_TRUE(startChild([&] { return holdDescriptor(shared) && mapAlone(shared) != nullptr; }));
    EXPECT_TRUE(openElsewhere(there));
    EXPECT_FALSE(openElsewhere(here));
}

// The capability set NAME ("CapEff", ...) of this process, as
// /proc/self/status shows it; all bits set when it is not there.
std::uint64_t capabilitySet(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    return ~std::uint64_t{0};
}

TEST(RunWithoutLeaseTest, AnswersWithTheBodysValueOrMinusOneOnASignal) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to change the bounding set";
    EXPECT_EQ(runWithoutLease([] { return 0; }), 0);
    EXPECT_EQ(runWithoutLease([] { return 255; }), 255);
    EXPECT_EQ(runWithoutLease([] { return raise(SIGKILL); }), -1);
}

// Every other capability stays, so that the child is root in all but leases.
TEST(RunWithoutLeaseTest, TakesTheLeaseCapabilityAloneFromEverySet) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to change the bounding set";
    constexpr std::uint64_t kLease = std::uint64_t{1} << CAP_LEASE;
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapBnd"}) {
        SCOPED_TRACE(set);
        const std::uint64_t outside = capabilitySet(set);
        EXPECT_EQ(runWithoutLease([&] { return capabilitySet(set) == (outside & ~kLease); }), 1);
    }
}

// Where a lease cannot tell, the scan still can.
TEST_F(OtherOpenersTest, WithoutCapLeaseALeaseOnAnotherUsersFileIsRefusedButTheScanSees) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    if (!leasesWork(dir.path().string()))
        GTEST_SKIP() << "no leases on " << dir.path();
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(leaseError(file, F_WRLCK), 0);
    EXPECT_EQ(runWithoutLease([&] { return leaseError(file, F_WRLCK); }), EACCES);

    ASSERT_TRUE(startChild([&] { return holdDescriptor(file); }));
    const FileIdentity held = identityOf(file);
    EXPECT_EQ(runWithoutLease([&] { return openElsewhere(held) ? 1 : 0; }), 1);
}

}  // namespace
