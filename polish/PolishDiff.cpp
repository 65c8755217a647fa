/*
 * Builds a word diff from what was said to what polish made of it. tokens() splits each text into
 * words and "\n" tokens, and parts() matches them by a comparison form through a
 * longest-common-subsequence table. It then walks that table into kept, taken-out and added
 * entries, moves removals ahead of additions inside each changed stretch, and merges neighbours of
 * one kind into Parts. summary() counts the words of the changed Parts.
 */
#include "polish/PolishDiff.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace murmelo::PolishDiff {

namespace {

bool isLineBreak(const std::string& token) { return token == "\n"; }

// Letters, marks and numbers of any script count, so combining accents stay inside a word when it
// is trimmed.
bool alphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

// Words of one line: pieces between Unicode white space, empty pieces dropped.
void splitWords(const std::string& line, std::vector<std::string>& out) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(line);
    // start is -1 while no word is open; flush emits the UTF-16 slice [start, end) and closes the
    // word.
    int32_t start = -1;
    auto flush = [&](int32_t end) {
        if (start < 0) return;
        std::string word;
        u.tempSubStringBetween(start, end).toUTF8String(word);
        out.push_back(std::move(word));
        start = -1;
    };
    // Steps one code point at a time, so a surrogate pair is tested as a single scalar.
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        if (u_isUWhiteSpace(u.char32At(i))) flush(i);
        else if (start < 0) start = i;
    }
    flush(u.length());
}

// The table of the longest common subsequence, (S+1) x (P+1) signed 32-bit counts, row-major.
struct Table {
    // cols is P+1; the last row and column stay zero as the base of the recurrence.
    size_t cols;
    std::vector<int32_t> cells;
    int32_t at(size_t i, size_t k) const { return cells[i * cols + k]; }
    int32_t& at(size_t i, size_t k) { return cells[i * cols + k]; }
};

// Points into the token vectors of parts(), so an Entry is valid only inside that call.
struct Entry {
    Kind kind;
    const std::string* text;
};

}  // namespace

// "\n" goes between lines and never before the first: "a\n\nb" gives "a", "\n", "\n", "b", and
// "a\n" gives "a", "\n".
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    bool first = true;
    while (true) {
        const size_t lf = text.find('\n', from);
        if (!first) out.emplace_back("\n");
        first = false;
        splitWords(text.substr(from, lf == std::string::npos ? std::string::npos : lf - from), out);
        if (lf == std::string::npos) break;
        from = lf + 1;
    }
    return out;
}

// Example: “Don’t,” lower-cases, turns ’ into ', and trims the quotes and comma to "don't"; the
// inner apostrophe survives.
std::string comparisonForm(const std::string& token) {
    if (isLineBreak(token)) return token;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(token);
    u.toLower(icu::Locale::getRoot());
    u.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2019)), icu::UnicodeString(static_cast<UChar>(0x27)));
    int32_t begin = 0, end = u.length();
    while (begin < end && !alphanumeric(u.char32At(begin))) begin = u.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t before = u.moveIndex32(end, -1);
        if (alphanumeric(u.char32At(before))) break;
        end = before;
    }
    if (begin >= end) return token;  // punctuation only: its exact text
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString trimmed = u.tempSubStringBetween(begin, end);
    std::string out;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString normal = nfc->normalize(trimmed, status);
        if (U_SUCCESS(status)) return normal.toUTF8String(out);
    }
    // When NFC normalization fails, the trimmed lower-case form is used unnormalized.
    return trimmed.toUTF8String(out);
}

std::vector<Part> parts(const std::string& said, const std::string& polished) { return parts(said, polished, Rules{}); }

std::vector<Part> parts(const std::string& said, const std::string& polished, const Rules& rules) {
    std::vector<std::string> s = tokens(said);
    std::erase_if(s, isLineBreak);  // line breaks of the said text play no part
    const std::vector<std::string> p = tokens(polished);
    const size_t S = s.size(), P = p.size();
    // Past the limit the table would need 901 × 901 four-byte cells (about 3.2 MB); the whole
    // polished text then comes back as one kept Part, or nothing when it is empty.
    if (S == 0 || P == 0 || S > wordLimit || P > wordLimit) {
        if (polished.empty()) return {};
        return {Part{Kind::same, polished}};
    }

    std::vector<std::string> sf(S), pf(P);
    for (size_t i = 0; i < S; ++i) sf[i] = rules.form(s[i]);
    for (size_t k = 0; k < P; ++k) pf[k] = rules.form(p[k]);
    auto matches = [&](size_t i, size_t k) { return sf[i] == pf[k]; };

    Table t{P + 1, std::vector<int32_t>((S + 1) * (P + 1), 0)};
    // Filled from the bottom right: t(i,k) is the common-subsequence length of s[i..] and p[k..].
    for (size_t i = S; i-- > 0;)
        for (size_t k = P; k-- > 0;)
            t.at(i, k) = matches(i, k) ? t.at(i + 1, k + 1) + 1 : std::max(t.at(i + 1, k), t.at(i, k + 1));

    std::vector<Entry> entries;
    entries.reserve(S + P);
    size_t i = 0, k = 0;
    while (true) {
        if (i < S && k < P && matches(i, k)) {
            entries.push_back({Kind::same, &p[k]});
            ++i, ++k;
        } else if (i < S && k == P) {
            entries.push_back({Kind::removed, &s[i++]});
        } else if (i == S && k == P) {
            break;
        } else if (isLineBreak(p[k])) {
            entries.push_back({Kind::same, &p[k++]});  // a break the polish put in is kept, never counted
        } else if (i == S) {
            entries.push_back({Kind::added, &p[k++]});
        } else if (t.at(i + 1, k) >= t.at(i, k + 1)) {
            entries.push_back({Kind::removed, &s[i++]});  // a tie takes the removal first
        } else {
            entries.push_back({Kind::added, &p[k++]});
        }
    }

    // Within each stretch of change the taken-out words come before the added ones.
    std::vector<Entry> grouped;
    grouped.reserve(entries.size());
    // Stretches end at kept entries, including a polished line break, so changes on different
    // lines stay apart.
    for (size_t a = 0; a < entries.size();) {
        if (entries[a].kind == Kind::same) {
            grouped.push_back(entries[a++]);
            continue;
        }
        size_t b = a;
        while (b < entries.size() && entries[b].kind != Kind::same) ++b;
        for (size_t c = a; c < b; ++c)
            if (entries[c].kind == Kind::removed) grouped.push_back(entries[c]);
        for (size_t c = a; c < b; ++c)
            if (entries[c].kind == Kind::added) grouped.push_back(entries[c]);
        a = b;
    }

    std::vector<Part> out;
    for (const Entry& e : grouped) {
        if (!out.empty() && out.back().kind == e.kind) {
            std::string& text = out.back().text;
            // Joins with a space, but never next to a line feed: "a", "\n", "b" merge to "a\nb".
            if (!isLineBreak(*e.text) && !(!text.empty() && text.back() == '\n')) text += ' ';
            text += *e.text;
        } else {
            out.push_back({e.kind, *e.text});
        }
    }
    return out;
}

std::optional<std::string> summary(const std::vector<Part>& parts) {
    size_t removed = 0, added = 0;
    for (const Part& part : parts) {
        if (part.kind == Kind::same) continue;
        std::vector<std::string> words;
        splitWords(part.text, words);
        // A line feed is white space, so the words of a run that spans a break still count one by one.
        size_t n = 0;
        for (const auto& w : words) n += w.empty() ? 0 : 1;
        (part.kind == Kind::removed ? removed : added) += n;
    }
    if (removed == 0 && added == 0) return std::nullopt;
    auto words = [](size_t n) { return n == 1 ? std::string("1 word") : std::to_string(n) + " words"; };
    // Only the count of removed words gets "word(s)": 3 removed and 2 added read "Took out 3
    // words, added 2".
    if (removed > 0 && added > 0) return "Took out " + words(removed) + ", added " + std::to_string(added);
    if (removed > 0) return "Took out " + words(removed);
    return "Added " + words(added);
}

}  // namespace murmelo::PolishDiff
