#pragma once
// The floating, transparent, borderless panel the screenshot offer's banner is drawn in. It never takes
// the keyboard focus or activates the application. On each offer it picks the application window the
// banner belongs to (the anchor), centres itself at the top of that window's content and rides along
// as its child; with no such window it sits near the top right of the main screen above ordinary
// windows; for an external host it sits over the owner's front window.
#include "platform/AppWindow.h"

#include <memory>
#include <optional>

class QWidget;

namespace murmelo {

class FeedbackBannerView;

// The banner's own panel class: never key, never main.
class FeedbackBannerNSPanel : public platform::AppWindow {
public:
    FeedbackBannerNSPanel(platform::Rect contentRect, uint64_t styleMask);
    bool canBecomeKey() const override { return false; }
    bool canBecomeMain() const override { return false; }
    // What the panel was made with that the window records keep no field for.
    bool opaque = true;
    bool hasShadow = true;
    bool hidesOnDeactivate = true;
    bool becomesKeyOnlyIfNeeded = false;
    bool utilityAnimation = false;
    unsigned collectionBehavior = 0;
};

class FeedbackBannerPanel {
public:
    static constexpr double capsuleHeight = 54, shadowTop = 12, shadowSide = 34, shadowBottom = 42;
    static constexpr double panelHeight = shadowTop + capsuleHeight + shadowBottom;  // 108
    static constexpr double defaultPanelWidth = 528;
    static constexpr double minimumAnchorWidth = 280, minimumAnchorHeight = 120;
    static constexpr const char* title = "Corbel Feedback";
    static constexpr int statusLevel = 25, floatingLevel = 3;

    static FeedbackBannerPanel& shared();

    // Creates the panel when there is none, places it, attaches it and brings it to the front.
    void show();
    // Detaches and orders the panel out; nothing before the first show.
    void hide();
    // The key window, the main window, then every window front to back: the first that is visible,
    // not the banner's panel, not the composer, at least 280×120 and below level 4. None otherwise.
    static platform::AppWindow* anchorWindow();
    // The panel's width for a window `windowWidth` wide: the banner is that less 24, between 280 and
    // 460, and the panel 68 wider.
    static double panelWidth(double windowWidth);

    // The panel once made (none before the first show), and the window it is attached to.
    FeedbackBannerNSPanel* panel() const { return panel_.get(); }
    platform::AppWindow* anchor() const;
    FeedbackBannerView* view() const { return view_; }

private:
    FeedbackBannerPanel() = default;
    void makePanel();
    bool placeOverOwner();
    void placeOnAnchorOrScreen();

    std::unique_ptr<FeedbackBannerNSPanel> panel_;
    std::unique_ptr<QWidget> content_;
    FeedbackBannerView* view_ = nullptr;
    platform::AppWindow* anchor_ = nullptr;  // weak: checked against the live windows before use
};

}  // namespace murmelo
