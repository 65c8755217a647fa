#pragma once
// Who may still receive a late insert. The finished text of a take can arrive well after key-up; by
// then the person may have begun another take, switched app, clicked or typed, or moved to another
// field. At key-up the dictation session takes a Claim (take number, front app, presses so far, focused
// field); just before delivery check() answers nothing when the insert may go ahead, or the Refusal
// naming what changed. Used on the main thread.
#include "core/RawText.h"
#include "platform/FocusedField.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmelo {

class InsertOwner {
public:
    // In the order the rule tries them; the raw values are the log words.
    enum class Refusal { newerTake, app, field, typed };

    struct Claim {
        int take = 0;
        std::optional<int32_t> pid;                // the front app at key-up; none without one
        uint32_t keys = 0;                         // presses() at key-up
        std::optional<platform::AX::Element> field;  // its focused element, when asked for and readable
    };
    // The values the rule compares.
    struct Moment {
        int take = 0;
        std::optional<int32_t> pid;
        uint32_t keys = 0;
    };

    // The grace a cleanup answer gets past the moment it was due.
    static constexpr double allowance = 0.15;
    // The messaging timeout of the focused-element read.
    static constexpr double focusTimeout = 0.05;

    // The current take: 0 at launch, one more at every key-down; not kept across launches.
    static int take();
    static void keyDown();
    // The claim for this moment; with `focus` false it holds no field.
    static Claim keyUp(bool focus);

    // The person's key-downs, left and right mouse-downs, summed with wrap-around (compared only).
    static uint32_t presses();
    // The focused element of that app, or none (no pid, no accessibility grant, a hung app, no focus).
    static std::optional<platform::AX::Element> focused(std::optional<int32_t> pid);

    // The rule: the take, then the app, then the presses, then the field (none: no field to compare,
    // never refused for it).
    static std::optional<Refusal> refuses(const Moment& claim, const Moment& now, std::optional<bool> sameField);
    // Reads the current values and applies the rule. A claimed field that cannot be read now is `field`.
    static std::optional<Refusal> check(const Claim& claim);

    // Seconds a cleanup answer may still take: the full allowance with no due time, else what is left
    // of the allowance past `answerAt` (same clock as `now`), never below 0.
    static double cleanupLeft(std::optional<double> answerAt, double now);

    // Runs the refusal order and the cleanup allowance through the rule; one "FAIL insert-owner: <case>"
    // line per mismatch, or the PASS line.
    static bool selftest();

    // Old rules the self-test's decoys swap in (tests only).
    struct Faults {
        bool fieldBeforeTyped = false;    // a changed field is named before presses since the claim
        bool missingAppIsSame = false;    // an app at one moment and none at the other counts as the same
        bool negativeLeftAllowed = false; // cleanupLeft goes below 0 once the allowance is spent
    };
    static Faults& faults();

    // Tests: back to take 0.
    static void resetForTests();
};

template <>
struct RawWords<InsertOwner::Refusal> {
    static constexpr std::pair<InsertOwner::Refusal, std::string_view> table[] = {
        {InsertOwner::Refusal::newerTake, "newer-take"},
        {InsertOwner::Refusal::app, "app"},
        {InsertOwner::Refusal::field, "field"},
        {InsertOwner::Refusal::typed, "typed"},
    };
};
inline std::optional<InsertOwner::Refusal> refusalFromRaw(std::string_view w) { return enumFromRaw<InsertOwner::Refusal>(w); }

}  // namespace murmelo
