#pragma once
// The window-server record of one of our own windows or panels. Qt views register theirs here; the
// records carry the facts the product asks of a window (style, panel, key) without a window manager.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Point {
    double x = 0, y = 0;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;  // Mac screen space: points, origin bottom-left, y up
};

// Style bits keep the Mac's values.
namespace WindowStyle {
constexpr uint64_t borderless = 0;
constexpr uint64_t titled = 1ull << 0;
constexpr uint64_t closable = 1ull << 1;
constexpr uint64_t miniaturizable = 1ull << 2;
constexpr uint64_t resizable = 1ull << 3;
constexpr uint64_t utilityWindow = 1ull << 4;
constexpr uint64_t nonactivatingPanel = 1ull << 7;
constexpr uint64_t fullSizeContentView = 1ull << 15;
}  // namespace WindowStyle

class Window {
public:
    static constexpr const char* didBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
    static constexpr const char* didResignKeyNotification = "NSWindowDidResignKeyNotification";

    Window(Rect contentRect, uint64_t styleMask, bool isPanel);
    virtual ~Window() = default;

    uint64_t styleMask() const { return style_; }
    bool isPanel() const { return panel_; }
    // The frame now; while a frame animation runs, where it stands at the elapsed (virtual) time.
    Rect frame() const;
    // Set the frame at once; a running animation is dropped.
    void setFrame(Rect r);
    // Move to `to` over `seconds` with ease-out timing, as a pure function of the time since it began.
    void animateFrame(Rect to, double seconds);
    bool animating() const;
    // Every frame set or animated, in order ("set x y w h", "animate x y w h over s").
    std::vector<std::string> frameLog;

    // Window-server facts of our panels.
    int level = 0;  // 0 normal, 3 floating, 8 modal panel, 25 status, 101 pop-up menu
    double alpha = 1;
    bool nonActivating() const { return (style_ & (1ull << 7)) != 0; }
    bool joinsAllSpaces = false;
    bool stationary = false;
    bool fullScreenAuxiliary = false;
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    bool isKey() const { return key_; }
    // Whether the window takes key status when asked; a panel class may refuse (default: it takes it).
    virtual bool canBecomeKey() const { return true; }
    // Make this the key window and post the notice (object: the Window*); nothing when it refuses.
    void makeKey();
    // What a window does on becoming key (the notice); a subclass may add to it.
    virtual void becomeKey();
    // Stop being the key window; a window that was key posts the notice (object: the Window*).
    void resignKey();

protected:
    void setFrameRect(Rect r) { frame_ = r; }

private:
    struct Animation {
        Rect from, to;
        int64_t start = 0, nanos = 0;  // monotonic nanoseconds: exact under the virtual clock
    };
    Rect frame_;
    std::optional<Animation> animation_;
    uint64_t style_;
    bool panel_;
    bool key_ = false;
    std::string title_;
};

}  // namespace platform
