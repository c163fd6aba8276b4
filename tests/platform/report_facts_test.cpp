// The report's look at a folder's file system: the mount found in the table
// it is given, each of the mount's facts in its own place.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/platform/report_facts.h"
#include "quarn/test/temp_dir.h"

namespace {

using quarn::platform::ReportFileSystems;
using quarn::report::FileSystemFacts;
using quarn::test::TempDir;
using quarn::test::writeFile;

// Whether the mount is known, why not, its type, point, source, device and
// options.
using Facts = std::vector<std::string>;
Facts mountFacts(const FileSystemFacts& facts) {
    return {facts.mountKnown ? "known" : "not known",
            facts.why,
            facts.type,
            facts.mountPoint,
            facts.source,
            facts.device,
            facts.options};
}

TEST(ReportFileSystems, TellsTheMountFromItsOwnTable) {
    // The machine's drives are none of this test's business.
    ::setenv("QUARN_SYSFS", "/nonexistent/quarn-sysfs", 1);
    TempDir dir;
    struct statx sx;
    if (statx(AT_FDCWD, dir.path().c_str(), 0, STATX_MNT_ID, &sx) != 0 ||
        !(sx.stx_mask & STATX_MNT_ID))
        GTEST_SKIP() << "the kernel does not tell the mount of a file (Linux 5.8 and later)";
    // Every field unlike the others and unlike the real mount's, so that a
    // fact read from the wrong table or put in the wrong place shows.
    const std::string table = dir / "mountinfo";
    writeFile(table, std::to_string(sx.stx_mnt_id) +
                         " 1 7:3 / /elsewhere rw,noatime - xfs /dev/sdz9 ro,attr2\n");

    struct Case {
        std::string name;
        std::string table;
        Facts want;
    };
    const Case cases[] = {
        {"the table given",
         table,
         {"known", "", "xfs", "/elsewhere", "/dev/sdz9", "7:3", "rw,noatime,ro,attr2"}},
        {"a folder the run removed, by its folder still there",
         table,
         {"known", "", "xfs", "/elsewhere", "/dev/sdz9", "7:3", "rw,noatime,ro,attr2"}},
        {"a table that cannot be read",
         dir / "none",
         {"not known", dir / "none" + ": No such file or directory", "", "", "", "", ""}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportFileSystems look(c.table);
        const std::string folder =
            dir.path().string() +
            (c.name.find("removed") != std::string::npos ? "/gone/deeper" : "");
        EXPECT_EQ(mountFacts(look.about(folder)), c.want);
    }
}

}  // namespace
