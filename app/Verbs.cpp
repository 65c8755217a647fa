/*
 * Holds the program's command-line verbs: each table entry pairs a number, a name, a form telling
 * how its values are read, a value count, a command-line-only switch and a handler that turns the
 * matched call into a process exit status. matchVerb walks this table inside a number range and
 * hands the chosen handler a VerbCall with the arguments, the verb's position and any values it
 * took. Most handlers return 0 for a pass and 1 for a failure. Those that need the desktop return
 * 2 when desktopSetupFromEnvironment() fails, before doing any work.
 */
#include "app/Verbs.h"

#include "app/Automation.h"
#include "app/Battery.h"
#include "app/Harness.h"
#include "app/NameCheckProbe.h"
#include "app/PermissionWizardVerbs.h"
#include "app/StaleGrantWiring.h"
#include "app/bench/Bench.h"
#include "app/delivery-tests/TypeTest.h"
#include "app/bench/CleanupRun.h"
#include "app/bench/CorpusRun.h"
#include "app/bench/HeardReplay.h"
#include "app/bench/HearingBenches.h"
#include "app/bench/ShadowBench.h"
#include "app/bench/StudioFirstRun.h"
#include "app/probes/DictateProbe.h"
#include "app/probes/ImproveProbe.h"
#include "app/probes/KeyringProbe.h"
#include "app/probes/PermissionsProbe.h"
#include "app/probes/SnapshotProbe.h"
#include "app/probes/TidyProbe.h"
#include "app/probes/TransformProbe.h"
#include "app/MenuBarShot.h"
#include "app/MenuInk.h"
#include "app/MenuKitBridge.h"
#include "app/selftest/SelftestFocusGuard.h"
#include "app/selftest/UpdateExperienceVerb.h"
#include "automation/MCP.h"
#include "core/LoginItemGate.h"
#include "core/Startup.h"
#include "core/Stats.h"
#include "delivery/InstantText.h"
#include "dictionary/ZidorImport.h"
#include "delivery/RecoveryRender.h"
#include "delivery/LiveWords.h"
#include "display/HUD.h"
#include "display/HUDFilm.h"
#include "display/HUDRender.h"
#include "input/MicRoute.h"
#include "meetings/AskDay.h"
#include "meetings/MeetingRender.h"
#include "meetings/MeetingWindowController.h"
#include "app/selftest/CaptureGate.h"
#include "reconnect/QMDeviceMove.h"
#include "reconnect/QMReconnectWizard.h"
#include "app/WizardRender.h"
#include "polishview/PolishDisplay.h"
#include "window/MainWindowRender.h"
#include "typing/TypeAssistRender.h"
#include "speech/CloudClassifyCLI.h"
#include "speech/RazodiZedurid.h"
#include "platform/Application.h"

#include <iostream>

namespace murmelo {

namespace {
// The display's render check, offscreen with live words shown: 0 when every check passed.
int runHudRender(const std::string& folder) {
    // A prohibited activation policy lets the render check draw without the app becoming a regular
    // foreground app that could take focus.
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
    // Set before HUDRender::run, so the display it builds draws offscreen instead of on the
    // screen.
    HUD::offscreen = true;
    // Live words are forced on so the rendered display includes them whatever the current settings
    // say.
    LiveWords::setForced(true);
    // The after-polish chip and the what-changed panel render with the display, as they show beside it.
    PolishDisplay::install();
    // HUDRender::run reports a bool; true becomes exit 0 and false becomes 1.
    return HUDRender::run(folder) ? 0 : 1;
}
// "--hud-render" and "--hud-render-offscreen" are one verb under two names: the same function, so a
// test that runs the check under one name and routes the other to it covers both.
int hudRenderVerb(const VerbCall& c) { return runHudRender(c.optionalValue.value_or(HUDRender::defaultFolder)); }
}  // namespace

// The verb table in the order the entry point tests it. A verb joins the table, at its own number,
// when the component behind it lands.
const std::vector<Verb>& verbTable() {
    // A function-local static is built once, on the first call, and the same vector is returned
    // ever after. The Verb pointer inside a VerbMatch points into it, so that pointer stays valid
    // for the whole run.
    static const std::vector<Verb> table = {
        {1, "--selftest-login-gate", VerbForm::flag, 0, false,
         [](const VerbCall& c) { return LoginItemGate::selftestCLI(c.arguments); }},
        {2, "--selftest-focus-guard", VerbForm::flag, 0, true,
         [](const VerbCall&) { return SelftestFocusGuard::selftest(); }},
        {3, "--selftest-focus-guard-decoy", VerbForm::flag, 0, true,
         [](const VerbCall&) -> int { SelftestFocusGuard::decoy(); }},
        {4, "--selftest-keyring", VerbForm::flag, 0, false,
         [](const VerbCall&) { return KeyringProbe::run(std::cout); }},
        {5, "--permission-check", VerbForm::flag, 0, false,
         [](const VerbCall&) { return StaleGrantWiring::permissionCheckVerb(); }},
        {6, "--permission-windowshot", VerbForm::flagWithValues, 1, false,
         [](const VerbCall& c) { return PermissionWizardVerbs::windowshot(c.values[0]); }},
        {7, "--ask-day", VerbForm::flagWithValues, 1, false,
         [](const VerbCall& c) { return int(AskDayCLI::run(c.values[0])); }},
        {8, "--reconnect-selftest", VerbForm::flag, 0, false,
         [](const VerbCall&) { return QMDeviceMove::selftest() ? 0 : 1; }},
        {9, "--reconnect-windowshot", VerbForm::flagWithValues, 1, false,
         [](const VerbCall& c) {
             // The capture gate is asked before anything is drawn, so a refused capture never
             // attempts a windowshot.
             const auto gate = CaptureGate::check();
             if (!gate.ok) {
                 std::cerr << "capture refused: " << gate.why << std::endl;
                 // The refusal has its own exit code, so a caller can tell it apart from a failed
                 // windowshot.
                 return CaptureGate::refusalExit;
             }
             // The first and only value taken after the flag is passed on; matchVerb has already
             // guaranteed it exists.
             return QMReconnectWizard::runWindowshotCLI(c.values[0]);
         }},
        {10, "startup", VerbForm::firstArgument, 0, false,
         [](const VerbCall& c) {
             // The verb call's list carries no program path, so a program name is put in front to
             // give Startup::runCLI an argv-shaped list. For example, {"startup", "x"} becomes
             // {"murmelo", "startup", "x"}.
             std::vector<std::string> full{"murmelo"};
             full.insert(full.end(), c.arguments.begin(), c.arguments.end());
             return Startup::runCLI(full);
         }},
        {11, "--tidy-text-file", VerbForm::flagWithValues, 1, false,
         [](const VerbCall& c) { return TidyProbe::textFile(c.values[0], std::cout); }},
        {12, "--tidy-rules", VerbForm::flagWithValues, 2, false,
         [](const VerbCall& c) {
             // The two values after the flag go in first, followed by what Args::valueAfter finds
             // past index position + 2, which is the second value's index.
             return TidyProbe::rules(c.values[0], c.values[1], Args::valueAfter(c.arguments, c.position + 2), std::cout);
         }},
        {13, "--permission-lint", VerbForm::flag, 0, false,
         [](const VerbCall& c) { return PermissionWizardVerbs::lint(c.arguments); }},
        {14, "--cloud-classify", VerbForm::flag, 0, false,
         [](const VerbCall& c) {
             // Everything after the flag becomes the classifier's input. For example,
             // {"--cloud-classify", "a", "b"} at position 0 gives {"a", "b"}, and a flag that
             // comes last gives an empty list.
             const std::vector<std::string> values(c.arguments.begin() + static_cast<long>(c.position) + 1,
                                                   c.arguments.end());
             return CloudSpeech::classifyCLI(values, std::cout);
         }},
        {15, "--improve-probe", VerbForm::flag, 0, false,
         [](const VerbCall& c) {
             // The probe reads its own inputs from the full list, starting from the flag's
             // position.
             const auto outcome = ImproveProbe::run(c.arguments, c.position);
             // The probe's one-line summary goes to standard output whatever its status.
             std::cout << outcome.line << std::endl;
             return outcome.status;
         }},
        {16, "--namecheck-probe", VerbForm::flag, 0, false,
         [](const VerbCall& c) {
             // Only the arguments after the flag reach the probe; the flag itself and anything
             // before it are left out.
             const std::vector<std::string> after(c.arguments.begin() + static_cast<long>(c.position) + 1,
                                                  c.arguments.end());
             const auto outcome = NameCheckProbe::run(after);
             // When the probe returns an object, it is written out before the summary line.
             if (outcome.object) out(*outcome.object);
             std::cout << outcome.line << std::endl;
             return outcome.status;
         }},
        {17, "--selftest", VerbForm::flag, 0, false, [](const VerbCall&) { return runBattery(); }},
        {18, "--heard-replay", VerbForm::flagWithValues, 3, false,
         [](const VerbCall& c) {
             // The table reserves three values for this verb, but the replay reads them itself
             // from the list and the position.
             return desktopSetupFromEnvironment() ? HeardReplay::verb(c.arguments, c.position, std::cout) : 2;
         }},
        {19, "--studio-first-run", VerbForm::flagWithValues, 2, false,
         [](const VerbCall& c) {
             // Without desktop setup the verb returns 2 before the backend is set, so nothing is
             // wired for a run that cannot proceed.
             if (!desktopSetupFromEnvironment()) return 2;
             // The race asks the hearing server through its own client, as the launched app does; the
             // verb then gives it the bench access.
             RazodiZedurid::setBackend(RazodiZedurid::serverBackend(RazodiZedurid::shared()));
             // Both output streams are handed over, so the run can keep its results on standard
             // output and its diagnostics on standard error.
             return StudioFirstRun::verb(c.arguments, c.position, std::cout, std::cerr);
         }},
        {20, "--corpus-run", VerbForm::flagWithValues, 2, false,
         [](const VerbCall& c) {
             // Same shape as the other benches: desktop setup first, then the run reads its two
             // values from the list at the flag's position.
             return desktopSetupFromEnvironment() ? CorpusRun::verb(c.arguments, c.position, std::cout, std::cerr) : 2;
         }},
        {21, "--cleanup-run", VerbForm::flagWithValues, 2, false,
         [](const VerbCall& c) {
             // The cleanup run follows the corpus run's pattern, with two values after the flag
             // and both output streams.
             return desktopSetupFromEnvironment() ? CleanupRun::verb(c.arguments, c.position, std::cout, std::cerr) : 2;
         }},
        {22, "--shadow", VerbForm::flag, 0, false,
         [](const VerbCall& c) {
             // A plain flag; the shadow bench parses any further arguments from its own position.
             return desktopSetupFromEnvironment() ? ShadowBench::verb(c.arguments, c.position, std::cout, std::cerr) : 2;
         }},
        {23, "--bench", VerbForm::flagWithValues, 1, false,
         [](const VerbCall& c) {
             // One value is required after the flag for a match, but Bench::verb reads it from the
             // list itself.
             return desktopSetupFromEnvironment() ? Bench::verb(c.arguments, c.position, std::cout) : 2;
         }},
        {24, "--voice-ab", VerbForm::flag, 0, false,
         [](const VerbCall& c) {
             // The voice comparison bench parses its own options after the flag's position.
             return desktopSetupFromEnvironment() ? HearingBenches::voiceAB(c.arguments, c.position, std::cout) : 2;
         }},
        {25, "--locales", VerbForm::flag, 0, false,
         [](const VerbCall&) { return desktopSetupFromEnvironment() ? HearingBenches::locales(std::cout) : 2; }},
        {26, "--mcp", VerbForm::flag, 0, false,
         [](const VerbCall&) {
             // Standard output carries nothing but protocol lines; console lines go to standard error.
             MCP::serve();
             // The exit status is 0 once serving returns, whatever ended it.
             return 0;
         }},
        {27, "--voicegate-bench", VerbForm::flag, 0, false,
         [](const VerbCall& c) {
             // The voice gate bench follows the same desktop-first pattern as the other hearing
             // benches.
             return desktopSetupFromEnvironment() ? HearingBenches::voiceGate(c.arguments, c.position, std::cout) : 2;
         }},
        {28, "--dictate", VerbForm::flag, 0, false,
         [](const VerbCall& c) {
             // The dictate probe takes its options from the arguments after the flag.
             return desktopSetupFromEnvironment() ? DictateProbe::run(c.arguments, c.position, std::cout) : 2;
         }},
        {29, "--transform", VerbForm::flag, 0, false,
         [](const VerbCall& c) { return TransformProbe::run(c.arguments, c.position, std::cout); }},
        {30, "--e2e", VerbForm::optionalValues, 0, false,
         [](const VerbCall& c) {
             // The form is optionalValues, yet this handler ignores optionalValue and reads the
             // list from the flag's position instead.
             return desktopSetupFromEnvironment() ? TypeTest::endToEndVerb(c.arguments, c.position) : 2;
         }},
        {31, "--selftest-menu-contrast", VerbForm::flag, 0, false,
         [](const VerbCall&) {
             // The contrast self-test returns a report and a verdict, and both are used.
             const auto r = MenuInk::selftest();
             std::cout << r.report << std::endl;
             // The report is printed either way; only ok decides the exit code.
             return r.ok ? 0 : 1;
         }},
        {32, "--shot-menubar", VerbForm::flagWithValues, 1, false,
         [](const VerbCall& c) {
             platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
             // Each path written is printed on its own line.
             const auto written = MenuBarShot::write(c.values[0]);
             for (const auto& path : written) std::cout << path << std::endl;
             // Success requires exactly eight written paths; any other count, fewer or more, exits
             // 1.
             return written.size() == 8 ? 0 : 1;
         }},
        {33, "--selftest-update-experience", VerbForm::flag, 0, false,
         [](const VerbCall&) { return updateExperienceSelftest(std::cout); }},
        {34, "--selftest-menu-kit", VerbForm::flag, 0, false,
         [](const VerbCall&) {
             const auto r = MenuKitBridge::selftest();
             std::cout << r.report << std::endl;
             // This self-test supplies its own exit code, which is returned unchanged.
             return r.code;
         }},
        {35, "--shot-menu-kit", VerbForm::flagWithValues, 1, false,
         [](const VerbCall& c) {
             platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
             // The shots cover the review dialogs the bridge lists, written under the folder given
             // after the flag.
             const auto written = MenuKitBridge::writeShots(c.values[0], MenuKitBridge::reviewDialogs());
             for (const auto& path : written) std::cout << path << std::endl;
             // Writing at least one shot counts as success; an empty result exits 1.
             return written.empty() ? 1 : 0;
         }},
        {36, "--window-render", VerbForm::optionalValues, 0, false,
         [](const VerbCall& c) {
             platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
             // Without a value after the flag, output goes to a folder named "window-render",
             // relative to the working directory.
             return MainWindowRender::run(c.optionalValue.value_or("window-render")) ? 0 : 1;
         }},
        {37, "--meeting-render", VerbForm::optionalValues, 0, false,
         [](const VerbCall& c) {
             platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
             // The menu style hook is set before rendering so the meeting window takes the
             // bridge's style, as it would in the running app.
             MeetingWindowController::menuStyle = [] { return MenuKitBridge::style(); };
             // MeetingRender::run already returns an exit status, so it is passed through without
             // conversion.
             return MeetingRender::run(c.optionalValue.value_or("meeting-render"));
         }},
        {38, "--snapshot-probe", VerbForm::optionalValues, 0, false,
         [](const VerbCall& c) { return SnapshotProbe::run(c.arguments, c.position, std::cout); }},
        {39, "--selftest-instant-live", VerbForm::flag, 0, false,
         [](const VerbCall& c) { return InstantText::liveCLI(c.arguments, std::cout, std::cerr); }},
        {40, "--selftest-automation", VerbForm::flag, 0, false,
         [](const VerbCall&) { return Automation::selftest() ? 0 : 1; }},
        {41, "--mic-route", VerbForm::flag, 0, false,
         [](const VerbCall&) {
             // The chosen device may be absent, in which case "none" is printed alongside the
             // reason.
             const auto d = MicRoute::choose();
             // The Corvinet device is looked up by its UID separately from the choice, so the line
             // reports it even when another device was chosen.
             std::cout << "mic-route: " << (d.device ? MicRoute::name(*d.device) : std::string("none")) << " ("
                       << d.reason << "); Corvinet device "
                       << (MicRoute::device(MicRoute::corvinetUID) ? "installed" : "not installed") << std::endl;
             // This is a report only: the exit code is 0 whatever was found.
             return 0;
         }},
        {42, "--hud-film-offscreen", VerbForm::optionalValues, 0, false,
         [](const VerbCall& c) {
             platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
             // Like the other render verbs, a bool result maps to 0 or 1, and a missing value
             // falls back to the module's default folder.
             return HUDFilm::run(c.optionalValue.value_or(HUDFilm::defaultFolder)) ? 0 : 1;
         }},
        {43, "--hud-render", VerbForm::optionalValues, 0, false, hudRenderVerb},
        {44, "--hud-render-offscreen", VerbForm::optionalValues, 0, false, hudRenderVerb},
        {45, "--recovery-render", VerbForm::optionalValues, 0, false,
         [](const VerbCall& c) {
             platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
             // Without a value, the recovery render goes to a folder named "recovery-render".
             return RecoveryRender::run(c.optionalValue.value_or("recovery-render")) ? 0 : 1;
         }},
        {46, "--type-assist-render", VerbForm::optionalValues, 0, false,
         [](const VerbCall& c) {
             platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
             // Without a value, the typing-assistance render goes to a folder named
             // "type-assist-render".
             return TypeAssistRender::run(c.optionalValue.value_or("type-assist-render")) ? 0 : 1;
         }},
        {47, "--wizard-render", VerbForm::optionalValues, 0, false,
         [](const VerbCall& c) {
             platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
             // The wizard render also gets standard output for its report, alongside the folder.
             return WizardRender::run(c.optionalValue.value_or(WizardRender::defaultFolder), std::cout) ? 0 : 1;
         }},
        {48, "--typetest", VerbForm::flag, 0, false,
         [](const VerbCall& c) { return desktopSetupFromEnvironment() ? TypeTest::typetestVerb(c.arguments) : 2; }},
        {49, "--import-zidor", VerbForm::flag, 0, false,
         [](const VerbCall& c) { return ZidorImport::commandLine(c.arguments, std::cout); }},
        {50, "--stats", VerbForm::flag, 0, false,
         [](const VerbCall&) {
             // Every "--" run counts into a scratch file, so this verb names the person's file.
             std::cout << Stats::summary(Stats::realFile()) << std::endl;
             // The summary is printed and the exit code is always 0.
             return 0;
         }},
        {51, "--permissions", VerbForm::flag, 0, false,
         [](const VerbCall&) { return desktopSetupFromEnvironment() ? PermissionsProbe::run(std::cout) : 2; }},
    };
    // A reference to the static table is returned, so no caller gets a copy.
    return table;
}

}  // namespace murmelo
