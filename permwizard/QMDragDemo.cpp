// The drag demo: System Settings opened at one privacy list, the drag helper put up for the app, and
// once a second a line saying where the panel sits against the System Settings window, which app is
// in front, whether an authorization dialog is up and whether the grant has landed. It moves windows
// on a real desktop, so it runs only when asked for and when nobody is at the Mac.
#include "permwizard/QMDragDemo.h"

#include "draghelper/QMDragHelperPanel.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"

#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "platform/System.h"
#include "platform/Workspace.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>

namespace murmelo {

namespace QMDragDemo {

namespace {
// Returns the argument right after the first occurrence of `flag`. A flag given last, with nothing
// after it, is skipped.
std::optional<std::string> valueAfter(const std::vector<std::string>& args, const char* flag) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == flag) return args[i + 1];
    return std::nullopt;
}
}  // namespace

// Parses --seconds as an int, falling back to defaultSeconds when the value is missing, empty or
// malformed. One leading plus is stripped because from_chars rejects it: "+12" gives 12, while
// "++12" and "12s" give the default. "-5" passes through, and a zero or negative length ends the
// run after its first tick.
int runLength(const std::vector<std::string>& args) {
    const auto value = valueAfter(args, "--seconds");
    if (!value || value->empty()) return defaultSeconds;
    std::string_view text = *value;
    // from_chars takes a minus sign but no plus sign.
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return defaultSeconds;
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Requiring the parse to reach the end refuses trailing text instead of ignoring it.
    if (error != std::errc() || end != text.data() + text.size()) return defaultSeconds;
    return n;
}

std::optional<std::string> outFolder(const std::vector<std::string>& args) { return valueAfter(args, "--out"); }

// Both conditions must hold: the variable is exactly "1", so "true" or "01" are refused, and there
// has been no input for at least idleNeeded seconds. An unset variable arrives as null and is
// refused.
bool allowed(const char* environmentValue, double idleSeconds) {
    return environmentValue && std::string_view(environmentValue) == "1" && idleSeconds >= idleNeeded;
}

// NaN and non-positive values give 0, and values from 9.2e18 up clamp to the largest long long
// before the cast could overflow. The rest truncate: 42.9 gives 42.
long long wholeSeconds(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    if (seconds >= 9.2e18) return std::numeric_limits<long long>::max();
    return static_cast<long long>(seconds);
}

// Input monitoring counts as granted whenever the listen-event probe reports no denial. A pane
// value outside the four gets a probe that always says no.
std::function<bool()> probe(QMPermissionDragHelper::Pane pane) {
    using Pane = QMPermissionDragHelper::Pane;
    switch (pane) {
        case Pane::accessibility: return [] { return QMPermissionProbes::accessibility(); };
        case Pane::screenRecording: return [] { return QMPermissionProbes::screenRecording(); };
        case Pane::inputMonitoring: return [] { return !QMPermissionProbes::listenEventDenied(); };
        case Pane::fullDiskAccess: return [] { return QMPermissionProbes::fullDiskAccess(); };
    }
    return [] { return false; };
}

const char* placementText(Placement placement) {
    switch (placement) {
        case Placement::none: return "none";
        case Placement::under: return "under";
        case Placement::insideBottom: return "inside-bottom";
        case Placement::off: return "off";
    }
    return "none";
}

// With y growing upward as in the AppKit rects tick passes in, docked means the panel's top (y
// plus height) is at or below settings y plus tuck, with half a point of slack. Empty when either
// frame is missing.
std::optional<bool> dockedUnder(const std::optional<platform::Rect>& panel, const std::optional<platform::Rect>& settings) {
    if (!panel || !settings) return std::nullopt;
    return panel->y + panel->height <= settings->y + QMPermissionDragHelper::tuck + 0.5;
}

// `under` wins first. Otherwise insideBottom needs the panel's bottom within 1 point of settings y
// plus insideLift, and its top no higher than the settings window's top; anything else is off. If
// that target is 120, a panel at y 120.6 is within 0.6, so it is insideBottom when it fits.
Placement placement(const std::optional<platform::Rect>& panel, const std::optional<platform::Rect>& settings) {
    const auto docked = dockedUnder(panel, settings);
    if (!docked) return Placement::none;
    if (*docked) return Placement::under;
    const bool nearBottom = std::abs(panel->y - (settings->y + QMPermissionDragHelper::insideLift)) <= 1;
    const bool belowTop = panel->y + panel->height <= settings->y + settings->height;
    return nearBottom && belowTop ? Placement::insideBottom : Placement::off;
}

// Up when any on-screen window belongs to SecurityAgent, or to System Settings on a layer above 0.
bool authDialogUp(const std::vector<QMPermissionDragHelper::WindowInfo>& windows) {
    for (const auto& w : windows)
        if (w.owner == "SecurityAgent" || (w.owner == "System Settings" && w.layer > 0)) return true;
    return false;
}

// A missing frame becomes JSON null. Otherwise the frame becomes [x, y, width, height] as integers
// truncated toward zero, with NaN as 0 and huge values clamped, so no cast goes out of range.
nlohmann::ordered_json frameValue(const std::optional<platform::Rect>& frame) {
    if (!frame) return nullptr;
    auto whole = [](double v) -> long long {
        if (std::isnan(v)) return 0;
        if (v >= 9.2e18) return std::numeric_limits<long long>::max();
        if (v <= -9.2e18) return std::numeric_limits<long long>::min();
        return static_cast<long long>(v);  // toward zero
    };
    return nlohmann::ordered_json::array({whole(frame->x), whole(frame->y), whole(frame->width), whole(frame->height)});
}

std::string line(const nlohmann::ordered_json& object) {
    // Replacing keeps a line for a name that is not UTF-8 instead of losing it to an exception.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

using Json = nlohmann::ordered_json;

// Standard output and, with "--out", the file; write errors are ignored.
struct Output {
    std::unique_ptr<std::ofstream> file;
    explicit Output(const std::optional<std::string>& folder) {
        if (!folder) return;
        // Truncates any file an earlier run left. A file that fails to open leaves `file` empty,
        // and lines go to standard output alone.
        auto f = std::make_unique<std::ofstream>(*folder + "/" + fileName, std::ios::trunc);
        if (*f) file = std::move(f);
    }
    // Each object becomes one line, flushed on both outputs so it lands as it happens, not at
    // exit.
    void write(const Json& object) {
        const std::string text = line(object) + "\n";
        std::cout << text << std::flush;
        if (file) *file << text << std::flush;
    }
};

// One run's state, kept by the timer and the granted callback.
struct Run {
    Output out;
    std::function<bool()> probe;
    bool heldAtStart = false;
    int length = defaultSeconds;
    int ticks = 0, panelTicks = 0, offTicks = 0, authTicks = 0;
    // Starts at 3, meaning no grant. granted() sets 0, and finish() sets it itself only when the
    // grant was already held at the start.
    int status = 3;
    std::optional<platform::RunLoop::TimerId> timer;
    // Set by stop(); tick and granted return at once after it, so the two ending paths never both
    // run.
    bool over = false;

    explicit Run(const std::optional<std::string>& folder) : out(folder) {}

    void stop() {
        over = true;
        if (timer) platform::RunLoop::main().cancel(*timer);
        timer.reset();
    }

    // Finds the drag helper's window among all app windows by class name; null when none exists.
    static QMDragHelperPanel* panel() {
        for (auto* w : platform::AppWindows::all())
            if (w->className() == QMDragHelperPanel::panelClassName) return static_cast<QMDragHelperPanel*>(w);
        return nullptr;
    }

    // Samples the auth dialog, the two frames and the front app, then writes one line. panelTicks
    // counts ticks where a placement could be judged, and offTicks those judged off.
    void tick() {
        if (over) return;
        ++ticks;
        const bool auth = authDialogUp(QMPermissionDragHelper::onScreenWindows());
        std::optional<platform::Rect> panelFrame;
        if (const auto* p = panel(); p && p->isVisible()) panelFrame = p->frame();
        std::optional<platform::Rect> settings;
        if (const auto cg = QMPermissionDragHelper::settingsWindowFrame()) settings = QMPermissionDragHelper::appKitRect(*cg);
        const auto docked = dockedUnder(panelFrame, settings);
        const Placement place = placement(panelFrame, settings);
        if (place != Placement::none) ++panelTicks;
        if (place == Placement::off) ++offTicks;
        const auto front = platform::Workspace::frontmostApplication();
        // "?" when there is no front app or it has no bundle identifier.
        const std::string frontID = front && front->bundleIdentifier ? *front->bundleIdentifier : "?";
        Json tickLine;
        tickLine["t"] = ticks;
        tickLine["panel"] = frameValue(panelFrame);
        tickLine["settings"] = frameValue(settings);
        tickLine["docked_under"] = docked ? Json(*docked) : Json(nullptr);
        tickLine["placement"] = placementText(place);
        tickLine["front"] = frontID;
        tickLine["auth_dialog"] = auth;
        tickLine["granted"] = probe();
        out.write(tickLine);
        if (auth) ++authTicks;
        // With length 5, ticks 1 to 4 return here; the fifth writes its line and then finishes.
        if (ticks < length) return;
        finish();
    }

    void finish() {
        // Passes only if the panel was placed on at least one tick and never judged off.
        const bool placementPassed = panelTicks > 0 && offTicks == 0;
        std::string verdict;
        // A grant held from the start leaves nothing to wait for, so the status grades placement.
        // Otherwise granted() would already have stopped the run, so reaching here means status is
        // still 3.
        if (heldAtStart) {
            status = placementPassed ? 0 : 3;
            verdict = placementPassed ? "placement PASS (grant already held, so no grant measured)" : "placement FAIL";
        } else {
            verdict = status == 3 ? "no grant in the run" : "grant landed";
        }
        Json end;
        end["done"] = true;
        end["auth_dialog_seen"] = authTicks > 0;
        end["granted"] = probe();
        end["panel_ticks"] = panelTicks;
        end["off_ticks"] = offTicks;
        end["verdict"] = verdict;
        out.write(end);
        // Stopping first means no further tick runs if the exit hook returns.
        stop();
        QMPermissionDragHelper::shared().hide();
        QMPermissionWizard::exitProcess(status);
    }

    // Stops the timer before writing and exiting, so a tick arriving later does nothing.
    void granted() {
        if (over) return;
        status = 0;
        stop();
        out.write(Json{{"granted", true}});
        QMPermissionWizard::exitProcess(0);
    }
};

}  // namespace
}  // namespace QMDragDemo

// Refuses before any window appears. A wrong environment value or too little idle time writes the
// refusal with whole idle seconds and returns 9; an unknown pane returns 2.
int QMPermissionWizard::runDragDemo(const std::string& paneName, const std::vector<std::string>& args) {
    using namespace QMDragDemo;
    // Shared because the timer and the granted callback both keep it alive after control passes to
    // the run loop.
    auto run = std::make_shared<Run>(outFolder(args));
    const double idle = platform::Events::secondsSinceLastInput(platform::Events::InputKind::any);
    if (!allowed(std::getenv(environmentVariable), idle)) {
        run->out.write(Json{{"refused", refusal}, {"idle_s", wholeSeconds(idle)}});
        return 9;
    }
    const auto pane = enumFromRaw<QMPermissionDragHelper::Pane>(paneName);
    if (!pane) {
        run->out.write(Json{{"error", "unknown pane " + paneName +
                                          "; use accessibility, screenRecording, inputMonitoring or fullDiskAccess"}});
        return 2;
    }
    run->length = runLength(args);
    run->probe = QMDragDemo::probe(*pane);
    // Read before presenting, so the start line and the final verdict know whether a grant could
    // still land.
    run->heldAtStart = run->probe();
    Json start;
    start["pane"] = paneName;
    start["title"] = QMPermissionDragHelper::title(*pane);
    start["os"] = platform::System::osVersionString();
    start["bundle"] = platform::Bundle::bundlePath();
    start["granted_at_start"] = run->heldAtStart;
    run->out.write(start);

    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
    QMPermissionDragHelper::Presentation p;
    p.appName = product().name;
    p.pane = *pane;
    p.mode = QMPermissionDragHelper::Mode::add;
    p.openSettings = true;
    // No probe is handed over when the grant is already held; such a run ends from the timer and
    // is graded on placement.
    if (!run->heldAtStart) p.probe = run->probe;
    p.onGranted = std::function<void()>([run] { run->granted(); });
    QMPermissionDragHelper::shared().present(std::move(p));

    run->timer = platform::RunLoop::main().addTimer(1.0, true, [run] { run->tick(); });
    // The process ends from a tick or the granted callback; the loop comes back only when the exit
    // hook lets it (tests).
    return platform::RunLoop::main().run();
}

}  // namespace murmelo
