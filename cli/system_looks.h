// The schedule's look at the names given, asked of the system.
#pragma once

#include <string>

#include "scheduler.h"

namespace quarn::cli {

class SystemLooks final : public FileLooks {
public:
    bool entry(const std::string& name, EntryLook* look) override;
    bool folder(const std::string& folder, Identity* id) override;
};

}  // namespace quarn::cli
