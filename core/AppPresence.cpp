/*
 * Keeps the person's choice between menu bar and Dock, and makes the app follow it. The shared
 * instance reads the stored choice once, when it is built; PresenceRules::resolve may rewrite the
 * stored value on that read. launch() applies the activation policy, installs a main menu if the
 * process has none, and subscribes once to window and unhide notifications; each of those posts
 * applyPolicy() to the main run loop. set() is the single path for a change: it notifies
 * observers, stores the value, reapplies the policy, shows or hides the status item and posts
 * kAppPresenceChanged. PresenceMenuTarget sends menu actions back into the shared instance, and
 * the optional callbacks are checked before each call.
 */
#include "core/AppPresence.h"

#include <cstdio>

#include "core/CaptureDefaults.h"
#include "core/PersonGate.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace murmelo {
namespace {

// Falls back from the display name to the bundle name, then to "App"; menu titles such as "Quit
// App" are built from this.
std::string initialName() {
    if (auto n = platform::Bundle::info("CFBundleDisplayName")) return *n;
    if (auto n = platform::Bundle::info("CFBundleName")) return *n;
    return "App";
}

void activate() { platform::Application::shared().activate(true); }

// Every item made here carries the Command modifier unless a mask is passed; Hide Others and Redo
// pass their own combinations.
std::shared_ptr<platform::MenuItem> item(std::string title, std::string action, std::string key = "",
                                         uint64_t mask = platform::KeyMask::command) {
    auto i = platform::MenuItem::make(std::move(title), std::move(action), std::move(key));
    i->keyEquivalentModifierMask = mask;
    return i;
}

// A titleless item that only holds a submenu; this is how each top-level entry of the main menu is
// added.
std::shared_ptr<platform::MenuItem> topLevel(const std::shared_ptr<platform::Menu>& submenu) {
    auto i = platform::MenuItem::make("", "");
    i->submenu = submenu;
    return i;
}

}  // namespace

AppPresence& AppPresence::shared() {
    static AppPresence instance;
    return instance;
}

// The stored value is taken as an integer only when an object exists under the key. When resolve
// asks for a marker, 0 and the migrated flag are written together, so a later construction reads
// migrated as true.
AppPresence::AppPresence() : appName(initialName()), launchedAt_(platform::Clock::now()) {
    platform::Defaults& store = captureDefaults();
    std::optional<int64_t> stored;
    if (auto v = store.object(PresenceRules::key)) stored = v->asInteger();
    const bool migrated = store.boolean(PresenceRules::migratedKey).value_or(false);
    auto resolved = PresenceRules::resolve(stored, migrated);
    choice_ = resolved.choice;
    if (resolved.writeMarker) {
        store.setInteger(PresenceRules::key, 0);
        store.setBool(PresenceRules::migratedKey, true);
    }
}

// Removes the window observers registered in launch(); their closures capture this, so they must
// not outlive the instance.
AppPresence::~AppPresence() {
    for (uint64_t t : windowTokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
}

uint64_t AppPresence::observe(std::function<void()> changed) {
    observers_[nextObserver_] = std::move(changed);
    return nextObserver_++;
}

void AppPresence::stopObserving(uint64_t token) { observers_.erase(token); }

// A window counts when it is visible or minimized, titled and not a panel. An untitled or panel
// window never counts, and neither does a hidden, unminimized one.
int AppPresence::visibleWindowCount() const {
    int n = 0;
    for (platform::AppWindow* w : platform::AppWindows::all())
        if ((w->isVisible() || w->isMiniaturized()) && (w->styleMask() & platform::WindowStyle::titled) && !w->isPanel())
            ++n;
    return n;
}

// Nothing changes while the app's windows are hidden. The policy is set only when it differs from
// the current one, and a switch to accessory also turns off secure event input.
void AppPresence::applyPolicy() {
    if (platform::AppWindows::hidden()) return;
    auto& app = platform::Application::shared();
    const auto wanted = PresenceRules::wantsRegular(choice_, visibleWindowCount()) ? platform::ActivationPolicy::regular
                                                                                   : platform::ActivationPolicy::accessory;
    if (wanted == app.activationPolicy()) return;
    app.setActivationPolicy(wanted);
    if (wanted == platform::ActivationPolicy::accessory) platform::AppWindows::disableSecureEventInput();
}

// Safe to call more than once: the menu is installed only when missing or empty, and watching_
// keeps a second call from adding duplicate notification observers.
void AppPresence::launch() {
    applyPolicy();
    auto menu = platform::MainMenu::get();
    if (!menu || menu->items().empty()) installMainMenu();
    if (watching_) return;
    watching_ = true;
    for (const char* name : {"NSWindowDidBecomeKeyNotification", "NSWindowDidBecomeMainNotification",
                             "NSWindowWillCloseNotification", "NSWindowDidMiniaturizeNotification",
                             "NSWindowDidDeminiaturizeNotification", "NSWindowDidChangeOcclusionStateNotification",
                             "NSApplicationDidUnhideNotification"})
        windowTokens_.push_back(platform::NotificationCenter::defaultCenter().addObserverOnMain(
            name, [this](const platform::Notification&) { windowsChanged(); }));
}

// Titled windows are marked not restorable on every change. The policy is posted rather than
// applied here, so visibleWindowCount() sees the window state after the change.
void AppPresence::windowsChanged() {
    for (platform::AppWindow* w : platform::AppWindows::all())
        if (w->styleMask() & platform::WindowStyle::titled) w->setRestorable(false);
    // After the window change has settled.
    platform::RunLoop::main().post([this] { applyPolicy(); });
}

// Only the Settings item is aimed at PresenceMenuTarget; the other standard items carry only an
// action name. The Window menu is registered as the windows menu before the main menu is set.
void AppPresence::installMainMenu() {
    using platform::Menu;
    using platform::MenuItem;
    namespace K = platform::KeyMask;
    auto target = PresenceMenuTarget::shared();

    auto appMenu = std::make_shared<Menu>(appName);
    appMenu->add(item("About " + appName, "orderFrontStandardAboutPanel:"));
    appMenu->add(MenuItem::separatorItem());
    auto settings = item("Settings\u2026", "openSettings:", ",");
    settings->target = target;
    appMenu->add(settings);
    appMenu->add(showInMenuItem());
    appMenu->add(MenuItem::separatorItem());
    appMenu->add(item("Hide " + appName, "hide:", "h"));
    appMenu->add(item("Hide Others", "hideOtherApplications:", "h", K::command | K::option));
    appMenu->add(item("Show All", "unhideAllApplications:"));
    appMenu->add(MenuItem::separatorItem());
    appMenu->add(item("Quit " + appName, "terminate:", "q"));

    auto edit = std::make_shared<Menu>("Edit");
    edit->add(item("Undo", "undo:", "z"));
    edit->add(item("Redo", "redo:", "z", K::command | K::shift));
    edit->add(MenuItem::separatorItem());
    edit->add(item("Cut", "cut:", "x"));
    edit->add(item("Copy", "copy:", "c"));
    edit->add(item("Paste", "paste:", "v"));
    edit->add(item("Select All", "selectAll:", "a"));

    auto window = std::make_shared<Menu>("Window");
    window->add(item("Minimize", "performMiniaturize:", "m"));
    window->add(item("Zoom", "performZoom:"));
    window->add(item("Close", "performClose:", "w"));
    window->add(MenuItem::separatorItem());
    window->add(openWindowMenuItem());

    auto main = std::make_shared<Menu>();
    main->add(topLevel(appMenu));
    main->add(topLevel(edit));
    main->add(topLevel(window));
    platform::MainMenu::setWindowsMenu(window);
    platform::MainMenu::set(main);
}

// Each item's tag is the choice's raw value, which is how perform() maps a click back to a choice.
// The check mark set here is only the state at build time; the submenu delegate refreshes it each
// time the menu opens.
std::shared_ptr<platform::MenuItem> AppPresence::showInMenuItem() {
    auto sub = std::make_shared<platform::Menu>("Show In");
    for (PresenceChoice c : kPresenceChoices) {
        auto i = platform::MenuItem::make(title(c), "pick:");
        i->keyEquivalentModifierMask = platform::KeyMask::command;
        i->target = PresenceMenuTarget::shared();
        i->tag = rawValue(c);
        i->on = c == choice_;
        sub->add(i);
    }
    sub->setDelegate(PresenceMenuTarget::shared());
    auto showIn = platform::MenuItem::make("Show In", "");
    showIn->submenu = sub;
    return showIn;
}

std::shared_ptr<platform::MenuItem> AppPresence::openWindowMenuItem() {
    auto i = platform::MenuItem::make("Open " + appName, "openWindow:");
    i->target = PresenceMenuTarget::shared();
    return i;
}

// The first-launch flag is written before it matters. As a result, the window is skipped only on a
// first run with openWindowOnFirstRun false, and in every other case it waits for PersonGate.
void AppPresence::didFinishLaunching() {
    if (setStatusItemVisible) setStatusItemVisible(choice_ == PresenceChoice::menuBar);
    platform::Defaults& store = captureDefaults();
    const bool launchedBefore = store.boolean(PresenceRules::hasLaunchedKey).value_or(false);
    store.setBool(PresenceRules::hasLaunchedKey, true);
    if (!launchedBefore && !openWindowOnFirstRun) return;
    PersonGate::whenPersonOpened([this] {
        if (openMainWindow) openMainWindow();
    });
}

// A reopen is rejected when PresenceRules::acceptsReopen returns false for the time since
// construction and PersonGate::isActive(). The rejection only writes a log line that names
// loginRaceSeconds.
void AppPresence::reopen() {
    const double age = platform::Clock::now() - launchedAt_;
    if (!PresenceRules::acceptsReopen(age, PersonGate::isActive())) {
        char line[96];
        std::snprintf(line, sizeof line, "AppPresence: reopen ignored inside the %.0fs login race",
                      PresenceRules::loginRaceSeconds);
        platform::Log::line(line);
        return;
    }
    // The second closure runs only on the background outcome and does nothing but log.
    PersonGate::whenPersonOpened(
        [this] {
            if (openMainWindow) openMainWindow();
            applyPolicy();
            activate();
        },
        [] { platform::Log::line("AppPresence: background reopen, no window"); });
}

void AppPresence::showWindowNow() {
    if (openMainWindow) openMainWindow();
    applyPolicy();
    activate();
}

// Choosing the current value again does nothing. Observers run on a copy of the map, so an
// observer that stops observing during the loop does not break the iteration.
void AppPresence::set(PresenceChoice c) {
    if (c == choice_) return;
    choice_ = c;
    auto observers = observers_;
    for (auto& [token, changed] : observers) changed();
    captureDefaults().setInteger(PresenceRules::key, rawValue(c));
    applyPolicy();
    if (setStatusItemVisible) setStatusItemVisible(c == PresenceChoice::menuBar);
    platform::NotificationCenter::defaultCenter().post(kAppPresenceChanged);
}

std::shared_ptr<PresenceMenuTarget> PresenceMenuTarget::shared() {
    static auto instance = std::make_shared<PresenceMenuTarget>();
    return instance;
}

// "pick:" always reports handled, even when the tag maps to no choice and nothing changes. Unknown
// actions return false.
bool PresenceMenuTarget::perform(const std::string& action, platform::MenuItem& sender) {
    AppPresence& p = AppPresence::shared();
    if (action == "pick:") {
        if (auto c = presenceChoiceFromRaw(sender.tag)) p.set(*c);
        return true;
    }
    if (action == "openWindow:") {
        p.showWindowNow();
        return true;
    }
    if (action == "openSettings:") {
        if (p.openSettings) p.openSettings();
        activate();
        return true;
    }
    return false;
}

// Re-marks only the "pick:" items, comparing each tag with the current choice, so the marks are
// correct even after a change made elsewhere.
void PresenceMenuTarget::menuNeedsUpdate(platform::Menu& menu) {
    const int current = rawValue(AppPresence::shared().choice());
    for (auto& i : menu.items())
        if (i->action == "pick:") i->on = i->tag == current;
}

}  // namespace murmelo
