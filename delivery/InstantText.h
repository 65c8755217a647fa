#pragma once
// Instant text: a short take is typed at key-up from its live words and later swapped in place for
// the final text. Here: where it may run (a skip list, and a miss count per app that retires an app
// after two misses until the next build), and the search that finds our typed words in the field
// again, tolerating only what editors do to typed text (case, quote style, no-break spaces, line-break
// forms, one trailing line break) and only with the caret right after them.
#include "delivery/InstantStart.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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
