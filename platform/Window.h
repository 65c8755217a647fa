#pragma once
// The window-server record of one of our own windows or panels. Qt views register theirs here; the
// records carry the facts the product asks of a window (style, panel, key) without a window manager.
#include <cstdint>
#include <string>

namespace platform {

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
    const Rect& frame() const { return frame_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    bool isKey() const { return key_; }
    // Make this the key window and post the notice (object: the Window*).
    void makeKey();
    // Stop being the key window; a window that was key posts the notice (object: the Window*).
    void resignKey();

protected:
    void setFrameRect(Rect r) { frame_ = r; }

private:
    Rect frame_;
    uint64_t style_;
    bool panel_;
    bool key_ = false;
    std::string title_;
};

}  // namespace platform
