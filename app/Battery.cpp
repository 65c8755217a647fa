/*
 * Runs the self-test of each listed component as one battery and turns the results into one
 * verdict and an exit status. batteryRows builds, once, a numbered table of rows, each a closure
 * that prints its own result lines and returns true on a pass. A few rows first set a seam or
 * install hooks that their test reads. Rows whose test returns a list of failed names print them
 * through the wrappers here. runBattery clears leftovers, forces live words on, runs every row in
 * table order and then three permission checks, and prints "ALL PASS" or "FAILURES ABOVE" as it
 * returns 0 or 1.
 */
#include "app/Battery.h"

#include "app/AudioHooks.h"
#include "app/Harness.h"
#include "app/MenuKitBridge.h"
#include "app/ServiceWiring.h"
#include "app/delivery-tests/TypeTest.h"
#include "app/selftest/SelftestDefaults.h"
#include "app/MurmeloPermissionWizard.h"
#include "permissions/QMPermissionProbes.h"
#include "automation/MCP.h"
#include "core/Migration.h"
#include "meetings/DayFeed.h"
#include "core/Solo.h"
#include "core/Brand.h"
#include "core/Startup.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "format/AppRules.h"
#include "format/Formatter.h"
#include "format/Shadow.h"
#include "format/Style.h"
#include "dictionary/AccountDictionarySync.h"
#include "dictionary/AutoDictionary.h"
#include "dictionary/EditWatch.h"
#include "dictionary/NameUse.h"
#include "dictionary/PelloraBridge.h"
#include "dictionary/QMVoiceEngine.h"
#include "dictionary/VoiceTaught.h"
#include "dictionary/ZidorImport.h"
#include "delivery/DraftController.h"
#include "delivery/Finish.h"
#include "delivery/Injector.h"
#include "delivery/InsertOwner.h"
#include "delivery/InstantText.h"
#include "delivery/LiveTyping.h"
#include "delivery/LiveWords.h"
#include "delivery/PasteRestore.h"
#include "delivery/QuickPolish.h"
#include "delivery/SelectionIntentJudge.h"
#include "delivery/TypeAssistPrefs.h"
#include "display/HUD.h"
#include "display/HUDAnchor.h"
#include "display/HUDLevel.h"
#include "display/HUDResizer.h"
#include "display/PillInk.h"
#include "display/PillMorph.h"
#include "display/UndoClock.h"
#include "polish/PolishDiff.h"
#include "polishview/PolishChangesPanel.h"
#include "polishview/PolishChip.h"
#include "input/EscapeCancel.h"
#include "permissions/QMLossNotice.h"
#include "permissions/QMPermissionSpecLint.h"
#include "permwizard/QMPermissionWizard.h"
#include "update/MurmeloLiveWork.h"
#include "input/HotkeyMonitor.h"
#include "input/ShortcutCatalog.h"
#include "input/ZidorKey.h"
#include "input/AudioKeep.h"
#include "input/MicCapture.h"
#include "input/MicRoute.h"
#include "input/MicWarningChip.h"
#include "input/OutputWatch.h"
#include "input/RemoteSeat.h"
#include "input/QMVoiceMic.h"
#include "input/SilentMic.h"
#include "input/VoiceGate.h"
#include "meetings/MeetingNote.h"
#include "meetings/MeetingWindowFinder.h"
#include "meetings/SnapshotJudge.h"
#include "polish/LocalPolish.h"
#include "polish/Polish.h"
#include "polish/PolishHere.h"
#include "polish/PolishPlanRules.h"
#include "polish/ServedPolish.h"
#include "polish/PolishServe.h"
#include "polish/Tidy.h"
#include "polish/TidyRules.h"
#include "polish/Tighten.h"
#include "session/DictationTiming.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechRequest.h"
#include "speech/DictationSupport.h"
#include "speech/EarlyRefine.h"
#include "speech/RazodiZedurid.h"
#include "speech/StudioFirst.h"
#include "speech/StudioStream.h"
#include "speech/Hint.h"
#include "speech/NameCheck.h"
#include "speech/Refiner.h"
#include "speech/Rehear.h"
#include "speech/Seats.h"
#include "typing/KeyboardBrain.h"
#include "typing/ThreadContext.h"
#include "typing/TypeAssistBrain.h"
#include "typing/MurmeloOrb.h"
#include "typing/TypeAssistCard.h"
#include "typing/TypingBrain.h"
#include "typing/SuggestionHistory.h"
#include "transforms/TransformHotkeys.h"
#include "transforms/Transforms.h"

#include <iostream>

namespace murmelo {

namespace {

// A row whose self-test answers the names of its failed checks (the rules shared with the iPhone):
// one "PASS <label> (shared with the iPhone)" line for an empty list, otherwise one "FAIL " line per
// name, in the list's order, each name behind `failPrefix`. True when nothing failed.
bool printFailureList(const std::vector<std::string>& failed, const std::string& label, const std::string& failPrefix) {
    // The FAIL lines come first, and a non-empty list prints no PASS line. With prefix "x/" and
    // names {"a","b"} the output is "FAIL x/a" then "FAIL x/b", and the result is false. The
    // PolishPlan row passes an empty prefix, so its names print bare.
    for (const auto& name : failed) std::cout << "FAIL " << failPrefix << name << "\n";
    if (failed.empty()) std::cout << "PASS " << label << " (shared with the iPhone)\n";
    return failed.empty();
}

// "pellora bridge: PASS", or "pellora bridge: FAIL [\"a\", \"b\"]".
bool printPelloraFailures(const std::vector<std::string>& failed) {
    // An empty list prints the single PASS line and passes the row; any name fails it and is
    // reported on one line.
    if (failed.empty()) {
        std::cout << "pellora bridge: PASS\n";
        return true;
    }
    std::cout << "pellora bridge: FAIL [";
    // The separator is skipped only for index 0, so {"a","b"} prints ["a", "b"] on one line.
    for (size_t i = 0; i < failed.size(); ++i) std::cout << (i ? ", " : "") << '"' << failed[i] << '"';
    std::cout << "]\n";
    return false;
}

// The app's permission list meets the copy rules: each finding is a failure line.
bool permissionSpecCheck() {
    // When a test has set batteryPermissions, its list replaces the app's own, so the lint can be
    // shown to fail on a list made for that purpose.
    const std::vector<QMPermission> list =
        batteryPermissions ? batteryPermissions() : MurmeloPermissionWizard::permissions();
    const auto findings = QMPermissionSpecLint::check(list);
    // Each finding prints as its own FAIL line; only an empty findings list prints the PASS line,
    // which reports how many permissions were checked.
    for (const auto& finding : findings) std::cout << "FAIL permission-spec: " << finding.description() << "\n";
    if (findings.empty()) std::cout << "PASS permission-spec: " << list.size() << " permissions meet the bar\n";
    // Each closing check flushes after printing, as runBattery does after every row, so its lines
    // are out before the next check starts.
    std::cout.flush();
    return findings.empty();
}

// An Input Monitoring deny sends the Accessibility step to Input Monitoring; nothing else moves.
bool permissionRouteCheck() {
    namespace Pane = QMPermissionProbes::Pane;
    // All three cases pass true as the third argument and vary only the step and the second
    // argument. Accessibility with true must map to Input Monitoring, Accessibility with false
    // must keep Accessibility, and Microphone with true must keep Microphone.
    const bool deny = QMPermissionProbes::paneFor(Pane::accessibility(), true, true) == Pane::inputMonitoring();
    const bool nodeny = QMPermissionProbes::paneFor(Pane::accessibility(), false, true) == Pane::accessibility();
    const bool other = QMPermissionProbes::paneFor(Pane::microphone(), true, true) == Pane::microphone();
    // On a failure each case is printed as true or false, so a line such as "deny->true
    // nodeny->false other->true" shows which expectation broke.
    const auto word = [](bool b) { return b ? "true" : "false"; };
    if (deny && nodeny && other)
        std::cout << "PASS permission-route: an Input Monitoring deny opens Input Monitoring; no deny, or another step, "
                     "keeps its own pane\n";
    else
        std::cout << "FAIL permission-route: deny->" << word(deny) << " nodeny->" << word(nodeny) << " other->"
                  << word(other) << "\n";
    std::cout.flush();
    // The check passes only when all three mappings hold.
    return deny && nodeny && other;
}

// The wizard's automatic relaunch fires once after a cleared deny, and never otherwise.
bool autoRestartCheck() {
    // Only the call with the first flag true and the other three false may return true. The
    // all-false call, and each call that turns on one of the last three flags, must return false.
    const bool fire = QMPermissionWizard::shouldAutoRelaunch(true, false, false, false);
    const bool quiet = !QMPermissionWizard::shouldAutoRelaunch(false, false, false, false) &&
                       !QMPermissionWizard::shouldAutoRelaunch(true, true, false, false) &&
                       !QMPermissionWizard::shouldAutoRelaunch(true, false, true, false) &&
                       !QMPermissionWizard::shouldAutoRelaunch(true, false, false, true);
    // A single wrong case fails the whole check, and the FAIL line shows which of the two groups
    // broke.
    if (fire && quiet)
        std::cout << "PASS permission-autorestart: restarts once after a cleared deny; never before, never twice, never "
                     "when working\n";
    else
        std::cout << "FAIL permission-autorestart: fire->" << (fire ? "true" : "false") << " quiet->"
                  << (quiet ? "true" : "false") << "\n";
    std::cout.flush();
    return fire && quiet;
}

}  // namespace

// Each component joins this table at its own position when it lands. Rows print their own result
// lines; a row that reports a list of failures prints them through a small wrapper here.
const std::vector<BatteryRow>& batteryRows() {
    // The table is a function-local static, built on the first call and then returned unchanged by
    // every later call. Its closures run only when runBattery calls them. runBattery goes through
    // the rows in vector order and never reads the numbers.
    static const std::vector<BatteryRow> rows = {
        {1, "Formatter", [] { return Formatter::selftest(); }},
        {2, "ZidorImport", [] { return ZidorImport::selftest(); }},
        {3, "PelloraBridge", [] { return printPelloraFailures(PelloraBridge::selftest()); }},
        {4, "TypeAssistBrain", [] { return TypeAssistBrain::selftest(); }},
        {5, "TypeAssistCard", [] { return TypeAssistCard::selftest(); }},
        {6, "TypeAssistPrefs.selftestMigration",
         [] {
             // The assignment outlives the row, so rows after this one also see
             // SelftestDefaults::discard as the scratch discarder. The PolishHere row sets its own
             // in the same way.
             TypeAssistPrefs::discardScratch = SelftestDefaults::discard;
             return TypeAssistPrefs::selftestMigration();
         }},
        {7, "MacSeatsCall",
         [] {
             // The battery runs without the launch: the sentence ends come from the same wiring.
             wireSentenceEnds();
             // wireSentenceEnds runs first so that MacSeatsCall's test finds the sentence-end
             // wiring in place.
             return MacSeatsCall::selftest();
         }},
        {8, "ServedPolish", [] { return ServedPolish::selftest(); }},
        {9, "ThreadContext", [] { return ThreadContext::selftest(); }},
        {10, "MurmeloOrb", [] { return MurmeloOrb::selftest(); }},
        {11, "SuggestionHistory", [] { return SuggestionHistory::selftest(); }},
        {12, "CloudCredits", [] { return CloudCredits::selftest(); }},
        {13, "RazodiZedurid", [] { return RazodiZedurid::selftest(); }},
        // The race's waits run in a task while the main loop keeps turning.
        {14, "StudioFirst",
         [] {
             // The runner handed to the test runs each body inside blocking<int>. That call takes
             // a closure that returns a value, so the body is wrapped to return 0, and the 0 is
             // thrown away.
             return StudioFirst::selftest([](const std::function<void()>& body) {
                 blocking<int>([&] {
                     body();
                     return 0;
                 });
             });
         }},
        {15, "TidyRules", [] { return TidyRules::selftest(); }},
        {16, "DictationTiming", [] { return DictationTiming::selftest(); }},
        {17, "InsertOwner", [] { return InsertOwner::selftest(); }},
        {18, "StudioStream", [] { return StudioStream::selftest(); }},
        {19, "TypingBrain", [] { return printFailureList(TypingBrain::selftest(), "typing-brain", "typing-brain/"); }},
        {20, "KeyboardBrain",
         [] { return printFailureList(KeyboardBrain::selftest(), "keyboard-brain", "keyboard-brain/"); }},
        {21, "Seats",
         [] {
             // The client's names already begin "seats/"; the take stream's are put under it.
             std::vector<std::string> failed;
             // rfind with position 0 only matches at the start, so it tests whether a name begins
             // with "seats/", and substr(6) drops those six characters. printFailureList then adds
             // the prefix back once. Both "seats/x" and a bare "x" therefore print as "FAIL
             // seats/x".
             for (const auto& name : Seats::selftest())
                 failed.push_back(name.rfind("seats/", 0) == 0 ? name.substr(6) : name);
             // An empty list after the renaming prints "PASS seats" and passes the row.
             return printFailureList(failed, "seats", "seats/");
         }},
        {22, "Injector", [] { return Injector::selftest(); }},
        {23, "RemoteSeat",
         [] {
             // The normal paste's restore delay belongs to text delivery, above the remote-seat test.
             RemoteSeat::normalRestoreDelay = [] { return Injector::PasteRestore::delay; };
             // The delay is handed over as a function, set just before the test, so the test reads
             // Injector::PasteRestore::delay when it calls it.
             return RemoteSeat::selftest();
         }},
        {24, "MenuKitBridge.cardSelftest", [] { return MenuKitBridge::cardSelftest(); }},
        {25, "HotkeyMonitor", [] { return HotkeyMonitor::selftest(); }},
        {26, "HUD.cornerMaskSelftest", [] { return HUD::cornerMaskSelftest(); }},
        {27, "HUDAnchor", [] { return HUDAnchors::selftest(); }},
        {28, "MicRoute", [] { return MicRoute::selftest(); }},
        {29, "MicCapture", [] { return MicCapture::selftest(); }},
        {30, "OutputWatch", [] { return OutputWatch::selftest(); }},
        {31, "EscapeCancel", [] { return EscapeCancel::selftest(); }},
        {32, "HUDResizer", [] { return HUDResizer::selftest(); }},
        {33, "DraftController", [] { return DraftController::selftest(); }},
        {34, "HUD.interactionSelftest", [] { return HUD::interactionSelftest(); }},
        {35, "Tidy", [] { return Tidy::selftest(); }},
        {36, "Startup.selfTest",
         [] {
             // ok starts true and each reported check is ANDed in. The row fails if any check
             // reports false, and it passes if selfTest reports no checks at all.
             bool ok = true;
             Startup::selfTest([&](const std::string& name, bool passed) {
                 // Passing checks print nothing; each failure is named.
                 if (!passed) std::cout << "FAIL startup: " << name << "\n";
                 ok = ok && passed;
             });
             return ok;
         }},
        {37, "Stats", [] { return Stats::selftest(); }},
        {38, "Transcript", [] { return Transcript::selftest(); }},
        {39, "AudioKeep",
         [] {
             // The app's audio hooks are installed before AudioKeep's test, which runs against
             // them.
             installAudioHooks();
             return AudioKeep::selftest();
         }},
        {40, "Rehear", [] { return Rehear::selftest(); }},
        {41, "DayFeed", [] { return DayFeed::selftest(); }},
        {42, "Migration", [] { return Migration::selftest(); }},
        {43, "Solo", [] { return Solo::selftest(); }},
        {44, "Shadow", [] { return Shadow::selftest(); }},
        {45, "TypeTest", [] { return TypeTest::verdictSelftest(); }},
        {46, "Polish", [] { return Polish::selftest(); }},
        {47, "Hint", [] { return Hint::selftest(); }},
        {48, "Refiner", [] { return Refiner::selftest(); }},
        {49, "CloudSpeech", [] { return CloudSpeech::selftest(); }},
        {50, "NameCheck", [] { return NameCheck::selftest(); }},
        {51, "EarlyRefine", [] { return EarlyRefine::selftest(); }},
        {52, "VoiceGate", [] { return VoiceGate::selftest(); }},
        {53, "Finish", [] { return Finish::selftest(); }},
        {54, "InstantText", [] { return InstantText::selftest(); }},
        {55, "QMVoiceEngine",
         [] {
             // The dead-microphone rules are part of the shared voice engine but live with the microphone.
             QMVoiceEngine::micChecks = [](const QMVoiceEngine::Reporter& r) { QMVoiceMic::checks(r); };
             // micChecks stays set after this row; the engine's test runs the microphone checks
             // through that seam.
             return QMVoiceEngine::selftest();
         }},
        {56, "VoiceTaught", [] { return VoiceTaught::selftest(); }},
        {57, "NameUse", [] { return NameUse::selftest(); }},
        {58, "LiveWords", [] { return LiveWords::selftest(); }},
        {59, "ZidorKey", [] { return ZidorKey::selftest(); }},
        {60, "PolishChip", [] { return PolishChip::selftest(); }},
        {61, "PolishPlan",
         [] {
             // Logic shared with the phone app: the plan's cases, then the word diff's.
             auto failed = PolishPlanRules::selftest();
             // The diff's names are moved onto the end of the plan's list, so the plan's failures
             // print first. Both lists then go through one printFailureList call with an empty
             // prefix.
             for (auto& name : PolishDiff::selftest()) failed.push_back(std::move(name));
             return printFailureList(failed, "polish-plan, polish-diff", "");
         }},
        {62, "PolishHere",
         [] {
             // The same discarder setting as the TypeAssistPrefs row, applied before this test
             // runs.
             PolishHere::discardScratch = SelftestDefaults::discard;
             return PolishHere::selftest();
         }},
        {63, "PolishServe", [] { return PolishServe::selftest(); }},
        {64, "Tighten", [] { return Tighten::selftest(); }},
        {65, "PolishChangesPanel", [] { return PolishChangesPanel::selftest(); }},
        {66, "DictationSupport.tooQuietSelftest", [] { return DictationSupport::tooQuietSelftest(); }},
        {67, "SilentMic", [] { return SilentMic::selftest(); }},
        {68, "DictationSupport.plainSelftest", [] { return DictationSupport::plainSelftest(); }},
        {69, "MicWarningChip.layoutSelftest", [] { return MicWarningChip::layoutSelftest(); }},
        {70, "PillInk", [] { return PillInk::selftest(); }},
        {71, "HUDLevel", [] { return HUDLevel::selftest(); }},
        {72, "PillMorph", [] { return PillMorph::selftest(); }},
        {73, "UndoClock", [] { return UndoClock::selftest(); }},
        // The segment-closing and tokenizer checks of the Shadow self-test (the comparison bench adds its own).
        {74, "LiveTyping", [] { return LiveTyping::selftest(); }},
        {75, "AccountDictionarySync", [] { return AccountDictionarySync::selftest(); }},
        {76, "LocalPolish", [] { return LocalPolish::selftest(); }},
        {77, "AppRules", [] { return AppRules::selftest(); }},
        {78, "ShortcutCatalog", [] { return ShortcutCatalog::selftest(); }},
        {79, "Style", [] { return Style::selftest(); }},
        {80, "Transforms", [] { return Transforms::selftest(); }},
        {81, "TransformHotkeys", [] { return TransformHotkeys::selftest(); }},
        {82, "SelectionIntentJudge", [] { return SelectionIntentJudge::selftest(); }},
        {83, "QuickPolish", [] { return QuickPolish::selftest(); }},
        {84, "EditWatch", [] { return EditWatch::selftest(); }},
        {85, "AutoDictionary", [] { return AutoDictionary::selftest(); }},
        {86, "MCP", [] { return MCP::selftest(); }},
        {87, "MurmeloLiveWork", [] { return MurmeloLiveWork::selftest(); }},
        {88, "SnapshotJudge", [] { return SnapshotJudge::selftest(); }},
        {89, "MeetingWindowFinder", [] { return MeetingWindowFinder::selftest(); }},
        {90, "MeetingNote", [] { return MeetingNote::selftest(); }},
        {91, "Brand", [] { return Brand::selftest(); }},
        {92, "QMPermissionSpecLint", [] { return QMPermissionSpecLint::selftest(); }},
        {93, "QMLossNotice", [] { return QMLossNotice::selftest(); }},
    };
    // Callers get a reference to the one static table, not a copy.
    return rows;
}

// The seam is empty by default, and permissionSpecCheck then falls back to the wizard's own list.
std::function<std::vector<QMPermission>()> batteryPermissions;

int runBattery(const std::vector<BatteryRow>& rows) {
    // Leftovers are swept before the first row runs and live words are forced on, so each row
    // starts from the same state.
    SelftestDefaults::sweepLeftovers();
    // Live words forced on for the whole run, so rows that depend on the decision take the live-words
    // path whatever the engine, cloud or network state.
    LiveWords::setForced(true);
    bool verdict = true;
    for (const auto& row : rows) {
        // A failure only clears the verdict: every later row still runs.
        const bool ok = row.run ? row.run() : false;
        // Flushing after every row keeps its lines ahead of the next row's output when stdout is a
        // pipe or file.
        std::cout.flush();
        // A failure clears the verdict for good: a later pass cannot set it back to true.
        verdict = verdict && ok;
    }
    // Each closing check is called before "&& verdict", so it always runs and prints. Writing
    // "verdict && check()" would skip the check once an earlier row had failed.
    verdict = permissionSpecCheck() && verdict;
    verdict = permissionRouteCheck() && verdict;
    verdict = autoRestartCheck() && verdict;
    // std::endl flushes the verdict line. The status is 0 only when every row and all three
    // closing checks passed.
    std::cout << (verdict ? "ALL PASS" : "FAILURES ABOVE") << std::endl;
    return verdict ? 0 : 1;
}

// Runs the app's own table; the overload that takes rows lets a caller run a table of its own.
int runBattery() { return runBattery(batteryRows()); }

}  // namespace murmelo
