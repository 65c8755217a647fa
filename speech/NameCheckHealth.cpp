/*
 * Decides whether the name check may run from three conditions: the network path reported by a
 * monitor, a cool-down after passing failures, and a pause tied to one key fingerprint. All of it
 * lives in one shared State behind one mutex, so the monitor's handler can hold it weakly and
 * outlive nothing. good() tests the pause, then the path, then the cool-down. failed() moves the
 * pause or the cool-down forward, and reset() clears all three while keeping any started monitor.
 */
#include "platform/NetworkPath.h"
#include "speech/NameCheck.h"

#include <limits>

namespace murmelo {

namespace {
constexpr double kDistantPast = -std::numeric_limits<double>::infinity();
}

struct NameCheck::Health::State {
    std::mutex lock;
    bool pathOK = true;
    // Minus infinity, so any `now` is at or past it and a fresh tracker is good.
    double coolUntil = kDistantPast;
    std::optional<std::string> pausedKey;
    double pausedUntil = kDistantPast;
    std::unique_ptr<platform::PathMonitor> monitor;
};

NameCheck::Health::Health() : state_(std::make_shared<State>()) {}

NameCheck::Health::~Health() {
    // The monitor is taken out under the lock and cancelled only after the lock is released,
    // because its handler takes the same lock.
    std::unique_ptr<platform::PathMonitor> monitor;
    {
        std::lock_guard g(state_->lock);
        monitor = std::move(state_->monitor);
    }
    if (monitor) monitor->cancel();
}

void NameCheck::Health::start() {
    std::lock_guard g(state_->lock);
    if (state_->monitor) return;
    auto monitor = std::make_unique<platform::PathMonitor>("murmelo.namecheck.path");
    // The handler holds the tracker's state weakly: a late update after it is gone does nothing.
    std::weak_ptr<State> weak = state_;
    monitor->start([weak](bool satisfied) {
        if (auto s = weak.lock()) {
            std::lock_guard held(s->lock);
            s->pathOK = satisfied;
        }
    });
    state_->monitor = std::move(monitor);
}

bool NameCheck::Health::good(double now, const std::string& keyFingerprint) {
    std::lock_guard g(state_->lock);
    // The pause binds only the fingerprint that earned it. After a pause at 1000 for key "a", "a"
    // is refused until 22600, while any other key goes on to the path and cool-down tests.
    if (state_->pausedKey == keyFingerprint && now < state_->pausedUntil) return false;
    if (!state_->pathOK) return false;
    return now >= state_->coolUntil;
}

void NameCheck::Health::failed(CloudSpeech::Failure failure, const std::string& keyFingerprint, double now) {
    using F = CloudSpeech::Failure;
    std::lock_guard g(state_->lock);
    // A pausing failure sets only the pause and leaves the cool-down as it was.
    if (CloudSpeech::pausesTheCloud(failure)) {
        state_->pausedKey = keyFingerprint;
        state_->pausedUntil = now + pauseLength;
        return;
    }
    switch (failure) {
        case F::timeout:
        case F::transport:
        case F::offline:
        case F::server:
        case F::rate:
            state_->coolUntil = now + coolDown;
            break;
        // Any other class, such as auth or unreadable, leaves health unchanged.
        default:
            break;
    }
}

void NameCheck::Health::setPath(bool ok) {
    std::lock_guard g(state_->lock);
    state_->pathOK = ok;
}

void NameCheck::Health::reset() {
    std::lock_guard g(state_->lock);
    state_->coolUntil = kDistantPast;
    state_->pausedUntil = kDistantPast;
    state_->pausedKey.reset();
    state_->pathOK = true;
}

NameCheck::Health& NameCheck::health() {
    // Never destroyed: the path monitor's queue may still deliver while static objects go away.
    static auto* h = new Health;
    return *h;
}

}  // namespace murmelo
