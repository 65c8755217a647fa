#pragma once
// Instant text: a short take is typed at key-up from its live words and later swapped in place for
// the final text. Here: where it may run (a skip list, and a miss count per app that retires an app
// after two misses until the next build), and the search that finds our typed words in the field
// again, tolerating only what editors do to typed text (case, quote style, no-break spaces, line-break
// forms, one trailing line break) and only with the caret right after them.
#include "delivery/InstantStart.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo::InstantText {

// Longest field value (UTF-16 units) that is tracked.
inline constexpr int64_t maxLength = 20000;
// How long the typed words are looked for.
inline constexpr double settleSeconds = 1.5;
// Misses after which an app is retired.
inline constexpr int missLimit = 2;
inline constexpr const char* missesKey = "instantTextMisses";
inline constexpr const char* missesBuildKey = "instantTextMissesBuild";

// Apps instant text never runs in (terminals, and Claude for Mac).
const std::set<std::string>& skip();

// The tolerant form of a text: CR LF and CR become LF, no-break space a space, curly single and double
// quotes plain ones. Case is left alone.
std::u16string norm(std::u16string_view s);
// Present and equal unit by unit (canonically equal but differently encoded texts are not exact).
bool exact(const std::optional<std::u16string>& a, std::u16string_view b);
// Not on the skip list and fewer than two misses.
bool allowed(const std::string& bundle, const std::map<std::string, int64_t>& misses);

// Where `first` sits in `now`, given the text `before` and its selection when typing began: only when
// the text around it is unchanged and the caret (`nowSelection`, empty) sits right after it.
std::optional<platform::AX::Range> locate(std::u16string_view before, platform::AX::Range selection,
                                          std::u16string_view now,
                                          std::optional<platform::AX::Range> nowSelection,
                                          std::u16string_view first);

// ---- the start ----
// The snapshot of the focused field just before typing, or none when instant text must not run here:
// settings off (unless `forUndo`), a swap writing, no accessibility trust, secure input, no front app or
// our own, a skipped, retired or remote-viewer app, no focused element, a secure text field, a value
// that is unreadable or over 20000 units, or a selection unreadable or past the value's end. The miss
// counts are forgotten first when the build changed. A web-like app is sent the manual-accessibility
// switch once per process.
std::optional<InstantStart> begin(bool forUndo = false);
// Web-like: on the web-page list, or an Electron app (its bundle holds the Electron framework).
bool webLike(const std::optional<std::string>& bundlePath, const std::string& bundle);
// True while a swap writes into a field; no start is taken meanwhile.
bool swapping();
void setSwapping(bool on);
// Processes already sent the manual-accessibility switch this run.
std::set<int32_t> treeAsked();

// ---- reading the field again ----
// How long each look at another app's field may take.
inline constexpr double fieldTimeout = 0.25;
// The pause between looks while anchoring.
inline constexpr double lookInterval = 0.04;

// Where the typed words were found: pinned down, the person moved on (secure input, another app or
// field in front), or not found in time although the field stayed.
struct Found {
    enum class Kind { anchored, movedOn, untracked };
    Kind kind = Kind::untracked;
    std::optional<InstantAnchor> anchor;  // when anchored
};

// The value of the focused element of that process, or none.
std::optional<std::u16string> fieldValue(int32_t pid);
// The field still shows the start's text with `typed` inserted at its selection and the caret right
// after it, in the same app and element, with secure input off. One look, no waiting.
bool holds(const InstantStart& start, std::u16string_view typed);
// The same app and element in front, the value exactly the start's and the same selection. One look.
bool untouched(const InstantStart& start);
// Looks for `first`, just typed, in the start's field: first after 40 ms, then every 40 ms until
// 1.5 s have passed. Runs on the main loop (timers on the Clock; the loop keeps turning); `done` is
// called there once.
void anchor(const InstantStart& start, std::u16string first, std::function<void(Found)> done);

// The selected range of an element, read as the start reads it; none when unreadable or negative.
std::optional<platform::AX::Range> selection(const platform::AX::Element& element);

// ---- the swap ----
// Replaces the anchored words by `final`, rewriting only the stretch that differs. `done` gets the
// outcome word once, on a later turn of the main loop: "same", "moved-on", "touched",
// "swapped-selected-text", "swapped-whole-value", "swapped-typed", "untouched" or "unknown".
// `byPerson` skips the check for the person's own key presses and clicks since the anchor.
void swap(const InstantAnchor& anchor, const std::u16string& final, bool byPerson,
          std::function<void(std::string)> done);
// Puts `original` back where a polish put `polished` at the anchor: a swap by the person, only while the
// field shows the polished text with the caret right after it; "moved-on" otherwise.
void undoPolish(const InstantAnchor& anchor, const std::u16string& polished, const std::u16string& original,
                std::function<void(std::string)> done);

// ---- the swap's guard and its text arithmetic ----
// The swap may write only when all hold: same process and element, no secure input, the field exactly
// as the anchor left it, and the caret (empty) right after the anchored words.
bool canSwap(std::u16string_view anchor, platform::AX::Range range, const std::optional<std::u16string>& now,
             std::optional<platform::AX::Range> nowSelection, bool samePid, bool sameElement, bool secure);
// The person pressed something after the moment `since` seconds ago (`idle`: seconds since their last
// press).
bool personActed(double idle, double since);
// Seconds since the person's last key-down or left, right or other mouse-down.
double secondsSincePersonInput();
// The range lies inside `text` and neither edge falls between the halves of a surrogate pair.
bool validRange(std::u16string_view text, platform::AX::Range range);
// `text` with the UTF-16 range replaced (a range outside the text is clamped to it).
std::u16string replaced(std::u16string_view text, platform::AX::Range range, std::u16string_view with);
// The UTF-16 lengths, in `a`, of the leading and trailing characters (grapheme clusters, compared as
// text) that `a` and `b` share; the two never overlap in either text, and no character is split.
std::pair<int64_t, int64_t> sharedEnds(std::u16string_view a, std::u16string_view b);
// The field shows `final` (tolerant text, one trailing line break allowed, case forgiven).
bool landed(const std::optional<std::u16string>& now, std::u16string_view final);
// The same with case counting.
bool sameText(const std::optional<std::u16string>& a, std::u16string_view b);
// The words differ (case, punctuation and spacing alone are no change).
bool wordsChanged(std::string_view a, std::string_view b);
// Count an outcome word in the usage statistics.
void record(std::string_view outcome);
// The usage ids an outcome word counts, in order.
std::vector<std::string> recordedIds(std::string_view outcome);

// Inside a virtual machine: the "kern.hv_vmm_present" reading is 1.
bool insideVM();
// The live check against the field in front; `out` gets each report line (no line feed). Answers 0
// (all passed, all measured), 1 (a check failed) or 3 (refused, no grant, or something unmeasured).
int liveTest(const std::optional<std::string>& expectBundle, const std::function<void(const std::string&)>& out);
// The verb: loads the desktop scenario the environment names, reads "--expect-bundle" and "--out",
// prints each line and writes the report (UTF-8, atomically, ending "exit <code>"). Answers the code.
int liveCLI(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// 58 checks over the pure operations; "PASS instant-text: 58 checks (...)" or one
// "FAIL instant-text/<check>" line per failed check.
bool selftest();

// Old rules the self-test's decoys swap in (tests only).
struct Faults {
    bool guardTolerant = false;   // the swap guard compares the field tolerantly instead of exactly
    bool splitGraphemes = false;  // shared ends counted in UTF-16 units, splitting characters
};
Faults& faults();

// ---- miss counts, in the standard user defaults ----
// The stored counts when every value is an integer; empty otherwise.
std::map<std::string, int64_t> misses();
// The words were found again: forget the app's count (nothing is written when there is none).
void tracked(const std::string& bundle);
// The words were not found: one more miss.
void missed(const std::string& bundle);
// A swap was refused: retired at once.
void refused(const std::string& bundle);
// Forget every count when the build number ("CFBundleVersion", empty when missing) is not the one the
// counts were gathered under, and remember the current one. The first step of every start.
void forgetOnNewBuild();

}  // namespace murmelo::InstantText
