/*
 * Judges whether a finished take may still deliver its words where the person was at key-up.
 * `keyDown` advances a shared take number. `keyUp` records a Claim: the take, the front process, a
 * sum of key and mouse presses, and optionally the focused accessibility element. `check` later
 * reads the same things again and `refuses` compares them, giving the first difference in the
 * order newer take, app, typed, field. `cleanupLeft` works out how much of the cleanup allowance
 * remains relative to an answer's due time. The Faults flags swap in other rules for the
 * self-test.
 */
#include "delivery/InsertOwner.h"

#include "platform/Events.h"
#include "platform/Workspace.h"

#include <atomic>
#include <iostream>
#include <vector>

namespace murmelo {
namespace {
std::atomic<int>& currentTake() {
    // Atomic, so `keyDown` and the reads need no lock. Only equality with a claim's number
    // matters.
    static std::atomic<int> t{0};
    return t;
}

std::optional<int32_t> frontPid() {
    if (auto app = platform::Workspace::frontmostApplication()) return static_cast<int32_t>(app->pid);
    return std::nullopt;
}
}  // namespace

InsertOwner::Faults& InsertOwner::faults() {
    static Faults f;
    return f;
}

int InsertOwner::take() { return currentTake().load(); }

void InsertOwner::keyDown() { ++currentTake(); }

void InsertOwner::resetForTests() { currentTake() = 0; }

uint32_t InsertOwner::presses() {
    using platform::Events::MouseButton;
    // Unsigned arithmetic wraps, as the counters themselves do.
    return static_cast<uint32_t>(platform::Events::keyDownCount()) +
           platform::Events::mouseDownCount(MouseButton::left) + platform::Events::mouseDownCount(MouseButton::right);
}

std::optional<platform::AX::Element> InsertOwner::focused(std::optional<int32_t> pid) {
    // Without a pid or accessibility trust there is no field, and the claim is then never refused
    // for a field change. `focusTimeout` bounds the query to the other process.
    if (!pid || !platform::AX::isProcessTrusted()) return std::nullopt;
    return platform::AX::focusedElement(static_cast<pid_t>(*pid), focusTimeout);
}

InsertOwner::Claim InsertOwner::keyUp(bool focus) {
    Claim c;
    c.take = take();
    c.pid = frontPid();
    c.keys = presses();
    // Reading the field queries another process, so callers can leave it out.
    if (focus) c.field = focused(c.pid);
    return c;
}

std::optional<InsertOwner::Refusal> InsertOwner::refuses(const Moment& claim, const Moment& now,
                                                         std::optional<bool> sameField) {
    // A newer take refuses first, whatever else changed.
    if (claim.take != now.take) return Refusal::newerTake;
    // By default, a front app appearing or vanishing counts as a change. The missingAppIsSame
    // fault counts only two known, differing pids.
    const bool appChanged = faults().missingAppIsSame ? (claim.pid && now.pid && *claim.pid != *now.pid)
                                                      : claim.pid != now.pid;
    if (appChanged) return Refusal::app;
    const bool typed = claim.keys != now.keys;
    // Only a known difference refuses. `nullopt`, meaning no field was recorded, never does.
    const bool fieldChanged = sameField == false;
    if (faults().fieldBeforeTyped && fieldChanged) return Refusal::field;
    // With the default order, a press plus a new field reports `typed`, because the press explains
    // the field change.
    if (typed) return Refusal::typed;
    if (fieldChanged) return Refusal::field;
    return std::nullopt;
}

std::optional<InsertOwner::Refusal> InsertOwner::check(const Claim& claim) {
    const auto pidNow = frontPid();
    std::optional<bool> sameField;
    if (claim.field) {
        const auto now = focused(pidNow);
        // A field recorded at key-up with none focused now counts as a different field.
        sameField = now && *now == *claim.field;
    }
    return refuses({claim.take, claim.pid, claim.keys}, {take(), pidNow, presses()}, sameField);
}

double InsertOwner::cleanupLeft(std::optional<double> answerAt, double now) {
    if (!answerAt) return allowance;
    // The answer's lateness is taken from the 0.15 s allowance. Due 1.0, now 0.9 gives 0.1 + 0.15
    // = 0.25. Now 1.2 gives −0.05, which is clamped to 0.
    const double left = *answerAt - now + allowance;
    if (faults().negativeLeftAllowed) return left;
    return left > 0 ? left : 0;
}

bool InsertOwner::selftest() {
    using R = std::optional<Refusal>;
    struct Case {
        const char* name;
        Moment claim, now;
        std::optional<bool> sameField;
        R expected;
    };
    // Two distinct pids and a missing one, so both the default and the fault app rules get
    // exercised.
    const std::optional<int32_t> a = 501, b = 502, none;
    const Case cases[] = {
        {"same take, app, presses and field go ahead", {4, a, 10}, {4, a, 10}, true, std::nullopt},
        {"a newer take wins over every other change", {4, a, 10}, {5, b, 12}, false, Refusal::newerTake},
        {"another app with more presses is the app", {4, a, 10}, {4, b, 12}, false, Refusal::app},
        {"an app at key-up and none now is the app", {4, a, 10}, {4, none, 10}, std::nullopt, Refusal::app},
        {"same app, more presses and another field is typed", {4, a, 10}, {4, a, 11}, false, Refusal::typed},
        {"same app and presses, another field is the field", {4, a, 10}, {4, a, 10}, false, Refusal::field},
        {"a claim without a field is never refused for it", {4, a, 10}, {4, a, 10}, std::nullopt, std::nullopt},
        {"no front app at either moment is no change", {4, none, 10}, {4, none, 10}, std::nullopt, std::nullopt},
    };
    std::vector<std::string> failed;
    for (const auto& c : cases)
        if (refuses(c.claim, c.now, c.sameField) != c.expected) failed.push_back(c.name);

    struct Left {
        const char* name;
        std::optional<double> answerAt;
        double now, expected;
    };
    const Left lefts[] = {
        {"no due time gets the whole 0.15 s", std::nullopt, 7.0, 0.15},
        {"due in 0.1 s leaves 0.25 s", 1.0, 0.9, 0.25},
        {"0.1 s past due leaves about 0.05 s", 1.0, 1.1, 0.05},
        {"0.2 s past due leaves nothing, never less", 1.0, 1.2, 0.0},
    };
    for (const auto& l : lefts) {
        const double got = cleanupLeft(l.answerAt, l.now);
        // Tolerates floating-point error in sums such as 1.0 − 1.1 + 0.15.
        if (!(got >= l.expected - 1e-9 && got <= l.expected + 1e-9)) failed.push_back(l.name);
    }
    const char* words[] = {"newer-take", "app", "field", "typed"};
    const Refusal order[] = {Refusal::newerTake, Refusal::app, Refusal::field, Refusal::typed};
    // Checks the round trip both ways, so each refusal's log word and its parse stay in step.
    for (int i = 0; i < 4; ++i)
        if (rawValue(order[i]) != words[i] || refusalFromRaw(words[i]) != order[i])
            failed.push_back(std::string("the log word ") + words[i]);

    for (const auto& f : failed) std::cout << "FAIL insert-owner: " << f << "\n";
    if (failed.empty())
        std::cout << "PASS insert-owner: same app, same field, no key pressed, no newer take, or nothing is typed\n";
    return failed.empty();
}

}  // namespace murmelo
