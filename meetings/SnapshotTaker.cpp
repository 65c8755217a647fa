#include "meetings/SnapshotTaker.h"

#include <algorithm>
#include <cstdio>

#include "permissions/QMPermissionProbes.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"

namespace murmelo {

std::string SnapshotTaker::State::line() const {
    switch (kind) {
        case Kind::watching: return "Taking snapshots of " + text;
        case Kind::failed: return "Snapshots paused: " + text;
        case Kind::off: return "Snapshots off";
        case Kind::needsPermission: return "Turn on Screen Recording for Murmelo to take snapshots";
        case Kind::waitingForWindow: return "Waiting for a meeting window";
    }
    return {};
}

SnapshotTaker::Snapshot SnapshotTaker::Snapshot::make(std::string url, double takenAt, std::string text) {
    return Snapshot{platform::Crypto::uuidString(), std::move(url), takenAt, std::move(text)};
}

std::shared_ptr<SnapshotTaker> SnapshotTaker::make(std::string folder) {
    return std::make_shared<SnapshotTaker>(std::move(folder));
}

SnapshotTaker::~SnapshotTaker() {
    if (timer_) platform::RunLoop::main().cancel(*timer_);
}

void SnapshotTaker::setState(State s) {
    state_ = std::move(s);
    if (onChange) onChange();
}

void SnapshotTaker::setSnapshots(std::vector<Snapshot> s) {
    snapshots_ = std::move(s);
    if (onChange) onChange();
}

bool SnapshotTaker::hasPermission() { return QMPermissionProbes::screenRecording(); }

double SnapshotTaker::pace() const {
    return state_.kind == State::Kind::watching ? interval : std::max(interval, idleInterval);
}

void SnapshotTaker::start() {
    if (looping_) return;
    // Owner-only, like the meeting folder it lies in: the slides show what the call showed.
    platform::Files::makeDirs(folder, 0700);
    setState(hasPermission() ? State::waitingForWindow() : State::needsPermission());
    looping_ = true;
    ++generation_;
    schedule(0);
}

void SnapshotTaker::stop() {
    if (timer_) platform::RunLoop::main().cancel(*timer_);
    timer_.reset();
    looping_ = false;
    ++generation_;
    if (state_.kind != State::Kind::needsPermission) setState(State::off());
}

void SnapshotTaker::schedule(double delay) {
    const uint64_t generation = generation_;
    timer_ = platform::RunLoop::main().postAfter(delay, [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->timer_.reset();
        self->tick();
        if (self->looping_ && self->generation_ == generation) self->schedule(self->pace());
    });
}

void SnapshotTaker::tick() {
    if (busy_ || QMPermissionProbes::screenCaptureSettleRemaining() > 0) return;
    busy_ = true;
    if (!hasPermission()) {
        if (!(state_ == State::needsPermission())) setState(State::needsPermission());
    } else {
        // No window is looked for yet: with the grant the taker waits for one, told at every tick.
        setState(State::waitingForWindow());
    }
    busy_ = false;
}

void SnapshotTaker::loadFixture(const std::string& in, const std::optional<std::string>& watching) {
    platform::Files::makeDirs(in, 0700);
    std::vector<Snapshot> fixture;
    const double now = platform::Clock::now();
    const char* texts[] = {"Quarterly plan\nRoadmap\nOwners", "Launch timeline\nBeta in March", "Open questions"};
    for (int i = 1; i <= 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%02d-fixture.png", i);
        fixture.push_back(Snapshot::make(in + "/" + name, now - 60.0 * (3 - i), texts[i - 1]));
    }
    setSnapshots(std::move(fixture));
    setState(watching ? State::watching(*watching) : State::off());
}

}  // namespace murmelo
