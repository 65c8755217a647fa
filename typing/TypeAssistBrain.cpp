/*
 * Folds each reading of the focused field into a State and answers what the controller should do.
 * step sorts a tick into one of five cases: no field, a new field, a selection, a caret move or an
 * edit. It keeps a typed record built only from small edits at the caret, then may hide the card,
 * ask for one proofread and ask for one suggestion. The report functions fold the controller's
 * results back into the same State, so they and step work on one State in turn. Counts and
 * comparisons use grapheme clusters from one per-thread ICU break iterator and canonical
 * equivalence. The offer functions work on plain text: pieces marks new words by a longest common
 * subsequence over word keys, and the others trim, bound and reflow an answer.
 */
#include "typing/TypeAssistBrain.h"

#include "delivery/TypeAssistField.h"
#include "format/UnicodeText.h"
#include "typing/TypingBrain.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>

namespace murmelo::TypeAssistBrain {

namespace ut = unicode_text;
using Chars = std::vector<icu::UnicodeString>;

namespace {

// Splits UTF-8 text into grapheme clusters, each held as a UTF-16 string.
Chars chars(const std::string& text) { return ut::graphemes(std::string_view(text)); }

bool same(const std::string& a, const std::string& b) { return ut::canonicallyEqual(a, b); }
// Two absent values are equal, one absent and one present differ, and two present texts compare by
// canonical equivalence.
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// One iterator per thread, built on that thread's first call with the root locale; editOf and
// tailFor share it, so each calls setText before use because the iterator keeps whatever text was
// set last.
icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    return *it;
}

// How the text before the caret changed: the characters taken from its end and those put in their
// place. A field holds up to 8000 units and this runs every tick, so only the stretch from the last
// character boundary before the first differing unit is cut into characters; everything before that
// boundary is the same characters in both texts.
struct Edit {
    // removed counts old characters dropped after the common part, added holds the new ones, both
    // as grapheme clusters.
    size_t removed = 0;
    Chars added;
    size_t common = 0;  // characters in common before the change
};

// Finds the first differing UTF-16 unit, backs up to the character boundary before it so a cluster
// that grew (a mark joined to a letter) is compared whole, then compares cluster by cluster from
// there. Example: "abc" to "abd" gives same 2, boundary 1, clusters {b,c} against {b,d}, p 1, so
// removed 1, added {d}, common 1 + 1 = 2.
Edit editOf(const std::string& was, const std::string& now) {
    const icu::UnicodeString a = ut::u16(was), b = ut::u16(now);
    const int32_t shorter = std::min(a.length(), b.length());
    int32_t same = 0;
    while (same < shorter && a.charAt(same) == b.charAt(same)) ++same;
    int32_t from = 0;
    if (same > 0) {
        auto& it = characterBreaks();
        it.setText(a);
        // preceding answers BreakIterator::DONE (-1) when there is no earlier boundary; max keeps
        // from at 0 in that case.
        from = std::max(0, it.preceding(same));
    }
    const Chars ta = ut::graphemes(icu::UnicodeString(a, from)), tb = ut::graphemes(icu::UnicodeString(b, from));
    size_t p = 0;
    while (p < ta.size() && p < tb.size() && ut::canonicallyEqual(ta[p], tb[p])) ++p;
    Edit e;
    e.removed = ta.size() - p;
    e.added.assign(tb.begin() + static_cast<long>(p), tb.end());
    // The characters before from are counted only when from is past the start, since the shared
    // stretch was never split into clusters.
    e.common = p + (from > 0 ? static_cast<size_t>(ut::graphemeCount(icu::UnicodeString(a, 0, from))) : 0);
    return e;
}

// The end of `text` a sentence search needs: its last `characters` characters, the spaces before them
// and one more character, so the search answers as it would for the whole text.
std::string tailFor(const std::string& text, size_t characters) {
    if (text.size() <= characters) return text;
    const icu::UnicodeString u = ut::u16(text);
    auto& it = characterBreaks();
    it.setText(u);
    int32_t at = it.last();
    for (size_t i = 0; i < characters && at > 0; ++i) at = it.previous();
    while (at > 0) {
        const int32_t prev = it.previous();
        if (prev == icu::BreakIterator::DONE) break;
        // A space counts only as a one-unit cluster U+0020; any other character, or a cluster
        // holding more, ends the walk after being included.
        const bool space = at - prev == 1 && u.charAt(prev) == u' ';
        at = prev;
        if (!space) break;
    }
    return ut::u8(icu::UnicodeString(u, std::max(0, at)));
}

// A cluster is white when its first scalar is whitespace or a newline.
bool isWhite(const icu::UnicodeString& g) { return ut::isWhitespaceOrNewline(ut::leadScalar(g)); }

// After this only characters typed afresh enter the record, and cut goes false because the new
// record starts at a real beginning.
void forgetTyping(State& s) {
    s.run.clear();
    s.cut = false;
}

// Adds a handled sentence; the set is forgotten once it has grown past its limit, so a much older
// sentence may be asked about again.
void remember(State& s, const std::string& sentence) {
    // The check runs before inserting, so the set may reach 81 entries; a sentence already present
    // does not grow it. Keys are stored composed so later lookups compare composed forms.
    if (static_cast<int>(s.done.size()) > doneLimit) s.done.clear();
    s.done.insert(ut::nfc(sentence));
}

// The reset of a field change or of no field: everything starts again except the request counter.
// Answers whether a card was shown.
bool resetKeepingToken(State& s) {
    const bool hadCard = s.cardFor.has_value();
    const int64_t token = s.token;
    // Replacing the whole State zeroes every field, so the counter is copied out and put back,
    // keeping request numbers rising across resets.
    s = State{};
    s.token = token;
    return hadCard;
}

// A text of at most `limit` bytes cannot hold more characters than that, so only longer ones are counted.
bool longerThan(const std::string& text, int64_t limit) {
    // Example: a 3000-byte text of three-byte characters is only 1000 characters, so against 2500
    // the count runs and answers false.
    return static_cast<int64_t>(text.size()) > limit && ut::graphemeCount(ut::u16(text)) > limit;
}

// True only for a cluster of exactly one UTF-16 unit equal to c.
bool is(const icu::UnicodeString& g, char16_t c) { return g.length() == 1 && g.charAt(0) == c; }

}  // namespace

Seams& seams() {
    // One instance for the process; its fields are atomics so tests on any thread can flip them.
    static Seams s;
    return s;
}

bool Snapshot::operator==(const Snapshot& o) const {
    // Texts compare canonically, numbers and the field key exactly.
    return field == o.field && same(before, o.before) && same(after, o.after) && selected == o.selected &&
           same(message, o.message) && at == o.at && same(text, o.text);
}

bool State::operator==(const State& o) const {
    // done is compared exactly, which holds because remember stores its entries composed.
    return field == o.field && same(before, o.before) && same(after, o.after) && same(text, o.text) &&
           edited == o.edited && same(run, o.run) && cut == o.cut && changedAt == o.changedAt && done == o.done &&
           same(proofing, o.proofing) && same(suggestedFor, o.suggestedFor) && suggesting == o.suggesting &&
           same(cardFor, o.cardFor) && lastSuggestAt == o.lastSuggestAt && token == o.token &&
           quietUntil == o.quietUntil;
}

bool Action::operator==(const Action& o) const { return kind == o.kind && token == o.token && same(text, o.text); }

std::vector<Action> step(State& s, const std::optional<Snapshot>& snapshot, const Settings& settings) {
    std::vector<Action> actions;
    // 1. No field at all.
    if (!snapshot) {
        if (resetKeepingToken(s)) actions.push_back(Action::hideCard());
        return actions;
    }
    const Snapshot& n = *snapshot;
    // 2. Another field: start afresh; entering a field is not an edit.
    if (n.field != s.field) {
        if (resetKeepingToken(s)) actions.push_back(Action::hideCard());
        s.field = n.field;
        s.before = n.before;
        s.after = n.after;
        s.text = n.text;
        s.changedAt = n.at;
        return actions;
    }
    // 3. What became of the whole text.
    enum class Change { changed, same, undetermined };
    Change change = Change::undetermined;
    // change stays undetermined when either reading lacks the whole text; s.text takes the new
    // reading in every case.
    if (n.text && s.text) change = same(*n.text, *s.text) ? Change::same : Change::changed;
    s.text = n.text;
    // 4. A selection forgets the typing and asks nothing.
    if (n.selected != 0) {
        forgetTyping(s);
        if (change == Change::changed) {
            s.edited = true;
            s.changedAt = n.at;
        }
        s.before = n.before;
        s.after = n.after;
        return actions;
    }
    // 5.-7. A caret move or an edit.
    if (!same(n.before, s.before) || !same(n.after, s.after)) {
        // Without whole texts, before plus after being canonically equal stands in for an
        // unchanged text.
        const bool caretMove = change == Change::same ||
                               (change == Change::undetermined && same(n.before + n.after, s.before + s.after));
        if (caretMove) {
            forgetTyping(s);
        } else {
            // Only the text before the caret is diffed. A tick counts as typing when the text
            // after is unchanged, at most 30 characters go, at most 12 arrive, and the record
            // holds at least as many as were removed. Example: three typed characters give removed
            // 0, added 3 and pass; a 60-character paste fails and forgets the record.
            const Edit e = editOf(s.before, n.before);
            const size_t removed = e.removed;
            const size_t added = e.added.size();
            Chars run = chars(s.run);
            const bool typing = same(n.after, s.after) && removed <= static_cast<size_t>(maxRemoved) &&
                                (added <= static_cast<size_t>(maxAdded) || seams().pasteIsTyping) &&
                                run.size() >= removed;
            if (typing) {
                run.resize(run.size() - removed);
                run.insert(run.end(), e.added.begin(), e.added.end());
                // Keeps the last 800 characters; cut records that the record no longer reaches
                // back to where typing began.
                if (run.size() > static_cast<size_t>(runLimit)) {
                    run.erase(run.begin(), run.end() - runLimit);
                    s.cut = true;
                }
                s.run = ut::joined(run);
            } else {
                forgetTyping(s);
            }
            // Any edit, typed or not, marks the field edited and restarts the pause clocks.
            s.edited = true;
            s.changedAt = n.at;
        }
        s.before = n.before;
        s.after = n.after;
    }
    // 8. The card stays only while it still fits the message.
    const std::string m = tidy(n.message);
    bool suggestAllowed = true;
    // The card stays, and no suggestion is asked, while the tidied message equals the one it was
    // shown for; any other message hides it once.
    if (s.cardFor) {
        if (same(*s.cardFor, m)) {
            suggestAllowed = false;
        } else {
            s.cardFor.reset();
            actions.push_back(Action::hideCard());
        }
    }
    // 9. Quiet time: the text is followed, nothing typed is recorded and nothing is asked.
    if (s.quietUntil > n.at) {
        forgetTyping(s);
        return actions;
    }
    // 10. A finished typed sentence.
    if (settings.autoOn && !s.proofing) {
        const std::string run = ut::nfc(s.run);
        const auto reach = static_cast<size_t>(ut::graphemeCount(ut::u16(run)));
        const auto target = TypingBrain::proofTarget(ut::nfc(tailFor(n.before, reach)), run, s.done,
                                                     n.at - s.changedAt >= endPause, s.cut);
        if (target) {
            // The counter is raised before use, so the first request gets 1. The sentence is
            // remembered at once so it is not asked again while its answer is pending.
            ++s.token;
            s.proofing = *target;
            remember(s, *target);
            actions.push_back(Action::proofread(*target, s.token));
        }
    }
    // 11. An improved message after a pause in real typing.
    if (settings.suggest && (s.edited || seams().suggestWithoutEdit) && !s.suggesting && !s.proofing &&
        suggestAllowed && n.at - s.changedAt >= suggestPause && n.at - s.lastSuggestAt >= suggestGap) {
        // These early returns only skip the suggestion, since nothing else follows; lastSuggestAt
        // is left unchanged.
        if (s.suggestedFor && same(*s.suggestedFor, m)) return actions;
        if (longerThan(m, maxSuggestCharacters)) return actions;
        // Example: "ok sounds good" has three words against the six needed.
        if (words(m) < minSuggestWords) return actions;
        ++s.token;
        s.suggesting = true;
        s.suggestedFor = m;
        s.lastSuggestAt = n.at;
        actions.push_back(Action::suggest(m, s.token));
    }
    return actions;
}

// The pending mark is cleared even when nothing came back. The correction is remembered, then
// spliced into the composed record in place of the last occurrence of the composed sent sentence;
// an empty or missing sentence empties the record. before takes the applied text so the next tick
// does not see the write as an edit.
void proofFinished(State& s, const std::string& sent, const std::optional<std::string>& corrected,
                   const std::optional<std::string>& applied) {
    s.proofing.reset();
    if (!corrected || !applied) return;
    remember(s, *corrected);
    const std::string run = ut::nfc(s.run);
    const std::string old = ut::nfc(sent);
    const size_t at = old.empty() ? std::string::npos : run.rfind(old);
    if (at == std::string::npos) s.run.clear();  // `cut` keeps its value
    else s.run = run.substr(0, at) + *corrected + run.substr(at + old.size());
    s.before = *applied;
}

// A shown offer keeps the card tied to that message; none leaves no card.
void suggestFinished(State& s, const std::optional<std::string>& shown) {
    s.suggesting = false;
    s.cardFor = shown;
}

// No hideCard follows, and suggestedFor still keeps the same message from being asked again.
void cardDismissed(State& s) { s.cardFor.reset(); }

// The written offer becomes the baseline and its tidied message counts as already suggested, so it
// is not offered again; 0.6 s of quiet keeps the write from entering the record.
void replaced(State& s, const std::string& before, const std::string& after, const std::string& message, double now) {
    s.before = before;
    s.after = after;
    forgetTyping(s);
    s.cardFor.reset();
    s.suggestedFor = tidy(message);
    s.quietUntil = now + offerQuiet;
}

// Dropping the pending proofread and going quiet for 2 s keeps inserted text out of the record.
void injected(State& s, double now) {
    forgetTyping(s);
    s.proofing.reset();
    s.quietUntil = now + dictationQuiet;
}

// Sums the UTF-16 length of all clusters and of the last `characters` ones; the caret must stand
// exactly at the total. Example: a four-unit emoji cluster, " ok. " and "Their going." total 21
// units, so 12 characters give location 9, length 12, and 0 characters give an empty range at the
// caret.
std::optional<Range> rangeBeforeCursor(const std::string& before, int64_t characters, int64_t cursor) {
    if (characters < 0) return std::nullopt;
    const Chars c = chars(before);
    if (static_cast<int64_t>(c.size()) < characters) return std::nullopt;
    int64_t k = 0, total = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        total += c[i].length();
        if (static_cast<int64_t>(i) >= static_cast<int64_t>(c.size()) - characters) k += c[i].length();
    }
    if (cursor - k < 0 || cursor != total) return std::nullopt;
    return Range{cursor - k, k};
}

// Counts the tokens TypingBrain::tokens splits out of the text.
int64_t words(const std::string& text) { return static_cast<int64_t>(TypingBrain::tokens(text).size()); }

std::string tidy(const std::string& text) { return ut::trimWhitespace(std::string_view(text)); }

// The number of leading characters the two texts share, compared cluster by cluster and
// canonically.
int64_t commonPrefix(const std::string& a, const std::string& b) { return static_cast<int64_t>(editOf(a, b).common); }

// ---- Offer text shaping ----

namespace {

// A word's key: lower case, punctuation trimmed from both ends, composed.
icu::UnicodeString keyOf(const icu::UnicodeString& word) {
    // Steps over whole scalars, using surrogate-pair lengths, from each end. Example: "Hey," keys
    // as "hey" and "deck?" as "deck"; a word made only of punctuation keys as empty.
    int32_t start = 0, end = word.length();
    while (start < end) {
        const UChar32 c = word.char32At(start);
        if (!ut::isPunctuation(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        const UChar32 c = word.char32At(end - 1);
        if (!ut::isPunctuation(c)) break;
        end -= U16_LENGTH(c);
    }
    return ut::nfc(ut::lower(icu::UnicodeString(word, start, end - start)));
}

// Maximal runs of white and of other characters, in order.
std::vector<std::pair<icu::UnicodeString, bool>> runs(const std::string& text) {
    // Example: "hi  there" gives ("hi", false), ("  ", true), ("there", false).
    std::vector<std::pair<icu::UnicodeString, bool>> out;  // text, white
    for (const auto& g : chars(text)) {
        const bool white = isWhite(g);
        if (out.empty() || out.back().second != white) out.push_back({g, white});
        else out.back().first += g;
    }
    return out;
}

// Only spaces and tabs count as blank, so a line holding any other whitespace is kept.
bool isBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// An item is a bullet from the list followed by a space, or one to three digits followed by "." or
// ")" and a space, after leading spaces and tabs. Example: "12) b" is an item; "1234. x" is not,
// since the digit count reaches 4; "-x" lacks the space.
bool isListItem(const std::string& line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    const std::string rest = line.substr(start);
    for (const char* bullet : {"\u2022", "-", "*", "\u2013", "\u25E6", "\u25AA"}) {
        const std::string b(bullet);
        if (rest.compare(0, b.size(), b) == 0 && rest.size() > b.size() && rest[b.size()] == ' ') return true;
    }
    const Chars c = chars(rest);
    size_t digits = 0;
    while (digits < c.size() && digits < 4 && ut::isNumber(ut::leadScalar(c[digits]))) ++digits;
    return digits >= 1 && digits <= 3 && digits + 1 < c.size() && (is(c[digits], u'.') || is(c[digits], u')')) &&
           is(c[digits + 1], u' ');
}

bool whiteScalar(UChar32 c) { return ut::isWhitespaceOrNewline(c); }

}  // namespace

// Output pieces are the offer's white and non-white runs in order, so joining their texts gives
// the offer back. Each offered word outside the common subsequence with the message's words is
// marked changed. Example: "hey can you send the deck" against "Hey, can you please send the
// deck?" marks only "please".
std::vector<Piece> pieces(const std::string& message, const std::string& offer) {
    std::vector<icu::UnicodeString> said;
    for (const auto& [text, white] : runs(message))
        if (!white) said.push_back(keyOf(text));
    std::vector<Piece> out;
    std::vector<icu::UnicodeString> offered;
    std::vector<size_t> wordAt;  // the piece of each offered word
    for (const auto& [text, white] : runs(offer)) {
        if (!white) {
            offered.push_back(keyOf(text));
            wordAt.push_back(out.size());
        }
        out.push_back({ut::u8(text), false});
    }
    // Past 600 words on either side nothing is marked; the cap bounds the table to at most 601 by
    // 601 entries.
    if (said.size() > static_cast<size_t>(maxDiffWords) || offered.size() > static_cast<size_t>(maxDiffWords)) return out;
    const size_t ms = said.size(), os = offered.size();
    // The longest common subsequence, filled from the end: t[i][j] covers said[i...] and offered[j...].
    std::vector<int32_t> t((ms + 1) * (os + 1), 0);
    const auto at = [&](size_t i, size_t j) -> int32_t& { return t[i * (os + 1) + j]; };
    for (size_t i = ms; i-- > 0;)
        for (size_t j = os; j-- > 0;)
            at(i, j) = said[i] == offered[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    std::vector<bool> kept(os, false);
    size_t i = 0, j = 0;
    while (j < os && i < ms) {
        if (said[i] == offered[j]) {
            kept[j] = true;
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ++j;
        } else {
            ++i;  // on a tie the message word is passed over
        }
    }
    for (size_t w = 0; w < os; ++w)
        if (!kept[w]) out[wordAt[w]].changed = true;
    return out;
}

// Refuses empty or equivalent answers, and answers longer than the larger of three times the
// message and the message plus 400 characters. From 40 characters on, the answer must be at least
// a third of the message. Example: a 24-character message allows up to 424 characters; a
// 60-character message needs at least 20.
bool offerable(const std::string& answer, const std::string& message) {
    const std::string a = tidy(answer), m = tidy(message);
    if (a.empty() || same(a, m)) return false;
    const int64_t ac = ut::graphemeCount(ut::u16(a)), mc = ut::graphemeCount(ut::u16(m));
    if (ac > std::max(3 * mc, mc + 400)) return false;
    if (mc >= 40) return 3 * ac >= mc;
    return true;
}

std::string fitted(const std::string& answer, const std::string& into) {
    const icu::UnicodeString t = ut::u16(into);
    int32_t lead = 0;
    while (lead < t.length() && whiteScalar(t.char32At(lead))) lead += U16_LENGTH(t.char32At(lead));
    // When into is all white, the trimmed answer is appended after it.
    if (lead == t.length()) return into + tidy(answer);
    int32_t trail = t.length();
    while (trail > lead && whiteScalar(t.char32At(trail - 1))) trail -= U16_LENGTH(t.char32At(trail - 1));
    // Example: "\n hi anna. \n\n" keeps "\n " before and " \n\n" after the trimmed answer.
    return ut::u8(icu::UnicodeString(t, 0, lead)) + tidy(answer) + ut::u8(icu::UnicodeString(t, trail));
}

std::string tightLists(const std::string& text) {
    std::vector<std::string> lines;
    // Splitting on every "\n" means a trailing newline yields a final empty line, which is kept
    // and restores the newline on joining.
    for (size_t from = 0;;) {
        const size_t nl = text.find('\n', from);
        lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    std::string out;
    bool first = true;
    for (size_t k = 0; k < lines.size(); ++k) {
        bool keep = true;
        // The first line is never dropped. Each blank line is judged by its nearest non-blank
        // neighbours, so a run of blanks between two items goes entirely, while a blank with
        // nothing below stays. Example: in "Ideas:\n\n• a", "Ideas:" is not an item, so that break
        // stays.
        if (k > 0 && isBlank(lines[k])) {
            std::optional<size_t> above, below;
            for (size_t u = k; u-- > 0;)
                if (!isBlank(lines[u])) {
                    above = u;
                    break;
                }
            for (size_t d = k + 1; d < lines.size(); ++d)
                if (!isBlank(lines[d])) {
                    below = d;
                    break;
                }
            keep = !(above && below &&
                     (seams().tightenEveryBlank || (isListItem(lines[*above]) && isListItem(lines[*below]))));
        }
        if (!keep) continue;
        if (!first) out += '\n';
        out += lines[k];
        first = false;
    }
    return out;
}

// Passes the text's UTF-16 units through TypeAssistField::readable and turns the result back into
// UTF-8.
std::string readable(const std::string& text) { return ut::utf8(TypeAssistField::readable(ut::units(text))); }

}  // namespace murmelo::TypeAssistBrain
