// The addresses `quarn --uris` is given, read to the exact bytes of the
// local names they carry; and a name whose bytes are not UTF-8 found as it
// is among real files, not as the look-alike a file manager that mangles
// names would pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "quarn/test/temp_dir.h"
#include "quarn/window/uri_address.h"

namespace quarn {
namespace {

using namespace std::string_literals;
using Kind = UriAddress::Kind;

TEST(UriAddress, EachAddressReadToWhatItNames) {
    const struct {
        std::string uri;
        Kind kind;
        std::string text;  // the path of a file; the address of an other
    } cases[] = {
        {"file:///tmp/a%20b", Kind::file, "/tmp/a b"},
        {"file:///tmp/%22q%22%27s%27", Kind::file, "/tmp/\"q\"'s'"},
        {"file:///tmp/%24HOME$x", Kind::file, "/tmp/$HOME$x"},
        {"file:///tmp/back%5Cslash", Kind::file, "/tmp/back\\slash"},
        {"file:///tmp/-rf", Kind::file, "/tmp/-rf"},
        {"file:///tmp/--help", Kind::file, "/tmp/--help"},
        {"file:///tmp/caf%C3%A9%20%D0%96", Kind::file, "/tmp/caf\xC3\xA9 \xD0\x96"},
        {"file:///tmp/two%0Alines", Kind::file, "/tmp/two\nlines"},
        {"file:///tmp/%FF%FEnot%E9utf8", Kind::file, "/tmp/\xFF\xFEnot\xE9utf8"},
        {"file:///tmp/%3F%23%25", Kind::file, "/tmp/?#%"},
        {"file:///tmp/folder/", Kind::file, "/tmp/folder"},
        {"file:///", Kind::file, "/"},
        {"file://localhost/tmp/x", Kind::file, "/tmp/x"},
        {"FILE://LocalHost/tmp/x", Kind::file, "/tmp/x"},
        {"file:/tmp/x", Kind::file, "/tmp/x"},
        // A path where an address was asked for: its bytes, not decoded.
        {"/tmp/a%20b\n", Kind::file, "/tmp/a%20b\n"},
        // No local file: taken as a drop takes another scheme.
        {"file:///tmp/nul%00byte", Kind::other, "file:///tmp/nul%00byte"},
        {"file:///tmp/bad%zz", Kind::other, "file:///tmp/bad%zz"},
        {"file:///tmp/cut%4", Kind::other, "file:///tmp/cut%4"},
        {"file://otherhost/tmp/x", Kind::other, "file://otherhost/tmp/x"},
        {"file://localhost.example/tmp/x", Kind::other, "file://localhost.example/tmp/x"},
        {"file://host", Kind::other, "file://host"},
        {"file:tmp/x", Kind::other, "file:tmp/x"},
        {"file:///tmp/x?query", Kind::other, "file:///tmp/x?query"},
        {"file:///tmp/x#part", Kind::other, "file:///tmp/x#part"},
        {"sftp://host/tmp/x", Kind::other, "sftp://host/tmp/x"},
        {"", Kind::other, ""},
        // The Trash: an item is kept for the window to find; the top is all.
        {"trash:///a%20b", Kind::other, "trash:///a%20b"},
        {"trash:/0-a", Kind::other, "trash:/0-a"},
        {"trash:///", Kind::trash, ""},
        {"TRASH:/", Kind::trash, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readUri(c.uri), (UriAddress{c.kind, c.text})) << c.uri;
}

// A file manager that shows "caf\xE9" (Latin-1) as "caf\uFFFD" and passes
// the shown name would name the other file; the address names the first.
TEST(UriAddress, ANameNotUtf8IsNotTakenForItsLookAlike) {
    test::TempDir dir;
    const std::string latin = dir / "caf\xE9", shown = dir / "caf\xEF\xBF\xBD";
    for (const std::string& name : {latin, shown}) {
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    const UriAddress address = readUri("file://" + dir.path().string() + "/caf%E9");
    ASSERT_EQ(address.kind, Kind::file);
    struct stat given {
    }, wanted{}, other{};
    ASSERT_EQ(::lstat(address.text.c_str(), &given), 0);
    ASSERT_EQ(::lstat(latin.c_str(), &wanted), 0);
    ASSERT_EQ(::lstat(shown.c_str(), &other), 0);
    EXPECT_EQ(given.st_ino, wanted.st_ino);
    EXPECT_NE(given.st_ino, other.st_ino);
}

}  // namespace
}  // namespace quarn
