/*
 * Sorts apps by bundle ID into four writing surfaces, each offering a set of tones, and rewrites
 * dictated text to match a tone. Casual drops a comma after a one-word opening interjection and a
 * single final full stop; very casual also lowercases capitalised words, sparing "I" and kept
 * vocabulary; excited turns a final full stop into "!". FormatterConfig resolves the surface from
 * its own app overrides before the built-in defaults, then reads the stored tone, and falls back
 * to formal. Style::apply chains these steps together. Every fixed table is indexed by the enum's
 * integer value, so table order must follow enum order.
 */
#include "format/Style.h"

#include <unicode/uchar.h>

#include "format/UnicodeText.h"

namespace murmelo {

namespace ut = unicode_text;

namespace {

// Casts an enum to an index. The four-entry tables below depend on the enum values running 0 to 3
// in the order each table lists.
size_t idx(StyleSurface s) { return static_cast<size_t>(s); }
size_t idx(StyleTone t) { return static_cast<size_t>(t); }

}  // namespace

// ---- surfaces -----------------------------------------------------------------------------------

namespace StyleSurfaces {

std::string_view title(StyleSurface s) {
    static constexpr std::array<std::string_view, 4> t{"Personal messages", "Work messages", "Email", "Other"};
    return t[idx(s)];
}

std::string_view banner(StyleSurface s) {
    static constexpr std::array<std::string_view, 4> t{
        "This style applies in personal messengers", "This style applies in workplace messengers",
        "This style applies in all major email apps", "This style applies everywhere else"};
    return t[idx(s)];
}

std::string_view blurb(StyleSurface s) {
    static constexpr std::array<std::string_view, 4> t{
        "Messages to people you know. Short, and rarely formal.", "Colleagues and clients. Readable, and not stiff.",
        "The most formal surface most people dictate into.",
        "Notes, documents, and the AI tools you type prompts into."};
    return t[idx(s)];
}

const std::vector<std::string>& faces(StyleSurface s) {
    // These bundle IDs also drive defaultSurface's first pass, which skips the last list because
    // other is its fallback anyway.
    static const std::array<std::vector<std::string>, 4> f{
        std::vector<std::string>{"net.whatsapp.WhatsApp", "ru.keepcoder.Telegram", "com.hnc.Discord",
                                 "com.apple.MobileSMS"},
        std::vector<std::string>{"com.tinyspeck.slackmacgap", "com.microsoft.teams2", "com.microsoft.teams",
                                 "com.linkedin.LinkedIn"},
        std::vector<std::string>{"com.apple.mail", "com.microsoft.Outlook", "com.readdle.smartemail-Mac",
                                 "com.superhuman.electron"},
        std::vector<std::string>{"com.anthropic.claudefordesktop", "com.openai.chat", "com.apple.Notes"}};
    return f[idx(s)];
}

std::vector<StyleTone> tones(StyleSurface s) {
    // Only the personal surface offers very casual, and it does so in place of excited.
    if (s == StyleSurface::personal) return {StyleTone::formal, StyleTone::casual, StyleTone::veryCasual};
    return {StyleTone::formal, StyleTone::casual, StyleTone::excited};
}

StyleSurface defaultSurface(std::string_view bundleID) {
    const icu::UnicodeString id = ut::u16(bundleID);
    // Matching ignores case, tries personal, then work, then email, and stops at the first match.
    // Unlisted IDs fall through to the extra table and then to other.
    for (StyleSurface s : {StyleSurface::personal, StyleSurface::work, StyleSurface::email})
        for (const std::string& face : faces(s))
            if (ut::equalsIgnoringCase(ut::u16(face), id)) return s;
    static const std::array<std::pair<const char*, StyleSurface>, 9> more{{
        {"com.apple.iChat", StyleSurface::personal},
        {"org.whispersystems.signal-desktop", StyleSurface::personal},
        {"com.facebook.archon", StyleSurface::personal},
        {"com.apple.MobileSMS.compose", StyleSurface::personal},
        {"com.microsoft.teams.helper", StyleSurface::work},
        {"com.google.Chat", StyleSurface::work},
        {"com.google.Gmail", StyleSurface::email},
        {"com.airmail.desktop", StyleSurface::email},
        {"com.apple.mailshortcuts", StyleSurface::email},
    }};
    for (const auto& [app, surface] : more)
        if (ut::equalsIgnoringCase(ut::u16(app), id)) return surface;
    return StyleSurface::other;
}

}  // namespace StyleSurfaces

// ---- tones --------------------------------------------------------------------------------------

namespace StyleTones {

std::string_view title(StyleTone t) {
    static constexpr std::array<std::string_view, 4> v{"Formal.", "Casual", "very casual", "Excited!"};
    return v[idx(t)];
}

std::string_view rule(StyleTone t) {
    static constexpr std::array<std::string_view, 4> v{"Caps + Punctuation", "Caps + Less punctuation",
                                                       "No caps + Less punctuation", "More exclamations"};
    return v[idx(t)];
}

// Entries are lowercase, and the lookup lowercases the trimmed head before checking.
const std::unordered_set<std::string>& interjections() {
    static const std::unordered_set<std::string> s{"hey",  "hi",   "hello", "yo",   "ok",    "okay",    "yeah",
                                                   "yep",  "yes",  "no",    "nope", "well",  "so",      "oh",
                                                   "sure", "right", "morning", "evening", "thanks"};
    return s;
}

std::string formalExample(StyleSurface s) {
    static constexpr std::array<std::string_view, 4> v{
        "Hey, are you free for lunch tomorrow? Let's do 12 if that works for you.",
        "Hey, if you're free, let's chat about the great results.",
        "It was great talking with you today. Looking forward to our next chat.",
        "So far, I am enjoying the new workout routine."};
    return std::string(v[idx(s)]);
}

// Applies the tone to the surface's formal sample with an empty keep list, so very casual
// lowercases every capitalised word except "I".
std::string example(StyleTone t, StyleSurface s) { return applied(t, formalExample(s), {}); }

namespace {

// Body and its trailing whitespace.
std::pair<icu::UnicodeString, icu::UnicodeString> splitTrailing(const icu::UnicodeString& t) {
    // Walks back one code point at a time, with U16_LENGTH stepping over surrogate pairs, so edits
    // see the last visible character and the trailing whitespace can be put back unchanged.
    int32_t end = t.length();
    while (end > 0) {
        UChar32 c = t.char32At(end - 1);
        if (!ut::isWhitespaceOrNewline(c)) break;
        end -= U16_LENGTH(c);
    }
    return {icu::UnicodeString(t, 0, end), icu::UnicodeString(t, end)};
}

icu::UnicodeString lastWord(const icu::UnicodeString& body) {
    int32_t end = body.length();
    while (end > 0 && body.charAt(end - 1) == u' ') --end;
    int32_t start = end;
    while (start > 0 && body.charAt(start - 1) != u' ') --start;
    return icu::UnicodeString(body, start, end - start);
}

// A double dot is excluded so that ellipses are left alone.
bool endsWithSingleStop(const icu::UnicodeString& body) { return body.endsWith(u".") && !body.endsWith(u".."); }

}  // namespace

std::string dropLeadingInterjectionComma(std::string_view text) {
    icu::UnicodeString t = ut::u16(text);
    // Only the first comma is considered. For example, "Hey, are you free" becomes "Hey are you
    // free", while "Thanks," with nothing after it stays unchanged.
    int32_t comma = t.indexOf(u',');
    if (comma < 0) return std::string(text);
    icu::UnicodeString head(t, 0, comma);
    if (head.isEmpty() || head.indexOf(u' ') >= 0 || head.indexOf(u'\n') >= 0) return std::string(text);
    if (!interjections().count(ut::u8(ut::lower(ut::trimNonAlphanumeric(head))))) return std::string(text);
    icu::UnicodeString rest(t, comma + 1);
    if (ut::trimWhitespace(rest).isEmpty()) return std::string(text);
    return ut::u8(head + rest);
}

std::string dropFinalFullStop(std::string_view text) {
    icu::UnicodeString t = ut::u16(text);
    auto [body, trailing] = splitTrailing(t);
    if (!endsWithSingleStop(body)) return std::string(text);
    icu::UnicodeString kept(body, 0, body.length() - 1);
    icu::UnicodeString last = lastWord(kept);
    // A word that already contains a dot before the stop, as in an initialism, keeps its final
    // stop.
    if (last.indexOf(u'.') >= 0) return std::string(text);
    static const std::unordered_set<std::string> abbreviations{
        "etc", "inc", "ltd", "co", "vs", "approx", "dept", "est", "min", "max",
        "no",  "st",  "rd",  "mr", "mrs", "ms",    "dr",   "prof", "jr", "sr"};
    // The abbreviation check lowercases the word but does not trim it, so the word must be exactly
    // one of these for its stop to survive.
    if (abbreviations.count(ut::u8(ut::lower(last)))) return std::string(text);
    return ut::u8(kept + trailing);
}

// The comma is handled first and the full stop second; the two edits touch different ends of the
// text.
std::string lessPunctuation(std::string_view text) { return dropFinalFullStop(dropLeadingInterjectionComma(text)); }

std::string moreExclamations(std::string_view text) {
    icu::UnicodeString t = ut::u16(text);
    auto [body, trailing] = splitTrailing(t);
    // Only a single final full stop becomes "!". Questions, existing exclamations and ellipses
    // pass through, and so does a last word containing a dot.
    if (!endsWithSingleStop(body)) return std::string(text);
    icu::UnicodeString kept(body, 0, body.length() - 1);
    if (lastWord(kept).indexOf(u'.') >= 0) return std::string(text);
    return ut::u8(kept + u"!" + trailing);
}

namespace {

// Lowercases just the first letter of a word whose core starts uppercase and has no other
// uppercase letter, so acronyms and inner capitals stay. It also skips I, I' and I’ contractions
// and any kept vocabulary. The letter is found in the full word, so a leading quote or bracket
// stays in place.
icu::UnicodeString lowerWord(const icu::UnicodeString& word, const std::vector<icu::UnicodeString>& keep) {
    icu::UnicodeString core = ut::trimNonAlphanumeric(word);
    if (core.isEmpty()) return word;
    UChar32 first = core.char32At(0);
    if (!u_isUUppercase(first)) return word;
    if (core == u"I" || core.startsWith(u"I'") || core.startsWith(u"I\u2019")) return word;
    for (int32_t i = U16_LENGTH(first); i < core.length();) {
        UChar32 c = core.char32At(i);
        if (u_isUUppercase(c)) return word;
        i += U16_LENGTH(c);
    }
    for (const auto& k : keep)
        if (ut::equalsIgnoringCase(core, k)) return word;
    for (int32_t i = 0; i < word.length();) {
        UChar32 c = word.char32At(i);
        if (ut::isLetter(c)) {
            icu::UnicodeString letter(word, i, U16_LENGTH(c));
            return icu::UnicodeString(word, 0, i) + ut::lower(letter) + icu::UnicodeString(word, i + U16_LENGTH(c));
        }
        i += U16_LENGTH(c);
    }
    return word;
}

}  // namespace

std::string lowercased(std::string_view text, const std::vector<std::string>& keeping) {
    std::vector<icu::UnicodeString> keep;
    for (const auto& k : keeping) keep.push_back(ut::u16(k));
    icu::UnicodeString t = ut::u16(text), out;
    int32_t start = 0;
    // Works line by line and re-inserts each newline, so line breaks survive the split and join on
    // spaces.
    for (;;) {
        int32_t nl = t.indexOf(u'\n', start);
        icu::UnicodeString line(t, start, (nl < 0 ? t.length() : nl) - start);
        std::vector<icu::UnicodeString> words = ut::splitSpaces(line);
        for (auto& w : words) w = lowerWord(w, keep);
        out += ut::joinSpaces(words);
        if (nl < 0) break;
        out += u'\n';
        start = nl + 1;
    }
    return ut::u8(out);
}

std::string applied(StyleTone tone, std::string_view text, const std::vector<std::string>& vocabulary) {
    if (tone == StyleTone::formal) return std::string(text);
    // Leading spaces and tabs are peeled off and re-attached afterwards, so the edits see the
    // first word. Text that is blank after them comes back unchanged.
    size_t lead = 0;
    while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
    std::string_view rest = text.substr(lead);
    if (rest.empty()) return std::string(text);
    std::string out;
    switch (tone) {
        case StyleTone::casual: out = lessPunctuation(rest); break;
        // Punctuation is thinned before lowercasing, so the interjection lookup still works on the
        // original capitalised head.
        case StyleTone::veryCasual: out = lowercased(lessPunctuation(rest), vocabulary); break;
        case StyleTone::excited: out = moreExclamations(rest); break;
        // Unreachable because formal returned above, but it keeps the switch covering every tone.
        case StyleTone::formal: out = std::string(rest); break;
    }
    return std::string(text.substr(0, lead)) + out;
}

}  // namespace StyleTones

// ---- the configuration's view of tones ----------------------------------------------------------

StyleSurface FormatterConfig::surface(const std::optional<std::string>& bundleID) const {
    // With no bundle ID the surface is other. The config's styleApps entries win over the
    // defaults, and an entry whose surface word does not parse is skipped.
    if (!bundleID) return StyleSurface::other;
    const icu::UnicodeString id = ut::u16(*bundleID);
    for (const auto& [app, word] : styleApps) {
        auto s = styleSurfaceFromRaw(word);
        if (s && ut::equalsIgnoringCase(ut::u16(app), id)) return *s;
    }
    return StyleSurfaces::defaultSurface(*bundleID);
}

StyleTone FormatterConfig::tone(StyleSurface s) const {
    auto it = styleTones.find(std::string(rawValue(s)));
    // A missing or unparsable stored tone falls back to formal.
    if (it == styleTones.end()) return StyleTone::formal;
    return styleToneFromRaw(it->second).value_or(StyleTone::formal);
}

StyleTone FormatterConfig::toneForApp(const std::optional<std::string>& bundleID) const { return tone(surface(bundleID)); }

// Stores raw strings keyed by the raw surface name, which is the form tone reads back.
void FormatterConfig::setTone(StyleTone t, StyleSurface s) { styleTones[std::string(rawValue(s))] = std::string(rawValue(t)); }

std::string Style::apply(std::string_view text, const FormatterConfig& config, const std::optional<std::string>& bundleID) {
    // The config's vocabulary becomes the keep list, so its names keep their capitals in very
    // casual.
    return StyleTones::applied(config.tone(config.surface(bundleID)), text, config.vocabulary);
}

}  // namespace murmelo
