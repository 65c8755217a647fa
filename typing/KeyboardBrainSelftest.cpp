// The keyboard brain's golden cases, shared with the phone keyboard: wait-or-instant first, then the
// typing rules, Improve, the fact checks, and the tail last. A case named "(decoy)" must be refused.
#include "typing/KeyboardBrain.h"

#include "format/UnicodeText.h"

#include <functional>

namespace murmelo::KeyboardBrain {

namespace {

// One golden case: its name becomes the reported failure "keyboard/<name>", and its check returns
// true when the rule behaves as expected. A "(decoy)" check already negates its call, so true
// still means the case passed.
struct Case {
    const char* name;
    std::function<bool()> check;
};

// Joins n back-to-back copies of s, and n of zero or less gives an empty string. It builds the
// long runs the spot and tail cases need, such as 500 "x" or 60 "a".
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Counts grapheme clusters, the unit the header uses for every position and count, by going
// through UTF-16 first. A multi-byte mark such as the ellipsis therefore counts as one, not as its
// three UTF-8 bytes.
int charCount(const std::string& s) { return unicode_text::graphemeCount(unicode_text::u16(s)); }
// Both conditions must hold: a note of at most max clusters still fails if it contains an em dash
// anywhere.
bool fitsBar(const std::string& note, int max) {
    return charCount(note) <= max && note.find("\u2014") == std::string::npos;
}

// The selection as shown: the first and third sentences of kAlphaCopy joined by two spaces, with
// the middle sentence absent. The copy cases compare clipboards against this text.
const std::string kAlphaShown = "Alpha one sends the deck today.  Charlie three wants the numbers.";
// The full selection a copy would give: three sentences with single spaces. Its first and last
// sentences are exactly the two in kAlphaShown, so the cases can tell a whole copy from one that
// only holds the start or the shown part.
const std::string kAlphaCopy =
    "Alpha one sends the deck today. Bravo two asks about Friday. Charlie three wants the numbers.";
// 120 characters of dictation.
const std::string kDictation =
    "please send the signed contract to the whole team before the end of the week so we can file it with the bank on Mondays.";

// Wait-or-instant cases come first in selftest(). Waiting cases expect waitsForPolish to be true
// for two sentences, a new line, one long sentence, or a second sentence after a stop that follows
// a title, quote, "etc." or doubled mark. Decoys expect false where a full stop ends no sentence
// (decimal, address, title, time, month, initials, "vs."), where the text is blank, or where there
// is one short sentence.
std::vector<Case> waitCases() {
    return {
        {"wait-two-sentences", [] { return waitsForPolish(" We met today. It went well."); }},
        {"wait-question-then-more", [] { return waitsForPolish("Are you in? Tell me by noon."); }},
        {"wait-new-line", [] { return waitsForPolish("First point\nsecond point"); }},
        {"wait-one-long-sentence",
         [] {
             // Nineteen words in one sentence, with instantWordLimit at 12. The
             // instant-one-sentence decoy has eleven words and a single stop, and that case
             // expects no wait.
             return waitsForPolish(
                 "we should look at the numbers for the third quarter before we talk to the team about the plan");
         }},
        {"wait-sentence-after-abbreviation", [] { return waitsForPolish("Ask Dr. Smith. She knows the answer."); }},
        {"wait-doubled-mark-then-more", [] { return waitsForPolish("Really?! Tell me more."); }},
        {"wait-quote-then-more", [] { return waitsForPolish("He said \"done.\" Then he left."); }},
        {"wait-sentence-after-etc", [] { return waitsForPolish("Bring apples etc. Then leave."); }},
        {"instant-one-sentence (decoy)",
         [] { return !waitsForPolish(" I will send the report to the team before noon today."); }},
        {"instant-decimal (decoy)", [] { return !waitsForPolish("It came to 3.5 percent."); }},
        {"instant-address (decoy)", [] { return !waitsForPolish("Check example.com for the details."); }},
        {"instant-abbreviation (decoy)", [] { return !waitsForPolish("Dr. Smith will call you back later"); }},
        {"instant-time-of-day (decoy)", [] { return !waitsForPolish("Meet at 5 p.m. today"); }},
        {"instant-month (decoy)", [] { return !waitsForPolish("On Jan. 5 we ship"); }},
        {"instant-initials (decoy)", [] { return !waitsForPolish("Ask J. R. Smith about it"); }},
        {"instant-empty (decoy)", [] { return !waitsForPolish("   "); }},
        {"instant-doubled-end (decoy)", [] { return !waitsForPolish("Really?!"); }},
        {"instant-versus (decoy)", [] { return !waitsForPolish("It is us vs. them today"); }},
    };
}

// Typing-rule cases: capitals, the word at the cursor, the double-space stop, suggestions, undo,
// same spot, upgrade and respace. Each passes its `before` text as a plain string that becomes a
// filled Text.
std::vector<Case> typingCases() {
    return {
        {"cap-empty", [] { return shouldAutoCapitalize(std::string()); }},
        {"cap-after-period", [] { return shouldAutoCapitalize("Done. "); }},
        {"cap-after-question", [] { return shouldAutoCapitalize("Ready? "); }},
        {"cap-after-newline", [] { return shouldAutoCapitalize("List:\n"); }},
        {"no-cap-mid-sentence", [] { return !shouldAutoCapitalize("I asked and "); }},
        {"no-cap-before-space", [] { return !shouldAutoCapitalize("Done."); }},
        {"word-simple", [] { return currentWord("see you tomor") == "tomor"; }},
        {"word-apostrophe", [] { return currentWord("that is Sam's") == "Sam's"; }},
        {"word-empty-after-space", [] { return currentWord("hello ").empty(); }},
        {"double-space", [] { return doubleSpaceMakesPeriod("see you "); }},
        {"no-double-after-punct (decoy)", [] { return !doubleSpaceMakesPeriod("see you. "); }},
        {"no-double-empty (decoy)", [] { return !doubleSpaceMakesPeriod(" "); }},
        {"vocab-first",
         [] {
             // The vocabulary "Kubernetes" and the system word "kubernetes" differ only in case.
             // The case expects the vocabulary spelling first, ahead of both system words.
             const auto s = suggestions("kuber", {"Kubernetes"}, {"kubera", "kubernetes"}, 5);
             return !s.empty() && s.front() == "Kubernetes";
         }},
        {"no-case-duplicate",
         [] {
             // Counts the suggestions equal to "Kubernetes" when case is ignored. Exactly one
             // means the case-duplicate system word was dropped and the vocabulary entry was not.
             // Zero or two both fail.
             int same = 0;
             for (const auto& s : suggestions("kuber", {"Kubernetes"}, {"kubera", "kubernetes"}, 5)) {
                 if (unicode_text::equalsIgnoringCase(unicode_text::u16(s), unicode_text::u16("Kubernetes"))) ++same;
             }
             return same == 1;
         }},
        {"no-suggest-empty", [] { return suggestions("", {"Ab"}, {"ad"}, 3).empty(); }},
        {"limit", [] { return suggestions("a", {"Ab", "Ac"}, {"ad", "ae"}, 3).size() == 3; }},
        {"undo-ok", [] { return canUndo("see you soon", "Hey, see you soon"); }},
        {"undo-refused-after-typing", [] { return !canUndo("see you soon", "Hey, see you soon ok"); }},
        {"undo-long-dictation-whole-text-visible",
         [] { return charCount(kDictation) == 120 && canUndo(kDictation, "Note: " + kDictation); }},
        {"undo-refuses-what-it-cannot-see-whole (decoy)",
         [] {
             // kDictation is 120 clusters, as the undo-long-dictation case checks. The split is by
             // cluster, so the count below is in clusters, not bytes.
             const auto c = unicode_text::graphemes(kDictation);
             // The second argument is 120 - 75 = 45. The case expects canUndo to refuse the whole
             // dictation against a `before` built this way from it, in contrast to the case just
             // above, where all 120 clusters follow "Note: ".
             return !canUndo(kDictation, unicode_text::joined(c, c.size() - 75));
         }},
        {"spot-same", [] { return sameSpot("see you", "see you"); }},
        {"spot-both-empty", [] { return sameSpot(std::string(), std::string()); }},
        {"spot-long-window",
         [] { return sameSpot(repeat("x", 500) + "end", repeat("y", 10) + repeat("x", 61) + "end"); }},
        {"spot-typed-after (decoy)", [] { return !sameSpot("see you", "see you soon"); }},
        {"spot-other-field (decoy)", [] { return !sameSpot("see you", std::string()); }},
        {"upgrade-ok", [] { return canUpgrade("see you at noon", "ok see you at noon", "See you at noon."); }},
        {"upgrade-refused-after-typing (decoy)",
         [] { return !canUpgrade("see you at noon", "ok see you at noon ok", "See you at noon."); }},
        {"upgrade-refused-same (decoy)",
         [] { return !canUpgrade("see you at noon", "ok see you at noon", "see you at noon"); }},
        {"upgrade-refused-empty (decoy)", [] { return !canUpgrade("see you at noon", "ok see you at noon", " "); }},
        {"respace-field-start", [] { return respace(" Hello there.", std::string()) == "Hello there."; }},
        {"respace-after-space", [] { return respace(" Hello.", "Note: ") == "Hello."; }},
        {"respace-after-word", [] { return respace("hello.", "Note:") == " hello."; }},
        {"respace-punct (decoy)", [] { return respace(", then", "word") == ", then"; }},
        {"respace-after-bracket", [] { return respace(" hello", "(") == "hello"; }},
    };
}

// Improve cases: choosing the target, the word cut at the cursor, reopening a finished sentence,
// what is held at the cursor, fitting a selection back, shortened selections and copy matching.
std::vector<Case> improveCases() {
    // Ends mid-word with "be", so the word continues after the cursor as "cause". It is a local,
    // so only the two lambdas that capture by copy ([=]) can use it. The others capture nothing.
    const std::string shipBefore = "ship it on Thursday be";
    return {
        {"improve-selection-wins",
         [] { return improveTarget("this part", "all of this part") == ImproveTarget::selection("this part"); }},
        {"improve-behind", [] { return improveTarget(std::nullopt, "Hi Sam,").kind == ImproveTarget::Kind::behind; }},
        {"improve-empty-selection-falls-back",
         [] { return improveTarget(std::string(), "Hi") == ImproveTarget::behind("Hi"); }},
        {"improve-nothing (decoy)", [] { return improveTarget(std::nullopt, " \n") == ImproveTarget::none(); }},
        {"improve-blank-selection (decoy)",
         [] {
             // A blank selection with no `before` must give none, and it must also not warm
             // Improve. Both halves must hold.
             return improveTarget("  ", std::nullopt) == ImproveTarget::none() && !warmsForImprove("  ");
         }},
        {"cut-at-cursor-mid-word", [=] { return wordCutAtCursor(shipBefore, "cause the review") == "be"; }},
        {"cut-at-cursor-apostrophe",
         [] { return wordCutAtCursor("I don\u2019", "t go") == "don\u2019"; }},
        {"cut-at-cursor-word-end (decoy)", [] { return wordCutAtCursor("ship it on Thursday", " because").empty(); }},
        {"cut-at-cursor-after-space (decoy)", [] { return wordCutAtCursor("ship it on ", "Thursday").empty(); }},
        {"cut-at-cursor-one-word (decoy)", [] { return wordCutAtCursor("Thurs", "day").empty(); }},
        {"reopen-drops-added-stop",
         [] { return reopenAtCursor("we ship on Thursday", "We ship on Thursday.") == "We ship on Thursday"; }},
        {"reopen-keeps-typed-stop (decoy)",
         [] {
             // The source has its own stop after "ship", so the case expects that inner stop and
             // the capital after it to stay. Only the final stop, which the source lacks, is
             // expected to go, as in reopen-drops-added-stop.
             return reopenAtCursor("we ship. on Thursday", "We ship. On Thursday.") == "We ship. On Thursday";
         }},
        {"reopen-keeps-question (decoy)",
         [] { return reopenAtCursor("can we ship", "Can we ship?") == "Can we ship?"; }},
        {"goes-on-after-word-end", [] { return textGoesOnAfterCursor(" because"); }},
        {"goes-on-new-line (decoy)", [] { return !textGoesOnAfterCursor("\nThanks"); }},
        {"goes-on-nothing (decoy)", [] { return !textGoesOnAfterCursor("   "); }},
        {"held-unfinished-sentence", [] { return heldAtCursor("We met yesterday. I", " think we should") == " I"; }},
        {"held-stub-in-first-sentence", [=] { return heldAtCursor(shipBefore, "cause it") == "be"; }},
        {"held-nothing-at-end (decoy)", [] { return heldAtCursor("We met. I think", std::string()).empty(); }},
        {"held-nothing-after-stop (decoy)", [] { return heldAtCursor("Ship it. ", "Thanks").empty(); }},
        {"selection-mid-sentence-keeps-lower-case",
         [] { return fitSelection("the", "The", "Hey, can you send me ", std::nullopt) == "the"; }},
        {"selection-same-opener-longer-phrase",
         [] {
             // Same opening word ("when"/"When") inside a longer phrase, mid-sentence. The case
             // expects the lower-case opening to be restored while the rewrite's other changes
             // ("u" to "you") are kept.
             return fitSelection("when u get a chance", "When you get a chance", "send me the deck ", std::nullopt) ==
                    "when you get a chance";
         }},
        {"selection-a-name-keeps-its-capital (decoy)",
         [] { return fitSelection("paris", "Paris", "we should visit ", std::nullopt) == "Paris"; }},
        {"selection-a-name-then-a-day (decoy)",
         [] { return fitSelection("maya on monday", "Maya on Monday", "ask ", std::nullopt) == "Maya on Monday"; }},
        {"selection-a-different-first-word-is-left-alone (decoy)",
         [] {
             // The first word differs ("send" against "Please"), so the case expects the improved
             // text back exactly, with its capital and stop.
             return fitSelection("send deck", "Please send the deck.", "ok ", std::nullopt) == "Please send the deck.";
         }},
        {"selection-opening-a-sentence-keeps-its-capital (decoy)",
         [] { return fitSelection("the deck", "The deck", "Thanks for the call. ", std::nullopt) == "The deck"; }},
        {"selection-after-a-colon-or-quote-keeps-its-capital (decoy)",
         [] {
             // Both contexts must keep the capital: after a colon and space, and right after an
             // opening quote.
             return fitSelection("the deck", "The deck", "Note: ", std::nullopt) == "The deck" &&
                    fitSelection("the deck", "The deck", "he said, \"", std::nullopt) == "The deck";
         }},
        {"selection-first-in-the-field-keeps-its-capital (decoy)",
         [] { return fitSelection("the deck", "The deck", std::nullopt, std::nullopt) == "The deck"; }},
        {"selection-never-touches-a-full-stop (decoy)",
         [] { return fitSelection("the dept", "The dept.", "send it to ", std::nullopt) == "the dept."; }},
        {"selection-shortened",
         [] { return selectionLooksShortened("Alpha one sends the deck today.  Charlie three wants the numbers."); }},
        {"selection-shortened-question", [] { return selectionLooksShortened("Can you send it?  Thanks so much."); }},
        {"selection-two-sentences-is-whole (decoy)",
         [] {
             // Two whole sentences with one space between them. The two-space gap in kAlphaShown
             // is what the shortened cases expect to be flagged, not a sentence break as such.
             return !selectionLooksShortened("Alpha one sends the deck today. Bravo two asks about Friday.");
         }},
        {"selection-double-space-mid-sentence (decoy)", [] { return !selectionLooksShortened("send  the deck today"); }},
        {"selection-nothing (decoy)", [] { return !selectionLooksShortened(std::string()); }},
        {"selection-shortened-stacked-closers",
         [] { return selectionLooksShortened("(He said \"we ship today.\")  Then more."); }},
        {"selection-shortened-full-width",
         [] { return selectionLooksShortened("\u660E\u65E5\u9001\u308A\u307E\u3059\u3002  \u3088\u308D\u3057\u304F\u3002"); }},
        {"copy-matches-whole-selection", [] { return copyMatchesSelection(kAlphaCopy, kAlphaShown); }},
        {"copy-matches-across-new-lines",
         [] {
             // New lines stand where kAlphaCopy has single spaces. The case expects the match to
             // hold across that whitespace difference.
             return copyMatchesSelection(
                 "Alpha one sends the deck today.\nBravo two asks about Friday.\nCharlie three wants the numbers.",
                 kAlphaShown);
         }},
        {"copy-older-clipboard (decoy)", [] { return !copyMatchesSelection("Remember to buy milk.", kAlphaShown); }},
        {"copy-only-the-start (decoy)",
         [] {
             // Holds the first two sentences but not the third, so the end of the shown selection
             // is missing from the copy.
             return !copyMatchesSelection("Alpha one sends the deck today. Bravo two asks about Friday.", kAlphaShown);
         }},
        {"copy-more-than-the-selection (decoy)",
         [] { return !copyMatchesSelection("Hi team. " + kAlphaCopy, kAlphaShown); }},
        {"copy-what-iOS-showed-only (decoy)", [] { return !copyMatchesSelection(kAlphaShown, kAlphaShown); }},
    };
}

// After bar-note-fits, which selftest() checks note by note so that a failure names the note.
std::vector<Case> noteCases() {
    // Run after the three bar notes in selftest(). The copy notes are held to 57 clusters, not
    // barFits (40).
    return {
        {"selection-note-fits-the-bar", [] { return fitsBar(shortenedSelectionNote, barFits); }},
        {"copy-notes-fit-shrunk-bar", [] { return fitsBar(copyAskNote, 57) && fitsBar(copyMismatchNote, 57); }},
    };
}

// Fact checks: the lenient keepsFacts cases first, then the strict improveKeepsFacts ones.
std::vector<Case> factCases() {
    // Wraps one source in a list so that most cases read as source and result.
    // facts-allows-separators calls keepsFacts directly with two sources.
    auto keeps = [](const std::string& source, const std::string& polished) {
        return keepsFacts({source}, polished);
    };
    return {
        {"facts-keeps-a-spoken-correction",
         [=] {
             // Holds a spoken correction ("Tuesday no wait Thursday"), fillers ("so um") and a
             // stutter ("the the"). All three are gone from the polished text, and the case
             // expects it to pass.
             return keeps(
                 "so um I think we should ship it on Tuesday no wait Thursday because the the review is on Wednesday",
                 "I think we should ship it on Thursday because the review is on Wednesday.");
         }},
        {"facts-allows-a-contraction", [=] { return keeps("we do not need the deck", "We don't need the deck."); }},
        {"facts-allows-a-currency-sign",
         [=] { return keeps("send them 500 dollars by Friday", "Send them $500 by Friday."); }},
        {"facts-allows-separators",
         [] { return keepsFacts({"the total is 5000", "The total is 5,000."}, "The total is 5,000."); }},
        {"facts-allows-a-dropped-number", [=] { return keeps("meet at 5 no wait 6", "Meet at 6."); }},
        {"facts-allows-a-small-number-as-a-digit", [=] { return keeps("send two copies", "Send 2 copies."); }},
        {"facts-allows-a-round-time", [=] { return keeps("meet at 3", "Meet at 3:00."); }},
        {"facts-allows-cents", [=] { return keeps("pay 5 dollars", "Pay $5.00."); }},
        {"facts-allows-not-ever-for-never", [=] { return keeps("never send it", "Do not ever send it."); }},
        {"facts-refuses-a-changed-amount (decoy)",
         [=] { return !keeps("send them 500 dollars by Friday", "Send them $5,000 by Friday."); }},
        {"facts-refuses-a-new-number (decoy)",
         [=] { return !keeps("call me this afternoon", "Call me at 3 this afternoon."); }},
        {"facts-refuses-a-doubled-number (decoy)", [=] { return !keeps("send 2 copies", "Send 2 copies to 2 people."); }},
        {"facts-refuses-a-dropped-not (decoy)", [=] { return !keeps("do not send the wire today", "Send the wire today."); }},
        {"facts-refuses-a-dropped-contraction (decoy)",
         [=] { return !keeps("we don't want the deck on Friday", "We want the deck on Friday."); }},
        {"facts-refuses-a-dropped-never (decoy)",
         [=] { return !keeps("never send the wire today", "Send the wire today."); }},
        {"facts-refuses-a-changed-decimal (decoy)",
         [=] { return !keeps("it came to 3.5 percent", "It came to 35 percent."); }},
        {"facts-refuses-a-stutter-hiding-a-lost-not (decoy)",
         [=] { return !keeps("no do not send the wire", "No, no, send the wire."); }},
        {"facts-refuses-a-word-number-changed (decoy)", [=] { return !keeps("send two copies", "Send 3 copies."); }},
        {"improve-allows-rewording",
         [] {
             // The number 3 is kept, and "do not" becomes "don't", so the negation count is
             // unchanged. Greeting, capitals and punctuation change freely.
             return improveKeepsFacts("hey can you send the 3 invoices by friday, we do not need the old deck",
                                      "Hi, could you send the 3 invoices by Friday? We don't need the old deck.");
         }},
        {"improve-refuses-a-changed-number (decoy)",
         [] {
             // 500 becomes 5,000. With the separator, the digits read as a different amount, not a
             // reformatted one.
             return !improveKeepsFacts("pay them 500 dollars by the 15th", "Please pay them $5,000 by the 15th.");
         }},
        {"improve-refuses-an-added-number (decoy)",
         [] { return !improveKeepsFacts("call me this afternoon", "Call me at 3 this afternoon."); }},
        {"improve-refuses-a-lost-not (decoy)", [] { return !improveKeepsFacts("we will not sign it", "We will sign it."); }},
        {"improve-refuses-a-dropped-amount-and-date (decoy)",
         [] {
             // Both 500 and 5 are dropped while the "not" stays. The strict check must refuse what
             // the lenient one allows, since it requires every number to be kept.
             return !improveKeepsFacts("Send the $500 deposit by the 5th, not later.",
                                       "Please send the deposit soon, not later.");
         }},
        {"improve-refuses-an-added-not (decoy)",
         [] { return !improveKeepsFacts("send the report to Maria", "Do not send the report to Maria."); }},
        {"improve-refuses-a-typed-no-dropped (decoy)",
         [] { return !improveKeepsFacts("No, actually cancel it.", "Actually, cancel it."); }},
        {"improve-refuses-a-changed-word-number (decoy)",
         [] { return !improveKeepsFacts("send two copies", "Send five copies."); }},
        {"improve-allows-word-number-as-digit", [] { return improveKeepsFacts("we need two weeks", "We need 2 weeks."); }},
        {"improve-allows-contraction", [] { return improveKeepsFacts("I do not think so", "I don't think so."); }},
        {"improve-allows-cents-dropped",
         [] { return improveKeepsFacts("it costs $5.00 a month", "It costs $5 a month."); }},
        {"improve-allows-which-one",
         [] { return improveKeepsFacts("tell me which works", "Tell me which one works."); }},
        {"improve-allows-amount-kept",
         [] {
             // Same source as the case above, but with $500 and the 5th kept and one "not" on each
             // side. Adding "and" changes no fact.
             return improveKeepsFacts("Send the $500 deposit by the 5th, not later.",
                                      "Please send the $500 deposit by the 5th, and not later.");
         }},
    };
}

// Tail cases come last. tail() defaults to 48 clusters.
std::vector<Case> tailCases() {
    return {
        {"tail-short", [] { return tail("short") == "short"; }},
        {"tail-long",
         [] {
             // 60 "a" plus "END" gives 63 clusters, over the default 48, so the result must be
             // shortened.
             const std::string t = tail(repeat("a", 60) + "END");
             // Expects exactly 48 clusters, a leading ellipsis (rfind at position 0 is a prefix
             // test), and "END" still at the end. The size check keeps compare from starting
             // before the string.
             return charCount(t) == 48 && t.rfind("\u2026", 0) == 0 && t.size() >= 3 &&
                    t.compare(t.size() - 3, 3, "END") == 0;
         }},
    };
}

// Runs every case in order and never stops at a failure. Each failed name is appended with the
// "keyboard/" prefix, so callers see all failures at once.
void run(const std::vector<Case>& cases, std::vector<std::string>& failed) {
    for (const auto& c : cases) {
        if (!c.check()) failed.push_back(std::string("keyboard/") + c.name);
    }
}

}  // namespace

// The groups run in the order the file's opening comment gives, so the failure list follows that
// order. An empty result means every case passed.
std::vector<std::string> selftest() {
    std::vector<std::string> failed;
    run(waitCases(), failed);
    run(typingCases(), failed);
    run(improveCases(), failed);
    // These three notes are checked one by one, with the note's own text in the failure name, so a
    // failure shows which note overflowed. They are checked against barFits (40) before noteCases
    // runs.
    for (const auto* note : {&improveEmptyNote, &improveFactsNote, &replyNumberNote}) {
        if (!fitsBar(*note, barFits)) failed.push_back("keyboard/bar-note-fits: " + *note);
    }
    run(noteCases(), failed);
    run(factCases(), failed);
    run(tailCases(), failed);
    return failed;
}

}  // namespace murmelo::KeyboardBrain
