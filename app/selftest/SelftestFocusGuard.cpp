/*
 * Arms a process-wide guard against focus grabs: arming registers observers for the app becoming
 * active and for non-activating panels becoming key, and swaps the platform's activate
 * implementations for ones that trip. All of this lives in one State reached through st(), and
 * disarm removes the observers and swaps the implementations back. A trip goes to a replaceable
 * handler, which by default prints the trip line and exits with exitCode; selftest puts a recorder
 * in its place so the guard can be exercised without exiting.
 */
#include "app/selftest/SelftestFocusGuard.h"

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/RunningApplication.h"
#include "platform/System.h"
#include "platform/Window.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace murmelo::SelftestFocusGuard {
namespace {

using platform::Application;
using platform::NotificationCenter;
using platform::RunningApplication;

// detail starts every trip message; tokens are the registered observers, and their count is what
// armed() and observerCount() report.
struct State {
    std::string detail;
    std::vector<NotificationCenter::Token> tokens;
    bool intercepting = false;
    TripHandler onTrip;
    // Exchange partners: while intercepting they hold the platform's own implementations.
    Application::ActivateIgnoringImpl ignoring;
    Application::ActivateImpl noArgs;
    RunningApplication::ActivateImpl running;
};

void defaultTrip(const std::string& message) {
    const std::string line = tripLine(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(nullptr);
    // Every stream is flushed first, because _Exit ends the process without running exit handlers
    // or static destructors.
    std::_Exit(exitCode);
}

State& st() {
    // Allocated once and never deleted, so the state is still usable however late in the process a
    // trip arrives.
    static State* s = [] {
        auto* s = new State();
        s->onTrip = defaultTrip;
        s->ignoring = [](Application&, bool) {
            trip(st().detail + " called NSApp.activate(ignoringOtherApps:)");
        };
        s->noArgs = [](Application&) { trip(st().detail + " called NSApp.activate()"); };
        s->running = [](const RunningApplication& app, unsigned) {
            trip(st().detail + " asked " + app.localizedName.value_or("an app") + " to activate");
            // Reached only when the trip handler returns, as the selftest recorder does; the
            // activation is then reported as not done.
            return false;
        };
        return s;
    }();
    return *s;
}

std::string product() { return platform::Bundle::info("CFBundleName").value_or("the app"); }

// The platform's activate() without arguments exists from macOS 14 on.
bool hasActivateNoArgs() { return platform::System::atLeast(14); }

void setIntercepting(bool on) {
    auto& s = st();
    // The exchanges swap, so applying them twice in a row would undo them; this check keeps
    // repeated arm or disarm calls from doing that.
    if (s.intercepting == on) return;
    s.intercepting = on;
    auto& app = Application::shared();
    app.exchangeActivateIgnoring(s.ignoring);
    // The same version test gates both directions, so the no-argument swap is undone exactly when
    // it was made.
    if (hasActivateNoArgs()) app.exchangeActivate(s.noArgs);
    RunningApplication::exchangeActivate(s.running);
}

}  // namespace

bool requested() {
    const char* v = std::getenv("QM_SELFTEST_FOCUS_GUARD");
    return v && std::string(v) == "1";
}

std::string tripLine(const std::string& message) {
    return "FOCUS GRAB: " + message + ". A build selftest must never take the " +
           "focus of whoever is at the Mac (SelftestFocusGuard).";
}

void arm(const std::string& d) {
    // Disarming first keeps a second arm from registering observers twice.
    disarm();
    auto& s = st();
    s.detail = d;
    auto& nc = NotificationCenter::defaultCenter();
    auto activeTrip = [](const platform::Notification&) { trip(st().detail + " made " + product() + " the active app"); };
    s.tokens.push_back(nc.addObserver(Application::willBecomeActiveNotification, activeTrip));
    s.tokens.push_back(nc.addObserver(Application::didBecomeActiveNotification, activeTrip));
    s.tokens.push_back(nc.addObserver(platform::Window::didBecomeKeyNotification, [](const platform::Notification& n) {
        auto* w = n.objectAs<platform::Window*>();
        // Only a non-activating panel trips here; an ordinary window becoming key is left to the
        // activation observers.
        if (w && w->isPanel() && (w->styleMask() & platform::WindowStyle::nonactivatingPanel))
            trip(st().detail + " made a non-activating panel the key window (it takes typing without activating)");
    }));
    setIntercepting(true);
    // If the app is already active when the guard arms, it trips at once, because the grab
    // happened before arming.
    if (Application::exists() && Application::shared().isActive())
        trip(st().detail + " was already the active app when the guard armed");
}

void disarm() {
    auto& s = st();
    for (auto t : s.tokens) NotificationCenter::defaultCenter().removeObserver(t);
    s.tokens.clear();
    setIntercepting(false);
}

bool armed() { return !st().tokens.empty(); }
const std::string& detail() { return st().detail; }
size_t observerCount() { return st().tokens.size(); }
bool intercepting() { return st().intercepting; }

void armIfRequested(const std::vector<std::string>& arguments) {
    if (!requested()) return;
    bool any = false;
    // arguments[0] is skipped: {"murmelo"} is never armed, while {"murmelo", "--selftest-decoy"}
    // arms with the detail "--selftest-decoy".
    for (size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].rfind("--", 0) == 0) any = true;
    if (!any) return;
    std::string joined;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1) joined += " ";
        joined += arguments[i];
    }
    arm(joined);
}

void setOnTrip(TripHandler handler) { st().onTrip = std::move(handler); }
TripHandler onTrip() { return st().onTrip; }

void trip(const std::string& message) {
    // With an empty handler a trip does nothing.
    if (st().onTrip) st().onTrip(message);
}

int selftest() {
    // The recorder replaces the handler for the whole test, so trips are counted instead of ending
    // the process; the previous handler is restored at the end.
    auto previous = st().onTrip;
    std::vector<std::string> record;
    setOnTrip([&record](const std::string& m) { record.push_back(m); });
    bool anyFailed = false;
    auto check = [&](bool ok, const std::string& text) {
        std::cout << "  " << (ok ? "ok  " : "FAIL") << "  " << text << std::endl;
        if (!ok) anyFailed = true;
    };
    auto& app = Application::shared();
    auto& nc = NotificationCenter::defaultCenter();
    auto postActive = [&] { nc.post(Application::didBecomeActiveNotification, static_cast<Application*>(&app)); };
    const platform::Rect offscreen{-9000, -9000, 10, 10};

    check(requested(), "the build sets QM_SELFTEST_FOCUS_GUARD=1 for this run (else the arming rules go untested)");

    disarm();
    record.clear();
    // Posting while disarmed is the control: a non-empty record here would mean the later checks
    // prove nothing.
    postActive();
    check(record.empty(), "inert control: unarmed, an activation notice is not reported");

    armIfRequested({"murmelo"});
    check(observerCount() == 0, "a real launch (no -- argument) is never armed, even with the flag set");

    armIfRequested({"murmelo", "--selftest-decoy"});
    check(observerCount() > 0, "a -- run with the flag set is armed");

    record.clear();
    postActive();
    check(record.size() == 1 && record[0].find("--selftest-decoy") != std::string::npos,
          "decoy: an activation notice is caught and named");
    record.clear();

    app.activate(true);
    check(record.size() == 1, "decoy: NSApp.activate(ignoringOtherApps:) is intercepted before it reaches the WindowServer");
    record.clear();

    app.activate();
    check(record.size() == 1, "decoy: NSApp.activate() is intercepted");
    record.clear();

    RunningApplication::current().activate(0);
    check(record.size() == 1, "decoy: NSRunningApplication.activate is intercepted");
    record.clear();

    {
        // The panel sits far off screen, and the check posts its key notice directly.
        platform::Window panel(offscreen, platform::WindowStyle::nonactivatingPanel, true);
        nc.post(platform::Window::didBecomeKeyNotification, static_cast<platform::Window*>(&panel));
        check(record.size() == 1, "decoy: a non-activating panel becoming key is caught");
        record.clear();

        platform::Window ordinary(offscreen, platform::WindowStyle::titled, false);
        nc.post(platform::Window::didBecomeKeyNotification, static_cast<platform::Window*>(&ordinary));
        check(record.empty(), "control: an ordinary window becoming key in an inactive app is not a grab");
    }

    disarm();
    record.clear();
    postActive();
    check(record.empty(), "disarmed again, nothing is reported (the control can tell the two apart)");

    std::cout << (anyFailed ? "focus guard: BROKEN" : "focus guard: a selftest that takes focus fails the build")
              << std::endl;
    // Restoring the handler before the final disarm stops the recorder, which holds a reference to
    // this call's local vector, from being called after the call returns.
    setOnTrip(previous);
    disarm();
    return anyFailed ? 1 : 0;
}

void decoy() {
    // With the guard armed and the default handler, this call exits with 97 and the lines below
    // never run.
    Application::shared().activate(true);
    std::fputs("focus guard decoy: activate was NOT intercepted\n", stderr);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace murmelo::SelftestFocusGuard
