// The one call that makes the updater part of the running app, and the rule it answers the updater
// with: an install the updater would make on its own waits while the person is at the app.
#include "update/QMUpdateExperience.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "update/QMUpdate.h"
#include "update/QMUpdateToastPanel.h"

#include "platform/Application.h"
#include "platform/AppWindow.h"
#include "platform/Events.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

namespace murmelo::QMUpdateExperience {

namespace {

// Process-wide adoption state. `adopted` makes `adopt` run once, `extraInUse` is the caller's own
// test, and the observer tokens and timer id are kept so `resetForTesting` can undo them.
// `watchedRelease` starts at `idleReleaseWatched` and only `setWatchedReleaseForTesting` changes
// it.
struct Adoption {
    bool adopted = false;
    std::function<bool()> extraInUse;
    std::vector<platform::NotificationCenter::Token> observers;
    std::optional<platform::RunLoop::TimerId> refreshTimer;
    double watchedRelease = idleReleaseWatched;
};
Adoption& state() {
    static Adoption s;
    return s;
}

// The snapshot and the test reading: read from the updater's queue, written on the main thread.
struct Reading {
    // One mutex guards both fields, so `isInUse` can read a consistent pair while the main thread
    // writes.
    std::mutex lock;
    // Starts true, so until the first `refreshInUse` the app counts as in use, subject to the idle
    // checks in `isInUse`.
    bool inUseSnapshot = true;
    // When set, this pair (idle seconds, display held awake) replaces both live readings in
    // `isInUse`.
    std::optional<std::pair<double, bool>> testReading;
};
Reading& reading() {
    static Reading r;
    return r;
}

// Seconds between timer-driven refreshes, so the snapshot is re-read even when no observed notice
// arrives.
constexpr double kRefreshInterval = 30;
constexpr double kPreviewCardDelay = 0.8;
constexpr const char* kPreviewVersion = "9.9.9";

// True only for the exact value "1"; an unset variable, an empty value, "true" or "01" all give
// false.
bool exactlyOne(const char* variable) {
    const char* value = std::getenv(variable);
    return value && std::string(value) == "1";
}

// Each wrapper keeps the hook set before it and calls it first.
void chain(QMUpdateHook<void(const std::string&)>& hook, std::function<void(const std::string&)> own) {
    // The earlier hook is captured when `chain` runs, so repeated calls stack wrappers that run
    // oldest first.
    hook.set([earlier = hook.get(), own = std::move(own)](const std::string& version) {
        if (earlier) earlier(version);
        own(version);
    });
}

// Does nothing when auto-install is off or the updater must not install now. If the app is in use
// and installs need asking, it shows the card in relaunch-only mode; otherwise it relaunches
// straight away, passing false.
void newerBuildInstalled(const std::string& version) {
    if (!QMUpdate::autoInstall() || QMUpdate::mustNotInstallNow()) return;
    if (isInUse() && !QMUpdate::installsWithoutAsking()) presentCard(version, false, true);
    else QMUpdate::relaunchIntoInstalledBuild(false);
}

}  // namespace

bool adopted() { return state().adopted; }

void adopt(const std::optional<std::string>& name, const std::optional<std::string>& link,
           const std::optional<platform::Color>& colour, std::function<bool()> inUse, bool withMenu) {
    Adoption& s = state();
    // A second call returns here, so its arguments are ignored and nothing is chained or observed
    // twice.
    if (s.adopted) return;
    s.adopted = true;
    appName = name ? *name : bundleName();
    menuAppName = appName;
    notesURL = link;
    if (colour) accent = *colour;
    s.extraInUse = std::move(inUse);
    addMenu = withMenu;

    // `isInUse` reads only the locked snapshot and idle readings, so this answer does not depend
    // on which thread asks.
    QMUpdate::shouldDeferInstall.set([] { return isInUse(); });
    chain(QMUpdate::onPendingUpdate, [](const std::string& version) {
        // The card is always built on the main run loop, whatever thread runs the hook.
        platform::RunLoop::main().post([version] { presentCard(version, false, false); });
    });
    chain(QMUpdate::onNewerBuildInstalled, newerBuildInstalled);
    chain(QMUpdate::onJustUpdated, [](const std::string& version) {
        murmelo::QMUpdateToastPanel::show(appName, version, notesURL);
    });

    auto& center = platform::NotificationCenter::defaultCenter();
    const char* const notices[] = {
        platform::Application::didBecomeActiveNotification,  platform::Application::didResignActiveNotification,
        "NSApplicationDidHideNotification",                  platform::AppWindows::didUnhideNotification,
        platform::Window::didBecomeKeyNotification,          platform::AppWindow::willCloseNotification,
        platform::AppWindow::didMiniaturizeNotification,     platform::AppWindow::didDeminiaturizeNotification,
        platform::AppWindow::didChangeOcclusionStateNotification,
    };
    // `std::exchange` yields true once and then false, so only the first notice (becoming active)
    // also calls `ensureMenu`.
    bool first = true;
    for (const char* notice : notices) {
        const bool menuToo = std::exchange(first, false);
        s.observers.push_back(center.addObserver(notice, [menuToo](const platform::Notification&) {
            refreshInUse();
            if (menuToo) ensureMenu();
        }));
    }
    s.observers.push_back(center.addObserver(platform::Application::willTerminateNotification,
                                             [](const platform::Notification&) { QMUpdate::installPendingOnQuitIfAny(); }));
    // Covers an `adopt` made before launch finishes: the snapshot and menu are refreshed once the
    // app is up.
    s.observers.push_back(center.addObserver(platform::Application::didFinishLaunchingNotification,
                                             [](const platform::Notification&) {
                                                 refreshInUse();
                                                 ensureMenu();
                                             }));
    // The timer repeats every `kRefreshInterval` (30) seconds.
    s.refreshTimer = platform::RunLoop::main().addTimer(kRefreshInterval, true, [] { refreshInUse(); });
    // An immediate reading, so the snapshot need not wait for the first notice or tick.
    refreshInUse();
    platform::RunLoop::main().post([] { ensureMenu(); });

    // The preview passes `devPreview` true, so `shouldPresent` checks only that no card is showing
    // and no version is recorded.
    if (exactlyOne("QM_UPDATE_PREVIEW_CARD"))
        platform::RunLoop::main().postAfter(kPreviewCardDelay, [] { presentCard(kPreviewVersion, true, false); });
    if (exactlyOne("QM_UPDATE_PREVIEW_TOAST")) murmelo::QMUpdateToastPanel::show(appName, kPreviewVersion, notesURL);
}

void refreshInUse() {
    // Without an application the snapshot is left as it was.
    if (!platform::Application::exists()) return;
    bool inUse = false;
    if (platform::Application::shared().isActive() && !platform::AppWindows::hidden()) {
        inUse = true;
    } else {
        // The card's own window is skipped so that the card never counts as the app being in use.
        const platform::AppWindow* card = cardWindow();
        for (const platform::AppWindow* window : platform::AppWindows::all()) {
            if (window == card || !window->isVisible() || window->isMiniaturized()) continue;
            if (!(window->styleMask() & platform::WindowStyle::titled) || window->isPanel()) continue;
            if (window->occlusionStateVisible()) {
                inUse = true;
                break;
            }
        }
        // The caller's test is asked only when no window already settled the answer.
        if (!inUse && state().extraInUse) inUse = state().extraInUse();
    }
    std::lock_guard<std::mutex> held(reading().lock);
    reading().inUseSnapshot = inUse;
}

// A false snapshot answers at once, with no idle or display reading. With a test pair, (960,
// false) counts as in use only if 960 is below `idleRelease`; (960, true) also counts if 960 is
// below `watchedRelease`.
bool isInUse() {
    bool snapshot = false;
    std::optional<std::pair<double, bool>> test;
    {
        std::lock_guard<std::mutex> held(reading().lock);
        snapshot = reading().inUseSnapshot;
        test = reading().testReading;
    }
    if (!snapshot) return false;
    const double watchedRelease = state().watchedRelease;
    if (test) return test->first < idleRelease || (test->second && test->first < watchedRelease);
    const double idle = secondsSinceInput();
    if (idle < idleRelease) return true;
    // The display is asked only once the short release has passed.
    return idle < (displayHeldAwake() ? watchedRelease : idleRelease);
}

double secondsSinceInput() {
    // A NaN or negative reading becomes 0, meaning input just now.
    const double idle = platform::Events::secondsSinceLastInput(platform::Events::InputKind::any);
    if (std::isnan(idle) || idle < 0) return 0;
    return idle;
}

bool displayHeldAwake() { return heldAwake(platform::System::powerAssertionStatus()); }

// Any missing, non-object or empty status, or a key that is absent or not an integer, reads as
// held awake, so the longer release applies. Only an integer above 0 holds:
// {"PreventUserIdleDisplaySleep": 0} gives false and 1 gives true.
bool heldAwake(const std::optional<nlohmann::json>& status) {
    if (!status || !status->is_object() || status->empty()) return true;
    const auto it = status->find("PreventUserIdleDisplaySleep");
    if (it == status->end() || !it->is_number_integer()) return true;
    return it->get<int64_t>() > 0;
}

// Uses `idleReleaseWatched` directly, so `setWatchedReleaseForTesting` does not affect it.
bool stillInUse(bool inUse, double idleSeconds, bool watched) {
    return inUse && idleSeconds < (watched ? idleReleaseWatched : idleRelease);
}

// Saves the silent switch and the snapshot, drives the rules through test readings, and restores
// both at the end. The test reading is cleared rather than restored. It returns one text per
// broken rule, so an empty list means all held.
std::vector<std::string> selftest() {
    std::vector<std::string> failures;
    const bool silentBefore = QMUpdate::silentWhenActive();
    const bool snapshotBefore = inUseSnapshot();
    const auto fail = [&](bool holds, const char* text) {
        if (!holds) failures.push_back(text);
    };
    // Sets the test reading first, then the switch, then the snapshot.
    const auto arrange = [](std::optional<std::pair<double, bool>> test, bool silent, bool snapshot) {
        setTestReading(test);
        QMUpdate::setSilentWhenActive(silent);
        setInUseSnapshot(snapshot);
    };

    fail(adopted(), "adopt() was never called, so none of the hooks below are wired");
    fail(shouldPresent("2.1", true, false, std::string("2.0"), false, false), "control: a new version's card was refused");
    arrange(std::make_pair(0.0, false), false, true);
    fail(QMUpdate::shouldDeferInstall(), "in use, but shouldDeferInstall reads false (hook not wired to the snapshot)");
    fail(QMUpdate::courtesyHolds(), "in use with silent off, but the install would not hold for the card");
    QMUpdate::setSilentWhenActive(true);
    fail(!QMUpdate::courtesyHolds(), "the silent switch is on, but the install still holds for the card");
    arrange(std::make_pair(0.0, false), false, false);
    fail(!QMUpdate::courtesyHolds(), "nobody is using the app, but the install still holds");
    (void)displayHeldAwake();
    fail(!heldAwake(nlohmann::json{{"PreventUserIdleDisplaySleep", 0}}), "control: a display nobody holds awake read as held");
    fail(heldAwake(nlohmann::json{{"PreventUserIdleDisplaySleep", 1}}), "control: a display held awake read as free");
    arrange(std::make_pair(960.0, false), false, true);
    fail(!QMUpdate::courtesyHolds(), "decoy: a window open on a Mac idle past the release still held the install");
    arrange(std::make_pair(960.0, true), false, true);
    fail(QMUpdate::courtesyHolds(), "decoy: a call or a presentation on screen let the install through at the short release");
    arrange(std::make_pair(2.0, false), false, true);
    fail(QMUpdate::courtesyHolds(), "control: someone came back, but the install did not hold until a window event");
    // Failures from the menu check are appended after the card checks.
    for (auto& text : menuCheck()) failures.push_back(std::move(text));

    QMUpdate::setSilentWhenActive(silentBefore);
    setInUseSnapshot(snapshotBefore);
    setTestReading(std::nullopt);
    return failures;
}

bool inUseSnapshot() {
    std::lock_guard<std::mutex> held(reading().lock);
    return reading().inUseSnapshot;
}

void setInUseSnapshot(bool inUse) {
    std::lock_guard<std::mutex> held(reading().lock);
    reading().inUseSnapshot = inUse;
}

void setTestReading(std::optional<std::pair<double, bool>> test) {
    std::lock_guard<std::mutex> held(reading().lock);
    reading().testReading = test;
}

void setWatchedReleaseForTesting(double seconds) { state().watchedRelease = seconds; }

size_t observerCount() { return state().observers.size(); }
// True only when a timer id is stored and the main run loop still has it scheduled.
bool hasRefreshTimer() { return state().refreshTimer && platform::RunLoop::main().isScheduled(*state().refreshTimer); }

// Removes every observer token and cancels the timer, then replaces the state with defaults so
// `adopt` can run again. The `QMUpdate` hooks are not reset here, so a later `adopt` chains new
// wrappers that run after the old ones.
void resetForTesting() {
    Adoption& s = state();
    for (const auto token : s.observers) platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (s.refreshTimer) platform::RunLoop::main().cancel(*s.refreshTimer);
    s = Adoption{};
    dismissCard();
    appName.clear();
    menuAppName.clear();
    notesURL.reset();
    accent = platform::Color::controlAccent();
    addMenu = true;
    // Puts the snapshot back to its starting value, true.
    setInUseSnapshot(true);
    setTestReading(std::nullopt);
}

}  // namespace murmelo::QMUpdateExperience
