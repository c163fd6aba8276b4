#include "quarn/platform/report_facts.h"

#include <utility>

namespace quarn::platform {

std::int64_t ReportClock::nowMicros() { return wallClockMicros(); }

ReportFileSystems::ReportFileSystems(std::string mountTable)
    : mountTable_(std::move(mountTable)), drives_(sysfsRoot()) {}

report::FileSystemFacts ReportFileSystems::about(const std::string& folder) {
    report::FileSystemFacts facts;
    const MountFacts mount = mountOf(folder, mountTable_);
    facts.mountKnown = mount.known;
    facts.why = mount.why;
    facts.type = mount.type;
    facts.mountPoint = mount.point;
    facts.source = mount.source;
    facts.device = mount.device;
    facts.options = mount.options;
    facts.drives = drives_.beneath(folder);
    return facts;
}

report::RunFacts runFacts(std::string program) {
    report::RunFacts facts;
    facts.program = std::move(program);
    facts.version = QUARN_VERSION;
    const HostFacts host = hostFacts();
    facts.host = {{"name", host.name},
                  {"system", host.system},
                  {"release", host.release},
                  {"machine", host.machine}};
    const UserFacts user = userFacts();
    facts.user = {{"uid", user.uid}, {"effectiveUid", user.effectiveUid}, {"name", user.name}};
    facts.workingFolder = workingFolder();
    return facts;
}

}  // namespace quarn::platform
