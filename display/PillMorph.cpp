/*
 * Computes the pill's frames during shape changes and the panel's opening and closing, each as a
 * pure function of elapsed seconds. progress() maps time to a share that runs from 0 to 1 (briefly
 * past 1 for a bloom), frame() interpolates between the two rectangles by that share, and the
 * alpha helpers time the fades of the pill's contents. selftest samples these curves and checks
 * their endpoints, the overshoot and the closing bounds.
 */
#include "display/PillMorph.h"

#include "platform/System.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace murmelo {

double PillMorph::progress(double t, const MorphRules& r) const {
    if (t <= 0) return 0;
    if (t >= duration(feel)) return 1;
    if (feel == Feel::glide) {
        // Cubic ease-out over the glide's 0.2 s: at t = 0.1, u = 0.5 and progress is 0.875.
        const double u = 1 - t / 0.2;
        return 1 - u * u * u;
    }
    // A damped spring that starts from 0 with zero slope; with damping 18 and frequency 14 it
    // peaks near t = pi/14 = 0.224 s at about 1.018, and it is set to 1 from 0.34 s on.
    return 1 - std::exp(-r.damping * t) * (std::cos(r.frequency * t) + (r.damping / r.frequency) * std::sin(r.frequency * t));
}

Rect PillMorph::frame(double t, const MorphRules& rules) const {
    const double p = progress(t, rules);
    // Width and height never drop below 8 and 4, even while an overshoot heads toward a smaller
    // shape.
    return {from.x + p * (to.x - from.x), from.y + p * (to.y - from.y),
            std::max(from.width + p * (to.width - from.width), 8.0),
            std::max(from.height + p * (to.height - from.height), 4.0)};
}

// Words fade in from 0.07 s to 0.23 s, the undo line from 0.14 s to 0.32 s, and the buttons fade
// out within the first 0.09 s.
double PillMorph::wordsAlpha(double t) { return std::clamp((t - 0.07) / 0.16, 0.0, 1.0); }
double PillMorph::undoAlpha(double t) { return std::clamp((t - 0.14) / 0.18, 0.0, 1.0); }
double PillMorph::buttonsAlpha(double t) { return std::max(1 - t / 0.09, 0.0); }

std::pair<Rect, double> PillMorph::open(const Rect& pill, double t) {
    const double p = std::clamp(t / openDuration, 0.0, 1.0);
    // Cubic ease-out: the panel grows from 86% of the width and 92% of the height, centred on the
    // pill, to its full size, while alpha goes from 0.25 to 1.
    const double e = 1 - std::pow(1 - p, 3);
    const double w = pill.width * (0.86 + 0.14 * e), h = pill.height * (0.92 + 0.08 * e);
    return {{midX(pill) - w / 2, midY(pill) - h / 2, w, h}, 0.25 + 0.75 * e};
}

std::pair<Rect, double> PillMorph::close(const Rect& pill, double t, bool towardBottom, const MorphRules& r) {
    const double p = std::clamp(t / closeDuration, 0.0, 1.0);
    // Smoothstep. Example for a 102 x 30 pill at half time: s = 0.5, height 17.5, width 68 (the
    // width shrinks toward 34 at most); alpha stays 1 until 55% of the time, then falls linearly
    // to 0.
    const double s = p * p * (3 - 2 * p);
    const double H = pill.height, W = pill.width;
    const double h = H + s * (r.closeHeight - H);
    const double w = W + s * (std::min(W, 34.0) - W);
    const double x = midX(pill) - w / 2;
    // Toward the bottom, the shrinking shape keeps 18% of the lost height between itself and minY
    // instead of staying centred; at the end, with H = 30 and height 5, that is 4.5.
    const double y = towardBottom ? minY(pill) + (H - h) * 0.18 : midY(pill) - h / 2;
    const double alpha = 1 - std::max((p - r.closeFadeFrom) / (1 - r.closeFadeFrom), 0.0);
    return {{x, y, w, h}, std::clamp(alpha, 0.0, 1.0)};
}

bool PillMorph::allowed() { return !platform::System::reduceMotion(); }

bool PillMorph::selftest(const MorphRules& rules) {
    std::vector<std::string> fails;
    const Rect pill{100, 10, 102, 30}, target{20, 10, 262, 30};
    for (Feel feel : {Feel::bloom, Feel::glide}) {
        const PillMorph m(pill, target, feel);
        const std::string name = feel == Feel::bloom ? "bloom" : "glide";
        const double d = duration(feel);
        if (!sameRect(m.frame(0, rules), pill)) fails.push_back(name + " does not start where the pill is");
        if (!sameRect(m.frame(d, rules), target)) fails.push_back(name + " does not end on its shape");
        double highest = 0;
        // Samples progress every 5 ms across the whole duration to find its highest value.
        for (int i = 0; i * 0.005 <= d + 1e-9; ++i) highest = std::max(highest, m.progress(i * 0.005, rules));
        if (feel == Feel::bloom && !(highest > 1.005 && highest < 1.06)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.4f", highest);
            fails.push_back(std::string("bloom overshoot ") + buf);
        }
        if (feel == Feel::glide && highest > 1.0001) fails.push_back("glide overshoots");
        if (std::fabs(m.progress(d - 0.001, rules) - 1) > 0.02) fails.push_back(name + " jumps at the end");
    }
    {
        const auto [f, a] = close(pill, 0, true, rules);
        if (!sameRect(f, pill) || a != 1) fails.push_back("closing does not start from the pill");
        const auto [g, b] = close(pill, closeDuration, true, rules);
        if (b > 0.001 || g.height > 6) fails.push_back("closing leaves something behind");
        if (g.x < minX(pill) || g.y < minY(pill) || maxX(g) > maxX(pill) || maxY(g) > maxY(pill))
            fails.push_back("closing leaves the pill's own ground");
        const auto [o, c] = open(pill, openDuration);
        if (!sameRect(o, pill) || c != 1) fails.push_back("opening does not land on the pill");
    }
    if (fails.empty()) {
        std::cout << "PASS pill-morph: every move starts and ends exactly on the pill, bloom settles within 6%, closing "
                     "leaves nothing\n";
        return true;
    }
    std::string joined;
    for (const auto& f : fails) joined += (joined.empty() ? "" : "; ") + f;
    std::cout << "FAIL pill-morph: " << joined << "\n";
    return false;
}

}  // namespace murmelo
