#include "quarn/window/launcher_entry.h"

#include <algorithm>
#include <cmath>

namespace quarn {

void LauncherEntry::show(double share, std::int64_t linesLeft) {
    LauncherState state;
    // To the whole percent: the pieces of a file would change it at every
    // piece, and a task bar shows no finer.
    state.progress = std::floor(std::clamp(share, 0.0, 1.0) * 100.0) / 100.0;
    state.progressVisible = true;
    state.count = linesLeft;
    state.countVisible = true;
    if (sent_ && *sent_ == state)
        return;
    const std::uint32_t now = clock_.tickCount();
    // The tick count wraps after 49 days; the difference does not.
    if (sent_ && static_cast<std::uint32_t>(now - sentAt_) < kLauncherEveryMs)
        return;
    sender_.send(state);
    sent_ = state;
    sentAt_ = now;
}

void LauncherEntry::clear() {
    if (!sent_)
        return;
    sent_.reset();
    sender_.send(LauncherState{});
}

}  // namespace quarn
