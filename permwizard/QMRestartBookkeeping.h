#pragma once
// What keeps quiet restarts from looping, across processes: the restart files beside the permission
// record (two in ten minutes, four while the login settles, counted apart), the pending restart and
// the pause record of restarts that did not hold (in the wizard's defaults store), and the stale
// recheck poll's timing. Main thread only.
#include "permwizard/QMPermissionWizard.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Defaults;
}

namespace murmelo {

struct QMPermissionWizard::StaleRestarts {
    static constexpr double window = 600;
    static constexpr int limit = 2;
    static constexpr double loginSettle = 180;
    static constexpr int earlyLimit = 4;
    // How far ahead of the clock a restart time may lie and still count: a clock set back a little after
    // the restart. Anything further ahead, and anything that is not a finite number, is no restart: it
    // would otherwise count for ever. So no content pauses restarts longer than window + tolerance.
    static constexpr double clockTolerance = 60;

    // Self-tests point it at a scratch file.
    static std::optional<std::string> fileURLOverride;
    // "stale-grant-restarts.json" beside the permission record, unless overridden.
    static std::string fileURL();
    // The same name with "early.json" in place of "json".
    static std::string earlyFileURL();

    // The restart times in a file's bytes: the finite numbers of a JSON array (an entry of another
    // type is skipped, not the whole file), else empty.
    static std::vector<double> parse(std::string_view bytes);
    // The times less than `window` old and no more than `clockTolerance` ahead of `now`.
    static std::vector<double> recent(double now);
    static std::vector<double> recentEarly(double now);
    // Appends `now` to the early or usual file, dropping what left the window and what is no restart
    // time (one console line says so); errors are dropped.
    static void record(double now, bool early);
    static bool duringLoginSettle(double uptime, std::optional<double> sinceLogin);
    static bool duringLoginSettle();
    // Whether the login settles now: duringLoginSettle() unless a test pins it.
    static std::function<bool()> settlingNow;
    struct Budget {
        int used;
        int limit;
    };
    static Budget budget(bool early, int recent, int recentEarly);
    static std::optional<double> nextFree(const std::vector<double>& times);
};

struct QMPermissionWizard::RestartSurvival {
    static constexpr double window = 600;
    static const std::vector<double>& backoff();  // 120, 300, 900, 1800, 3600

    struct Failure {
        int count;
        double at;
        bool operator==(const Failure& o) const { return count == o.count && at == o.at; }
    };
    using Failures = std::map<std::string, Failure>;

    static std::string pendingKey();      // "QMPermissionWizard.restartPending." + slug
    static std::string pauseKey();        // "QMPermissionWizard.restartDidNotHoldAt." + slug
    static std::string legacyPauseKey();  // "QMPermissionWizard.restartDidNotHold." + slug
    // The store these records live in: the wizard's defaults unless a self-test points elsewhere.
    static platform::Defaults* storeOverride;
    static platform::Defaults& store();

    // The pause record of both stored forms (the new form's JSON, the earlier form's JSON).
    static Failures parseFailures(const std::optional<nlohmann::json>& current,
                                  const std::optional<nlohmann::json>& legacy);
    static Failures failures();
    static void store(const Failures& failures);
    static double delay(int afterFailures);
    // The ids whose pause runs at `now`. A failure time later than `now` blocks nothing, so no stored
    // entry pauses longer than the longest back-off.
    static std::set<std::string> blocked(const Failures& failures, double now);
    static std::set<std::string> didNotHold(double now);
    static std::optional<double> nextRetry(const Failures& failures, const std::vector<std::string>& ids);
    static Failures afterFailure(const Failures& failures, const std::set<std::string>& failed, bool early, double now);
    static std::set<std::string> remaining(const std::set<std::string>& didNotHold, const std::vector<std::string>& heldIDs);
    static std::set<std::string> outcome(const std::vector<std::string>& pending,
                                         const std::vector<std::string>& stillOutstanding);
    static void recordPending(const std::vector<std::string>& ids, bool early, double now);
    static void clearPending();
    static void settle(const std::vector<std::string>& stillOutstanding, double now);
    static void forgive(const std::vector<std::string>& heldIDs);
};

struct QMPermissionWizard::StaleRecheck {
    static constexpr double interval = 30;
    static std::optional<double> lastAsk;
    static bool asking;
    using Log = std::function<void(const std::string&)>;

    static bool due(bool capable, std::optional<double> lastAsk, double now);
    // One poll step on the main loop: `capable` says whether the key capability works here.
    static void tick(bool capable, double now, const Log& log);
    // The fresh answer for `ids` handled on the main loop: the verdict line, and the quiet restart
    // when the fresh copy holds them all.
    static void answer(const std::vector<std::string>& ids, const FreshAnswer& fresh, const Log& log);
    static void selftest(const std::function<void(const std::string&, bool)>& check);
    // Forgets the timing (tests).
    static void reset();
};

// The self-test's seams: each swaps an old rule back in, so the self-test shows it catches it.
struct QMStaleGrantSeams {
    static bool uncappedBackoff;        // the back-off keeps growing past its 60-minute cap
    static bool eligibleIgnoresPauses;  // restartEligible overlooks ids whose restart did not hold
    static void reset();
};

}  // namespace murmelo
