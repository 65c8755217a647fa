#include "platform/QtApp.h"

#include <QApplication>

#include <cstdlib>

namespace platform::QtApp {

void ensure(bool offscreen) {
    if (QCoreApplication::instance()) return;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool noScreen = !(display && *display) && !(wayland && *wayland);
    if (offscreen || noScreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "murmelo";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole process
}

bool exists() { return QCoreApplication::instance() != nullptr; }

}  // namespace platform::QtApp
