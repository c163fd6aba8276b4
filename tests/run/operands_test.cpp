// The operands' policy of both programs in memory: which names are walked,
// which are refused as a whole, and which are left to the walk of a folder
// given that holds them, found by identity.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/paths.h"
#include "quarn/engine/tree_walk.h"
#include "quarn/run/operands.h"
#include "quarn/test/memory_file_system.h"

namespace quarn {
namespace {

using Kind = test::MemoryFileSystem::Kind;
using Names = std::vector<std::string>;

// The looks of LinuxFileLooks, answered from a MemoryFileSystem: names are
// whole paths, "" the root; a symbolic link leads where `linkTo` says.
class MemoryLooks final : public run::FileLooks {
public:
    // Keeps a reference to `files`, so the memory file system must outlive these looks.
    explicit MemoryLooks(test::MemoryFileSystem& files) : files_(files) {}
    // Maps a link's whole path to the path it leads to; a link missing from this map is never
    // followed, so `operand` treats it as something other than a folder or link to one.
    std::map<std::string, std::string> linkTo;

    // Fills `look` from the entry's own status, without following a link. `blocks` counts 512-byte
    // units of allocated space, so 4096 allocated bytes give 8. A missing name returns false and
    // leaves `look` untouched.
    bool entry(const std::string& name, run::EntryLook* look) override {
        const std::optional<FileStatus> status = at(name);
        if (!status)
            return false;
        look->id = status->identity;
        look->regular = status->kind == EntryKind::regular;
        look->links = status->links;
        look->size = status->length;
        look->blocks = status->allocated / 512;
        return true;
    }
    // Only a folder yields an identity; a file, a link or a missing name returns false with `id`
    // unwritten.
    bool folder(const std::string& folder, run::Identity* id) override {
        const std::optional<FileStatus> status = at(folder);
        if (!status || status->kind != EntryKind::folder)
            return false;
        *id = status->identity;
        return true;
    }
    // A folder gives kind folder with its identity. A link whose `linkTo` target is a folder gives
    // linkToFolder with no identity. Anything else keeps the default look, which is why
    // "/w/fileLink", leading to a file, is sorted as a file.
    run::OperandLook operand(const std::string& name) override {
        run::OperandLook look;
        const std::optional<FileStatus> status = at(name);
        if (status && status->kind == EntryKind::folder) {
            look.kind = run::OperandLook::Kind::folder;
            look.id = status->identity;
        } else if (status && status->kind == EntryKind::symbolicLink && linkTo.contains(name)) {
            if (const std::optional<FileStatus> target = at(linkTo.at(name));
                target && target->kind == EntryKind::folder)
                look.kind = run::OperandLook::Kind::linkToFolder;
        }
        return look;
    }
    // Returns the identities of the folders from the starting folder up to the root, stopping
    // where the mount number differs from the first one seen. For the file "/w/d/m/f" the climb
    // starts at "/w/d/m" (mount 2), takes its identity, then stops at "/w/d", so the file can only
    // be matched against "/w/d/m".
    std::vector<run::Identity> foldersAbove(const std::string& name, bool isFolder) override {
        std::vector<run::Identity> above;
        std::string path = isFolder ? name : folderOf(name);
        std::optional<std::uint64_t> first;
        // For a folder, its own mount is the reference, but its own identity is not collected; the
        // climb starts at its parent.
        if (isFolder) {
            // A missing folder has nothing above it that can hold it.
            if (!at(path))
                return above;
            first = files_.node(path).mount;
            path = folderOf(path);
        }
        for (;;) {
            // The memory tree keeps the root under "", so a path of "/" is looked up by that key.
            const std::optional<FileStatus> status = at(path == "/" ? "" : path);
            if (!status)
                break;
            const std::uint64_t mount = files_.node(path == "/" ? "" : path).mount;
            if (!first)
                first = mount;
            if (mount != *first)
                break;
            above.push_back(status->identity);
            // Ends after the root, which has no folder above it.
            if (path == "/")
                break;
            path = folderOf(path);
        }
        return above;
    }

private:
    // Opens the parent folder and asks for the entry's status inside it, as a walk sees it,
    // closing the handle before returning. The `has` check comes first, so `openFolder` is only
    // reached for a path that is present.
    std::optional<FileStatus> at(const std::string& name) {
        const std::string path = name == "/" ? "" : withoutTrailingSlashes(name);
        if (!files_.has(path))
            return std::nullopt;
        const Result<int> folder = files_.openFolder(folderPart(path));
        const Result<FileStatus> status = files_.statusAt(*folder, entryPart(path));
        files_.close(*folder);
        if (!status.ok())
            return std::nullopt;
        return *status;
    }

    test::MemoryFileSystem& files_;
};

// The sorted operands as one line: "files a b; folders d; refused /home
// (home); inner d/a<d".
std::string line(const run::Operands& operands) {
    // Keeps the order `sortOperands` produced; each refusal shows its reason as the enum's number,
    // so "/home(3)" means reason 3.
    std::string text = "files";
    for (const std::string& file : operands.files)
        text += ' ' + file;
    text += "; folders";
    for (const std::string& folder : operands.folders)
        text += ' ' + folder;
    text += "; refused";
    for (const run::RefusedFolder& refused : operands.refused)
        text += ' ' + refused.name + '(' + std::to_string(static_cast<int>(refused.why)) + ')';
    text += "; inner";
    for (const auto& [name, folder] : operands.inner)
        text += ' ' + name + '<' + folder;
    return text;
}

TEST(Operands, OnePolicyForFoldersFilesAndOverlaps) {
    test::MemoryFileSystem files;
    for (const char* folder :
         {"", "/home", "/home/u", "/w", "/w/d", "/w/d/sub", "/w/d/sub/x", "/w/d/m", "/w/e"})
        files.add(folder, Kind::Folder);
    for (const char* file : {"/w/d/a", "/w/d/sub/b", "/w/e/c", "/w/d/m/f"})
        files.addFile(file, "data");
    // Something else is mounted on /w/d/m; /w/bind is /w/d bound elsewhere.
    files.node("/w/d/m").mount = 2;
    // The file sits on the same mount as its folder, so the climb from it sees mount 2 first.
    files.node("/w/d/m/f").mount = 2;
    // "/w/bind" shares the identity of "/w/d", so it is recognised as the same folder though the
    // path differs.
    files.addLink("/w/d", "/w/bind");
    files.add("/w/link", Kind::Symlink);
    files.add("/w/fileLink", Kind::Symlink);
    MemoryLooks looks(files);
    looks.linkTo = {{"/w/link", "/w/d"}, {"/w/fileLink", "/w/e/c"}};
    // "/home/u" counts as a home, giving the refusals of a home (2) and of a folder above one (3).
    const HomeGuard guard(files, {"/home/u"});

    struct Case {
        const char* what;
        Names names;
        bool recursive;
        const char* sorted;
    };
    // Each case is run on the same tree; "/gone" exists nowhere, yet with -r it is still kept as a
    // file.
    const Case cases[] = {
        {"without -r every name is a file, folders too",
         {"/w/d", "/w/e/c"},
         false,
         "files /w/d /w/e/c; folders; refused; inner"},
        {"folders and the files outside them",
         {"/w/d", "/w/e/c", "/gone"},
         true,
         "files /w/e/c /gone; folders /w/d; refused; inner"},
        {"a file in a folder given is left to its walk",
         {"/w/d/a", "/w/d"},
         true,
         "files; folders /w/d; refused; inner /w/d/a</w/d"},
        {"the same folder by another path",
         {"/w/d", "/w/bind", "/w/d/"},
         true,
         "files; folders /w/d; refused; inner /w/bind</w/d /w/d/</w/d"},
        {"a chain of folders goes to the outermost",
         {"/w/d/sub/x", "/w/d/sub", "/w/d/sub/b", "/w"},
         true,
         "files; folders /w; refused; inner /w/d/sub/b</w /w/d/sub/x</w /w/d/sub</w"},
        {"a file below a folder given by another path",
         {"/w/bind", "/w/d/sub/b"},
         true,
         "files; folders /w/bind; refused; inner /w/d/sub/b</w/bind"},
        {"the climb stops where the mount changes",
         {"/w/d", "/w/d/m", "/w/d/m/f"},
         true,
         "files; folders /w/d /w/d/m; refused; inner /w/d/m/f</w/d/m"},
        {"the root, a home, above a home and a link are refused",
         {"/", "/home/u", "/home", "/w/link", "/w/e"},
         true,
         "files; folders /w/e; refused /(1) /home/u(2) /home(3) /w/link(4); inner"},
        {"a link to a file is a file",
         {"/w/fileLink"},
         true,
         "files /w/fileLink; folders; refused; inner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The guard and the looks stand in for the real checks, so the whole policy is decided
        // from memory.
        EXPECT_EQ(line(run::sortOperands(c.names, c.recursive, guard, looks)), c.sorted);
    }
}

}  // namespace
}  // namespace quarn
