// The account gate as a command-line run sees it: shut from the start of the process. The gate never
// closes again and its first refusal is logged once per process, so every check here runs in a child
// process of its own.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "tests/account/AccountTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace murmelo::test {
namespace {

using platform::Keychain;

// Checks the account gate in a process that never opens it. Each test runs its body in a child
// process through passesInChild, because opening the gate and its once-only refusal log cannot be
// undone within a process. firstRefusalLine builds the exact text of that once-only line for a
// given label. runSelfTest gathers the gate's self-test lines into a Report and also echoes each
// one to stdout with a PASS or FAIL prefix. The tests cover the self-test on a shut gate and
// against a decoy kcLoad, lazy labels across repeated refusals, every account operation, and what
// changes once the gate opens.
const std::string firstRefusalLine(const std::string& label) {
    return "NorvaneAccount: the account gate is shut in this process, so \"" + label +
           "\" was answered as signed out and the keychain was not read. That is correct for a CLI, selftest or "
           "render run. If this IS the running app, call NorvaneAccountGate.openForTheRunningApp() on the launch "
           "path, after the command-line dispatch and before the app object is created.";
}

// Holds the self-test's lines in the order they were emitted, each with its pass flag, plus the
// failure count that selfTest returned.
struct Report {
    std::vector<std::pair<std::string, bool>> lines;
    int failed = 0;
    // Returns the flag of the first line starting with the given prefix. A missing prefix records
    // a test failure and returns false, so a renamed line makes the test fail.
    bool passed(const std::string& start) const {
        for (const auto& [l, ok] : lines)
            if (l.rfind(start, 0) == 0) return ok;
        ADD_FAILURE() << "no line begins " << start;
        return false;
    }
    // Gives the full text of the first matching line, or an empty string when no line matches.
    std::string line(const std::string& start) const {
        for (const auto& [l, ok] : lines)
            if (l.rfind(start, 0) == 0) return l;
        return {};
    }
};

Report runSelfTest() {
    Report r;
    // selfTest calls the callback once per check and returns the number of failed checks.
    r.failed = NorvaneAccountGate::selfTest([&](const std::string& line, bool ok) {
        std::printf("%s%s\n", ok ? "PASS " : "FAIL ", line.c_str());
        r.lines.emplace_back(line, ok);
    });
    return r;
}

// On a shut gate, the self-test emits exactly these sixteen lines in this order, and each of them
// passes. Six refusals are counted for the six operations, and the keychain sees only the control
// probe.
TEST(AccountGate, TheSelfTestOnAShutGatePassesEveryCheckWithoutReadingTheSignIn) {
    EXPECT_TRUE(passesInChild([] {
        seedAccountItem("token", "tok-on-this-mac");  // there to be read, if anything did read it
        platform::Log::startCapture();
        Keychain::Script::reset();
        const Report r = runSelfTest();
        EXPECT_EQ(r.failed, 0);
        EXPECT_TRUE(NorvanePro::isConfigured());
        EXPECT_EQ(NorvanePro::product(), "norvane-account-gate-selftest");
        const std::vector<std::string> expected = {
            "the gate is SHUT on this path (only an app's launch line opens it)",
            "the control read of an absent item goes to the keychain and is counted (0 -> 1)",
            "a shut gate answers signedIn() without the keychain",
            "and counted 1 refusal for signedIn() (got 1)",
            "a shut gate answers email() without the keychain",
            "and counted 1 refusal for email() (got 1)",
            "a shut gate answers token() without the keychain",
            "and counted 1 refusal for token() (got 1)",
            "a shut gate answers syncToken() without the keychain",
            "and counted 1 refusal for syncToken() (got 1)",
            "a shut gate answers signedInLine() without the keychain",
            "and counted 1 refusal for signedInLine() (got 1)",
            "a shut gate answers signOut() without the keychain",
            "and counted 1 refusal for signOut() (got 1)",
            "the refusal count is exactly what the reads above cost (6 of 6)",
            "NOTHING above touched the account keychain (0 calls; this goes red if the gate is removed from "
            "kcLoad/kcSave)",
        };
        std::vector<std::string> got;
        for (const auto& [l, ok] : r.lines) got.push_back(l);
        EXPECT_EQ(got, expected);
        // Only the control went to the keychain, and only once.
        EXPECT_EQ(Keychain::Script::calls(Keychain::Op::copy), 1);
        EXPECT_EQ(Keychain::Script::log().size(), 1u);
        // signOut() on a shut gate leaves the seeded token in the store.
        EXPECT_EQ(storedAccountItem("token"), "tok-on-this-mac") << "sign-out on a shut gate changed nothing";
        const auto lines = platform::Log::captured();
        // The once-only line appears exactly once. Its label names the first refused read, which
        // is of the token item.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), firstRefusalLine("keychain read of token")), 1);
        // The stored token text appears in no log line.
        for (const auto& l : lines) EXPECT_EQ(l.find("tok-on-this-mac"), std::string::npos);
    }));
}

// kcLoadAdmit takes the place of kcLoad's gate check. Admitting everything here lets four reads
// reach the keychain. The final self-test check then fails with a count of 4, while the lines
// about the gate's state and the control probe still pass.
TEST(AccountGate, TheSelfTestGoesRedWhenKcLoadNoLongerAsksTheGate) {
    EXPECT_TRUE(passesInChild([] {
        seedAccountItem("token", "tok-on-this-mac");
        platform::Log::startCapture();
        NorvanePro::kcLoadAdmit = [](const std::string&) { return true; };  // the decoy: kcLoad without the gate
        const Report r = runSelfTest();
        // Clears the hook so that kcLoad asks the gate again for the rest of the child run.
        NorvanePro::kcLoadAdmit = nullptr;
        EXPECT_GT(r.failed, 0);
        EXPECT_FALSE(r.passed("NOTHING above touched the account keychain"));
        // signedIn(), email(), token() and syncToken() each went to the keychain.
        EXPECT_EQ(r.line("NOTHING above"),
                  "NOTHING above touched the account keychain (4 calls; this goes red if the gate is removed from "
                  "kcLoad/kcSave)");
        EXPECT_TRUE(r.passed("the gate is SHUT"));
        EXPECT_TRUE(r.passed("the control read"));
    }));
}

// admit takes a function that builds the label. Only the first refusal in the process calls it and
// logs. Later refusals only add to the count, so 100 refusals build one label ("label 0") and
// write one line. admit itself never touches the keychain.
TEST(AccountGate, AHundredRefusalsWriteOneLineAndComputeOneLabel) {
    EXPECT_TRUE(passesInChild([] {
        platform::Log::startCapture();
        int computed = 0;
        for (int i = 0; i < 100; ++i)
            EXPECT_FALSE(NorvaneAccountGate::admit([&] {
                ++computed;
                return std::string("label ") + std::to_string(i);
            }));
        EXPECT_EQ(NorvaneAccountGate::refusals(), 100);
        EXPECT_EQ(computed, 1);
        EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{firstRefusalLine("label 0")});
        EXPECT_EQ(NorvaneAccountGate::keychainCalls(), 0);
    }));
}

TEST(AccountGate, EveryAccountOperationOnAShutGateAnswersSignedOutAndTouchesNothing) {
    EXPECT_TRUE(passesInChild([] {
        seedAccountItem("token", "tok-1");
        seedAccountItem("email", "ada@example.test");
        seedAccountItem("sync", "sync-1");
        // The store's raw bytes are read after seeding, and the script is reset after seeding, so
        // the seeding neither counts nor shows up in the comparison at the end.
        const auto storeBefore = platform::Files::read(Keychain::filePath());
        Keychain::Script::reset();
        platform::Log::startCapture();
        auto& d = platform::Defaults::standard();
        int posted = 0;
        platform::NotificationCenter::defaultCenter().addObserver(NorvanePro::accountDidChange,
                                                                  [&](const platform::Notification&) { ++posted; });
        struct Step {
            const char* what;
            std::function<bool()> signedOut;
        };
        // Each of these ten operations must answer as signed out and count exactly one refusal.
        // kcSave and signOut return nothing, so their effects are judged by the checks after the
        // loop.
        const Step steps[] = {
            {"signedIn", [] { return !NorvanePro::signedIn(); }},
            {"email", [] { return NorvanePro::email().empty(); }},
            {"token", [] { return !NorvanePro::token(); }},
            {"syncToken", [] { return !NorvanePro::syncToken(); }},
            {"cid", [] { return !NorvanePro::cid(); }},
            {"tokenIssuedAt", [] { return !NorvanePro::tokenIssuedAt(); }},
            {"signedInLine", [] { return NorvanePro::signedInLine() == NorvanePro::notSignedInLine; }},
            {"kcLoad", [] { return !NorvanePro::kcLoad("token"); }},
            {"kcSave", [] {
                 NorvanePro::kcSave("token", "replaced");
                 return true;
             }},
            {"signOut", [] {
                 NorvanePro::signOut();
                 return true;
             }},
        };
        for (const auto& s : steps) {
            const long before = NorvaneAccountGate::refusals();
            EXPECT_TRUE(s.signedOut()) << s.what;
            EXPECT_EQ(NorvaneAccountGate::refusals(), before + 1) << s.what;
        }
        // Asks isOpen instead: does nothing and counts no refusal.
        const long before = NorvaneAccountGate::refusals();
        NorvanePro::publishSignedInAddress();
        EXPECT_EQ(NorvaneAccountGate::refusals(), before);
        // Runs anything posted to the main loop, so a queued notification or defaults write would
        // already show up in the checks below.
        platform::RunLoop::main().drainPosted();

        EXPECT_EQ(NorvaneAccountGate::keychainCalls(), 0);
        EXPECT_TRUE(Keychain::Script::log().empty());
        EXPECT_EQ(platform::Files::read(Keychain::filePath()), storeBefore);
        EXPECT_EQ(posted, 0);
        EXPECT_FALSE(d.object(NorvanePro::handoffDeclinedKey));
        EXPECT_FALSE(d.object(NorvanePro::publishedEmailKey));
        // The single line is the once-only refusal notice; the later refusals are silent.
        EXPECT_EQ(platform::Log::captured().size(), 1u);
    }));
}

// After opening, afterOpening runs once, and only when the main loop is drained. admit then
// accepts a plain string label without counting a refusal. The self-test reports 2 failures over
// two lines: the first line fails, and the second says the closed-path checks were not measured.
TEST(AccountGate, OnceOpenItAdmitsWithoutCountingQueuesItsFollowUpAndTheSelfTestIsNotMeasured) {
    EXPECT_TRUE(passesInChild([] {
        int followUps = 0;
        NorvaneAccountGate::afterOpening = [&] { ++followUps; };
        NorvaneAccountGate::openForTheRunningApp();
        EXPECT_EQ(followUps, 0) << "queued on the main loop, not run in place";
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(followUps, 1);
        EXPECT_TRUE(NorvaneAccountGate::isOpen());
        EXPECT_TRUE(NorvaneAccountGate::admit("anything"));
        EXPECT_EQ(NorvaneAccountGate::refusals(), 0);
        const Report r = runSelfTest();
        EXPECT_EQ(r.failed, 2);
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_FALSE(r.lines[0].second);
        EXPECT_EQ(r.lines[1].first, "NOT MEASURED: the gate is open, so the closed-path checks were not run");
        // Clears the hook before the child finishes.
        NorvaneAccountGate::afterOpening = nullptr;
    }));
}

}  // namespace
}  // namespace murmelo::test
