#pragma once
// The after-polish chip on screen: a floating non-activating panel beside the recording display that
// holds a PolishChipView, wires its buttons to the caller's callbacks, fades in and out, and closes
// itself after a few seconds unless the pointer rests on it. The recording display owns one for the
// life of the app. Main thread only; every time goes through platform::Clock.
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/Window.h"
#include "polishview/PolishChipView.h"
#include "polishview/PolishPanel.h"

namespace murmelo {

class PolishChip {
public:
    static constexpr double seconds = 6;     // the default time before the chip closes itself
    static constexpr double hold = 30;       // the most a resting pointer holds it open
    static constexpr double tick = 0.25;     // the watch's interval
    static constexpr double fadeIn = 0.16;
    static constexpr double fadeOut = 0.22;

    struct Show {
        std::string words = PolishChipView::polished;
        platform::Rect beside;  // screen points, y up: the recording display's pill
        bool offscreen = false;
        // A button exists exactly when its callback is given.
        std::function<void()> undo, changes, tighten;
        std::optional<double> seconds = PolishChip::seconds;  // none: until closed or replaced
        std::function<void()> dismissed;                      // after the close button
    };

    PolishChip();
    ~PolishChip();
    PolishChip(const PolishChip&) = delete;
    PolishChip& operator=(const PolishChip&) = delete;

    void show(const Show& s);
    void dismiss(bool animated = false);

    PolishPanel* panel() const { return panel_.get(); }
    PolishChipView* view() const { return view_; }
    uint64_t generation() const { return generation_; }
    bool watching() const { return watch_ != 0; }
    bool showing() const { return showing_; }

    // The chip's bottom-left origin beside `beside` within the visible frame `visible` (y up).
    static platform::Point origin(QSizeF size, const platform::Rect& beside, const platform::Rect& visible);
    // The visible frame of the first screen whose frame meets `beside`, else the main screen's; the
    // zero rectangle with no screen at all.
    static platform::Rect visibleFrameFor(const platform::Rect& beside);

    // Five "hud-polish-chip-*.png" images, then the what-changed panel's render; true when every
    // image was made and written.
    static bool render(const std::string& folder);
    // "polish-chip": one PASS line or a FAIL line per problem.
    static bool selftest();
    // The layout problems of a chip laid out at its current size (the self-test's rule).
    static std::vector<std::string> layoutProblems(const PolishChipView& v);

private:
    void closeNow(bool animated);
    std::unique_ptr<PolishPanel> panel_;
    PolishChipView* view_ = nullptr;  // owned by the panel
    RetiredPanels retired_;
    uint64_t generation_ = 0;
    platform::RunLoop::TimerId watch_ = 0;
    bool showing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
