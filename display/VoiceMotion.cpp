/*
 * Turns a stream of audio levels into eased bar heights and an orb level. `push` queues raw
 * levels, keeping only the newest eight. `advance` drains them at one per `levelStep` of
 * accumulated time through the meter into a newest-first history, then eases each shown height
 * toward a target picked by the current phase. `reset` clears levels and heights but keeps time
 * and phase. Every member takes the same mutex, so `push` and `advance` may run on different
 * threads.
 */
#include "display/VoiceMotion.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

// The count is clamped to at least 2 so that `c = (count - 1) / 2` stays above zero for the
// division by `0.8 * c` in `advance`; 9 bars give a history of 5 and c = 4.
VoiceMotion::VoiceMotion(int bars)
    : count_(std::max(bars, 2)),
      history_(static_cast<size_t>((std::max(bars, 2) + 1) / 2), 0.0),
      shown_(static_cast<size_t>(std::max(bars, 2)), 0.0) {}

void VoiceMotion::push(const std::vector<float>& levels) {
    if (levels.empty()) return;
    std::lock_guard<std::mutex> g(lock_);
    // The first level of a new run is taken on the very next advance, whatever its step.
    if (pending_.empty() && clock_ == 0) clock_ = levelStep;
    pending_.insert(pending_.end(), levels.begin(), levels.end());
    // Keeps only the newest `pendingCap` levels: with 10 queued, the oldest 2 are dropped, so the
    // backlog lags by at most 8 × 25 ms = 0.2 s.
    if (pending_.size() > pendingCap) pending_.erase(pending_.begin(), pending_.end() - static_cast<long>(pendingCap));
}

std::vector<double> VoiceMotion::advance(double dt) {
    std::lock_guard<std::mutex> g(lock_);
    // A negative, NaN or infinite dt counts as zero, so time and the clock never run backward or
    // become non-finite.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    time_ += dt;

    if (pending_.empty()) {
        clock_ = 0;
    } else {
        clock_ += dt;
        size_t taken = 0;
        // Takes one level per whole `levelStep` of clock and keeps the remainder: a clock of 0.06
        // takes two levels and leaves 0.01. The `taken` bound stops the loop when the queue runs
        // out.
        while (clock_ >= levelStep && taken < pending_.size()) {
            clock_ -= levelStep;
            const double v = meter_.shown(pending_[taken++], static_cast<float>(levelStep));
            // Dropping the oldest entry and inserting at the front keeps the history at a fixed
            // length, with `history_[0]` the newest.
            history_.pop_back();
            history_.insert(history_.begin(), v);
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(taken));
        // An emptied queue zeroes the clock, so leftover time is not carried into the next run,
        // and `push` can prime the clock again.
        if (pending_.empty()) clock_ = 0;
    }

    // Frame-rate independent exponential easing that rises faster than it falls. At dt = 1/60 the
    // rise factor is about 0.39 and the fall factor about 0.23.
    const double rise = 1 - std::exp(-30 * dt), fall = 1 - std::exp(-16 * dt);
    auto ease = [&](double& h, double target) { h += (target - h) * (h < target ? rise : fall); };
    const double c = (count_ - 1) / 2.0;
    const int last = static_cast<int>(history_.size()) - 1;
    for (int i = 0; i < count_; ++i) {
        double target = 0;
        switch (now_) {
            case Phase::listening: {
                const double d = std::fabs(i - c);
                // Gaussian weight that peaks at the centre bar; at d = 0.8c it is e⁻¹ ≈ 0.37, so
                // edge bars keep at least 42 % of the level.
                const double g = std::exp(-std::pow(d / (0.8 * c), 2));
                const double u = std::sin(2.3 * i + 1.7 * time_);
                // Bars farther from the centre read older history, so a level ripples outward.
                // Each bar still gets at least the newest level. With 9 bars, bar 0 has d = 4 and
                // reads `history_[4]` at 70 %.
                const int k = std::min(last, static_cast<int>(std::round(d)));
                const double level = std::max(history_[0], 0.7 * history_[static_cast<size_t>(k)]);
                const double voiced = (0.86 + 0.14 * u) * (0.42 + 0.58 * g) * level;
                // An idle shimmer floor between 0.05 and 0.09 keeps the bars visible in silence.
                const double idle = 0.05 + 0.04 * (0.5 + 0.5 * std::sin(2.6 * time_ - 0.8 * d));
                target = std::max(voiced, idle);
                break;
            }
            // A wave between 0.16 and 0.36 that travels across the bars.
            case Phase::finishing: target = 0.16 + 0.2 * (0.5 + 0.5 * std::sin(6 * time_ - 0.55 * i)); break;
            case Phase::resting: target = 0.04; break;
            case Phase::none: target = 0; break;
        }
        ease(shown_[static_cast<size_t>(i)], target);
    }
    // The orb follows only the newest level, and only while listening; otherwise it eases to zero.
    ease(orb_, now_ == Phase::listening ? history_[0] : 0);
    return shown_;
}

void VoiceMotion::reset() {
    std::lock_guard<std::mutex> g(lock_);
    std::fill(history_.begin(), history_.end(), 0.0);
    std::fill(shown_.begin(), shown_.end(), 0.0);
    pending_.clear();
    clock_ = 0;
    // `time_` and `now_` are kept, so the sine motion continues without a jump.
    orb_ = 0;
}

VoiceMotion::Phase VoiceMotion::phase() const {
    std::lock_guard<std::mutex> g(lock_);
    return now_;
}

void VoiceMotion::setPhase(Phase p) {
    std::lock_guard<std::mutex> g(lock_);
    now_ = p;
}

std::vector<double> VoiceMotion::heights() const {
    std::lock_guard<std::mutex> g(lock_);
    return shown_;
}

double VoiceMotion::orbLevel() const {
    std::lock_guard<std::mutex> g(lock_);
    return orb_;
}

size_t VoiceMotion::waiting() const {
    std::lock_guard<std::mutex> g(lock_);
    return pending_.size();
}

double VoiceMotion::elapsed() const {
    std::lock_guard<std::mutex> g(lock_);
    return time_;
}

}  // namespace murmelo
