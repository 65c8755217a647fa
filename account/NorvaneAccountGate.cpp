/*
 * A process-wide gate that decides whether account reads may reach the keychain, with counters
 * that let a self-test check it. All state sits in one mutex-guarded record; openForTheRunningApp
 * opens it, after which admit answers true, while a shut gate makes admit count a refusal and log
 * one warning per process. selfTest compares the refusal and keychain counters around a control
 * read and six account reads to show that a shut gate answered them as signed out without the
 * keychain.
 */
#include "account/NorvaneAccountGate.h"

#include "account/NorvanePro.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <mutex>

namespace murmelo {

// Empty unless set; when set it is called on the main run loop after the gate opens.
std::function<void()> NorvaneAccountGate::afterOpening;

namespace {

struct GateState {
    std::mutex lock;
    bool open = false;
    long refusals = 0;
    long keychainCalls = 0;
    bool warned = false;
};
GateState& gate() {
    // Allocated once and never freed, so the record stays usable even from code running during
    // static destruction.
    static GateState* g = new GateState;
    return *g;
}

}  // namespace

void NorvaneAccountGate::openForTheRunningApp() {
    {
        auto& g = gate();
        std::lock_guard<std::mutex> hold(g.lock);
        // Nothing here shuts the gate again once it is open.
        g.open = true;
    }
    // afterOpening is read when the posted task runs, not now, and runs without the lock held.
    platform::RunLoop::main().post([] {
        if (afterOpening) afterOpening();
    });
}

bool NorvaneAccountGate::isOpen() {
    auto& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    return g.open;
}

bool NorvaneAccountGate::admit(const std::function<std::string()>& label) {
    bool first = false;
    {
        auto& g = gate();
        std::lock_guard<std::mutex> hold(g.lock);
        // An open gate admits without counting anything.
        if (g.open) return true;
        ++g.refusals;
        // Only the first refusal in the process logs, and only then is label called.
        first = !g.warned;
        g.warned = true;
    }
    // Outside the lock: the label may read other state.
    if (first)
        platform::Log::line("NorvaneAccount: the account gate is shut in this process, so \"" + label() +
                            "\" was answered as signed out and the keychain was not read. That is correct for a CLI, "
                            "selftest or render run. If this IS the running app, call "
                            "NorvaneAccountGate.openForTheRunningApp() on the launch path, after the command-line "
                            "dispatch and before the app object is created.");
    return false;
}

void NorvaneAccountGate::noteKeychainCall() {
    auto& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    ++g.keychainCalls;
}

long NorvaneAccountGate::refusals() {
    auto& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    return g.refusals;
}

long NorvaneAccountGate::keychainCalls() {
    auto& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    return g.keychainCalls;
}

int NorvaneAccountGate::selfTest(const Reporter& report) {
    // Configures the account service with self-test names only when nothing has configured it yet.
    if (!NorvanePro::isConfigured()) NorvanePro::configure("norvane-account-gate-selftest", "norvanegateselftest");
    int failed = 0;
    auto check = [&](const std::string& line, bool passed) {
        report(line, passed);
        if (!passed) ++failed;
    };
    check("the gate is SHUT on this path (only an app's launch line opens it)", !isOpen());
    if (isOpen()) {
        check("NOT MEASURED: the gate is open, so the closed-path checks were not run", false);
        // Returns 2, the same as the two failed checks recorded above.
        return 2;
    }

    // The control: a read that does go to the keychain moves the count by exactly one, so a count
    // that stays put below really means the keychain was left alone.
    const long controlBefore = keychainCalls();
    (void)NorvanePro::absentKeychainProbeForSelfTest();
    const long controlAfter = keychainCalls();
    check("the control read of an absent item goes to the keychain and is counted (" + std::to_string(controlBefore) +
              " -> " + std::to_string(controlAfter) + ")",
          controlAfter == controlBefore + 1);

    const long refusalsBefore = refusals();
    struct Step {
        const char* name;
        std::function<bool()> signedOutAnswer;
    };
    const Step steps[] = {
        {"signedIn()", [] { return !NorvanePro::signedIn(); }},
        {"email()", [] { return NorvanePro::email().empty(); }},
        {"token()", [] { return !NorvanePro::token().has_value(); }},
        {"syncToken()", [] { return !NorvanePro::syncToken().has_value(); }},
        {"signedInLine()", [] { return NorvanePro::signedInLine() == NorvanePro::notSignedInLine; }},
        {"signOut()",
         [] {
             NorvanePro::signOut();
             return true;
         }},
    };
    for (const auto& s : steps) {
        const long before = refusals();
        const bool answer = s.signedOutAnswer();
        // Each step must raise the refusal count by exactly one: zero means the read skipped
        // admit, more means it went through admit again.
        const long rise = refusals() - before;
        check(std::string("a shut gate answers ") + s.name + " without the keychain", answer);
        check(std::string("and counted 1 refusal for ") + s.name + " (got " + std::to_string(rise) + ")", rise == 1);
    }
    // Six: one refusal for each entry in steps.
    const long expected = refusalsBefore + 6;
    check("the refusal count is exactly what the reads above cost (" + std::to_string(refusals()) + " of " +
              std::to_string(expected) + ")",
          refusals() == expected);
    // Measured from after the control read, so only the six steps are counted.
    const long touched = keychainCalls() - controlAfter;
    check("NOTHING above touched the account keychain (" + std::to_string(touched) +
              " calls; this goes red if the gate is removed from kcLoad/kcSave)",
          touched == 0);
    // The number of failed checks; 0 means every check passed.
    return failed;
}

}  // namespace murmelo
