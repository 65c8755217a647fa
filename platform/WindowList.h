#pragma once
// The window server's table of the whole desktop: the windows of other applications, modelled here,
// and our own, which are the application's AppWindow records read as they stand (never a second
// list). Window numbers come from one counter, so a newer window always has a higher number than
// every window before it, ours or another app's.
//
// Two faces read the table: the window-server list (on-screen windows with owner, layer, alpha and
// bounds, as the CoreGraphics list reports them) and the screen-capture stand-in's shareable content
// and one-window capture, which also take each window's picture from here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QImage>
#include <nlohmann/json.hpp>

#include "platform/Window.h"

namespace platform::WindowList {

struct TimelineStep;

// What a window shows when it is captured.
struct ImageSource {
    enum class Kind { blank, picture, video, timeline };
    Kind kind = Kind::blank;
    QImage picture;    // a fixture or a drawn slide
    std::string text;  // the text on it as the desktop knows it (lines split by "\n")
    // For a timeline: each source from its monotonic time on (seconds, ascending); the first one also
    // before its time.
    std::vector<TimelineStep> steps;

    static ImageSource blank();
    static ImageSource fromImage(QImage image, std::string text = {});
    // A PNG file read once now; a file that does not read gives a blank source.
    static ImageSource fromPNG(const std::string& path, std::string text = {});
    // A moving picture: every capture sees a different frame.
    static ImageSource video();
    // Sources that take over at the given delays from now (seconds on the clock).
    static ImageSource timeline(std::vector<std::pair<double, ImageSource>> fromDelays);
};
// A named step rather than a pair: a pair of a type still being declared makes clang's standard
// library recurse into that type's own default constructor.
struct TimelineStep {
    double at = 0;  // monotonic seconds
    ImageSource source;
};
inline ImageSource ImageSource::blank() { return {}; }

struct Entry {
    uint32_t number = 0;            // the window server's number
    pid_t ownerPID = 0;
    std::string ownerName;          // the owning application's name
    std::string bundleIdentifier;   // may be empty
    std::string title;              // empty when the window has none
    Rect frame;                     // points, Mac screen space (origin bottom left, y up)
    int layer = 0;                  // 0 for a normal window
    double alpha = 1;
    bool onScreen = true;
    bool desktopElement = false;    // the desktop picture and icons, which most readers leave out
    bool ours = false;              // one of this application's windows
};

// Every window now, front to back (newest first), ours included.
std::vector<Entry> all();
std::optional<Entry> find(uint32_t number);
// The next window number (every window takes one, AppWindow records too).
uint32_t takeNumber();

// The window-server list (CGWindowListCopyWindowInfo with on-screen only and desktop elements
// excluded): one record per window, front to back. A window's name (its title) is present for another
// application's window only while this identity holds the screen-recording grant; for ours always.
struct ServerWindow {
    uint32_t number = 0;
    pid_t ownerPID = 0;
    std::string ownerName;
    std::optional<std::string> name;
    int layer = 0;
    Rect bounds;
    double alpha = 1;
};
// None when the read fails (the Mac answers no list).
std::optional<std::vector<ServerWindow>> serverList();
// The same list as the Mac hands it over: one loosely typed description per window, with the keys
// "kCGWindowNumber", "kCGWindowOwnerPID", "kCGWindowOwnerName", "kCGWindowName" (only when visible to
// us), "kCGWindowLayer", "kCGWindowAlpha" and "kCGWindowBounds" ({"X", "Y", "Width", "Height"} with the
// window server's top-left origin on the first screen, y growing down). Descriptions a test added as they stand come first.
std::optional<std::vector<nlohmann::json>> serverDescriptions();

// What window `number` shows at this moment; none for a window that is not in the table. Each call
// for a video source yields a new frame. The picture carries its window number and known text as the
// image texts "murmelo.window" and "murmelo.text".
std::optional<QImage> picture(uint32_t number);

// ---- script face (tests) ----
namespace Script {
void reset();  // no windows of other applications, no pending changes, no failures
// Adds another application's window; its number is taken here and returned.
uint32_t add(Entry entry, ImageSource source = {});
void move(uint32_t number, Point origin);
void resize(uint32_t number, double width, double height);
void retitle(uint32_t number, std::string title);
void setOnScreen(uint32_t number, bool onScreen);
void setImage(uint32_t number, ImageSource source);
void close(uint32_t number);
// Run `change` (one of the calls above) once the clock has moved `delay` seconds on; it is applied
// before the first read of the table at or after that time.
void after(double delay, std::function<void()> change);
// A window description exactly as given (any keys, any value types) at the front of every
// description list: entries with no owner, a text layer, a number for a name.
void addDescription(nlohmann::json description);
// The next `count` server-list reads fail.
void failServerList(int count = 1);
// Every change and read, in order ("add 3 Zoom", "close 3", "list", "list failed", ...).
std::vector<std::string> log();
}  // namespace Script

}  // namespace platform::WindowList
