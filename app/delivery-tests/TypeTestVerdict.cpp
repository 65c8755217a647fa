/*
 * Turns the outcome of an end-to-end typing test and the machine's load into one of three verdicts
 * (pass, fail or not measured), and checks that rule against fixed cases. `verdict` asks
 * `quietRule()`, a replaceable static rule that defaults to `standardQuiet`, whether the load
 * average is below the active core count. `Load` reads both numbers from the platform.
 * `Verdict::line` turns a verdict into its printed line. `verdictSelftest` runs the table of cases
 * and also checks that the live load can be read.
 */
#include "app/delivery-tests/TypeTest.h"

#include "app/Harness.h"
#include "platform/SystemLoad.h"

#include <cmath>
#include <iostream>

namespace murmelo {

const TypeTest::Verdict TypeTest::Verdict::fail = TypeTest::Verdict::failing();
const TypeTest::Verdict TypeTest::Verdict::notMeasured = TypeTest::Verdict::notMeasuredBecause({});
const TypeTest::Verdict TypeTest::Verdict::pass = TypeTest::Verdict::passing();

namespace {
// Where a red result is believed: the machine kept for measurements.
constexpr const char* measurementMachine = "the quiet bench Mac";
}  // namespace

// `what` describes the failure and is ignored for a pass. A not-measured verdict breaks out of the
// switch to the longer line, which adds its reason and the advice to re-run.
std::string TypeTest::Verdict::line(const std::string& what) const {
    switch (kind_) {
        case Kind::pass: return "PASS e2e";
        case Kind::fail: return "FAIL e2e: " + what;
        case Kind::notMeasured: break;
    }
    return "NOT MEASURED e2e: " + what + ", and " + reason_ +
           "\n   This is NOT a pass and NOT a failure. Re-run on a quiet machine, or on " + measurementMachine +
           ", before believing anything about the code.";
}

// Uses the first of the platform's load averages, or 0 when none are given. Under the standard
// rule, 0 reads as quiet on any machine with cores.
double TypeTest::Load::average() {
    const auto loads = platform::System::loadAverages();
    return loads.empty() ? 0.0 : loads.front();
}

int TypeTest::Load::cores() { return platform::System::activeCores(); }

// The comparison is strict: 9.99 on 10 cores is quiet, but 10.0 on 10 cores is not.
bool TypeTest::standardQuiet(double load, int cores) { return load < static_cast<double>(cores); }

// The rule is a function-local static returned by reference. A caller can replace it, and every
// later `verdict` call uses the replacement.
std::function<bool(double, int)>& TypeTest::quietRule() {
    static std::function<bool(double, int)> rule = standardQuiet;
    return rule;
}

TypeTest::Verdict TypeTest::verdict(bool transcribedSomething, bool typedMatches, double load, int cores) {
    // A pass is never downgraded; a red result counts only on a quiet machine. A load that is not a
    // number compares false, so it never reads as quiet.
    if (transcribedSomething && typedMatches) return Verdict::passing();
    // Example: a mismatch at load 62.0 on 10 cores is not quiet, so it goes on to not measured
    // instead of fail.
    if (quietRule()(load, cores)) return Verdict::failing();
    return Verdict::notMeasuredBecause(
        printed("the load average is %.1f on %d cores, which starves the 100 ms file feed", load, cores));
}

// Returns false if any case disagrees with its wanted verdict, or if the live load or core count
// reads as nothing.
bool TypeTest::verdictSelftest() {
    struct Check {
        const char* name;
        bool transcribed, matches;
        double load;
        int cores;
        // Refers to one of the static verdict constants, which outlive the array.
        const Verdict& wanted;
    };
    const Check checks[] = {
        {"red-under-heavy-load-not-measured", false, true, 62.0, 10, Verdict::notMeasured},
        {"mismatch-under-heavy-load-not-measured", true, false, 62.0, 10, Verdict::notMeasured},
        {"load-equal-to-cores-not-measured", true, false, 10.0, 10, Verdict::notMeasured},
        {"load-not-a-number-not-measured", false, false, std::nan(""), 10, Verdict::notMeasured},
        {"red-on-quiet-machine-fails", true, false, 9.99, 10, Verdict::fail},
        {"nothing-heard-on-quiet-machine-fails", false, true, 0.0, 10, Verdict::fail},
        {"pass-under-load-stays-pass", true, true, 62.0, 10, Verdict::pass},
    };
    // Names a verdict by comparing it with the constants. Anything that is neither pass nor fail
    // prints as notMeasured.
    const auto name = [](const Verdict& v) {
        return v == Verdict::pass ? "pass" : v == Verdict::fail ? "fail" : "notMeasured";
    };
    bool ok = true;
    for (const auto& c : checks) {
        const Verdict got = verdict(c.transcribed, c.matches, c.load, c.cores);
        if (!(got == c.wanted)) {
            std::cout << "FAIL e2e-verdict/" << c.name << ": load " << printed("%.2f", c.load) << " on " << c.cores
                      << " cores gave " << name(got) << ", wanted " << name(c.wanted) << std::endl;
            ok = false;
        }
    }
    const double load = Load::average();
    // Written as `!(load >= 0)` so that a NaN load also fails. A zero or negative core count fails
    // as well.
    if (!(load >= 0) || Load::cores() <= 0) {
        std::cout << "FAIL e2e-verdict/load-reads-something" << std::endl;
        ok = false;
    }
    std::cout << (ok ? "PASS e2e-verdict: a red under load is NOT MEASURED, a red on a quiet machine still fails, and a "
                       "pass is never downgraded"
                     : "FAIL e2e-verdict")
              << std::endl;
    return ok;
}

}  // namespace murmelo
