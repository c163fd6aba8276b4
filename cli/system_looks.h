// The schedule's look at the names given, asked of the system.
#pragma once

#include <string>

#include "scheduler.h"

namespace quarn::cli {

// What an operand of -r is: a folder, a symbolic link that leads to a
// folder, or anything else (a file, or a name that cannot be looked at).
enum class OperandLook { folder, linkToFolder, other };

// The operand `name` itself, a symbolic link looked at and then followed
// only to tell whether it leads to a folder.
OperandLook lookAtOperand(const std::string& name);

class SystemLooks final : public FileLooks {
public:
    bool entry(const std::string& name, EntryLook* look) override;
    bool folder(const std::string& folder, Identity* id) override;
};

}  // namespace quarn::cli
