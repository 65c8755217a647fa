#include "feedback/FeedbackBannerPanel.h"

#include "feedback/FeedbackComposerWindow.h"
#include "platform/AppWindow.h"

namespace murmelo {

platform::AppWindow* FeedbackBannerPanel::anchorWindow() {
    const auto usable = [](const platform::AppWindow* w) {
        if (!w || !w->isVisible() || w == panel || FeedbackComposerWindow::owns(w)) return false;
        const platform::Rect f = w->frame();
        return f.width >= minimumAnchorWidth && f.height >= minimumAnchorHeight && w->level() < 4;
    };
    if (auto* key = platform::AppWindows::keyWindow(); usable(key)) return key;
    for (auto* w : platform::AppWindows::all())
        if (usable(w)) return w;
    return nullptr;
}

}  // namespace murmelo
