#pragma once
// The network path as the system reports it: satisfied (a route out exists) or not. On this machine it
// is a stand-in value, satisfied unless a test says otherwise; it never sends a probe. Monitors hear
// every change on a serial queue they name, starting with the state at the time they start.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SerialQueue;

class NetworkPath {
public:
    // ---- product face ----
    static bool satisfied();

    // ---- script face (tests) ----
    // Flip the path; every started monitor hears the new state on its queue (only on a change).
    static void setSatisfied(bool satisfied);
    // While held, monitors deliver nothing (the "no update yet" state a real monitor is in at first);
    // releasing delivers the current state to each monitor that has not heard it.
    static void holdUpdates(bool hold);
    // Back to satisfied with no hold (test set-up).
    static void reset();
    // Observation log: "start <queue>", "update <queue> satisfied|unsatisfied", "cancel <queue>".
    static std::vector<std::string> log();
    static void clearLog();
};

class PathMonitor {
public:
    using Handler = std::function<void(bool satisfied)>;
    // Updates run on a serial queue of this label, owned by the monitor.
    explicit PathMonitor(std::string queueLabel);
    ~PathMonitor();  // cancels
    PathMonitor(const PathMonitor&) = delete;
    PathMonitor& operator=(const PathMonitor&) = delete;

    // Starts delivering: first the current state (unless updates are held), then each change.
    void start(Handler handler);
    // No update starts after this returns.
    void cancel();
    const std::string& queueLabel() const;
    // Wait until every update queued so far has run (tests).
    void flush();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
