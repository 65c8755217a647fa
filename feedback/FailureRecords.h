#pragma once
// The failure and journey records of one installation: a short list of failure kinds with counts and
// the first moment of four journey steps, in one JSON file under Application Support, delivered in
// small batches to the account hub. They hold no text of the person: only checked names, short codes,
// counts and timestamps. Callers pay a timestamp, the name checks and one dispatch; every read and
// write of the records runs on one serial queue, and the upload waits for the network away from it.
#include "feedback/JourneyStep.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace murmelo {

class FailureRecords {
public:
    // One kind of failure, with how often it happened.
    struct Entry {
        std::string ts;
        std::string event;
        std::string feature;
        std::optional<std::string> account_kind;
        int64_t count = 1;
        std::string code;
        bool operator==(const Entry&) const = default;
        // Same event, feature, account kind (two absent ones alike) and code; time and count aside.
        bool sameKind(const Entry& other) const;
    };
    // When a journey step happened.
    struct Stamp {
        std::string ts;
        std::optional<std::string> feature;
        bool operator==(const Stamp&) const = default;
    };
    // The whole content of the records file.
    struct State {
        std::vector<Entry> pending;
        std::map<std::string, Stamp> journey;
        std::vector<std::string> journeySent;
        std::optional<std::string> uploadID;
        std::string sentDay;
        int64_t sentToday = 0;
        bool operator==(const State&) const = default;

        nlohmann::json toJSON() const;
        // Every key but "uploadID" (and an entry's "account_kind", a stamp's "feature") is required,
        // each of its own type; nothing otherwise.
        static std::optional<State> fromJSON(const nlohmann::json& json);
    };

    // A one-shot guard: exactly one caller of `claim` is told true.
    class Once {
    public:
        bool claim();

    private:
        std::mutex lock_;
        bool done_ = false;
    };

    // Facts about the machine sent with each batch; each read anew.
    struct Device {
        static std::string os();  // "macOS 26.0.0"
        static std::string platform() { return "macos"; }
        static std::string model();
        static nlohmann::json hardware();
        // A text value of the system by its sysctl name; "" on any failure.
        static std::string sysctlString(const std::string& name);
    };

    static constexpr int maxPending = 50;
    static constexpr int maxUploadsPerDay = 12;
    static constexpr int64_t maxCount = 10000;
    static constexpr double startDelay = 5;
    static constexpr double diagnosticsWait = 20;
    static constexpr double requestTimeout = 20;

    static platform::SerialQueue& queue();
    // The records file; none when there is no Application Support folder (records in memory only).
    static std::optional<std::string> storeURL();
    static void setStoreURL(std::optional<std::string> path);
    static double debounce();
    static void setDebounce(double seconds);
    // Where batches and diagnostics bundles go; none without the service's address.
    static std::optional<std::string> hubEndpoint();
    static std::optional<std::string> diagnosticsEndpoint();
    // The diagnostics bundle of this run (read on the records queue).
    static std::optional<std::string> sessionBundle();
    static bool sessionBundleTried();

    // ---- recording (any thread; returns at once) ----
    static void start(double now);
    static void record(const std::string& event, const std::string& feature, const std::optional<std::string>& account,
                       int64_t count, const std::string& code, double now);
    static void step(JourneyStep step, const std::optional<std::string>& feature, double now);

    // ---- names, codes, times ----
    static std::string sanitize(std::string_view reason);
    static std::string code(const std::exception* error);
    static std::string sanitizeID(std::string_view name);
    static std::string iso(double time);

    // ---- the state (snapshot and resetForTests: never from the records queue) ----
    static State snapshot();
    // Forgets the state in memory, and a records file found from the home folder (a test's HOME is
    // replaced between cases); a file set with `setStoreURL` stays.
    static void resetForTests();
    // Records queue only.
    static State& load();
    static void save(const State& state);
    static void scheduleLocked(double after);

    // ---- upload ----
    // Delivers what is due once; true only when the hub took the batch with a 2xx. Blocks the calling
    // thread (never the records queue) for the network.
    static bool uploadNow(double now);
    static nlohmann::json payload(const std::vector<Entry>& events, const std::vector<std::pair<std::string, Stamp>>& journey,
                                  const std::string& uploadID, const std::optional<std::string>& bundleID,
                                  const std::map<std::string, int64_t>& counts);
    // The code the service gave a diagnostics bundle, or nothing.
    static std::optional<std::string> diagnosticsBundle(const std::string& reason, const std::vector<Entry>& events);
    // "build" as the hub reads it: an optional sign and digits, else 0.
    static int64_t buildNumber(std::string_view text);

private:
    // The hub's answer applied to the records (records queue only): true for a 2xx.
    static bool finish(int status, const std::vector<Entry>& sent, const std::vector<std::string>& steps);
};

}  // namespace murmelo
