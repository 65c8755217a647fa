/*
 * Holds the pure helpers behind the instant-text swap: the guard that decides whether a field is
 * still as it was left, comparisons that tolerate normalization, case and one trailing line feed,
 * range checks and replacement in UTF-16 units, common-ends trimming that keeps a rewrite small,
 * word comparison, and outcome recording into Stats. A process-wide Faults object switches two
 * helpers: guardTolerant loosens canSwap's text test, and splitGraphemes makes sharedEnds compare
 * single units instead of whole graphemes.
 */
#include "delivery/InstantText.h"

#include "core/Stats.h"
#include "format/UnicodeText.h"
#include "platform/Events.h"

#include <unicode/normalizer2.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace murmelo::InstantText {

namespace ut = unicode_text;

Faults& faults() {
    static Faults f;
    return f;
}

namespace {
icu::UnicodeString u(std::u16string_view s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()));
}
icu::UnicodeString nfc(const icu::UnicodeString& s) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(err);
    // When ICU cannot supply or apply the normalizer, the input comes back unchanged, so
    // comparison falls back to the raw units.
    if (U_FAILURE(err) || !n) return s;
    icu::UnicodeString out = n->normalize(s, err);
    return U_FAILURE(err) ? s : out;
}
// Equal as text (canonically equivalent forms are equal).
bool textEqual(const icu::UnicodeString& a, const icu::UnicodeString& b) { return nfc(a) == nfc(b); }

// Both sides pass through norm, then optional lowercasing, then NFC; now also matches final with
// one "\n" appended, so a field that gained a trailing line feed still counts as equal.
bool tolerantEqual(std::u16string_view now, std::u16string_view final, bool foldCase) {
    icu::UnicodeString n = u(norm(now)), f = u(norm(final));
    if (foldCase) {
        n = ut::lower(n);
        f = ut::lower(f);
    }
    icu::UnicodeString fBreak = f;
    fBreak.append(static_cast<UChar>('\n'));
    return textEqual(n, f) || textEqual(n, fBreak);
}
}  // namespace

bool canSwap(std::u16string_view anchor, platform::AX::Range range, const std::optional<std::u16string>& now,
             std::optional<platform::AX::Range> nowSelection, bool samePid, bool sameElement, bool secure) {
    // A caret right after the inserted words is required: range {3, 5} needs the selection {8, 0}.
    // An unreadable value or selection refuses.
    if (!samePid || !sameElement || secure) return false;
    const bool same = faults().guardTolerant ? (now && tolerantEqual(*now, anchor, true)) : exact(now, anchor);
    if (!same) return false;
    return nowSelection && nowSelection->length == 0 && nowSelection->location == range.location + range.length;
}

// True when the last person input is more recent than the anchor, e.g. idle 0.5 s against 2 s
// since anchoring.
bool personActed(double idle, double since) { return idle < since; }

double secondsSincePersonInput() {
    using K = platform::Events::InputKind;
    // Takes the smallest idle time over key presses and three mouse-button kinds; pointer movement
    // is not counted.
    double least = platform::Events::secondsSinceLastInput(K::keyDown);
    for (K k : {K::leftMouseDown, K::rightMouseDown, K::otherMouseDown})
        least = std::min(least, platform::Events::secondsSinceLastInput(k));
    return least;
}

bool validRange(std::u16string_view text, platform::AX::Range range) {
    const auto len = static_cast<int64_t>(text.size());
    // Length is checked against len minus location, so no sum can overflow.
    if (range.location < 0 || range.length < 0 || range.location > len || range.length > len - range.location)
        return false;
    // An edge splits text when it falls between a lead and a trail surrogate; such a range would
    // cut a character in half.
    const auto splits = [&](int64_t at) {
        return at > 0 && at < len && U16_IS_LEAD(text[static_cast<size_t>(at - 1)]) &&
               U16_IS_TRAIL(text[static_cast<size_t>(at)]);
    };
    return !splits(range.location) && !splits(range.location + range.length);
}

std::u16string replaced(std::u16string_view text, platform::AX::Range range, std::u16string_view with) {
    const int64_t len = static_cast<int64_t>(text.size());
    // Both ends are clamped and a negative length counts as zero, so any range yields a string
    // without throwing.
    const int64_t from = std::clamp<int64_t>(range.location, 0, len);
    const int64_t to = std::clamp<int64_t>(range.location + std::max<int64_t>(0, range.length), from, len);
    std::u16string out(text.substr(0, static_cast<size_t>(from)));
    out += with;
    out += text.substr(static_cast<size_t>(to));
    return out;
}

std::pair<int64_t, int64_t> sharedEnds(std::u16string_view a, std::u16string_view b) {
    std::vector<icu::UnicodeString> ga, gb;
    if (faults().splitGraphemes) {
        for (char16_t c : a) ga.emplace_back(static_cast<UChar>(c));
        for (char16_t c : b) gb.emplace_back(static_cast<UChar>(c));
    } else {
        ga = ut::graphemes(u(a));
        gb = ut::graphemes(u(b));
    }
    size_t i = 0;
    while (i < ga.size() && i < gb.size() && textEqual(ga[i], gb[i])) ++i;
    size_t j = 0;
    while (j < ga.size() - i && j < gb.size() - i && textEqual(ga[ga.size() - 1 - j], gb[gb.size() - 1 - j])) ++j;
    int64_t head = 0, tail = 0;
    // Counts are UTF-16 units of a's graphemes; with whole graphemes, thumbs up against thumbs
    // down share no unit, while split per unit they would share the lead surrogate.
    for (size_t k = 0; k < i; ++k) head += ga[k].length();
    for (size_t k = 0; k < j; ++k) tail += ga[ga.size() - 1 - k].length();
    return {head, tail};
}

bool landed(const std::optional<std::u16string>& now, std::u16string_view final) {
    if (!now) return false;
    // Accepts a match either as cased or with both sides lowercased.
    return tolerantEqual(*now, final, false) || tolerantEqual(*now, final, true);
}

bool sameText(const std::optional<std::u16string>& a, std::u16string_view b) {
    return a && tolerantEqual(*a, b, false);
}

namespace {
// Lowercases, then joins runs of graphemes whose first code point is alphanumeric; anything else
// separates words, so capitals and punctuation leave the list unchanged while "don't" becomes
// "don" and "t".
std::vector<std::string> words(std::string_view text) {
    const icu::UnicodeString s = ut::lower(ut::u16(text));
    std::vector<std::string> out;
    icu::UnicodeString word;
    for (const auto& g : ut::graphemes(s)) {
        const UChar32 c = g.char32At(0);
        if (ut::isAlphanumeric(c)) {
            word.append(g);
        } else if (!word.isEmpty()) {
            out.push_back(ut::u8(word));
            word.remove();
        }
    }
    if (!word.isEmpty()) out.push_back(ut::u8(word));
    return out;
}
}  // namespace

bool wordsChanged(std::string_view a, std::string_view b) { return words(a) != words(b); }

std::vector<std::string> recordedIds(std::string_view outcome) {
    if (outcome == "same") return {"instant.same"};
    if (outcome == "moved-on") return {"instant.moved"};
    if (outcome == "touched") return {"instant.touched"};
    if (outcome == "unseen") return {"instant.unseen"};
    if (outcome == "untracked") return {"instant.untracked"};
    if (outcome == "untouched") return {"instant.untouched"};
    if (outcome == "swapped-selected-text") return {"instant.swapped", "instant.swapped.set"};
    if (outcome == "swapped-typed") return {"instant.swapped", "instant.swapped.typed"};
    // A whole-value swap is a swap; it has no finer id of its own.
    if (outcome == "swapped-whole-value") return {"instant.swapped"};
    // Any other outcome string is recorded as unknown.
    return {"instant.unknown"};
}

void record(std::string_view outcome) {
    for (const auto& id : recordedIds(outcome)) Stats::record(id, 0, 0);
}

}  // namespace murmelo::InstantText
