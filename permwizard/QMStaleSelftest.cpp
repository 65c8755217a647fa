// The stale-grant self-test: the restart decision, the restart files and pause records, the successor
// script, the recheck, the asks in front of the system's dialogs and the screen's stale-row hint,
// run on scratch files and a scratch defaults suite, with one summary line.
#include "permwizard/QMRestartBookkeeping.h"

#include "permscreens/PermissionScreenStaleHint.h"
#include "permissions/QMLossNotice.h"
#include "permissions/QMPermissionState.h"
#include "platform/Defaults.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"

#include <unicode/regex.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace murmelo {

using W = QMPermissionWizard;
using RS = QMPermissionWizard::RestartSurvival;
using SR = QMPermissionWizard::StaleRestarts;

// Scratch's destructor calls this with the scratch suite's name when it is set, in place of
// removing that persistent defaults domain itself.
std::function<void(const std::string&)> W::discardScratch;

namespace {

// ICU's matches() needs the pattern to cover the whole text, not just a part of it. A pattern that
// fails to compile, or any other ICU error, gives false.
bool matches(const std::string& pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher m(icu::UnicodeString::fromUTF8(pattern), icu::UnicodeString::fromUTF8(text), 0, status);
    return U_SUCCESS(status) && m.matches(status) && U_SUCCESS(status);
}

// Everything the self-test swaps out for the run, put back however it ends.
struct Scratch {
    std::string folder;
    std::string suiteName;
    std::unique_ptr<platform::Defaults> suite;
    // Default member initializers run before the constructor body, so each of these saved copies
    // holds the value that was in place before the constructor overwrites it.
    std::optional<std::string> restartsOverride = SR::fileURLOverride;
    std::optional<std::string> recordOverride = QMPermissionState::fileURLOverride();
    platform::Defaults* storeOverride = RS::storeOverride;
    std::optional<std::string> lastPause = W::lastPauseLine;
    std::optional<std::function<void(const std::string&)>> onDecision = W::onDecision;
    std::optional<W::FreshGrants> fresh = W::freshProcessGrants;
    std::optional<std::function<bool()>> restart = W::restartThisProcess;
    std::function<bool(const std::string&)> unseen = W::restartForUnseen;
    QMWizardProduct product = W::product();
    std::vector<QMPermission> permissions = W::configuredPermissions();

    Scratch() {
        // The process id in the tag gives runs in different processes separate folders.
        const std::string tag = "qm-stale-grant-" + std::to_string(platform::ProcessInfo::processIdentifier());
        folder = platform::Paths::temporaryDirectory() + "/" + tag;
        platform::Files::makeDirs(folder);
        SR::fileURLOverride = folder + "/stale-grant-restarts.json";
        // The decision log sits beside the record: the self-test's lines stay in the scratch folder.
        QMPermissionState::fileURLOverride() = folder + "/permissions.json";
        // The defaults suite is tagged with the process id for the same reason as the folder.
        suiteName = "murmelo.selftest.stale-grant-" + std::to_string(platform::ProcessInfo::processIdentifier());
        suite = platform::Defaults::suite(suiteName);
        // The survival records read and write through this store, so the pending and failure
        // records go to the scratch suite.
        RS::storeOverride = suite.get();
        // Decision lines go to no listener while the cases run; the saved listener comes back in
        // the destructor.
        W::onDecision.reset();
    }
    // Globals are put back first, then the folder is removed. The suite object is released before
    // its domain is discarded.
    ~Scratch() {
        SR::fileURLOverride = restartsOverride;
        QMPermissionState::fileURLOverride() = recordOverride;
        RS::storeOverride = storeOverride;
        W::lastPauseLine = lastPause;
        W::onDecision = onDecision;
        W::freshProcessGrants = fresh;
        W::restartThisProcess = restart;
        W::restartForUnseen = unseen;
        // sharedAskCases replaces the configured permissions, so the saved product and permissions
        // are restored here.
        W::setConfigured(product, permissions);
        platform::Files::removeTree(folder);
        suite.reset();
        if (W::discardScratch) W::discardScratch(suiteName);
        else platform::Defaults::removePersistentDomain(suiteName);
    }
    // Both the usual and the early restart files are removed, so each window case starts with no
    // recorded restarts.
    void clearFiles() {
        platform::Files::remove(SR::fileURL());
        platform::Files::remove(SR::earlyFileURL());
    }
};

// The run's cases, each reported by name.
class Cases {
public:
    // Only failing names are kept, in the order the checks ran; a passing case leaves no trace.
    std::vector<std::string> failed;
    void operator()(const std::string& name, bool passed) {
        if (!passed) failed.push_back(name);
    }
};

// As the case names use them, staleVerdict takes the outstanding ids, the fresh process's answer,
// the restarts used and the budget. Only the first case, where every outstanding id reads true and
// 0 of 2 restarts are used, gives restart.
void verdictCases(Cases& check) {
    const std::map<std::string, bool> both{{"accessibility", true}, {"screen", true}};
    check("fresh process holds every outstanding permission -> restart (control)",
          W::staleVerdict({"accessibility", "screen"}, both, 0, 2) == W::StaleVerdict::restart);
    check("fresh process ALSO reads it off -> ask (decoy)",
          W::staleVerdict({"accessibility"}, std::map<std::string, bool>{{"accessibility", false}}, 0, 2) ==
              W::StaleVerdict::present);
    // An outstanding id missing from the fresh answer counts the same as one that reads false:
    // both give present.
    check("one outstanding permission the fresh process lacks -> ask for the set (decoy)",
          W::staleVerdict({"accessibility", "screen"}, std::map<std::string, bool>{{"accessibility", true}}, 0, 2) ==
                  W::StaleVerdict::present &&
              W::staleVerdict({"accessibility", "screen"},
                              std::map<std::string, bool>{{"accessibility", true}, {"screen", false}}, 0, 2) ==
                  W::StaleVerdict::present);
    // A missing fresh answer (nullopt) or an empty outstanding set gives present even when the
    // budget is untouched.
    check("no fresh answer or nothing outstanding -> ask (decoy)",
          W::staleVerdict({"accessibility"}, std::nullopt, 0, 2) == W::StaleVerdict::present &&
              W::staleVerdict({}, both, 0, 2) == W::StaleVerdict::present);
    check("the restart budget used up -> ask (decoy)", W::staleVerdict({"accessibility"}, both, 2, 2) == W::StaleVerdict::present);
}

void windowCases(Cases& check, Scratch& scratch) {
    // A fixed time far from zero, so the offsets below never go negative.
    const double t = 1'000'000;
    scratch.clearFiles();
    // The true flag records the restart as made while the login settles, so it lands in the early
    // list and the usual list stays empty.
    SR::record(t, true);
    const auto early = SR::recentEarly(t + 60).size();
    const auto usual = SR::recent(t + 60).size();
    check("a restart while the login settles is counted apart from the usual two (early " + std::to_string(early) +
              ", usual " + std::to_string(usual) + ")",
          early == 1 && usual == 0);
    scratch.clearFiles();
    SR::record(t, false);
    SR::record(t + 5, false);
    // Two restarts at t and t+5 both count at t+60. At t+700 both are more than 600 s old and
    // neither counts.
    const auto in = SR::recent(t + 60).size();
    const auto after = SR::recent(t + 700).size();
    check("restart count survives the restart and ages out after ten minutes (in " + std::to_string(in) + ", after " +
              std::to_string(after) + ")",
          in == 2 && after == 0);
    // With the oldest counted restart at t, the next one is free at t+600. An empty list gives no
    // time at all.
    check("the next restart is free when the oldest counted one leaves the window",
          SR::nextFree(SR::recent(t + 60)) == t + 600 && !SR::nextFree({}));
    // Cleared again so no later case sees these restarts.
    scratch.clearFiles();
}

void gateCases(Cases& check) {
    // As the cases use it, restartEligible takes the outstanding ids, the ids that opt out, and
    // the ids whose restart did not hold. An empty outstanding set is never eligible.
    check("restart allowed when every outstanding permission allows it (control)",
          W::restartEligible({"accessibility", "screen"}, {}, {}));
    check("a permission with restartsOnStaleGrant false blocks the restart for the set (decoy)",
          !W::restartEligible({"accessibility", "screen"}, {"screen"}, {}));
    check("a permission whose restart did not hold on this Mac blocks it (decoy)",
          !W::restartEligible({"accessibility", "screen"}, {}, {"accessibility"}) && !W::restartEligible({}, {}, {}));
}

void survivalCases(Cases& check) {
    const double t = 1'000'000;
    // The pause lasts delay(count). A first failure at t blocks "a" until t+120, so t+60 is
    // blocked and t+121 is free.
    auto once = RS::afterFailure({}, {"a"}, false, t);
    check("a restart that did not hold pauses that id (control)", RS::blocked(once, t + 60).count("a") == 1);
    check("the pause expires after 2 minutes (decoy for the permanent lockout)", RS::blocked(once, t + 121).empty());
    // A second failure at t+200 uses delay(2) = 300, so the pause runs to t+500.
    const auto twice = RS::afterFailure(once, {"a"}, false, t + 200);
    check("a second failure in a row waits 5 minutes",
          RS::blocked(twice, t + 499).count("a") == 1 && RS::blocked(twice, t + 501).empty());
    RS::Failures nine;
    // Nine failures in a row all at t: the delay stops growing at 3600, so the next retry is
    // t+3600. delay(0) is treated like delay(1).
    for (int i = 0; i < 9; ++i) nine = RS::afterFailure(nine, {"a"}, false, t);
    check("back-off 2, 5, 15, 30, then 60 minutes and no further: one try an hour, never a loop",
          RS::delay(1) == 120 && RS::delay(2) == 300 && RS::delay(3) == 900 && RS::delay(4) == 1800 &&
              RS::delay(5) == 3600 && RS::delay(0) == 120 && RS::nextRetry(nine, {"a"}) == t + 3600);
    // A failure flagged as early adds nothing to the record.
    const auto early = RS::afterFailure({}, {"a"}, true, t);
    check("a restart made while the login settled that came back off pauses nothing", early.empty());
    // The early failure leaves "a" eligible at t+1, while the same failure not flagged early
    // blocks it.
    check("replay of the Air's 2026-11-26 login: old rule stuck (decoy), new rule restarts and is never paused",
          W::restartEligible({"a"}, {}, RS::blocked(early, t + 1)) &&
              !W::restartEligible({"a"}, {}, RS::blocked(RS::afterFailure({}, {"a"}, false, t), t + 1)));
    auto two = RS::afterFailure({}, {"a", "b"}, false, t);
    // Erasing an id is how a held grant leaves the failure record; the other id's entry is
    // untouched.
    two.erase("a");
    check("an id that reads held leaves the record; the other stays", two.size() == 1 && two.count("b") == 1);
    check("a held grant comes off the did-not-hold list; one still off stays on it",
          RS::remaining({"a", "b"}, {"a"}) == std::set<std::string>{"b"});
    check("a restart whose id still reads off afterward did not hold; one that came back did",
          RS::outcome({"a", "b"}, {"b", "c"}) == std::set<std::string>{"b"});

    // The stored records, on the scratch suite.
    RS::recordPending({"b", "a"}, false, t);
    // Settling 600 s after the pending record removes the pending key without a verdict.
    RS::settle({}, t + 600);
    const bool staleGone = !RS::store().object(RS::pendingKey());
    std::vector<std::string> lines;
    W::onDecision = [&lines](const std::string& line) { lines.push_back(line); };
    const bool staleSilent = lines.empty();
    RS::recordPending({"b", "a"}, false, t);
    // "c" is the only id still outstanding, so neither b nor a is, and the restart counts as held.
    // The line lists the ids in the order they were recorded, "b,a".
    RS::settle({"c"}, t + 10);
    check("a pending record 600 s or older gives no verdict; one with nothing outstanding held",
          staleGone && staleSilent && lines == std::vector<std::string>{"wizard: the restart for b,a held"});
    lines.clear();
    RS::recordPending({"a"}, false, t);
    // "a" is still outstanding after the restart, so it is paused with a count of 1 and a DID NOT
    // HOLD line is sent.
    RS::settle({"a"}, t + 10);
    const auto paused = RS::failures();
    // Forgiving an id that is not paused sends no line; the count of lines stays 1 until "a" is
    // forgiven.
    RS::forgive({"z"});
    const bool quiet = lines.size() == 1;
    RS::forgive({"a"});
    check("a restart that did not hold is paused, and forgiven once it reads held",
          paused.count("a") == 1 && paused.at("a").count == 1 && quiet && lines.size() == 2 &&
              lines[0].rfind("wizard: RESTART DID NOT HOLD for a: still off after the relaunch (1 in a row)", 0) == 0 &&
              RS::failures().empty());
    // The capturing lambda refers to the local lines vector, so it must not stay installed once
    // this function returns.
    W::onDecision.reset();
    const std::string now = W::pauseTime(platform::Clock::now());
    // The time must be an hour of one or two digits, optional minutes and am or pm, such as "8pm"
    // or "8:25pm".
    check("the pause line's time reads like 8:25pm (" + now + ")", matches("^[0-9]{1,2}(:[0-9]{2})?(am|pm)$", now));
}

void scriptCases(Cases& check) {
    // The single quote in the path is written as '\'' inside a single-quoted shell word: It's
    // becomes 'It'\''s'.
    const std::string bg = W::successorScript(4242, "/Applications/It's.app", true);
    check("background successor waits for the old pid and opens with -g, quoted",
          bg.find("kill -0 4242") != std::string::npos &&
              bg.find(platform::Launcher::openTool() + " -g '/Applications/It'\\''s.app'") != std::string::npos);
    check("foreground successor (Quit and Reopen, a click) has no -g (decoy)",
          W::successorScript(1, "/A.app", false).find("-g") == std::string::npos);
}

void recordCollisionCases(Cases& check) {
    // A record shaped as a version with a grants map counts as foreign. A permissions array counts
    // as our own, and text that does not parse is not foreign.
    check("another writer's record is left alone; our own record is ours",
          QMPermissionState::isForeignRecord(R"({"version":2,"grants":{"accessibility":true}})") &&
              !QMPermissionState::isForeignRecord(R"({"permissions":[{"id":"accessibility","granted":true}]})") &&
              !QMPermissionState::isForeignRecord("not json"));
}

void askCases(Cases& check) {
    using A = W::AccessibilityAsk;
    // As these cases use them, the three arguments are: whether the switch reads on, the fresh
    // copy's answer (nullopt when not yet asked), and whether a fresh check is possible.
    check("accessibility ask: reads on -> nothing", W::askDecision(true, false, true) == A::nothing);
    check("accessibility ask: no fresh check -> the dialog", W::askDecision(false, true, false) == A::prompt);
    check("accessibility ask: not yet asked -> ask a fresh copy", W::askDecision(false, std::nullopt, true) == A::askFresh);
    check("accessibility ask: fresh copy holds it -> restart", W::askDecision(false, true, true) == A::restart);
    check("accessibility ask: fresh copy lacks it -> the dialog", W::askDecision(false, false, true) == A::prompt);
}

// Runs the posted fresh answers to the end.
void settleAsks() {
    // Background tasks finish first so their answers are posted before the main loop drains. In
    // the other order, the drain could run before anything was posted.
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
}

void sharedAskCases(Cases& check) {
    const std::string noRow = "x-qm-selftest:no-row";
    int prompts = 0;
    // With no fresh-grant source and no restart hook, nothing can answer for a permission that
    // reads off.
    W::freshProcessGrants.reset();
    W::restartThisProcess.reset();
    W::askOnlyWhenMissing(noRow, [] { return true; }, [&] { ++prompts; }, false);
    check("shared ask: switch reads on -> no dialog (control)", prompts == 0);
    W::askOnlyWhenMissing(noRow, [] { return false; }, [&] { ++prompts; }, false);
    check("shared ask: off and nothing can answer -> the real prompt (decoy for a dead path)", prompts == 1);
    // The last argument marks a tool run: even with the switch off and nothing to answer, no
    // prompt is made.
    W::askOnlyWhenMissing(noRow, [] { return false; }, [&] { ++prompts; }, true);
    check("tool run: off and nothing can answer -> still no dialog", prompts == 1);
    // Only an argument after the first one counts as a tool-run marker; the executable path alone
    // is not one.
    check("tool run: an argument after the first that begins with -- is a tool run",
          W::isToolRun({"/Applications/Murmelo.app/Contents/MacOS/Murmelo", "--selftest"}, "/Applications/Murmelo.app"));
    check("tool run: the installed copy launched plainly is no tool run",
          !W::isToolRun({"/Applications/Murmelo.app/Contents/MacOS/Murmelo"}, "/Applications/Murmelo.app"));

    // A fresh check about a permission of the scratch configuration.
    const std::string pane = "x-qm-selftest:stale-row";
    // A single scratch permission whose check always reads off and whose pane is the test URL, so
    // every row goes through the fresh-answer path.
    W::setConfigured(W::product(), {QMPermission("qm-selftest", "Self-test", "b", {}, "n", pane, [] { return false; })});
    // Each row pairs the fresh answer and whether a restart is accepted with the prompts, restarts
    // and pane opens expected.
    struct Row {
        const char* name;
        std::optional<bool> fresh;
        bool restartAccepts;
        int prompts, restarts, opened;
    } rows[] = {
        {"pane relaunch: no fresh answer -> no dialog", std::nullopt, false, 0, 0, 0},
        {"pane relaunch: fresh copy lacks it -> the system dialog", false, false, 1, 0, 0},
        {"pane relaunch: fresh copy holds it -> quiet restart", true, true, 0, 1, 0},
        {"pane relaunch: restart refused -> the pane opens", true, false, 0, 1, 1},
    };
    for (const auto& row : rows) {
        int asked = 0, restarts = 0;
        // URLs opened before this row are skipped, so only this row's pane opens are counted.
        const auto before = platform::URLOpener::opened().size();
        W::freshProcessGrants = W::FreshGrants([answer = row.fresh]() -> W::FreshAnswer {
            if (!answer) return std::nullopt;
            return std::map<std::string, bool>{{"qm-selftest", *answer}};
        });
        // restartThisProcess always refuses. The unseen-restart hook counts its calls and accepts
        // only as the row says.
        W::restartThisProcess = std::function<bool()>([] { return false; });
        W::restartForUnseen = [&restarts, accepts = row.restartAccepts](const std::string&) {
            ++restarts;
            return accepts;
        };
        W::askOnlyWhenMissing(pane, [] { return false; }, [&asked] { ++asked; }, false);
        // No prompt right after the call shows that the decision waits for the fresh copy's answer
        // instead of prompting at once.
        const bool waited = asked == 0;  // nothing before the fresh copy answered
        settleAsks();
        const auto opened = platform::URLOpener::opened();
        const int panes = static_cast<int>(std::count(opened.begin() + static_cast<long>(before), opened.end(), pane));
        check(row.name, waited && asked == row.prompts && restarts == row.restarts && panes == row.opened);
    }
}

void hintCases(Cases& check) {
    // As the cases use it, the first flag means the row is waiting and the last number is seconds
    // waited. The hint appears from 45 s on, and never for a staged render, a dead tick or a
    // restart.
    const auto showsStaleRowHint = &PermissionScreen::showsStaleRowHint;
    check("stale-row hint: waiting 45 s -> shown", showsStaleRowHint(true, false, false, false, 45));
    check("stale-row hint: waiting 44 s -> not yet", !showsStaleRowHint(true, false, false, false, 44.9));
    check("stale-row hint: a staged render -> never", !showsStaleRowHint(true, true, false, false, 90));
    check("stale-row hint: a dead tick -> never", !showsStaleRowHint(true, false, true, false, 90));
    check("stale-row hint: restarting -> withheld", !showsStaleRowHint(true, false, false, true, 90) &&
                                                        !showsStaleRowHint(false, false, false, false, 90));
}

void launchCases(Cases& check) {
    // Settling first needs a non-empty outstanding set wholly inside the granted ids: {a} within
    // {a,b} qualifies, {a,c} against {a} and an empty set do not.
    check("launch: outstanding ids all granted before settle first",
          W::shouldSettleBeforePresenting({"a"}, {"a", "b"}) && !W::shouldSettleBeforePresenting({"a", "c"}, {"a"}) &&
              !W::shouldSettleBeforePresenting({}, {"a"}));
    // Rechecks come every 0.5 s below 15 s elapsed and every 5 s from 15 s on.
    check("launch: the settle rechecks every 0.5 s for 15 s, then every 5 s",
          W::settleRecheckDelay(14.9) == 0.5 && W::settleRecheckDelay(15) == 5);
    check("launch: a mid-setup relaunch presents at once",
          W::launchPresentation(false, true) == W::LaunchPresentation::now &&
              W::launchPresentation(false, false) == W::LaunchPresentation::whenBroughtForward);
}

}  // namespace

bool W::staleSelftest() {
    Cases check;
    {
        // Scratch lives only in this block, so every swapped global, file and suite is put back
        // before the summary prints.
        Scratch scratch;
        verdictCases(check);
        windowCases(check, scratch);
        gateCases(check);
        survivalCases(check);
        scriptCases(check);
        recordCollisionCases(check);
        // The recheck and loss-notice self-tests report through the same Cases, so their failures
        // join this run's list.
        StaleRecheck::selftest([&check](const std::string& name, bool ok) { check(name, ok); });
        askCases(check);
        sharedAskCases(check);
        hintCases(check);
        QMLossNotice::selftest([&check](const std::string& name, bool ok) { check(name, ok); });
        launchCases(check);
    }
    if (check.failed.empty()) {
        std::cout << "stale-grant selftest OK (1 control, 4 decoys, restart window, restart gate 1 control + 2 decoys, "
                     "survival, successor script, record collision, recheck 1 control + 3 decoys, accessibility ask 5, "
                     "shared ask 2, tool run 3, pane relaunch 4, stale-row hint 5)\n"
                  << std::flush;
        return true;
    }
    std::string names;
    // Failed case names are joined with "; " in the order they ran.
    for (size_t i = 0; i < check.failed.size(); ++i) names += (i ? "; " : "") + check.failed[i];
    std::cout << "stale-grant selftest FAILED: " << names << "\n" << std::flush;
    return false;
}

}  // namespace murmelo
