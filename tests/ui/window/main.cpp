// One program for the tests of both windows, with the application set up
// as the program sets it up.
#include <QApplication>

#include "application_setup.h"

int runMainWindowTests(int argc, char** argv);
int runAboutWindowTests(int argc, char** argv);
int runFilesInTests(int argc, char** argv);
int runListAreaTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quarn::ui::setUpApplication(app);
    // A test closes the main window; the application must outlive it.
    QApplication::setQuitOnLastWindowClosed(false);
    int failed = runMainWindowTests(argc, argv);
    failed |= runAboutWindowTests(argc, argv);
    failed |= runFilesInTests(argc, argv);
    failed |= runListAreaTests(argc, argv);
    return failed;
}
