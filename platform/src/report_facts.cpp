#include "quarn/platform/report_facts.h"

#include <utility>

#include "quarn/engine/paths.h"

namespace quarn::platform {

std::int64_t ReportClock::nowMicros() { return wallClockMicros(); }

ReportFileSystems::ReportFileSystems(std::string mountTable)
    : mountTable_(std::move(mountTable)), drives_(sysfsRoot()) {}

report::FileSystemFacts ReportFileSystems::about(const std::string& folder) {
    report::FileSystemFacts facts;
    // The report is written while the run goes on, and the run may have
    // removed the folder by then. A folder that could be removed was no
    // mount point: its mount is that of the nearest folder above it that is
    // still there.
    std::string at = folder;
    MountFacts mount = mountOf(at, mountTable_);
    while (!mount.known && mount.gone && folderOf(at) != at) {
        at = folderOf(at);
        mount = mountOf(at, mountTable_);
    }
    facts.mountKnown = mount.known;
    facts.why = mount.why;
    facts.type = mount.type;
    facts.mountPoint = mount.point;
    facts.source = mount.source;
    facts.device = mount.device;
    facts.options = mount.options;
    facts.drives = drives_.beneath(at);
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
