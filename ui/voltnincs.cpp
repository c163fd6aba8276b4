// Quarn: destroys the files dropped on its window beyond ordinary recovery.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "aboutkep.h"
#include "voltnincs_progi.h"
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
    Tgyako gyako;
    Tabout about;
    gyako.setAbout(&about);
    gyako.show();
    gyako.activateWindow();
    return app.exec();
}
