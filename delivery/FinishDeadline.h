#pragma once
// The one time budget of a take after key-up. Everything that still has to happen before the words
// land (a second hearing, cloud transcription, cleanup or polish, formatting, delivery) draws on it, so
// the words arrive in a second or two whatever the stages try.
#include <optional>

namespace murmelo {

class FinishDeadline {
public:
    // The longest a second pass over the take may run.
    static constexpr double passLimit = 1.5;
    // A take finished on this Mac alone; the 0.4 s over passLimit is kept for what follows the pass.
    static constexpr double localBudget = 1.9;
    // Added when the take goes to cloud transcription.
    static constexpr double cloudSpeechExtra = 1.6;
    // Added when a cleanup through a network service will run.
    static constexpr double cloudCleanupExtra = 1.4;
    // Kept back from a cloud stage so a fallback on this Mac still fits after a cloud failure.
    static constexpr double cloudFallbackReserve = 0.9;
    // A stage with less than this to work with is skipped rather than given a sliver.
    static constexpr double stageFloor = 0.15;

    // `start` is a wall-clock time (seconds since 1970); it defaults to now.
    explicit FinishDeadline(double budget, std::optional<double> start = std::nullopt);

    double start() const { return start_; }
    double budget() const { return budget_; }

    // The budget of a take: 1.9 s on this Mac, 3.5 s with cloud transcription, 3.3 s with a cloud
    // cleanup, 4.9 s with both.
    static double budget(bool cloudSpeech, bool cloudCleanup);

    // Seconds left, never below 0; the clock is read on every call.
    double remaining() const;
    // Seconds a stage may take: the smaller of its limit and what remains past the reserve, or 0 when
    // what remains past the reserve is under stageFloor (the floor is on the time available, not on the
    // result, so a stage whose own limit is under 0.15 s still gets it). Never negative; a negative
    // reserve counts as none.
    double allowance(double limit, double reserve = 0) const;

private:
    double start_;
    double budget_;
};

}  // namespace murmelo
