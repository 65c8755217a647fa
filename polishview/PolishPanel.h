#pragma once
// The floating panel the after-polish chip and the what-changed card stand in: a Qt top-level widget
// and its window-server record (an AppWindow). The record carries the frame in Mac screen space
// (y up), level, opacity and the panel facts; the widget follows its size. Opacity fades run on
// platform::Clock, as a pure function of the time since they began. Main thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Window.h"

namespace platform {
class AppWindow;
}

namespace murmelo {

// Collection behaviour bits with the Mac's values.
namespace PanelCollection {
constexpr uint64_t canJoinAllSpaces = 0x1;
constexpr uint64_t stationary = 0x10;
constexpr uint64_t fullScreenAuxiliary = 0x100;
}  // namespace PanelCollection

struct PanelSettings {
    std::string className = "NSPanel";
    uint64_t styleMask = platform::WindowStyle::nonactivatingPanel;
    bool deferred = false;
    bool floatingPanel = true;
    int level = 25;
    bool hidesOnDeactivate = false;
    bool becomesKeyOnlyIfNeeded = true;
    bool opaque = false;  // a clear background: the content draws its own ground
    bool hasShadow = true;
    uint64_t collectionBehavior = PanelCollection::canJoinAllSpaces | PanelCollection::stationary |
                                  PanelCollection::fullScreenAuxiliary;
    int animationBehavior = 0;  // 0 default, 2 none
    int autoresizingMask = 0;   // of the content view (18: width and height)
    bool canBecomeKey = true;
    bool canBecomeMain = true;
    // The class of the content view: its "acceptsFirstMouse:" answer decides whether a click on the
    // panel while it is not key acts at once.
    std::string hostClass = "NSView";
};

class PolishPanel : public QWidget {
public:
    PolishPanel(double width, double height, PanelSettings settings);
    ~PolishPanel() override;

    const PanelSettings& settings() const { return settings_; }
    const std::shared_ptr<platform::AppWindow>& record() const { return record_; }
    bool canBecomeKey() const { return settings_.canBecomeKey; }
    bool canBecomeMain() const { return settings_.canBecomeMain; }

    platform::Rect frame() const;
    void setFrameOrigin(double x, double y);
    void setContentSize(double width, double height);  // keeps the origin (bottom-left corner)
    void setContent(QWidget* view);
    QWidget* content() const { return content_.data(); }

    bool visible() const;
    // Ordering in never activates the application nor makes the panel key.
    void orderFrontRegardless();
    void orderOut();

    // The opacity now: during a fade, where it stands at the elapsed time.
    double alpha() const;
    void setAlpha(double a);
    // Fade to `to` over `seconds`; `done` runs once at the end (on the main loop) unless another
    // fade or setAlpha took over first.
    void animateAlpha(double to, double seconds, std::function<void()> done = {});
    bool fading() const { return fade_.has_value(); }

    // The window server's handling of a click at `local` (content coordinates, y down) while the
    // panel is not key: the host class's first-mouse answer decides whether the click acts; a
    // panel that can become key becomes key; a panel without the non-activating style activates the
    // application. Answers whether the widget under the point got the press and release.
    bool click(QPointF local);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    struct Fade {
        double from, to;
        int64_t start, nanos;
        uint64_t token;
    };
    PanelSettings settings_;
    std::shared_ptr<platform::AppWindow> record_;
    QPointer<QWidget> content_;
    std::optional<Fade> fade_;
    uint64_t fadeToken_ = 0;
    platform::RunLoop::TimerId fadeTimer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Panels taken off screen while a button of theirs may still be running: each is ordered out now and
// freed after the current call stack, unless its owner is gone by then (which frees it itself).
class RetiredPanels {
public:
    RetiredPanels() = default;
    RetiredPanels(const RetiredPanels&) = delete;
    RetiredPanels& operator=(const RetiredPanels&) = delete;
    ~RetiredPanels() { *alive_ = false; }
    void retire(std::unique_ptr<PolishPanel> panel);

private:
    std::vector<std::unique_ptr<PolishPanel>> panels_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
