// Quarn: destroys the files dropped on its window beyond ordinary recovery.
#include "voltnincs.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QSocketNotifier>

#include "application_setup.h"
#include "quarn/platform/drive_stack.h"
#include "quarn/platform/home_folders.h"
#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/platform/trash_places.h"
#include "quarn/window/uri_address.h"
#include "session_link.h"

namespace {

constexpr char kHelp[] = R"(Usage: quarn [-r] [--trash] [FILE]...
  or:  quarn --uris [--trash] [URI]...
Show the Quarn window with each FILE in its list of files to wipe out, as if
the files had been dropped on it. Nothing is wiped before WIPE OUT is clicked.

One window serves each user's display: when it is already open, the FILEs
are added to its list (after the wipe under way, if any) and it is raised.

  -r, --recursive  list each FILE that is a folder as one folder entry, as
                     "Add folder..." does: the run wipes everything in it,
                     then the folder itself
      --trash      list the items of the user's Trash too, as "Shred the
                     Trash..." does
      --uris       take each operand as an address, as file managers pass
                     them: a file:// URI names the local file by the exact
                     bytes its %XX give (a folder is one folder entry, as
                     with -r); trash:/// is the whole Trash, another trash:
                     address its item; any other address is refused with
                     the Notice, as a drop refuses it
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

// Hands the entries of `handover` to the window: the files, and the Trash
// when it is asked for. The switch has no default: a kind to come fails
// the build here until the window takes it.
bool handOverTo(Tgyako& window, const quarn::Handover& handover) {
    std::vector<std::string> names, folders, addresses;
    bool trash = false;
    for (const quarn::HandoverEntry& entry : handover.entries) {
        switch (entry.kind) {
        case quarn::HandoverKind::File:
            names.push_back(entry.name);
            break;
        case quarn::HandoverKind::Folder:
            folders.push_back(entry.name);
            break;
        case quarn::HandoverKind::Trash:
            trash = true;
            break;
        case quarn::HandoverKind::Address:
            addresses.push_back(entry.name);
            break;
        }
    }
    return window.handOver(std::move(names), trash, std::move(folders), std::move(addresses));
}

// The stop signals reach the event loop through a pipe: the handler only
// notes the signal and writes a byte, the loop reads it.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t takenSignal = 0;

extern "C" void noteSignal(int signal) {
    const int saved = errno;
    takenSignal = signal;
    const char byte = 0;
    // A full pipe already holds a byte that wakes the loop.
    if (::write(signalPipe[1], &byte, 1) < 0) {
        // Nothing more to do.
    }
    errno = saved;
}

// A pipe whose ends never block and close on exec. 0, or the error number:
// the stop signals cannot be taken, and end the program at once as they
// would without the window.
int openSignalPipe(int fds[2]) noexcept {
    return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0 ? 0 : errno;
}

// Runs noteSignal for `signal`, in whichever thread takes it, and restarts
// the calls it interrupts. 0, or the error number: that signal keeps its
// default action and ends the program at once, mid-write.
int catchSignal(int signal) noexcept {
    struct sigaction what {};
    what.sa_handler = noteSignal;
    what.sa_flags = SA_RESTART;
    sigemptyset(&what.sa_mask);
    return ::sigaction(signal, &what, nullptr) == 0 ? 0 : errno;
}

// Empties the pipe; its bytes say only that a signal came, and a failed
// read leaves them for the next wake-up.
void drainSignalPipe() noexcept {
    char bytes[64];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Takes SIGTERM, SIGINT and SIGHUP (a logout) through the pipe; false, and
// a line on the standard error, when they cannot be taken.
bool takeStopSignals() {
    if (const int error = openSignalPipe(signalPipe)) {
        std::fprintf(stderr, "quarn: cannot take the stop signals: %s\n", std::strerror(error));
        return false;
    }
    for (const auto& [signal, name] :
         {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
        if (const int error = catchSignal(signal))
            std::fprintf(stderr, "quarn: cannot take %s, which ends the window at once: %s\n", name,
                         std::strerror(error));
    return true;
}

// The notice of a run stopped by a signal, on one line.
std::string oneLine(const std::string& text) {
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        line.append(text, at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos)
            break;
        line += ' ';
        at = end + 2;
        if (text.compare(at, 2, "\r\n") == 0)  // a blank line between paragraphs
            at += 2;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    // What the terminal asks is answered before anything needs a display.
    int ends = argc;  // the index of "--", or argc
    bool trash = false;
    bool recursive = false;
    bool uris = false;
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
        if (std::strcmp(argv[i], "--trash") == 0) {
            trash = true;
            continue;
        }
        if (std::strcmp(argv[i], "-r") == 0 || std::strcmp(argv[i], "--recursive") == 0) {
            recursive = true;
            continue;
        }
        if (std::strcmp(argv[i], "--uris") == 0) {
            uris = true;
            continue;
        }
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
    if (uris) {
        // A file manager's addresses: a local file's path is absolute, a
        // folder one folder entry.
        quarn::platform::LinuxFileSystem looks;
        for (const std::string& uri : given) {
            const quarn::UriAddress address = quarn::readUri(uri);
            switch (address.kind) {
            case quarn::UriAddress::Kind::file:
                handover.entries.push_back({quarn::namesFolder(looks, address.text)
                                                ? quarn::HandoverKind::Folder
                                                : quarn::HandoverKind::File,
                                            address.text});
                break;
            case quarn::UriAddress::Kind::trash:
                trash = true;
                break;
            case quarn::UriAddress::Kind::other:
                handover.entries.push_back({quarn::HandoverKind::Address, address.text});
                break;
            }
        }
    } else if (!given.empty()) {
        const std::string folder = quarn::platform::currentFolder();
        if (folder.empty()) {
            std::fprintf(stderr, "quarn: cannot tell the current folder: %s\n",
                         std::strerror(errno));
            return 1;
        }
        // With -r a folder is one folder entry; a file, or a link to a
        // folder, stays a file (and a link is refused when wiped).
        quarn::platform::LinuxFileSystem looks;
        for (const std::string& name : given) {
            const std::string path = absolute(name, folder);
            const bool isFolder = recursive && quarn::namesFolder(looks, path);
            handover.entries.push_back(
                {isFolder ? quarn::HandoverKind::Folder : quarn::HandoverKind::File, path});
        }
    }
    if (trash)
        handover.entries.push_back({quarn::HandoverKind::Trash, {}});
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
    quarn::platform::LinuxDriveLook drives(quarn::platform::sysfsRoot());
    quarn::platform::LinuxTrashLook trashes(quarn::platform::placesFromEnvironment());
    quarn::ui::LastRunReport reports(quarn::ui::LastRunReport::defaultPath());
    Voltnincs program(files, clock, &drives, &trashes, &reports, quarn::platform::homeFolders());
    link.take = [&program](const quarn::Handover& later) {
        if (!handOverTo(program.gyako, later))
            return false;
        program.gyako.raiseFor(later.activationToken);
        return true;
    };
    QObject::connect(&program.gyako, &Tgyako::closeBegun, &link,
                     &quarn::ui::SessionLink::stopServing);
    // A stop signal stops the run or the fill as "Stop" does, with no box,
    // and the program ends once it has returned.
    std::unique_ptr<QSocketNotifier> stops;
    bool stoppedRun = false;  // a signal came while a wipe run was under way
    if (takeStopSignals()) {
        stops = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stops.get(), &QSocketNotifier::activated, &program.gyako,
                         [&program, &stoppedRun] {
                             drainSignalPipe();
                             stoppedRun = stoppedRun || program.gyako.running();
                             program.gyako.endBySignal();
                         });
    }
    program.gyako.show();
    program.gyako.activateWindow();
    handOverTo(program.gyako, handover);
    const int status = app.exec();
    link.take = nullptr;
    if (const int signal = takenSignal) {
        if (stoppedRun && !program.run.notice().empty())
            std::fprintf(stderr, "quarn: %s\n", oneLine(program.run.notice()).c_str());
        return 128 + signal;
    }
    return status;
}
