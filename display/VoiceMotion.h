#pragma once
// The motion of one set of level bars: levels are taken at a fixed pace (one per 25 ms) through the
// level curve into a short history, and every bar eases toward a target set by the phase of the take.
// Thread-safe: every operation takes the motion's lock.
#include <mutex>
#include <vector>

#include "display/HUDLevel.h"

namespace murmelo {

class VoiceMotion {
public:
    enum class Phase { listening, finishing, resting, none };
    static constexpr double levelStep = 0.025;
    static constexpr size_t pendingCap = 8;

    explicit VoiceMotion(int bars);

    void push(const std::vector<float>& levels);
    std::vector<double> advance(double dt);
    void reset();
    Phase phase() const;
    void setPhase(Phase p);
    std::vector<double> heights() const;
    double orbLevel() const;
    double elapsed() const;
    int count() const { return count_; }
    size_t waiting() const;  // levels pending

private:
    mutable std::mutex lock_;
    const int count_;
    std::vector<double> history_;  // newest first
    HUDLevel meter_;
    std::vector<float> pending_;   // oldest first
    double clock_ = 0;
    std::vector<double> shown_;
    double orb_ = 0;
    double time_ = 0;
    Phase now_ = Phase::listening;
};

}  // namespace murmelo
