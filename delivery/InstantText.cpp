/*
 * Holds the pure text rules of instant text and the per-app miss bookkeeping. locate() splits the
 * field as it was at the start into the text before and after the old selection, and accepts a new
 * value only when both survive and the middle matches the typed words in the tolerant form that
 * norm() and comparable() build. allowed() tests the skip list and a miss count. misses(),
 * tracked(), missed() and refused() read and rewrite those counts as one dictionary in the
 * standard user defaults, and forgetOnNewBuild() drops that dictionary whenever the build number
 * changes.
 */
#include "delivery/InstantText.h"

#include <limits>

#include "delivery/InsertionContext.h"
#include "format/UnicodeText.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"

#include <unicode/normalizer2.h>

#include <algorithm>

namespace murmelo {

// The location is clamped to the value first, so a selection past the end still yields the last
// units: location 30 in a 20-unit value takes units 8 to 20.
std::u16string InstantStart::preceding() const {
    const int64_t loc = std::clamp<int64_t>(selection.location, 0, static_cast<int64_t>(value.size()));
    const int64_t from = std::max<int64_t>(0, loc - InsertionContext::limit);
    return value.substr(static_cast<size_t>(from), static_cast<size_t>(loc - from));
}

namespace InstantText {

const std::set<std::string>& skip() {
    static const std::set<std::string> s = {
        "com.apple.Terminal", "com.googlecode.iterm2",  "dev.warp.Warp-Stable",
        "io.alacritty",       "co.zeit.hyper",          "com.mitchellh.ghostty",
        "net.kovidgoyal.kitty", "com.github.wez.wezterm", "com.anthropic.claudefordesktop",
    };
    return s;
}

// Each unit maps to exactly one unit except a LF that follows a CR, which is dropped, so
// "a\r\nb\rc" becomes "a\nb\nc" and a lone LF passes unchanged.
std::u16string norm(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        switch (c) {
            case u'\r':
                out += u'\n';
                if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;  // CR LF is one break
                break;
            case 0x00A0: out += u' '; break;
            case 0x2018: case 0x2019: case 0x201A: case 0x201B: out += u'\''; break;
            case 0x201C: case 0x201D: case 0x201E: out += u'"'; break;
            default: out += c;
        }
    }
    return out;
}

bool exact(const std::optional<std::u16string>& a, std::u16string_view b) { return a && std::u16string_view(*a) == b; }

// Any stored count below the limit, a negative one included, still allows the app; refused()
// writes exactly the limit, which fails the less-than test.
bool allowed(const std::string& bundle, const std::map<std::string, int64_t>& misses) {
    if (skip().count(bundle)) return false;
    const auto it = misses.find(bundle);
    return it == misses.end() || it->second < missLimit;
}

namespace {
bool isBreakOnly(std::u16string_view t) { return t == u"\n" || t == u"\r\n" || t == u"\r"; }

// Lower-cased, tolerant form compared as text: canonically equal forms compare equal.
icu::UnicodeString comparable(std::u16string_view s) {
    const std::u16string n = norm(s);
    icu::UnicodeString u(reinterpret_cast<const UChar*>(n.data()), static_cast<int32_t>(n.size()));
    u = unicode_text::lower(u);
    UErrorCode err = U_ZERO_ERROR;
    // When the normalizer cannot be had or fails, the lower-cased tolerant form is compared
    // without canonical composition.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    if (U_FAILURE(err) || !nfc) return u;
    icu::UnicodeString out = nfc->normalize(u, err);
    return U_FAILURE(err) ? u : out;
}
}  // namespace

// For example, before "abcd" with selection {2,0} gives head "ab" and tail "cd"; now "abXYcd" with
// the caret at {4,0} leaves the middle "XY", which must match `first` in comparable form, and the
// answer is {2,2}.
std::optional<platform::AX::Range> locate(std::u16string_view before, platform::AX::Range selection,
                                          std::u16string_view now,
                                          std::optional<platform::AX::Range> nowSelection,
                                          std::u16string_view first) {
    const int64_t beforeLen = static_cast<int64_t>(before.size());
    // Compared without adding: a range read from another app may hold values near the type's limit.
    if (selection.location < 0 || selection.length < 0 || selection.location > beforeLen ||
        selection.length > beforeLen - selection.location)
        return std::nullopt;
    const std::u16string_view head = before.substr(0, static_cast<size_t>(selection.location));
    const std::u16string_view tail = before.substr(static_cast<size_t>(selection.location + selection.length));
    // A tail that is a single line break may vanish from `now`; t then becomes 0 and everything
    // after head counts as the middle.
    const bool loneBreak = isBreakOnly(tail);

    size_t t = tail.size();
    // The min keeps the suffix start from wrapping below zero when `now` is shorter than the tail.
    if (now.size() < head.size() + tail.size() || now.substr(now.size() - std::min(now.size(), t)) != tail)
        if (loneBreak) t = 0;  // an editor may drop the single break it held; any other lost tail fails below
    // From here t is either 0 or the full tail length; an empty original tail also gives 0, which
    // lets the trailing-break trim below apply.
    if (now.size() < head.size() + t) return std::nullopt;
    if (now.substr(0, head.size()) != head) return std::nullopt;
    if (now.substr(now.size() - t) != tail.substr(0, t == 0 ? 0 : tail.size())) return std::nullopt;

    std::u16string_view mid = now.substr(head.size(), now.size() - head.size() - t);
    // An editor that had no break of its own may add one after our words.
    if (t == 0 && !mid.empty() && (mid.back() == u'\n' || mid.back() == u'\r') && !(!first.empty() && first.back() == u'\n')) {
        // A CR LF pair counts as one added break, so both units go; nothing is trimmed when
        // `first` itself ends in LF.
        const size_t drop = mid.size() >= 2 && mid.substr(mid.size() - 2) == u"\r\n" ? 2 : 1;
        mid = mid.substr(0, mid.size() - drop);
    }
    const int64_t h = static_cast<int64_t>(mid.size());
    if (h < 1) return std::nullopt;
    if (comparable(mid) != comparable(first)) return std::nullopt;
    const int64_t at = static_cast<int64_t>(head.size());
    // The caret is measured against the middle after any trimmed break, so with an added break the
    // caret must sit before it, right after the words.
    if (!nowSelection || nowSelection->length != 0 || nowSelection->location != at + h) return std::nullopt;
    return platform::AX::Range{at, h};
}

// A single non-integer value empties the whole result, so then no stored count retires any app.
std::map<std::string, int64_t> misses() {
    std::map<std::string, int64_t> out;
    const auto stored = platform::Defaults::standard().dictionary(missesKey);
    if (!stored) return out;
    for (const auto& [bundle, count] : stored->items()) {
        if (!count.is_number_integer()) return {};
        out[bundle] = count.get<int64_t>();
    }
    return out;
}

namespace {
void store(const std::map<std::string, int64_t>& counts) {
    nlohmann::json o = nlohmann::json::object();
    for (const auto& [bundle, count] : counts) o[bundle] = count;
    platform::Defaults::standard().set(missesKey, platform::DefaultsValue::dictionary(o));
}
}  // namespace

void tracked(const std::string& bundle) {
    auto counts = misses();
    if (counts.empty() || !counts.count(bundle)) return;
    counts.erase(bundle);
    store(counts);
}

// A missing entry starts at 0, so the first miss stores 1 and the second reaches missLimit.
void missed(const std::string& bundle) {
    auto counts = misses();
    int64_t& count = counts[bundle];
    if (count < std::numeric_limits<int64_t>::max()) ++count;  // a stored count may be any integer
    store(counts);
}

void refused(const std::string& bundle) {
    auto counts = misses();
    counts[bundle] = missLimit;
    store(counts);
}

// The builds are compared as plain strings, so any change forgets the counts; when no build has
// been stored yet, the counts are dropped as well.
void forgetOnNewBuild() {
    const std::string build = platform::Bundle::info("CFBundleVersion").value_or("");
    auto& d = platform::Defaults::standard();
    const auto stored = d.string(missesBuildKey);
    if (stored && *stored == build) return;
    d.remove(missesKey);
    d.setString(missesBuildKey, build);
}

}  // namespace InstantText
}  // namespace murmelo
