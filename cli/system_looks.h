// The schedule's look at the names given, asked of the system.
#pragma once

#include <string>

#include "scheduler.h"

namespace quarn::cli {

// The folder where the kernel's sysfs is read: /sys, or the folder that
// QUARN_SYSFS names, so that tests can show the program a tree of drives of
// their own.
std::string sysfsRoot();

class SystemLooks final : public FileLooks {
public:
    bool entry(const std::string& name, EntryLook* look) override;
    bool folder(const std::string& folder, Identity* id) override;
};

}  // namespace quarn::cli
