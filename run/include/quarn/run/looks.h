// How a run looks at the names it is given, before anything is opened:
// what each entry is, which folder holds it, and which folders hold a
// folder. platform/ asks the system (LinuxFileLooks); the tests answer
// from memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarn/engine/file_system.h"

namespace quarn::run {

// Which file or folder a name reaches: equal for every path to it.
using Identity = FileIdentity;

// What the schedule needs to know of an entry.
struct EntryLook {
    Identity id;
    bool regular = false;  // a regular file, not a link to one
    std::uint64_t links = 0;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;  // 512-byte blocks on the disk
};

// What an operand of a recursive run is: a folder, a symbolic link that
// leads to a folder, or anything else (a file, or a name that cannot be
// looked at).
struct OperandLook {
    enum class Kind { folder, linkToFolder, other } kind = Kind::other;
    Identity id;  // of a folder
};

class FileLooks {
public:
    virtual ~FileLooks() = default;
    // The entry `name` itself: a symbolic link is looked at, not followed.
    // False when it cannot be looked at; the shred then says why.
    virtual bool entry(const std::string& name, EntryLook* look) = 0;
    // The folder `folder`, "." for the current one. False when it cannot
    // be looked at; it is then known by its text alone.
    virtual bool folder(const std::string& folder, Identity* id) = 0;
    // The operand `name` itself, a symbolic link looked at and then
    // followed only to tell whether it leads to a folder.
    virtual OperandLook operand(const std::string& name) = 0;
    // The folders holding `name` (a folder when `isFolder`), from its own
    // folder up, by identity, as far as they lie in its mount: the walk of
    // any of them reaches `name`. Ends early where a folder cannot be
    // looked at.
    virtual std::vector<Identity> foldersAbove(const std::string& name, bool isFolder) = 0;
};

}  // namespace quarn::run
