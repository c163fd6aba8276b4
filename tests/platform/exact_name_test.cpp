// A path's exact bytes from the text a dialog shows for it, on real files
// whose names are not UTF-8.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as_nobody.h"
#include "quarn/platform/exact_name.h"
#include "quarn/test/temp_dir.h"

namespace {

using quarn::platform::exactPath;
using quarn::test::runAsNobody;
using quarn::test::TempDir;
using quarn::test::writeFile;

const std::string kFffd = "\xEF\xBF\xBD";

// How a dialog shows a name: its UTF-8 sequences as they are, and U+FFFD
// for each byte that does not begin one.
std::string shownAsText(const std::string& bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = 0;  // of the sequence LEAD begins; 0: none
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        bool whole = length > 0 && at + length <= bytes.size();
        for (std::size_t i = 1; whole && i < length; ++i)
            whole = (static_cast<unsigned char>(bytes[at + i]) & 0xC0) == 0x80;
        text += whole ? bytes.substr(at, length) : kFffd;
        at += whole ? length : 1;
    }
    return text;
}

struct Case {
    const char* what;                  // the test's name
    std::vector<std::string> made;     // under the folder; "d/f" makes the folder d
    std::string shown;                 // under the folder, as the dialog gives it
    std::optional<std::string> exact;  // under the folder; nothing: given up
};

class ExactPathTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExactPathTest, FindsTheOneNameShownSo) {
    const Case& c = GetParam();
    TempDir dir;
    for (const std::string& name : c.made) {
        if (const auto slash = name.find('/'); slash != std::string::npos)
            std::filesystem::create_directory(dir / name.substr(0, slash));
        writeFile(dir / name, "x");
    }
    const std::optional<std::string> expected =
        c.exact ? std::optional(dir / *c.exact) : std::nullopt;
    EXPECT_EQ(exactPath(dir / c.shown, shownAsText), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExactPathTest,
    ::testing::Values(
        Case{"Utf8TakenAsItIs", {}, "caf\xC3\xA9", "caf\xC3\xA9"},
        Case{"NotUtf8", {"caf\xE9", "cafe"}, "caf" + kFffd, "caf\xE9"},
        Case{"AFolderNotUtf8", {"d\xFF/f\xFE"}, "d" + kFffd + "/f" + kFffd, "d\xFF/f\xFE"},
        Case{"TwoNamesShownAlike", {"x\xE9", "x\xEA"}, "x" + kFffd, std::nullopt},
        Case{"ABadByteAndTheReplacementCharacterItself",
             {"y\xE9", "y" + kFffd},
             "y" + kFffd,
             std::nullopt},
        Case{"Vanished", {"other"}, "z" + kFffd, std::nullopt},
        Case{"UnderAFileNotAFolder", {"f"}, "f/g" + kFffd, std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& named) { return std::string(named.param.what); });

TEST(ExactPath, TakesOnlyWholeAbsolutePaths) {
    EXPECT_EQ(exactPath("/", shownAsText), "/");
    EXPECT_EQ(exactPath("//tmp//", shownAsText), "/tmp");
    EXPECT_EQ(exactPath("tmp/a", shownAsText), std::nullopt);
    EXPECT_EQ(exactPath("", shownAsText), std::nullopt);
    EXPECT_EQ(exactPath(std::string("/tmp/a\0b", 8), shownAsText), std::nullopt);
}

// A folder that this user may not read: nothing, though its owner finds
// the name. As root, the look is made as nobody.
TEST(ExactPath, GivesUpOnAFolderItCannotRead) {
    TempDir dir;
    std::filesystem::create_directory(dir / "d");
    writeFile(dir / "d/caf\xE9", "x");
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod((dir / "d").c_str(), 0311), 0);  // search and write, no read
    const std::string shown = dir / ("d/caf" + kFffd);
    const auto found = [&] { return exactPath(shown, shownAsText) ? 1 : 0; };

    EXPECT_EQ(geteuid() == 0 ? runAsNobody(found) : found(), 0);
    if (geteuid() == 0) {
        EXPECT_EQ(exactPath(shown, shownAsText), dir / "d/caf\xE9");
    }
    chmod((dir / "d").c_str(), 0700);
}

}  // namespace
