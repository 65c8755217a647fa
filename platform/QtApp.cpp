#include "platform/QtApp.h"

#include "platform/Paths.h"

#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace platform::QtApp {

namespace {
QtMessageHandler earlierHandler = nullptr;

// The offscreen platform has no window system to raise, activate or size windows with; Qt says so on
// every popup and tool tip it shows ("This plugin does not support raise()"). Those notices say
// nothing about the product, so they are dropped there; every other message goes on as before.
void offscreenMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("This plugin does not support "))) return;
    if (earlierHandler) return earlierHandler(type, context, message);
    const QString line = qFormatLogMessage(type, context, message);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
}  // namespace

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
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        earlierHandler = qInstallMessageHandler(offscreenMessages);
}

bool exists() { return QCoreApplication::instance() != nullptr; }

}  // namespace platform::QtApp
