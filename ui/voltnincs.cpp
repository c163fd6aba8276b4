// Quarn: destroys the files dropped on its window beyond ordinary recovery.
#include "voltnincs.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"
#include "widget_bindings.h"

namespace {

// True when Qt has somewhere to show the windows.
bool haveDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    if (!haveDisplay()) {
        std::fputs(
            "quarn: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    quarn::ui::setUpApplication(app);
    quarn::platform::LinuxFileSystem files;
    quarn::platform::LinuxClock clock;
    Voltnincs program(files, clock);
    program.gyako.show();
    program.gyako.activateWindow();
    return app.exec();
}
