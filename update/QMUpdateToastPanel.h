#pragma once
// The toast that names the new version after a relaunch: a non-activating floating panel 24 points
// in from the bottom-right corner of the main screen's visible frame, up for four seconds, held while
// the pointer is over it. It never becomes key and never brings the app forward. One at a time: a
// second `show` while a toast is up is ignored.
#include "platform/AppWindow.h"
#include "platform/Color.h"
#include "platform/RunLoop.h"
#include "update/QMUpdateToastWidget.h"

#include <memory>
#include <optional>
#include <string>

namespace murmelo::QMUpdateToastPanel {

inline constexpr double visibleSeconds = 4;
inline constexpr double cornerInset = 24;
inline constexpr int level = 25;

// The toast while it shows: its window record (panel facts) and the widget that draws it.
struct Toast {
    std::unique_ptr<platform::AppWindow> record;
    QMUpdateToastWidget* widget = nullptr;  // owned by the toast; freed after it goes
    bool floatingPanel = true;
    bool opaque = false;
    bool hasShadow = true;
    platform::Color background = platform::Color::sRGB(0, 0, 0, 0);
    ~Toast();
};

// Any thread; the toast is made on a later turn of the main loop. A notes link is kept only when it
// is an http or https address: the link comes from the update feed, and any other scheme (the app's
// own URL commands, files) must not be opened from it.
void show(std::string appName, std::string version, std::optional<std::string> notesURL);
// The link the toast offers for release notes: the text when it is an http or https address with a
// host part and no space or control character, else none.
std::optional<std::string> notesLink(const std::optional<std::string>& url);
// Main thread: stops a running dismissal and starts a fresh one of four seconds.
void scheduleDismiss();

// The toast while it shows, else null; the dismissal timer (kept when stopped by the pointer).
Toast* panel();
std::optional<platform::RunLoop::TimerId> timer();

// Tests: drop any toast and timer at once.
void reset();

}  // namespace murmelo::QMUpdateToastPanel
