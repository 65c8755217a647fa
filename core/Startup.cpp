/*
 * Decides and changes whether the app opens at login, always through LoginItemGate. appState
 * combines the bundle location, the gate's status and a check for a registration pointing at a
 * missing path into a State and a reason. report pairs that with agentState, which is always
 * unavailable here. setApp and the private switchApp register or unregister, then re-read appState
 * to word the outcome. healAtLaunch and offerOnceAtFirstLaunch run at launch and keep their
 * progress in the standard defaults under a flag key and its "Pending" companion. The background
 * variants compute on a detached task and hand the result to the main run loop.
 */
#include "core/Startup.h"

#include "core/CaptureDefaults.h"
#include "core/LoginItemGate.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/LoginItems.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/UserAccount.h"
#include "platform/URLOpener.h"

namespace murmelo {
namespace {

// A string shorter than the suffix is false; the size test comes first so the offset cannot
// underflow. For example, "/Applications/X.app" ends with ".app".
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Set when a heal unregistered the person's item and could not register it again; the next launch
// registers it again. Any switch the person makes clears it.
std::string pendingKey(const std::string& flag) { return flag + "Pending"; }
// This gives "loginItemHealedForBuildPending". switchApp clears only this fixed key, while
// healAtLaunch uses pendingKey(flag) for whatever flag it is given.
const std::string kPendingHealKey = pendingKey(Startup::healFlag);

}  // namespace

std::string Startup::Product::stateDir() { return platform::Paths::expandTilde("~/.murmelo"); }

// The return after the switch is reached only for a value outside the listed cases.
std::string Startup::rawValue(State s) {
    switch (s) {
        case State::on: return "on";
        case State::off: return "off";
        case State::needsApproval: return "needsApproval";
        case State::dangling: return "dangling";
        case State::trouble: return "trouble";
        case State::unavailable: return "unavailable";
    }
    return "unavailable";
}

// Works as the inverse of rawValue by trying every case in turn. The comparison is exact:
// "dangling" gives dangling, while "Dangling" or an unknown word gives nothing.
std::optional<Startup::State> Startup::stateFromRaw(std::string_view raw) {
    for (State s : {State::on, State::off, State::needsApproval, State::dangling, State::trouble, State::unavailable})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

std::string Startup::bundlePath() { return platform::Bundle::bundlePath(); }

// Judged only by the ending of the path.
bool Startup::inAppBundle() { return endsWith(bundlePath(), ".app"); }

// Checks run in order: no bundle, then no answer from the gate, then the gate's status. An enabled
// item whose registration names a missing path reports dangling rather than on.
std::pair<Startup::State, std::string> Startup::appState() {
    if (!inAppBundle())
        return {State::unavailable,
                "run the installed app in " + Product::installedPath + "; a loose binary has no bundle to register"};
    std::optional<int> status = LoginItemGate::status();
    if (!status)
        return {State::unavailable, "only the installed " + Product::name +
                                        " asks macOS about its login item; this copy runs from " + bundlePath()};
    switch (*status) {
        case LoginItemGate::notRegistered: return {State::off, "Murmelo does not open when you log in"};
        case LoginItemGate::enabled:
            if (auto path = danglingRegistration())
                return {State::dangling, "macOS is trying to launch " + *path +
                                             ", which is not there any more. Turn this off and on again to point it "
                                             "at the installed app"};
            return {State::on, "Murmelo opens when you log in"};
        case LoginItemGate::requiresApproval:
            return {State::needsApproval, "waiting for you in System Settings > General > Login Items"};
        case LoginItemGate::notFound: return {State::trouble, "macOS cannot find this app's login item"};
        // A status value not listed above becomes trouble, never off.
        default: return {State::trouble, "macOS reported a login-item state this build does not know"};
    }
}

std::pair<Startup::State, std::string> Startup::agentState() {
    return {State::unavailable, Product::name + " has no background job; there is nothing to keep running"};
}

Startup::Report Startup::report() {
    auto [app, appWhy] = appState();
    auto [agent, agentWhy] = agentState();
    return Report{app, appWhy, agent, agentWhy};
}

std::string Startup::setApp(bool on) { return switchApp(on, true); }

// byPerson separates a person's switch from a heal, and only a person's switch clears the
// pending-heal marker. Turning off works from any .app path, but turning on works only from
// installedPath.
std::string Startup::switchApp(bool on, bool byPerson) {
    const std::string path = bundlePath();
    if (!endsWith(path, ".app")) return "Only the installed app can start at login.";
    if (on && path != Product::installedPath)
        return "This copy is running from " + path + ", not " + Product::installedPath + ". " +
               "Registering it would point macOS at a path that gets deleted. " +
               "Open the installed Murmelo and turn it on there.";
    bool answered;
    // A ServiceError becomes a sentence, while any other exception propagates to the caller.
    try {
        answered = on ? LoginItemGate::registerItem() : LoginItemGate::unregisterItem();
    } catch (const LoginItemGate::ServiceError& e) {
        return std::string("macOS refused the change: ") + e.what();
    }
    // false means the gate declined to ask the system at all.
    if (!answered)
        return "This copy is running from " + path + ", so it asks macOS nothing about login items. " +
               "Open the installed Murmelo and change it there.";
    // A switch the person made ends any heal still waiting to register the item again.
    if (byPerson) platform::Defaults::standard().remove(kPendingHealKey);
    // The reply is worded from a fresh read of the state, not from the request's result. This is
    // how approval still pending, or a registration that did not stick, reaches the person.
    auto [state, why] = appState();
    switch (state) {
        case State::needsApproval:
            return "Almost: switch " + Product::name + " on in System Settings > General > Login Items.";
        case State::off:
            return on ? "macOS accepted the request but the item is not registered."
                      : "Murmelo will no longer open at login.";
        case State::on: return "Murmelo will open when you log in.";
        default: return why;
    }
}

// Off, then on. The off result is discarded so that a failed unregister still lets the register
// run, and only the register's sentence is returned.
std::string Startup::repairApp() {
    (void)setApp(false);
    return setApp(true);
}

std::string Startup::setAgent(bool) { return "Murmelo has no background job."; }

// There are three cases: agent unavailable, which agentState always gives here; agent on; and
// anything else.
std::string Startup::afterARestart(const Report& r) {
    const bool appOn = r.app == State::on;
    if (r.agent == State::unavailable)
        return appOn ? "After a restart: Murmelo opens by itself."
                     : "After a restart: nothing starts " + Product::name + " until you open it.";
    if (r.agent == State::on)
        return appOn ? "After a restart: Murmelo opens and keeps working."
                     : "After a restart: " + Product::name + " keeps working, but its window does not open.";
    return appOn ? "After a restart: " + Product::name + " opens, but only works once you use it."
                 : "After a restart: nothing starts Murmelo at all.";
}

// An item that is not enabled is never healed, even when dangling. A dangling item is healed
// whatever build is recorded. Otherwise the item heals when no build is recorded or the recorded
// one differs: ("167", "173") heals, but ("173", "173") does not.
bool Startup::shouldHeal(bool enabled, bool dangling, const std::optional<std::string>& healedFor,
                         const std::string& build) {
    if (!enabled) return false;
    if (dangling) return true;
    if (!healedFor) return true;
    return *healedFor != build;
}

std::optional<std::string> Startup::healAtLaunch(const std::string& flag) {
    const std::string path = bundlePath();
    // Only the installed copy heals. Any other copy returns nothing and changes no defaults.
    if (!endsWith(path, ".app") || path != Product::installedPath) return std::nullopt;
    const std::string build = platform::Bundle::info("CFBundleVersion").value_or("?");
    platform::Defaults& defaults = platform::Defaults::standard();

    std::optional<std::string> dangling;
    std::optional<int> status = LoginItemGate::status();
    // The dangling check is made only for an enabled item. The status is then read again, and that
    // second read drives the decision below.
    if (status == LoginItemGate::enabled) dangling = danglingRegistration();
    status = LoginItemGate::status();
    std::optional<std::string> healedFor = defaults.string(flag);

    const bool pending = defaults.boolean(pendingKey(flag)).value_or(false);
    const bool enabled = status == LoginItemGate::enabled;
    // An earlier heal took the item down and could not put it back: finish it now.
    const bool resume = pending && isNeverRegistered(status);
    // Heals only when resuming, or when the item is enabled and shouldHeal agrees.
    if (!resume && !(enabled && shouldHeal(enabled, dangling.has_value(), healedFor, build))) return std::nullopt;

    // When resuming, the item is already unregistered, so only the register runs. Both calls pass
    // byPerson false so that they do not clear the pending marker.
    if (!resume) (void)switchApp(false, false);
    std::string sentence = switchApp(true, false);
    // The build is recorded only once the item is back on (or waiting for the person); otherwise the
    // next launch tries again instead of leaving the person's login item off for good.
    // (Judged by the service's own status: the system's database may name the old copy a while longer.)
    const std::optional<int> after = LoginItemGate::status();
    if (after == LoginItemGate::enabled || after == LoginItemGate::requiresApproval) {
        defaults.setString(flag, build);
        defaults.remove(pendingKey(flag));
    } else {
        // The marker is set only when the item ended unregistered. Any other failure simply leaves
        // the build unrecorded, so shouldHeal retries at the next launch.
        if (isNeverRegistered(after)) defaults.setBool(pendingKey(flag), true);
        platform::Log::line("Murmelo: open at login heal did not take, trying again at the next launch: " + sentence);
        return std::nullopt;
    }
    if (dangling) return "re-pointed from " + *dangling + ": " + sentence;
    return "re-registered for build " + build + ": " + sentence;
}

// An unknown (nullopt) status is false here, so a silent gate never counts as unregistered.
bool Startup::isNeverRegistered(std::optional<int> status) {
    return status == LoginItemGate::notRegistered || status == LoginItemGate::notFound;
}

// The flag is set on every run that reaches the gate, even when the item was already registered or
// the status is unknown. The offer therefore happens at most once per flag, and a sentence comes
// back only when it registered.
std::optional<std::string> Startup::offerOnceAtFirstLaunch(const std::string& flag) {
    const std::string path = bundlePath();
    if (!endsWith(path, ".app") || path != Product::installedPath) return std::nullopt;
    platform::Defaults& defaults = platform::Defaults::standard();
    if (defaults.boolean(flag).value_or(false)) return std::nullopt;
    std::optional<std::string> result;
    std::optional<int> status = LoginItemGate::status();
    if (status && isNeverRegistered(status)) result = setApp(true);
    defaults.setBool(flag, true);
    return result;
}

// This setting is read through captureDefaults, not the standard defaults that the launch flags
// use.
bool Startup::offerDismissed() { return captureDefaults().boolean("startupOfferDismissed").value_or(false); }
void Startup::setOfferDismissed(bool dismissed) { captureDefaults().setBool("startupOfferDismissed", dismissed); }

// needsApproval, dangling and trouble all count as not on, so the offer still shows for them.
bool Startup::shouldOffer() { return inAppBundle() && !offerDismissed() && appState().first != State::on; }

void Startup::openLoginItems() {
    platform::URLOpener::open("x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
}

// Only labels from retiredAgentLabels are looked at, each at ~/Library/LaunchAgents/<label>.plist,
// so an empty list yields nothing.
std::vector<std::string> Startup::staleAgents() {
    std::vector<std::string> out;
    for (const std::string& label : Product::retiredAgentLabels)
        if (platform::Files::exists(platform::Paths::expandTilde("~/Library/LaunchAgents/" + label + ".plist")))
            out.push_back(label);
    return out;
}

// For each stale agent, this boots it out of the user's GUI domain and moves its plist into the
// state directory's retired-agents folder, replacing an earlier copy. The results of launchctl and
// rename are not read. A label counts as retired only if its original plist is gone afterwards.
std::vector<std::string> Startup::retireOldAgents() {
    std::vector<std::string> retired;
    for (const std::string& label : staleAgents()) {
        const std::string from = platform::Paths::expandTilde("~/Library/LaunchAgents/" + label + ".plist");
        platform::Process::run("/bin/launchctl",
                               {"bootout", "gui/" + std::to_string(platform::UserAccount::userID()) + "/" + label});
        const std::string dir = Product::stateDir() + "/retired-agents";
        platform::Files::makeDirs(dir);
        const std::string to = dir + "/" + label + ".plist";
        platform::Files::remove(to);
        platform::Files::rename(from, to);
        if (!platform::Files::exists(from)) retired.push_back(label);
    }
    return retired;
}

// The result is captured by value into the posted closure, so `done` runs on the main loop after
// the task has finished.
void Startup::appStateInBackground(std::function<void(std::pair<State, std::string>)> done) {
    platform::Task::detached([done = std::move(done)] {
        auto state = appState();
        platform::RunLoop::main().post([done, state] { done(state); });
    });
}

void Startup::reportInBackground(std::function<void(Report)> done) {
    platform::Task::detached([done = std::move(done)] {
        Report r = report();
        platform::RunLoop::main().post([done, r] { done(r); });
    });
}

bool LoginLaunch::detect() { return platform::LoginItems::launchedAsLoginItem(); }

}  // namespace murmelo
