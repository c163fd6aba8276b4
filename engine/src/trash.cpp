/*
 * Parses the texts the trash code reads: lines of the kernel's mount table, .trashinfo files, and
 * lines of a directory-size list. It also judges which file system types count as local and pairs
 * trashed items with their info names. Small helpers split lines and fields and undo the octal
 * escapes of the mount table and percent-encoding. The list parsers skip any line they cannot read
 * instead of failing the whole text; a trash info is the exception, and is refused as a whole when
 * its Path is missing or bad. originIn turns a relative stored path into one under the top of the
 * trash's file system.
 */
#include "quarn/engine/trash.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string_view>

#include "quarn/engine/paths.h"

namespace quarn {

namespace {

// The fields of one line, split at spaces.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// A field of the mount table: the kernel writes a space, tab, newline and
// backslash in a name as \040, \011, \012 and \134.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The escape is decoded only when three octal digits follow the backslash; otherwise the
        // backslash is copied as is. For example, "a\040b" gives 0*64+4*8+0 = 32, a space, so the
        // result is "a b".
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool wholeNumber(const std::string& text, std::uint64_t* value) {
    // Only plain digits pass, so a sign, a space or empty text is refused before strtoull sees the
    // text.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A trailing '\r' is dropped as well, so lines ending in CRLF compare equal to LF lines.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The views point into `text`, which must outlive them. A final newline adds no empty last line:
// "a\n\nb" gives "a", "", "b", and "a\n" gives only "a".
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::vector<Mount> parseMountTable(const std::string& text) {
    std::vector<Mount> mounts;
    for (const std::string_view line : linesOf(text)) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAG...] - TYPE SOURCE OPTIONS
        const std::vector<std::string> fields = fieldsOf(std::string(line));
        // The first "-" is taken as the separator, after any optional tags.
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // At least six fixed fields must come before the separator. A line without one has dash ==
        // end, so the difference is 0 and the line is skipped.
        if (dash - fields.begin() < 6 || fields.end() - dash < 3)
            continue;
        Mount mount;
        if (!wholeNumber(fields[0], &mount.id))
            continue;
        mount.point = unescapeMountField(fields[4]);
        mount.type = unescapeMountField(dash[1]);
        mount.source = unescapeMountField(dash[2]);
        // The device is kept as the raw MAJOR:MINOR text, since it holds no escapes.
        mount.device = fields[2];
        // The per-mount options come first, then the file system's own options, e.g. "rw,relatime"
        // + "," + "rw".
        mount.options = unescapeMountField(fields[5]) + "," + unescapeMountField(dash[3]);
        // Empty or relative mount points are skipped.
        if (mount.point.empty() || mount.point.front() != '/')
            continue;
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

bool isLocalFileSystem(const std::string& type) {
    static const std::set<std::string, std::less<>> kNotLocal = {
        // Over the network.
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs", "lustre",
        "gfs2", "ocfs2", "coda", "davfs", "sshfs", "orangefs", "beegfs", "gpfs", "virtiofs",
        "vboxsf", "vmhgfs",
        // The automounter: a look inside mounts what it stands for.
        "autofs",
        // The kernel's own.
        "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs",
        "tracefs", "configfs", "pstore", "bpf", "mqueue", "hugetlbfs", "fusectl", "binfmt_misc",
        "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs", "nfsd", "ramfs", "rootfs"};
    // An empty or unlisted type counts as local unless the FUSE test below rejects it.
    if (type.empty() || kNotLocal.count(type) > 0)
        return false;
    // FUSE may stand for anything, a remote host too; fuseblk is a disk.
    if (type == "fuse" || type.rfind("fuse.", 0) == 0)
        return false;
    return true;
}

// For example, uid 1000 gives ".Trash-1000".
std::string ownTrashName(std::uint64_t uid) { return ".Trash-" + std::to_string(uid); }

std::string infoNameOf(const std::string& item) { return item + kInfoSuffix; }

std::optional<std::string> itemOfInfo(const std::string& info) {
    const std::string_view suffix = kInfoSuffix;
    // The name must be longer than the suffix, so a name that is only the suffix yields no item
    // instead of an empty one.
    if (info.size() <= suffix.size() ||
        info.compare(info.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return info.substr(0, info.size() - suffix.size());
}

std::optional<std::string> percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%': "%4" at the end makes the whole decode fail. "a%20b"
        // gives "a b".
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<TrashInfo> parseTrashInfo(const std::string& text) {
    bool inGroup = false, sawPath = false;
    TrashInfo info;
    for (const std::string_view raw : linesOf(text)) {
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Any other group header turns reading off until "[Trash Info]" appears again.
            inGroup = line == "[Trash Info]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string value(trimmed(line.substr(equals + 1)));
        // The first of each key counts, as desktop files are read.
        if (key == "Path" && !sawPath) {
            const std::optional<std::string> path = percentDecode(value);
            // A Path that cannot be decoded, or that decodes to nothing, refuses the whole info.
            if (!path || path->empty())
                return std::nullopt;
            info.path = *path;
            sawPath = true;
        } else if (key == "DeletionDate" && info.deletionDate.empty()) {
            // The date is kept raw and unchecked. An empty value leaves the field empty, so a
            // later DeletionDate line can still fill it.
            info.deletionDate = value;
        }
    }
    // A missing DeletionDate is accepted; a missing Path is not.
    if (!sawPath)
        return std::nullopt;
    return info;
}

namespace {

std::optional<DirectorySize> directorySizeOf(std::string_view line) {
    const std::vector<std::string> fields = fieldsOf(std::string(line));
    // A line is SIZE MTIME NAME with the name percent-encoded, so a space in it does not split the
    // fields: "4096 12 My%20Docs" gives size 4096, mtime 12 and name "My Docs".
    if (fields.size() != 3)
        return std::nullopt;
    DirectorySize entry;
    std::uint64_t mtime = 0;
    if (!wholeNumber(fields[0], &entry.size) || !wholeNumber(fields[1], &mtime))
        return std::nullopt;
    // The mtime is read unsigned, so negative text is refused, and then stored signed.
    entry.mtime = static_cast<std::int64_t>(mtime);
    const std::optional<std::string> name = percentDecode(fields[2]);
    if (!name || name->empty())
        return std::nullopt;
    entry.name = *name;
    return entry;
}

}  // namespace

std::vector<DirectorySize> parseDirectorySizes(const std::string& text) {
    std::vector<DirectorySize> entries;
    // Lines that cannot be read are dropped silently.
    for (const std::string_view line : linesOf(text))
        if (std::optional<DirectorySize> entry = directorySizeOf(line))
            entries.push_back(std::move(*entry));
    return entries;
}

std::string withoutDirectorySize(const std::string& text, const std::string& name) {
    std::string out;
    for (const std::string_view line : linesOf(text)) {
        const std::optional<DirectorySize> entry = directorySizeOf(line);
        if (entry && entry->name == name)
            continue;
        // The kept lines are copied exactly as read, so lines that could not be parsed survive
        // unchanged.
        out.append(line);
        out += '\n';
    }
    // A last line kept without its newline stays so.
    if (!text.empty() && text.back() != '\n' && !out.empty() &&
        out.size() >= 1 + linesOf(text).back().size() &&
        out.compare(out.size() - 1 - linesOf(text).back().size(), std::string::npos,
                    std::string(linesOf(text).back()) + '\n') == 0)
        out.pop_back();
    return out;
}

TrashPlan planTrash(const std::vector<TrashEntry>& items, const std::vector<std::string>& infos) {
    // Every item is listed once. An info is paired when its name is the item's name plus the info
    // suffix.
    const std::set<std::string> infoNames(infos.begin(), infos.end());
    std::set<std::string> paired;
    TrashPlan plan;
    for (const TrashEntry& item : items) {
        TrashPair pair{item, {}};
        const std::string info = infoNameOf(item.name);
        if (infoNames.count(info) > 0) {
            pair.info = info;
            paired.insert(info);
        }
        plan.items.push_back(std::move(pair));
    }
    // Infos that no item claimed become orphans, in input order. A duplicate that stays unpaired
    // is listed each time it appears.
    for (const std::string& info : infos)
        if (paired.count(info) == 0)
            plan.orphans.push_back(info);
    return plan;
}

std::string originIn(const std::string& trash, const std::string& path) {
    // An absolute or empty path is returned unchanged.
    if (path.empty() || path.front() == '/')
        return path;
    // ".../.Trash/UID" is two folders below the top, ".../.Trash-UID" one.
    std::string top = folderOf(trash);
    if (entryPart(top) == kSharedTrash)
        top = folderOf(top);
    // For example, trash "/mnt/d/.Trash-1000" with path "a/b" gives top "/mnt/d" and the result
    // "/mnt/d/a/b".
    return joinPath(top, path);
}

}  // namespace quarn
