/*
 * Keeps one take's time budget: the start and budget are fixed at construction, `remaining()`
 * rereads the wall clock on each call, and `allowance()` gives each stage at most what is left
 * past its reserve.
 */
#include "delivery/FinishDeadline.h"

#include "delivery/Finish.h"
#include "platform/Clock.h"

#include <algorithm>

namespace murmelo {

FinishDeadline::FinishDeadline(double budget, std::optional<double> start)
    : start_(start ? *start : platform::Clock::now()), budget_(budget) {}

double FinishDeadline::budget(bool cloudSpeech, bool cloudCleanup) {
    double b = localBudget;
    if (cloudSpeech) b += cloudSpeechExtra;
    if (cloudCleanup) b += cloudCleanupExtra;
    return b;
}

double FinishDeadline::remaining() const {
    const double left = budget_ - (platform::Clock::now() - start_);
    return left > 0 ? left : 0;
}

double FinishDeadline::allowance(double limit, double reserve) const {
    if (Finish::faults().grantLimitWhateverRemains) return limit;
    const double available = remaining() - std::max(0.0, reserve);
    // Written with `!(>=)` so NaN also skips the stage. For example, 0.3 s left with a 0.2 s
    // reserve leaves 0.1, which is under 0.15, so the answer is 0.
    if (!(available >= stageFloor)) return 0;
    const double granted = std::min(available, limit);
    return granted > 0 ? granted : 0;
}

}  // namespace murmelo
