#pragma once
// Makes the app's own windows usable from a touch screen or tablet pen: a tap is a normal click, a
// touch held still for 0.5 s opens the context menu, a drag that starts on a scrollable area scrolls
// it, a touch on a window that is not in front is accepted as its first click, web pages are marked
// touch-ready, and every gesture decision goes to a small log. One local monitor: it sees only
// events addressed to the app's own windows.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/LocalEvents.h"
#include "platform/RunLoop.h"

namespace murmelo {

class TouchReady {
public:
    static inline bool installed = false;
    static inline std::string appName = "App";
    static inline double longPressSeconds = 0.5;
    static inline double slop = 8.0;
    static inline bool longPressMenus = true;
    static inline bool dragScroll = true;

    static void install(const std::string& app, bool longPressMenus = true, bool dragScroll = true);
    static bool isTouch(const platform::MouseEvent* e);
    static void log(const std::string& line);
    static std::string logPath();
    static std::string sanitize(const std::string& text);

    // The monitor's handler: the event to deliver, or none to swallow it (main thread only).
    static std::optional<platform::MouseEvent> handle(const platform::MouseEvent& e);
    // Wait until the log lines handed to the background have been written.
    static void flushLog();
    // Tests: forget the gesture and the log's rate-limit table (the monitor and settings stay).
    static void resetGestureForTesting();

private:
    static void reset();
    static void longPress();
    static platform::View* hitView(const platform::MouseEvent& e);
    static platform::View* webView(const platform::MouseEvent& e);
    static platform::View* scrollTarget(const platform::MouseEvent& e);
    static std::string className(const platform::View* v);
    static std::string windowState(platform::AppWindow* w);
    static void scroll(platform::View& scrollView, platform::Point to);
    static void wheel(platform::View& web, platform::Point to, int phase, platform::AppWindow* window);
    static void replay(const std::vector<platform::MouseEvent>& events);
    static void patchFirstMouse(const std::string& viewClass);

    static inline std::optional<uint64_t> monitor_;
    static inline std::optional<platform::MouseEvent> held_;
    static inline platform::Point heldAt_;
    static inline int heldWindow_ = 0;
    static inline platform::Point lastDragPoint_;
    static inline std::optional<platform::RunLoop::TimerId> timer_;
    static inline bool consumed_ = false;
    static inline platform::View* scrolling_ = nullptr;
    static inline platform::View* webScrolling_ = nullptr;
    static inline std::set<std::string> patched_;
    static inline std::set<int64_t> replaying_;
    static inline double lastScrollEvent_ = -1e18;  // the distant past
    static inline std::map<std::string, double> lastLines_;
};

}  // namespace murmelo
