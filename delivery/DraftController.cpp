/*
 * Keeps an editable draft of dictated text. Finished pieces are appended as settled text tagged
 * with a growing piece id, and the unfinished tail sits after them as live text in a secondary
 * colour. The person's own typing stays as settled text among them. A piece can later be replaced
 * by a tidied version (applyTidy), or a whole utterance by a new text (replaceUtterance). The
 * words that differ are marked with what was first said and a dotted underline, so each mark can
 * be reverted or accepted. The programmatic_ counter tells the controller's own edits from the
 * person's, and userEdited_ stops replaceUtterance once the person has changed anything.
 */
#include "delivery/DraftController.h"

#include "core/Stats.h"
#include "format/UnicodeText.h"
#include "platform/RunLoop.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <algorithm>

namespace murmelo {
namespace {

std::u16string U(const icu::UnicodeString& s) { return std::u16string(s.getBuffer(), static_cast<size_t>(s.length())); }
std::u16string U(const std::string& s) { return unicode_text::units(s); }
icu::UnicodeString I(const std::u16string& s) { return icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())); }
std::string S(const std::u16string& s) { return unicode_text::utf8(s); }
std::u16string trimSpaces(const std::u16string& s) { return U(unicode_text::trimHorizontal(I(s))); }
std::u16string trimAll(const std::u16string& s) { return U(unicode_text::trimWhitespace(I(s))); }

// A word's range is in UTF-16 units of the text it came from; its key is lower-cased with
// non-alphanumerics trimmed from the ends and is what changedRuns compares.
struct Word {
    DraftRange range;
    std::u16string key;
};

// Words by the word break rules: spaces and punctuation are not words.
std::vector<Word> words(const std::u16string& text) {
    std::vector<Word> out;
    UErrorCode status = U_ZERO_ERROR;
    // If the iterator cannot be created, no words are returned, so changedRuns marks nothing.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return out;
    const auto u = I(text);
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // Spans the iterator tags as "none" (spaces and punctuation) are skipped, so only real
        // words are compared.
        if (it->getRuleStatus() == UBRK_WORD_NONE) continue;
        const auto word = u.tempSubStringBetween(start, end);
        out.push_back({{start, end - start}, U(unicode_text::lower(unicode_text::trimNonAlphanumeric(word)))});
    }
    return out;
}

// Only U+0020 counts; a line feed or tab before a removed insertion is kept by revert.
bool isSpace(char16_t c) { return c == u' '; }

}  // namespace

// The controller must be owned by a shared_ptr, which make provides; appendFinished takes
// weak_from_this for tidy answers, and that weak pointer stays empty for a controller not owned
// that way. The default format returns each piece unchanged.
std::shared_ptr<DraftController> DraftController::make(double fontSize) {
    auto c = std::make_shared<DraftController>(fontSize);
    c->format = [](const std::string& piece, const std::string&) { return piece; };
    return c;
}

DraftAttributes DraftController::settled(std::optional<int64_t> piece) const {
    DraftAttributes a;
    a.piece = piece;
    a.fontSize = fontSize_;
    return a;
}

// Everything before the first live character is committed; with no live text it is the whole
// length.
int64_t DraftController::committedLength() const {
    for (int64_t i = 0; i < storage_.length(); ++i)
        if (storage_.attributesAt(i).live) return i;
    return storage_.length();
}

std::u16string DraftController::settledBefore(int64_t end) const { return storage_.string().substr(0, static_cast<size_t>(end)); }

// The selection is remapped by the same replacement. Positions after the old range shift by the
// length change, positions strictly inside it move to the end of the new text, and positions at or
// before its start stay. For example, replacing {5,3} with one character turns a caret at 10 into
// 8 and a caret at 6 into 6; the end is never put before the start.
void DraftController::replaceKeepingSelection(DraftRange r, const DraftText& replacement) {
    const int64_t L = r.location, N = r.length, N2 = replacement.length(), D = N2 - N;
    auto map = [&](int64_t p) { return p >= L + N ? p + D : (p > L ? L + N2 : p); };
    const int64_t oldStart = selection_.location, oldEnd = selection_.end();
    storage_.replace(r, replacement);
    const int64_t len = storage_.length();
    const int64_t start = std::clamp<int64_t>(map(oldStart), 0, len);
    const int64_t end = std::min(std::max(start, map(oldEnd)), len);
    selection_ = {start, end - start};
}

// The counter is raised around the replacement, so textDidChange does not count it as the person's
// edit if it runs meanwhile; onChange still fires once afterwards.
void DraftController::edit(DraftRange range, const DraftText& replacement) {
    ++programmatic_;
    replaceKeepingSelection(range, replacement);
    --programmatic_;
    if (onChange) onChange();
}

// pieces is the whole list of finished pieces so far, and pieceCount_ says how many were already
// handled. For example, with ["a","b"] and a count of 1, only "b" is appended.
void DraftController::appendFinished(const std::vector<std::string>& pieces) {
    while (pieceCount_ < pieces.size()) {
        const std::string& piece = pieces[pieceCount_];
        ++pieceCount_;
        const int64_t id = ++nextID_;  // used up even when the piece turns out blank
        const int64_t at = committedLength();
        const std::string before = S(settledBefore(at));
        // format sees the piece with spaces trimmed and the settled text in front of the insertion
        // point, so it can adapt capitals or punctuation to what came before.
        const std::string formatted = format ? format(S(trimSpaces(U(piece))), before) : S(trimSpaces(U(piece)));
        const auto units = U(formatted);
        if (trimSpaces(units).empty()) continue;
        const auto settledText = settledBefore(at);
        // A joining space is added unless the draft is empty or already ends in a space or line
        // feed.
        const bool space = !settledText.empty() && settledText.back() != u' ' && settledText.back() != u'\n';
        edit({at, 0}, DraftText((space ? u" " : u"") + units, settled(id)));
        if (tidy) {
            std::weak_ptr<DraftController> weak = weak_from_this();
            // The answer is posted to the main run loop before it touches the draft. The weak
            // pointer lets a destroyed controller ignore it, and formatted travels along so
            // applyTidy can check that the piece still reads the same.
            tidy(formatted, [weak, id, formatted](std::optional<std::string> answer) {
                platform::RunLoop::main().post([weak, id, formatted, answer] {
                    if (!answer) return;
                    if (auto self = weak.lock()) self->applyTidy(id, formatted, *answer);
                });
            });
        }
    }
}

void DraftController::setTail(const std::string& tail) {
    tailIsStatus_ = false;
    const auto words = trimSpaces(U(tail));
    // Only characters that carry the live mark go; what the person typed between live runs stays, as
    // settled text in front of the new tail.
    std::vector<DraftRange> runs;
    // Live characters may be split into several runs by the person's typing; adjacent positions
    // are merged into one run.
    for (int64_t i = 0; i < storage_.length(); ++i) {
        if (!storage_.attributesAt(i).live) continue;
        if (!runs.empty() && runs.back().end() == i) ++runs.back().length;
        else runs.push_back({i, 1});
    }
    ++programmatic_;
    DraftRange target{storage_.length(), 0};
    if (!runs.empty()) {
        target = runs.back();
        // Earlier runs are deleted from last to first, so the positions of the ones still to
        // delete stay valid, and the target moves left by each deleted length. For example, runs
        // {2,3} and {10,4} leave a target of {7,4}.
        for (size_t k = runs.size() - 1; k-- > 0;) {
            replaceKeepingSelection(runs[k], DraftText());
            target.location -= runs[k].length;
        }
    }
    std::u16string put;
    if (!words.empty()) {
        const auto before = settledBefore(target.location);
        // A space joins the tail to settled text unless that text already ends in a space.
        put = (!before.empty() && before.back() != u' ' ? u" " : u"") + words;
    }
    DraftAttributes live = settled(std::nullopt);
    live.live = true;
    live.colour = DraftAttributes::Colour::secondaryLabel;
    // With no words the empty replacement still runs, which removes the old live text.
    replaceKeepingSelection(target, DraftText(put, live));
    --programmatic_;
    if (onChange) onChange();
}

void DraftController::update(const std::string& sofar, const std::vector<std::string>& pieces) {
    appendFinished(pieces);
    std::string joined;
    for (const auto& p : pieces) joined += p;
    // The tail is whatever of sofar follows all finished pieces joined. For example, sofar "hello
    // world" with pieces ["hello "] gives "world"; if sofar does not start with the pieces, the
    // tail is cleared.
    setTail(sofar.rfind(joined, 0) == 0 ? sofar.substr(joined.size()) : std::string());
}

void DraftController::finish(const std::vector<std::string>& pieces) {
    appendFinished(pieces);
    setTail("");
}

void DraftController::showStatus(const std::string& status) {
    setTail(status);
    // The flag is set after setTail because setTail clears it; a blank status leaves it false.
    tailIsStatus_ = !trimSpaces(U(status)).empty();
}

std::string DraftController::text() const { return S(trimAll(settledBefore(committedLength()))); }

// A status shown as the tail is left out; dictated live words are included.
std::string DraftController::fullText() const {
    return S(trimAll(tailIsStatus_ ? settledBefore(committedLength()) : storage_.string()));
}

// The span runs from the first to the last character carrying the id, so anything typed between
// them is inside it.
std::optional<DraftRange> DraftController::range(int64_t piece) const {
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < storage_.length(); ++i)
        if (storage_.attributesAt(i).piece == piece) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return std::nullopt;
    return DraftRange{first, last - first + 1};
}

std::optional<DraftController::Change> DraftController::change(int64_t position) const {
    if (position < 0 || position >= storage_.length()) return std::nullopt;
    const auto& original = storage_.attributesAt(position).original;
    if (!original) return std::nullopt;
    return Change{storage_.effectiveRange(position, [](const DraftAttributes& a) { return a.original; }), *original};
}

// After each change the walk jumps to its end, so each marked run is reported once.
std::vector<DraftController::Change> DraftController::changes() const {
    std::vector<Change> out;
    for (int64_t i = 0; i < storage_.length();) {
        if (auto c = change(i)) {
            out.push_back(*c);
            i = c->range.end();
        } else {
            ++i;
        }
    }
    return out;
}

// Nothing happens if the piece is gone, if it no longer reads as the text that was sent for
// tidying, or if tidying changed nothing.
void DraftController::applyTidy(int64_t piece, const std::string& expected, const std::string& cleaned) {
    auto r = range(piece);
    if (!r) return;
    const auto exp = U(expected);
    auto current = storage_.string().substr(static_cast<size_t>(r->location), static_cast<size_t>(r->length));
    // The joining space appendFinished put in front of the piece is not part of the expected text,
    // so it is dropped from the comparison and from the range.
    if (!current.empty() && current.front() == u' ' && (exp.empty() || exp.front() != u' ')) {
        current.erase(0, 1);
        ++r->location;
        --r->length;
    }
    if (current != exp || cleaned == expected) return;
    if (selection_.length > 0) {
        const int64_t overlap = std::min(selection_.end(), r->end()) - std::max(selection_.location, r->location);
        if (overlap >= 1) return;  // the person is working in this sentence
    }
    edit(*r, annotated(U(cleaned), exp, settled(piece)));
}

// Ids from utteranceFirstID_ on belong to the utterance now starting; ids are never reused.
void DraftController::newUtterance() {
    pieceCount_ = 0;
    utteranceFirstID_ = nextID_ + 1;
    userEdited_ = false;
}

// The replaced span starts at the first committed character whose piece id belongs to this
// utterance and ends at the committed length; with no such piece, the text is inserted at the end.
// It is refused once the person has edited.
bool DraftController::replaceUtterance(const std::string& text, const std::string& before) {
    if (userEdited_) return false;
    const int64_t end = committedLength();
    int64_t start = end;
    for (int64_t i = 0; i < end; ++i) {
        const auto& p = storage_.attributesAt(i).piece;
        if (p && *p >= utteranceFirstID_) {
            start = i;
            break;
        }
    }
    const bool space = start > 0 && storage_.string()[static_cast<size_t>(start - 1)] != u' ';
    ++nextID_;
    // The whole utterance gets one new piece id, and its words are marked against before.
    edit({start, end - start}, annotated((space ? u" " : u"") + U(text), U(before), settled(nextID_)));
    return true;
}

// When the original is empty the run was pure insertion, so a space in front of it is removed too
// to avoid a double space. Reverting counts as the person's edit.
void DraftController::revert(DraftRange r) {
    const auto c = change(r.location);
    if (!c) return;
    DraftRange span = c->range;
    if (c->original.empty() && span.location > 0 && isSpace(storage_.string()[static_cast<size_t>(span.location - 1)])) {
        --span.location;
        ++span.length;
    }
    DraftAttributes a = storage_.attributesAt(c->range.location);
    a.original.reset();
    a.underlineStyle = 0;
    a.underlineAccent = false;
    edit(span, DraftText(c->original, a));
    userEdited_ = true;
    Stats::record("draft.reverted");
}

// Accepting keeps the words and only drops the marks; unlike revert it does not set userEdited_.
void DraftController::accept(DraftRange r) {
    const auto c = change(r.location);
    if (!c) return;
    ++programmatic_;
    storage_.modify(c->range, [](DraftAttributes& a) {
        a.original.reset();
        a.underlineStyle = 0;
        a.underlineAccent = false;
    });
    --programmatic_;
    if (onChange) onChange();
}

// The snapshot comes back fully settled. nextID_ is raised to its highest piece id so new pieces
// cannot share an id with restored text.
void DraftController::restore(const DraftText& snapshot) {
    DraftText copy = snapshot;
    int64_t highest = nextID_;
    copy.modify({0, copy.length()}, [&](DraftAttributes& a) {
        a.live = false;
        a.colour = DraftAttributes::Colour::label;
        if (a.piece) highest = std::max(highest, *a.piece);
    });
    nextID_ = highest;
    utteranceFirstID_ = nextID_ + 1;
    edit({0, storage_.length()}, copy);
    userEdited_ = true;
}

// The id counter keeps running across resets, so ids from before cannot match new pieces.
void DraftController::reset() {
    edit({0, storage_.length()}, DraftText());
    userEdited_ = false;
    tailIsStatus_ = false;
    pieceCount_ = 0;
    utteranceFirstID_ = nextID_ + 1;
}

// Start and length are clamped to the text. For example, with length 10, {8,5} becomes {8,2} and
// {12,1} becomes {10,0}.
void DraftController::setSelectedRange(DraftRange r) {
    const int64_t len = storage_.length();
    const int64_t start = std::clamp<int64_t>(r.location, 0, len);
    selection_ = {start, std::clamp<int64_t>(r.length, 0, len - start)};
}

DraftAttributes DraftController::typingAttributes(DraftAttributes proposed) {
    proposed.live = false;
    proposed.original.reset();
    proposed.underlineStyle = 0;
    proposed.underlineAccent = false;
    proposed.colour = DraftAttributes::Colour::label;
    return proposed;
}

// Typed text copies the attributes of the character before it, or of the first character at
// position 0, so it takes on that neighbour's piece id; typingAttributes then strips the live
// mark, colour and change marks.
void DraftController::personTypes(DraftRange r, const std::u16string& typed) {
    setSelectedRange(r);
    const DraftRange at = selection_;
    DraftAttributes proposed = settled(std::nullopt);
    if (at.location > 0) proposed = storage_.attributesAt(at.location - 1);
    else if (storage_.length() > 0) proposed = storage_.attributesAt(0);
    storage_.replace(at, DraftText(typed, typingAttributes(proposed)));
    selection_ = {at.location + static_cast<int64_t>(typed.size()), 0};
    textDidChange();
}

void DraftController::textDidChange() {
    if (programmatic_ != 0) return;
    userEdited_ = true;
    if (onChange) onChange();
}

std::vector<DraftController::Run> DraftController::changedRuns(const std::u16string& after, const std::u16string& before) {
    const auto a = words(after), b = words(before);
    std::vector<Run> out;
    // An after with no words gets no marks, whatever before held.
    if (a.empty()) return out;
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> T(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            T[i][j] = a[i].key == b[j].key ? T[i + 1][j + 1] + 1 : std::max(T[i + 1][j], T[i][j + 1]);
    std::vector<size_t> added, removed;
    auto close = [&] {
        if (!added.empty()) {
            const int64_t from = a[added.front()].range.location, to = a[added.back()].range.end();
            std::u16string said;
            if (!removed.empty()) {
                const int64_t s = b[removed.front()].range.location, e = b[removed.back()].range.end();
                said = before.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
            }
            out.push_back({{from, to - from}, said});
        }
        added.clear();
        removed.clear();
    };
    size_t j = 0, k = 0;
    for (;;) {
        if (j < n && k < m && a[j].key == b[k].key) {
            close();
            ++j;
            ++k;
        } else if (j == n && k == m) {
            close();
            break;
        } else if (j == n) {
            removed.push_back(k++);
        } else if (k == m) {
            added.push_back(j++);
        } else if (T[j][k + 1] >= T[j + 1][k]) {
            removed.push_back(k++);
        } else {
            added.push_back(j++);
        }
    }
    return out;
}

// Every character gets the given attributes, and each changed run additionally gets the words it
// replaced and a dotted accent underline.
DraftText DraftController::annotated(const std::u16string& after, const std::u16string& before, const DraftAttributes& attributes) {
    DraftText out(after, attributes);
    for (const auto& run : changedRuns(after, before)) {
        // Named, not a structured binding: clang 14 cannot capture a binding in a lambda.
        const auto& said = run.second;
        out.modify(run.first, [&said](DraftAttributes& a) {
            a.original = said;
            a.underlineStyle = DraftAttributes::dottedSingleUnderline;
            a.underlineAccent = true;
        });
    }
    return out;
}

}  // namespace murmelo
