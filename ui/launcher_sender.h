// The launcher-entry signal on the session bus, which KDE Plasma's task
// manager and the common docks read to show a progress and a count on the
// program's entry: com.canonical.Unity.LauncherEntry.Update(s app_uri,
// a{sv} properties) for application://org.drevanok.Quarn.desktop.
#pragma once

#include "quarn/window/launcher_entry.h"

namespace quarn::ui {

// The object path the signal is sent from. Listeners match on the
// interface and the app_uri, not on the path.
inline constexpr char kLauncherPath[] = "/org/drevanok/Quarn/LauncherEntry";
inline constexpr char kLauncherInterface[] = "com.canonical.Unity.LauncherEntry";
inline constexpr char kLauncherAppUri[] = "application://org.drevanok.Quarn.desktop";

class DBusLauncherSender final : public LauncherSender {
public:
    // Sends the state as the signal's properties progress (double),
    // progress-visible (bool), count (int64) and count-visible (bool).
    // Without a session bus it sends nothing, and says so on the standard
    // error once in the process.
    void send(const LauncherState& state) override;
};

}  // namespace quarn::ui
