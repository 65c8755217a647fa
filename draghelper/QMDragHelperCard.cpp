/*
 * Works out what the drag-helper card shows from its model and flags: colours for each appearance,
 * the arrow or granted check, headline runs, tile border and scale, and the spoken and menu
 * strings. Motion is a pure function of the elapsed seconds the caller passes, so the card holds
 * no timers. `shown` only posts one main-loop task that turns the bob on. That task holds a weak
 * copy of `alive_` and skips its write once the flag is gone.
 */
#include "draghelper/QMDragHelperCard.h"

#include "draghelper/QMDragHelperContrast.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {
using platform::Color;

// Quadratic ease-in-out: 0.25 maps to 0.125 and 0.75 maps to 0.875.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }

// The ease-in-out bob that repeats and reverses: 0 -> 1 -> 0 every two periods.
double bobPhase(double since, double period) {
    if (since <= 0) return 0;
    const double cycles = since / period;
    const double whole = std::floor(cycles);
    const double t = cycles - whole;
    // Odd cycles run backward. With period 0.9 and `since` 1.35, cycles is 1.5, t is 0.5, the odd
    // cycle gives 1 − 0.5 = 0.5, and the eased value is 0.5, which lifts the arrow 2 points.
    return easeInOut(static_cast<long long>(whole) % 2 == 0 ? t : 1 - t);
}
}  // namespace

QMDragHelperCard::QMDragHelperCard(std::shared_ptr<QMDragHelperModel> m, std::function<void()> back)
    : model(std::move(m)), onBack(std::move(back)) {}

void QMDragHelperCard::shown() {
    if (reduceMotion) return;
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive] {
        // The expired check skips setting `bob` once the card's shared flag has been released.
        if (!alive.expired()) bob = true;
    });
}

Color QMDragHelperCard::ground() const { return QMDragHelperContrast::ground(dark); }
Color QMDragHelperCard::hairline() const { return dark ? Color::white(1, 0.14) : Color::white(0, 0.10); }
Color QMDragHelperCard::strongInk() const { return dark ? Color::white(0.96) : Color::white(0.09); }
Color QMDragHelperCard::mutedInk() const { return dark ? Color::white(0.68) : Color::white(0.36); }
Color QMDragHelperCard::tileFill() const {
    if (dark) return Color::white(1, hovering ? 0.12 : 0.08);
    return Color::white(0, hovering ? 0.07 : 0.045);
}
Color QMDragHelperCard::backDisc() const {
    // The back disc is the hairline ink at 60 % of its alpha; in dark mode 0.14 becomes 0.084.
    const auto h = *hairline().srgb(dark);
    return Color::sRGB(h.r, h.g, h.b, h.a * 0.6);
}
Color QMDragHelperCard::grantedGreen() const {
    return dark ? Color::sRGB(0.19, 0.82, 0.35) : Color::sRGB(0.1, 0.47, 0.2);
}
Color QMDragHelperCard::accent() const { return QMDragHelperContrast::legibleNS(model->accent()(dark), dark, 3); }

QMDragHelperCard::Arrow QMDragHelperCard::arrow(double sinceBob) const {
    if (model->granted()) return {"checkmark.circle.fill", 24, grantedGreen(), 0, false};
    const bool moving = bob && !reduceMotion;
    // Lift is applied only while the bob is on and reduce motion is off. It peaks at `bobLift` (4
    // points) at the top of each swing.
    return {"arrow.up", 26, accent(), moving ? bobLift * bobPhase(sinceBob, bobSeconds) : 0, moving};
}

std::vector<QMDragHelperCard::Run> QMDragHelperCard::attributedHeadline() const {
    const std::string text = model->headline();
    std::vector<bool> strong(text.size(), false);
    for (const std::string& name : {model->appName(), model->paneTitle()}) {
        if (name.empty()) continue;
        // Only the last occurrence of each name is marked. Ranges that overlap stay strong,
        // because marks are never cleared.
        const auto at = text.rfind(name);
        if (at == std::string::npos) continue;
        std::fill(strong.begin() + static_cast<long>(at), strong.begin() + static_cast<long>(at + name.size()), true);
    }
    std::vector<Run> runs;
    for (size_t i = 0; i < text.size(); ++i) {
        // A new run starts whenever the emphasis flips. "Add X to Y", with X and Y as the names,
        // gives muted, strong, muted, strong runs. An empty headline gives no runs.
        if (runs.empty() || runs.back().strong != strong[i]) runs.push_back({"", strong[i]});
        runs.back().text.push_back(text[i]);
    }
    return runs;
}

QMDragHelperCard::TileBorder QMDragHelperCard::tileBorder() const {
    if (!hovering) return {hairline(), 1};
    const auto a = *accent().srgb(dark);
    // While hovering, the border is the accent at alpha 0.7 and 1.5 points wide.
    return {Color::sRGB(a.r, a.g, a.b, 0.7), 1.5};
}

bool QMDragHelperCard::showsGrip() const { return !model->granted(); }

double QMDragHelperCard::tileScale(double sinceHover) const {
    const double target = hovering && !model->granted() && !reduceMotion ? hoverScale : 1.0;
    // When the target is 1 and motion is allowed, the scale eases back down from `hoverScale`;
    // otherwise it starts at 1. At t = 0.5 going up, easeOut gives 0.75 and the scale is 1.01125.
    // The default `sinceHover` yields the settled value.
    const double from = target == 1.0 && !reduceMotion && !model->granted() ? hoverScale : 1.0;
    const double t = std::clamp(sinceHover / hoverSeconds, 0.0, 1.0);
    return from + (target - from) * easeOut(t);
}

std::string QMDragHelperCard::backLabel() const { return "Back to " + model->appName(); }
std::string QMDragHelperCard::showInFinderTitle() const { return "Show " + model->appName() + " in Finder"; }
std::string QMDragHelperCard::tileSpokenLabel() const { return model->appName() + " app"; }
std::string QMDragHelperCard::tileSpokenHint() const {
    return "Drag into the " + model->paneTitle() + " list in System Settings, or press the plus button under that "
           "list and select " + model->appName() + ".";
}
void QMDragHelperCard::showInFinder() const { platform::URLOpener::revealInFileViewer({model->itemURL()}); }

}  // namespace murmelo
