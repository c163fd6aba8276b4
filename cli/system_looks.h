// The schedule's look at the names given, asked of the system.
#pragma once

#include <string>

#include "scheduler.h"

namespace quarn::cli {

// What an operand of -r is: a folder, a symbolic link that leads to a
// folder, or anything else (a file, or a name that cannot be looked at).
struct OperandLook {
    enum class Kind { folder, linkToFolder, other } kind = Kind::other;
    Identity id;  // of a folder
};

// The operand `name` itself, a symbolic link looked at and then followed
// only to tell whether it leads to a folder.
OperandLook lookAtOperand(const std::string& name);

// Whether `name`, followed, is there and is not a folder.
bool namesOtherThanFolder(const std::string& name);

// The folders holding `name` (a folder when `isFolder`), from its own
// folder up, by identity, as far as they lie in its mount: the walk of any
// of them reaches `name`. Ends early where a folder cannot be looked at.
std::vector<Identity> foldersAbove(const std::string& name, bool isFolder);

class SystemLooks final : public FileLooks {
public:
    bool entry(const std::string& name, EntryLook* look) override;
    bool folder(const std::string& folder, Identity* id) override;
};

}  // namespace quarn::cli
