// A run's look at the names it is given, asked of the system.
#pragma once

#include <string>
#include <vector>

#include "quarn/run/looks.h"

namespace quarn::platform {

// Whether `name`, followed, is there and is not a folder.
bool namesOtherThanFolder(const std::string& name);

class LinuxFileLooks final : public run::FileLooks {
public:
    bool entry(const std::string& name, run::EntryLook* look) override;
    bool folder(const std::string& folder, run::Identity* id) override;
    run::OperandLook operand(const std::string& name) override;
    std::vector<run::Identity> foldersAbove(const std::string& name, bool isFolder) override;
};

}  // namespace quarn::platform
