#pragma once
// The feedback banner's panel. For now its anchor rule: which of the application's windows a
// snapshot should show.
namespace platform {
class AppWindow;
}

namespace murmelo {

class FeedbackBannerPanel {
public:
    static constexpr double minimumAnchorWidth = 280, minimumAnchorHeight = 120;
    // The key window, then every window front to back: the first that is visible, not the banner's own
    // panel, not the composer, at least 280×120 and below the status level. None when none qualifies.
    static platform::AppWindow* anchorWindow();
    // The banner's own panel, once it has one (never an anchor).
    static inline const platform::AppWindow* panel = nullptr;
};

}  // namespace murmelo
