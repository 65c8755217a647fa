#pragma once
// The network path as the system reports it: satisfied (a route out exists) or not. On this machine it
// is a stand-in value, satisfied unless a test says otherwise; it never sends a probe. Monitors hear
// every change on a serial queue they name, starting with the state at the time they start; a change
// of this machine's interfaces is a change of the path too.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class SerialQueue;

class NetworkPath {
public:
    // One IPv4 address of this machine and its network mask, both in host byte order.
    struct IPv4Interface {
        uint32_t address = 0;
        uint32_t mask = 0;
        bool operator==(const IPv4Interface&) const = default;
    };

    // ---- product face ----
    static bool satisfied();
    // The IPv4 interfaces that are up now (loopback left out): this machine's own, unless a test
    // scripted a list.
    static std::vector<IPv4Interface> interfaces();
    // Whether `address` (host byte order) lies inside the network of one of those interfaces.
    static bool onLocalNetwork(uint32_t address);

    // ---- script face (tests) ----
    // Flip the path; every started monitor hears the new state on its queue (only on a change).
    static void setSatisfied(bool satisfied);
    // While held, monitors deliver nothing (the "no update yet" state a real monitor is in at first);
    // releasing delivers the current state to each monitor that has not heard it.
    static void holdUpdates(bool hold);
    // Scripts the interface list (nothing: this machine's own again). A changed list is a change of the
    // path: every started monitor hears it, even when it stays satisfied.
    static void setInterfaces(std::optional<std::vector<IPv4Interface>> interfaces);
    // Back to satisfied with no hold and this machine's interfaces (test set-up).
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
