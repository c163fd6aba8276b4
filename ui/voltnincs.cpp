// Quarn: destroys the files dropped on its window beyond ordinary recovery.
#include "voltnincs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include "application_setup.h"
#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"
#include "session_link.h"

namespace {

constexpr char kHelp[] = R"(Usage: quarn [FILE]...
Show the Quarn window with each FILE in its list of files to wipe out, as if
the files had been dropped on it. Nothing is wiped before WIPE OUT is clicked.

One window serves each user's display: when it is already open, the FILEs
are added to its list (after the wipe under way, if any) and it is raised.

      --help       display this help and exit
      --version    output version information and exit

Names after -- are always files. The window's own options (-style, -platform
and the like) go before --.
)";

// True when Qt has somewhere to show the windows.
bool haveDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// `name` as an absolute path, by its exact bytes: a relative name is taken
// from `folder`, without resolving links (a link listed is refused, never
// its target wiped).
std::string absolute(const std::string& name, const std::string& folder) {
    if (name.empty() || name.front() == '/')
        return name;
    std::string rest = name;
    while (rest.size() >= 2 && rest.compare(0, 2, "./") == 0)
        rest.erase(0, rest.find_first_not_of('/', 1));
    return folder == "/" ? "/" + rest : folder + "/" + rest;
}

// The names of the entries handed over, for the window's list, which takes
// files. The switch has no default: a kind to come fails the build here
// until the window takes it.
std::vector<std::string> namesOf(const quarn::Handover& handover) {
    std::vector<std::string> names;
    for (const quarn::HandoverEntry& entry : handover.entries) {
        switch (entry.kind) {
        case quarn::EntryKind::File:
            names.push_back(entry.name);
            break;
        }
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    // What the terminal asks is answered before anything needs a display.
    int ends = argc;  // the index of "--", or argc
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ends = i;
            break;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quarn %s\n", QUARN_VERSION);
            return 0;
        }
    }
    if (!haveDisplay()) {
        std::fputs(
            "quarn: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)\n",
            stderr);
        return 1;
    }

    // Qt takes its own options from the arguments before "--" and leaves
    // the rest.
    int qtArgc = ends;
    QApplication app(qtArgc, argv);
    std::vector<std::string> given;
    for (int i = 1; i < qtArgc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr,
                         "quarn: unknown option '%s'\nTry 'quarn --help' for more information.\n",
                         argv[i]);
            return 2;
        }
        given.emplace_back(argv[i]);
    }
    for (int i = ends + 1; i < argc; ++i)
        given.emplace_back(argv[i]);

    quarn::Handover handover;
    if (!given.empty()) {
        const std::string folder = quarn::platform::currentFolder();
        if (folder.empty()) {
            std::fprintf(stderr, "quarn: cannot tell the current folder: %s\n",
                         std::strerror(errno));
            return 1;
        }
        for (const std::string& name : given)
            handover.entries.push_back({quarn::EntryKind::File, absolute(name, folder)});
    }
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"))
        handover.activationToken = token;

    quarn::ui::setUpApplication(app);
    quarn::ui::SessionLink link(quarn::ui::SessionLink::defaultPath());
    QString why;
    switch (link.handOverOrServe(handover, &why)) {
    case quarn::ui::SessionLink::Outcome::HandedOver:
        return 0;
    case quarn::ui::SessionLink::Outcome::Alone:
        std::fprintf(stderr, "quarn: %s; this window is on its own\n", qPrintable(why));
        break;
    case quarn::ui::SessionLink::Outcome::Serving:
        break;
    }

    quarn::platform::LinuxFileSystem files;
    quarn::platform::LinuxClock clock;
    Voltnincs program(files, clock);
    link.take = [&program](const quarn::Handover& later) {
        if (!program.gyako.handOver(namesOf(later)))
            return false;
        program.gyako.raiseFor(later.activationToken);
        return true;
    };
    QObject::connect(&program.gyako, &Tgyako::closeBegun, &link,
                     &quarn::ui::SessionLink::stopServing);
    program.gyako.show();
    program.gyako.activateWindow();
    program.gyako.handOver(namesOf(handover));
    const int status = app.exec();
    link.take = nullptr;
    return status;
}
