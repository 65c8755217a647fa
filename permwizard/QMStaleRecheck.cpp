// The stale recheck: a light poll that lifts pauses and losses while the key capability works here,
// and otherwise asks a fresh copy at most every 30 s, handing a held answer to the quiet restart.
#include "permwizard/QMRestartBookkeeping.h"

#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMLossNotice.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

namespace murmelo {

using W = QMPermissionWizard;
using RC = QMPermissionWizard::StaleRecheck;

std::optional<double> RC::lastAsk;
bool RC::asking = false;

void RC::reset() {
    lastAsk.reset();
    asking = false;
}

bool RC::due(bool capable, std::optional<double> last, double now) {
    if (capable) return false;
    if (!last) return true;
    return now - *last >= interval;
}

void RC::tick(bool capable, double now, const Log& log) {
    std::vector<std::string> ids;
    for (const auto& p : configuredPermissions()) ids.push_back(p.id);
    // A test window on a test Mac can force a reading off: then the capability counts as off.
    bool holds = capable;
    for (const auto& id : ids) holds = holds && QMForcedWindowSwitch::reading(true, id);
    if (holds) {
        RestartSurvival::forgive(ids);
        QMLossNotice::clear({ids.begin(), ids.end()});
    }
    if (asking || holds) return;
    if (lastAsk && now - *lastAsk < interval) return;
    if (!(freshProcessGrants && *freshProcessGrants) || !(restartThisProcess && *restartThisProcess) || ids.empty()) return;
    asking = true;
    lastAsk = now;
    const FreshGrants ask = *freshProcessGrants;
    platform::Task::detached([ask, ids, log] {
        FreshAnswer fresh = ask();
        platform::RunLoop::main().post([ids, fresh, log] { answer(ids, fresh, log); });
    });
}

void RC::answer(const std::vector<std::string>& ids, const FreshAnswer& fresh, const Log& log) {
    asking = false;
    std::string verdict = "nothing (no answer)";
    if (fresh) {
        bool all = true;
        for (const auto& id : ids) {
            const auto it = fresh->find(id);
            all = all && it != fresh->end() && it->second;
        }
        verdict = all ? "it held" : "it off too";
    }
    // Not a decision: the system log and the caller's log only.
    const std::string line = "stale-recheck: capability off here; a fresh copy reads " + verdict;
    platform::Log::line("QMPermissionWizard: " + line);
    if (log) log(line);
    if (verdict == "it held") restartOrPresent(ids, fresh, false);
}

void RC::selftest(const std::function<void(const std::string&, bool)>& check) {
    const double t = 1'000'000;
    check("recheck: capability off, never asked -> ask now (control)", due(false, std::nullopt, t));
    check("recheck: capability on -> never ask (decoy)", !due(true, std::nullopt, t));
    check("recheck: asked 10 s ago -> wait (decoy)", !due(false, t - 10, t));
    check("recheck: asked 31 s ago -> ask again", due(false, t - 31, t));
}

}  // namespace murmelo
