// The draft self-test: the word diff on its own, then real controllers driven the way the session and
// the editor drive them. The decoys are the person's typing, a restored draft, and a selection, each
// run through the controller's own edits.
#include "delivery/DraftController.h"

#include "format/UnicodeText.h"

#include <iostream>

namespace murmelo {
namespace {

// Converts UTF-8 to std::u16string by copying the ICU buffer; every offset into the draft's
// storage is in these UTF-16 units.
std::u16string U(const std::string& s) {
    const auto u = unicode_text::u16(s);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}
// The reverse conversion, used to compare storage text against UTF-8 literals.
std::string S(const std::u16string& s) { return unicode_text::u8(icu::UnicodeString(s.data(), static_cast<int32_t>(s.size()))); }

// Trims the piece and gives it a capital at the start of the draft or after a sentence.
std::string sentenceCase(const std::string& piece, const std::string& before) {
    // Both sides are trimmed, so trailing space in the settled text never hides a final period;
    // for example, before "Ship it." the piece "and" becomes "And", while before "ship it" it
    // stays "and".
    std::string p = unicode_text::trimWhitespace(piece);
    const std::string b = unicode_text::trimWhitespace(before);
    if (b.empty() || b.back() == '.') return unicode_text::u8(unicode_text::upperFirst(unicode_text::u16(p)));
    return p;
}

// Answers the UTF-16 offset of the first occurrence in the whole storage, live tail included, or
// -1 when it is absent.
int64_t find(const DraftController& d, const std::string& what) {
    const auto pos = d.storage().string().find(U(what));
    return pos == std::u16string::npos ? -1 : static_cast<int64_t>(pos);
}

// Reads the text under the controller's selection straight from storage; the selection must lie
// inside the storage for substr to work.
std::string selected(const DraftController& d) {
    const auto s = d.selectedRange();
    return S(d.storage().string().substr(static_cast<size_t>(s.location), static_cast<size_t>(s.length)));
}

}  // namespace

// Runs every check even after one fails, collecting the reasons, then prints each failure and
// answers false, or prints one PASS line and answers true.
bool DraftController::selftest() {
    std::vector<std::string> failures;
    auto check = [&](bool ok, const char* reason) {
        if (!ok) failures.emplace_back(reason);
    };

    const auto swapped = changedRuns(U("I think we should release it on Thursday."), U("i think we should ship it on thursday"));
    check(swapped.size() == 1, "a swapped word was not marked, or more than it was");
    check(swapped.size() == 1 && swapped[0].first == DraftRange{18, 7}, "the mark does not cover 'release'");
    check(swapped.size() == 1 && swapped[0].second == u"ship", "the mark does not remember 'ship'");
    // Only a comma, capitals and a period differ here, so no run is expected.
    check(changedRuns(U("So, we ship Thursday."), U("so we ship thursday")).empty(),
          "capitals and punctuation alone were marked as changes");
    // An added run is recognised by an empty original string.
    bool addedMarked = false;
    for (const auto& r : changedRuns(U("We will ship it on Thursday."), U("we ship it Thursday")))
        addedMarked = addedMarked || r.second.empty();
    check(addedMarked, "added words were not marked as added");

    // This update has no finished pieces, so text(), the settled words, is empty while fullText()
    // still holds the live tail; isEmpty goes by fullText.
    auto d = make(14);
    d->format = sentenceCase;
    d->update("i think we should ship it", {});
    check(d->text().empty() && !d->isEmpty(), "words still being heard were treated as finished");
    const std::string piece = "i think we should ship it on thursday.";
    // Nothing is settled yet, so sentenceCase capitalises the piece as it lands; " and then" stays
    // behind it as the live tail.
    d->update(piece + " and then", {piece});
    check(d->text() == "I think we should ship it on thursday.", "a finished piece did not land");
    // The cleanup names piece 1, the first finished piece, together with the text expected there
    // now.
    d->applyTidy(1, "I think we should ship it on thursday.", "I think we should release it on Thursday.");
    check(d->text() == "I think we should release it on Thursday.", "the cleanup did not land in place");
    const auto marks = d->changes();
    check(marks.size() == 1 && marks[0].original == u"ship" && marks[0].range.location == find(*d, "release") &&
              marks[0].range.length == 7,
          "the cleanup's change is not marked");
    // Guarded so that an empty mark list only fails the checks instead of indexing past the end.
    if (!marks.empty()) d->revert(marks[0].range);
    check(d->text() == "I think we should ship it on Thursday.", "Put back did not restore what was said");
    check(d->userEdited(), "Put back did not count as the person's edit");
    // Put back counted as the person's edit, so a whole-utterance replacement is expected to be
    // refused and answer false.
    check(!d->replaceUtterance("Something else.", "something else"),
          "a whole-utterance replacement went through after the person edited");
    // A second utterance begins; its replacement must change only the words after the first
    // sentence.
    d->newUtterance();
    d->update("and tell the board.", {"and tell the board."});
    d->replaceUtterance("And we will tell the board.", "And tell the board.");
    check(d->text() == "I think we should ship it on Thursday. And we will tell the board.",
          "the second utterance's cleanup touched the first one's words, or did not land");
    // Snapshot of the two-sentence draft, restored into a fresh controller further down.
    const DraftText twoSentences = d->snapshot();

    // A status shown as the tail must stay out of fullText, and the live words of a later update
    // must again end fullText.
    auto status = make(14);
    status->finish({"ship it friday."});
    status->showStatus("Listening. Press Right Command + Right Option again to finish");
    check(status->fullText().find("Listening") == std::string::npos, "a status line was counted as the person's words");
    status->update("ship it friday. and monday", {"ship it friday."});
    const std::string full = status->fullText();
    // The size check keeps compare from starting before the beginning of the string.
    check(full.size() >= 10 && full.compare(full.size() - 10, 10, "and monday") == 0,
          "control: words still being heard were dropped from the draft");

    auto onlyStatus = make(14);
    onlyStatus->showStatus("Listening more closely…");
    check(onlyStatus->isEmpty(), "a draft holding only a status was not empty");

    // The person's typing over 'friday' must stop the later cleanup of that piece from landing.
    auto typed = make(14);
    typed->finish({"ship it friday."});
    typed->personTypes({find(*typed, "friday"), 6}, u"monday");
    check(typed->userEdited(), "decoy: a typed edit was not recorded as the person's");
    typed->applyTidy(1, "ship it friday.", "Ship it on Friday.");
    check(typed->text() == "ship it monday.", "decoy: the cleanup overwrote a sentence the person had edited");

    // A fresh controller restored from the snapshot; the new utterance's replacement must only
    // affect its own sentence.
    auto undone = make(14);
    undone->restore(twoSentences);
    undone->newUtterance();
    undone->finish({"then we go."});
    undone->replaceUtterance("Then we will go.", "then we go.");
    const std::string restoredText = "I think we should ship it on Thursday. And we will tell the board.";
    check(undone->text() == restoredText + " Then we will go.", "decoy: a sentence after Undo replaced the restored draft");

    // Growing the live tail while a settled word is selected must leave the selection exactly
    // where it was.
    auto tail = make(14);
    tail->update("ship it friday. and", {"ship it friday."});
    tail->setSelectedRange({find(*tail, "friday"), 6});
    const DraftRange before = tail->selectedRange();
    tail->update("ship it friday. and then some", {"ship it friday."});
    check(tail->selectedRange() == before && selected(*tail) == "friday", "decoy: a partial collapsed or moved the selected word");

    // The cleanup of piece 1 adds "We " before the selection, so the selection must shift by three
    // units to stay on 'tomorrow'. The cleanup of piece 2, which holds the selection, is then
    // expected not to land.
    auto two = make(14);
    two->finish({"ship it friday.", "call me tomorrow."});
    two->setSelectedRange({find(*two, "tomorrow"), 8});
    two->applyTidy(1, "ship it friday.", "We ship it Friday.");
    check(selected(*two) == "tomorrow" && two->text() == "We ship it Friday. call me tomorrow.",
          "decoy: a cleanup before the selection left it on the wrong characters");
    two->applyTidy(2, "call me tomorrow.", "Call me tomorrow.");
    check(two->text() == "We ship it Friday. call me tomorrow.", "decoy: a cleanup replaced the sentence holding the person's selection");

    for (const auto& f : failures) std::cout << "FAIL draft: " << f << "\n";
    if (!failures.empty()) return false;
    std::cout << "PASS draft: changed words marked with what was said, punctuation left alone, live tail provisional, cleanup "
                 "lands in place, Put back restores, edits are never overwritten\n";
    return true;
}

}  // namespace murmelo
