/*
 * Holds the two text tests of the typing assistant: one scans a mail draft line by line for signs
 * of quoted earlier mail, and one builds the card's short note by comparing two texts word by
 * word. Both share a splitter at chosen code points and a trimmer of set marks.
 */
#include "typing/TypeAssist.h"

#include "format/UnicodeText.h"

#include <vector>

namespace murmelo {

namespace ut = unicode_text;

namespace {

// Splits at every code point the predicate names, dropping empty parts.
template <class Cut>
std::vector<icu::UnicodeString> split(const std::string& text, Cut cut) {
    std::vector<icu::UnicodeString> out;
    const icu::UnicodeString t = ut::u16(text);
    icu::UnicodeString part;
    for (int32_t i = 0; i < t.length();) {
        const UChar32 c = t.char32At(i);
        if (cut(c)) {
            if (!part.isEmpty()) out.push_back(part);
            part.remove();
        } else {
            part.append(c);
        }
        // Advances by the code point's UTF-16 length, so surrogate pairs stay whole.
        i += U16_LENGTH(c);
    }
    if (!part.isEmpty()) out.push_back(part);
    return out;
}

// Compares single UTF-16 units with the marks, and can return an empty string when every unit is a
// mark.
icu::UnicodeString trimmed(const icu::UnicodeString& word, const icu::UnicodeString& marks) {
    int32_t start = 0, end = word.length();
    while (start < end && marks.indexOf(word.charAt(start)) >= 0) ++start;
    while (end > start && marks.indexOf(word.charAt(end - 1)) >= 0) --end;
    return icu::UnicodeString(word, start, end - start);
}

}  // namespace

bool TypeAssist::holdsQuotedMail(const std::string& text) {
    for (const auto& raw : split(text, ut::isNewlineScalar)) {
        const icu::UnicodeString line = trimmed(raw, u" \t");
        if (line.startsWith(u">") || (line.startsWith(u"On ") && line.endsWith(u"wrote:")) ||
            line.startsWith(u"-----Original Message") || line.startsWith(u"From:") ||
            line.startsWith(u"---------- Forwarded message"))
            return true;
    }
    return false;
}

std::string TypeAssist::whatChanged(const std::string& from, const std::string& to) {
    const auto a = split(from, ut::isWhitespaceOrNewline);
    const auto b = split(to, ut::isWhitespaceOrNewline);
    // Words are paired only by position, so an added or removed word makes every later pair
    // meaningless, and the generic note is used instead.
    if (a.size() != b.size()) return "Fixed a slip";
    std::string note;
    int shown = 0;
    for (size_t i = 0; i < a.size() && shown < 2; ++i) {
        // Canonically equal words count as unchanged, so differently composed accents do not show
        // up as a fix.
        if (ut::canonicallyEqual(a[i], b[i])) continue;
        const icu::UnicodeString marks(u".,;:!?\"()");
        // For example, "teh cat sat" → "the cat sits" gives "Fixed: teh → the, sat → sits". A
        // third change is not shown.
        note += (shown++ ? ", " : "Fixed: ") + ut::u8(trimmed(a[i], marks)) + " \u2192 " + ut::u8(trimmed(b[i], marks));
    }
    return shown ? note : "Fixed a slip";
}

}  // namespace murmelo
