// The Qt application object on the offscreen platform: the window-system notices that platform
// prints on every popup are dropped, every other message still reaches standard error.
#include "platform/QtApp.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// What the block wrote to standard error.
template <class F>
std::string stderrOf(F&& block) {
    std::fflush(stderr);
    char path[] = "/tmp/qtapp-stderr-XXXXXX";
    const int file = ::mkstemp(path);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    block();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path);
    return text.str();
}

TEST(QtApp, TheOffscreenPlatformsNoticesAreDroppedAndOtherMessagesKept) {
    platform::QtApp::ensure(true);
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
    const std::string out = stderrOf([] {
        qWarning("This plugin does not support raise()");
        qWarning("This plugin does not support propagateSizeHints()");
        qWarning("QPainter::begin: Paint device returned engine == 0");
        qCritical("This plugin does not support raise() is not a warning here");
    });
    EXPECT_EQ(out.find("This plugin does not support raise()\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("propagateSizeHints"), std::string::npos) << out;
    EXPECT_NE(out.find("QPainter::begin: Paint device returned engine == 0"), std::string::npos) << out;
    EXPECT_NE(out.find("is not a warning here"), std::string::npos) << out;
}

}  // namespace
