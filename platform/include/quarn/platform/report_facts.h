// What a run's report asks of this system, for quarn-shred and the window
// alike: the wall clock, the mount and the drives beneath a folder, and the
// head's facts of the program, the machine and the user.
#pragma once

#include <cstdint>
#include <string>

#include "quarn/platform/drive_stack.h"
#include "quarn/platform/run_facts.h"
#include "quarn/report/run_report.h"

namespace quarn::platform {

// The system's wall clock (wallClockMicros).
class ReportClock final : public report::WallClock {
public:
    std::int64_t nowMicros() override;
};

// The mount of a folder, from the table of mounts `mountTable` (in the
// kernel's mountinfo form), and the drives beneath it, from sysfs under
// sysfsRoot(), each file system's looked up once. Not for two threads at a
// time: the report asks it under its lock, so one look serves every worker.
class ReportFileSystems final : public report::FileSystemLook {
public:
    explicit ReportFileSystems(std::string mountTable = kMountTable);

    report::FileSystemFacts about(const std::string& folder) override;

private:
    std::string mountTable_;
    LinuxDriveLook drives_;
};

// The head of the report of `program` (this build's version), with the
// machine and the user this process runs as; the options are the caller's.
report::RunFacts runFacts(std::string program);

}  // namespace quarn::platform
