// One program for the tests of both windows, with the application set up
// as the program sets it up. The first argument names the test class to
// run, MainWindowTest, AboutWindowTest, FilesInTest, ListAreaTest,
// LauncherEntryTest or TrashWindowTest, and the rest go to Qt Test; ctest
// runs each class as a test of its own. Without a class, all six run.
#include <cstdio>
#include <cstring>
#include <vector>

#include <QApplication>

#include "application_setup.h"

int runMainWindowTests(int argc, char** argv);
int runAboutWindowTests(int argc, char** argv);
int runFilesInTests(int argc, char** argv);
int runListAreaTests(int argc, char** argv);
int runLauncherEntryTests(int argc, char** argv);
int runTrashWindowTests(int argc, char** argv);

namespace {

struct TestClass {
    const char* name;
    int (*run)(int argc, char** argv);
};

constexpr TestClass kClasses[] = {
    {"MainWindowTest", runMainWindowTests},
    {"AboutWindowTest", runAboutWindowTests},
    {"FilesInTest", runFilesInTests},
    {"ListAreaTest", runListAreaTests},
    {"LauncherEntryTest", runLauncherEntryTests},
    {"TrashWindowTest", runTrashWindowTests},
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quarn::ui::setUpApplication(app);
    // A test closes the main window; the application must outlive it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2 || argv[1][0] == '-') {
        int failed = 0;
        for (const TestClass& test : kClasses)
            failed |= test.run(argc, argv);
        return failed;
    }
    // The class's name is taken out of the arguments Qt Test sees.
    std::vector<char*> rest(argv, argv + argc);
    rest.erase(rest.begin() + 1);
    for (const TestClass& test : kClasses) {
        if (std::strcmp(argv[1], test.name) == 0)
            return test.run(static_cast<int>(rest.size()), rest.data());
    }
    std::fprintf(stderr, "window_tests: no test class %s\n", argv[1]);
    return 2;
}
