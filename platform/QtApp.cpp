#include "platform/QtApp.h"

#include "platform/Paths.h"

#include <QApplication>

#include <cstdlib>

namespace platform::QtApp {

void ensure(bool offscreen) {
    if (QCoreApplication::instance()) return;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool noScreen = !(display && *display) && !(wayland && *wayland);
    if (offscreen || noScreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime folder; the per-user temporary folder is one.
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); !rt || !*rt)
        setenv("XDG_RUNTIME_DIR", Paths::temporaryDirectory().c_str(), 1);
    static int argc = 1;
    static char name[] = "murmelo";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole process
}

bool exists() { return QCoreApplication::instance() != nullptr; }

}  // namespace platform::QtApp
