#pragma once
// What screen capture reports as shareable: the displays, the running applications and the windows
// of the window server, as the capture framework's content query gives them. Only the data lives
// here; the capture stream and the content query join it when a capture is first taken.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/Window.h"

namespace platform::ScreenCapture {

struct Display {
    uint32_t displayID = 0;
    Rect frame;  // points, Mac screen space
    bool operator==(const Display& o) const {
        return displayID == o.displayID && frame.x == o.frame.x && frame.y == o.frame.y &&
               frame.width == o.frame.width && frame.height == o.frame.height;
    }
};

struct Application {
    std::string bundleIdentifier;  // may be empty: the system does not always know one
    std::string applicationName;
    pid_t processID = 0;
    bool operator==(const Application&) const = default;
};

struct Window {
    uint32_t windowID = 0;                          // the window server's number; newer windows have higher ones
    std::optional<Application> owningApplication;   // none for windows the system owns
    std::optional<std::string> title;               // none when the window has no title (or it is hidden from us)
    Rect frame;                                     // points, Mac screen space
    int windowLayer = 0;                            // 0 for a normal window
    bool isOnScreen = true;
};

struct ShareableContent {
    std::vector<Display> displays;
    std::vector<Application> applications;
    std::vector<Window> windows;  // in the window server's order (front to back)
};

}  // namespace platform::ScreenCapture
