#pragma once
// Slide snapshots of the window that shows a call, kept in a folder of the meeting. This is the
// taker's frame: its states, its snapshots and hooks, and the timed loop on the main loop that reads
// the screen-recording grant at each tick and leaves `needsPermission` once the grant holds. Finding
// the window, capturing it and keeping slides join the tick later. All members are used on the main
// thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

namespace murmelo {

class SnapshotTaker : public std::enable_shared_from_this<SnapshotTaker> {
public:
    struct State {
        enum class Kind { watching, failed, off, needsPermission, waitingForWindow };
        Kind kind = Kind::off;
        std::string text;  // the watched app's name, or why snapshots paused

        static State watching(std::string app) { return {Kind::watching, std::move(app)}; }
        static State failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static State off() { return {Kind::off, {}}; }
        static State needsPermission() { return {Kind::needsPermission, {}}; }
        static State waitingForWindow() { return {Kind::waitingForWindow, {}}; }
        // The one-line description the meeting window shows.
        std::string line() const;
        // The text counts only for `watching` and `failed`.
        bool operator==(const State& o) const {
            return kind == o.kind && ((kind != Kind::watching && kind != Kind::failed) || text == o.text);
        }
    };

    struct Snapshot {
        std::string id;    // fresh for every snapshot
        std::string url;   // the PNG file in the folder (a path)
        double takenAt = 0;  // seconds since 1970
        std::string text;  // the slide's recognised lines joined by "\n"
        bool operator==(const Snapshot&) const = default;
        static Snapshot make(std::string url, double takenAt, std::string text);
    };

    static std::shared_ptr<SnapshotTaker> make(std::string folder);
    explicit SnapshotTaker(std::string folder) : folder(std::move(folder)) {}  // use make(): the loop holds it weakly
    ~SnapshotTaker();
    SnapshotTaker(const SnapshotTaker&) = delete;
    SnapshotTaker& operator=(const SnapshotTaker&) = delete;

    const std::string folder;
    double interval = 2.0;       // between ticks while a window is watched
    double idleInterval = 10.0;  // between ticks in every other state
    // Called after each assignment of the state or the snapshots (equal values too).
    std::function<void()> onChange;
    // Called with each snapshot just kept.
    std::function<void(const Snapshot&)> onKept;

    const State& state() const { return state_; }
    void setState(State s);
    const std::vector<Snapshot>& snapshots() const { return snapshots_; }
    void setSnapshots(std::vector<Snapshot> s);

    // Creates the folder (a failure is ignored), reads the grant into the state and starts the loop,
    // whose first tick runs at the next turn of the main loop. Does nothing while the loop runs.
    void start();
    // Ends the loop; the state becomes `off` (with a change call) unless it is `needsPermission`.
    void stop();
    bool isLooping() const { return looping_; }
    // The pause before the next tick: `interval` while watching, else the larger of both intervals.
    double pace() const;
    // For renders: creates `folder`, keeps three fixture slides named "01-fixture.png" to
    // "03-fixture.png" there as the snapshots, then the state `watching` the given app (or `off`).
    void loadFixture(const std::string& folder, const std::optional<std::string>& watching);

    static bool hasPermission();

private:
    void tick();
    void schedule(double delay);

    State state_;
    std::vector<Snapshot> snapshots_;
    bool busy_ = false;
    bool looping_ = false;
    uint64_t generation_ = 0;  // a tick of a stopped loop finds another generation and ends
    std::optional<platform::RunLoop::TimerId> timer_;
};

}  // namespace murmelo
