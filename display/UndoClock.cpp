/*
 * Runs the undo countdown and decides whether the pointer holds it. advance() adds frame time only
 * while the clock is not held, done() and fraction() compare that sum against the total with a
 * small tolerance, and reading() keeps state across calls: whether it has begun, a parked pointer
 * and the last answer. selftest also exercises the level feed and the bar motion.
 */
#include "display/UndoClock.h"

#include "display/VoiceFeed.h"
#include "display/VoiceMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace murmelo {

void UndoClock::advance(double dt, bool isHeld) {
    held = isHeld;
    // Negative frame times are dropped, so the clock never runs backward.
    if (!isHeld) used += std::max(dt, 0.0);
}

UndoClock::Faults& UndoClock::faults() {
    static Faults f;
    return f;
}

bool UndoClock::done() const {
    // Under the exactCompare fault, only a sum at or past the total counts as done.
    if (faults().exactCompare) return used >= total;
    return used >= total - tolerance;
}

double UndoClock::fraction() const {
    // A zero or negative total counts as finished, so the line shows full rather than dividing by
    // zero.
    if (total <= 0 || done()) return 1.0;
    return std::min(used / total, 1.0);
}

bool UndoClock::reading(Point p, const Rect& notice, const UndoRules& rules) {
    const bool inside = contains(notice, p);
    if (!begun) {
        begun = true;
        // Only the first reading decides whether the pointer was already resting on the notice
        // when it appeared; that spot is remembered as parked.
        parked = inside && rules.ignoreParked ? std::optional<Point>(p) : std::nullopt;
    }
    bool answer = false;
    if (inside && parked) {
        // A parked pointer within parkRadius keeps the previous answer, which stays false until
        // the pointer has moved away once. Example: from a park at (50, 10), a move to (60, 10) is
        // 10 away, so it clears the park and holds.
        if (std::hypot(p.x - parked->x, p.y - parked->y) <= rules.parkRadius) return engaged;
        // Once cleared, the park is never set again, so any later return inside the notice holds
        // at once.
        parked.reset();
        answer = true;
    } else if (inside) {
        answer = true;
    } else {
        parked.reset();
        answer = false;
    }
    engaged = answer;
    return answer;
}

namespace {
double tallest(const std::vector<double>& h) { return h.empty() ? 0 : *std::max_element(h.begin(), h.end()); }
}  // namespace

bool UndoClock::selftest(const UndoRules& rules) {
    std::vector<std::string> fails;
    const double tick = 1.0 / 60;
    {
        UndoClock c(6);
        for (int i = 0; i < 180; ++i) c.advance(tick, false);
        if (std::fabs(c.fraction() - 0.5) > 0.01) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.3f", c.fraction());
            fails.push_back(std::string("half way after 3 of 6 seconds: ") + buf);
        }
        // A minute of held ticks must leave the fraction untouched.
        for (int i = 0; i < 3600; ++i) c.advance(tick, true);
        if (std::fabs(c.fraction() - 0.5) > 0.01 || c.done()) fails.push_back("a minute under the pointer moved it");
        // 179 more free ticks make 359 in all, one short of six seconds, so the clock must not yet
        // be done.
        for (int i = 180; i < 359; ++i) c.advance(tick, false);
        if (c.done()) fails.push_back("decoy: done before its time");
        c.advance(tick, false);  // the 360th tick: 6 s have run
        if (!c.done() || c.fraction() != 1) fails.push_back("not done on its last tick");
        for (int i = 360; i < 365; ++i) c.advance(tick, false);
        if (!c.done() || c.fraction() != 1) fails.push_back("never done");
    }
    const Rect notice{0, 0, 100, 30};
    {
        UndoClock c(6);
        if (c.reading({400, 400}, notice, rules)) fails.push_back("decoy: a pointer elsewhere holds it");
        if (!c.reading({50, 10}, notice, rules)) fails.push_back("a pointer that came in does not hold");
        if (c.reading({400, 400}, notice, rules)) fails.push_back("a pointer that left still holds");
    }
    {
        UndoClock c(6);
        const bool first = c.reading({50, 10}, notice, rules);
        const bool second = c.reading({50, 10}, notice, rules);
        if (first || second) fails.push_back("decoy: a parked pointer holds it forever");
        if (!c.reading({60, 10}, notice, rules)) fails.push_back("a parked pointer that moved does not hold");
        if (!c.reading({50, 10}, notice, rules)) fails.push_back("a pointer that moved and came back to its spot lost the hold");
    }
    {
        VoiceFeed feed(rules.feedCap);
        std::vector<float> levels;
        for (int i = 0; i < 20; ++i) levels.push_back(static_cast<float>(i));
        // Twenty levels pushed into a feed capped at eight leave only the last eight, 12 through
        // 19.
        feed.push(levels, 100);
        std::vector<float> want;
        for (int i = 12; i < 20; ++i) want.push_back(static_cast<float>(i));
        if (feed.take() != want) fails.push_back("the feed kept the wrong levels");
        if (!feed.take().empty()) fails.push_back("the feed handed the same levels over twice");
        // Fed at 100: 0.2 s later counts as recent, a full second later does not.
        if (!feed.fedRecently(100.2) || feed.fedRecently(101)) fails.push_back("the feed's own clock");
    }
    {
        VoiceMotion voice(9), room(9);
        for (int frame = 0; frame < 120; ++frame) {
            // The voice is a sine-varying level over a low floor; the room stays at the floor, as
            // a control.
            voice.push({static_cast<float>((0.5 + 0.5 * std::sin(0.3 * frame)) * 0.5 + 0.02)});
            room.push({0.02f});
            voice.advance(tick);
            room.advance(tick);
        }
        if (tallest(voice.heights()) < 0.4) fails.push_back("a voice does not raise the bars");
        if (tallest(room.heights()) > 0.2) fails.push_back("control: a silent room raises them");
        voice.setPhase(VoiceMotion::Phase::resting);
        for (int i = 0; i < 60; ++i) voice.advance(tick);
        if (tallest(voice.heights()) > 0.1) fails.push_back("resting bars do not lie down");
    }
    if (fails.empty()) {
        std::cout << "PASS undo-clock: runs out on time, stops under a pointer that came to it, ignores a parked one; "
                     "the bars follow the voice\n";
        return true;
    }
    std::string joined;
    for (const auto& f : fails) joined += (joined.empty() ? "" : "; ") + f;
    std::cout << "FAIL undo-clock: " << joined << "\n";
    return false;
}

}  // namespace murmelo
