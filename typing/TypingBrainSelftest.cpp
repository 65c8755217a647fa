// The typing brain's golden run, shared with the phone keyboard: autocorrection, slip cost, the
// proofread target, the proofread guard, the sentence capital, the keystroke swap, the live target and
// guard, the proofread overruling the word pass, and retype detection, in that order. It brings its own
// word oracle and guess table, so it never depends on the spelling checker of the machine it runs on.
// A check named "(decoy)" must be refused or left alone; its controls must still succeed.
#include "typing/TypingBrain.h"

#include "format/UnicodeText.h"

#include <unordered_map>
#include <unordered_set>

namespace murmelo::TypingBrain {

namespace {

using Opt = std::optional<std::string>;
using Vocab = std::vector<std::string>;

// People and places for the checks about names, none of them known to the oracle: the surname's one
// guess is far off, the first name's guesses are other first names.
const std::string kSurname = "Okafor";
const std::string kSurnameGuess = "effort";
const std::string kFirstName = "Mira";
const std::string kCity = "Lisbon";
const std::string kAcronym = "KPZ";
const std::string kDomain = "example.com";

// The local word oracle: it lowercases the word and looks it up in three fixed sets, so "Tuesday"
// and "TUESDAY" count as known just like "tuesday". Words ending in "'s" get a second chance on
// their stem. For example, "team's" is known through "team" and "boards's" through the plural
// "boards", but "calvane's" is not.
bool knownWord(const std::string& word) {
    // Function-local static sets are built once, on the first call. Repeated entries such as
    // "were", "happy" and "may" are simply absorbed by the set.
    static const std::unordered_set<std::string> vocabulary = {
        "the", "they", "then", "than", "their", "there", "send", "sends", "me", "deck", "tomorrow", "think",
        "is", "are", "ready", "can", "you", "it", "and", "to", "too", "review", "on", "thursday", "tuesday",
        "wednesday", "meeting", "moved", "we", "should", "ship", "not", "now", "no", "a", "an", "lot", "thank",
        "thanks", "for", "update", "team", "has", "have", "of", "i", "will", "call", "at", "this", "happy",
        "glad", "help", "in", "case", "cannot", "report", "was", "were", "sent", "yesterday", "its", "great",
        "board", "memo", "please", "by", "friday", "need", "numbers", "before", "him", "her", "with", "be",
        "love", "your", "plan", "does", "do", "work", "works", "that", "what", "how", "hello", "he", "she",
        "go", "get", "let", "know", "if", "so", "but", "or", "hat", "hot", "hit", "wont", "font", "ill", "well",
        "were", "id", "us", "may", "apple", "com", "www", "pay", "wait", "car", "maybe", "seen", "saw",
        "insect", "infect", "today", "check", "checks", "ids", "happy", "going", "open", "back", "my", "mac",
        "sign", "seal", "make", "own", "capital", "ask", "book", "durian", "wells", "fargo", "may", "soon",
        "as", "possible", "typed", "using", "could", "fixed",
    };
    // Contractions are matched whole, and the "'s" stem rule below never looks in this set.
    static const std::unordered_set<std::string> contractions = {
        "don't", "doesn't", "didn't", "i'm",    "i've", "i'll",  "it's", "you're",
        "they're", "can't", "let's",  "who's", "he's", "we're", "won't", "that's",
    };
    // Plurals sit apart from the vocabulary so the possessive rule can accept their stems too.
    static const std::unordered_set<std::string> plurals = {"teams", "plans", "boards", "notes"};
    // Only lowercase keys are stored, so every lookup must go through this lowered copy.
    const std::string w = unicode_text::lower(std::string_view(word));
    if (vocabulary.count(w) || contractions.count(w) || plurals.count(w)) return true;
    // The size test keeps a bare "'s" from being stripped to an empty stem. Only the ASCII
    // apostrophe is matched here, so a curly-quote possessive goes unknown unless it is listed
    // whole.
    if (w.size() > 2 && w.compare(w.size() - 2, 2, "'s") == 0) {
        const std::string stem = w.substr(0, w.size() - 2);
        return vocabulary.count(stem) || plurals.count(stem);
    }
    return false;
}

// The local guess table stands in for a spelling checker's suggestions. The key is the lowercased
// word, and the value is a copy of its guesses in their listed order, or an empty list for any
// other word. Several checks depend on that order ("first guess wins") and on capitals carried in
// the guesses, such as "Wednesday".
std::vector<std::string> guessesFor(const std::string& word) {
    static const std::unordered_map<std::string, std::vector<std::string>> table = {
        {"tge", {"the", "tee", "toe"}},
        {"thr", {"the", "thy", "three"}},
        {"delpoy", {"deploy", "deplore"}},
        {"tommorrow", {"tomorrow"}},
        {"meetign", {"meeting", "meting"}},
        {"hwo", {"how", "who", "two"}},
        {"wendesday", {"Wednesday"}},
        {"thrusday", {"Thursday", "Thirsty"}},
        {"zzxq", {"zip"}},
        {"okafor", {kSurnameGuess}},
        {"reveiw", {"review", "revue"}},
        {"helllo", {"hello", "hell"}},
        {"calvaen", {"callvane"}},
        {"thankyou", {"thank you", "thankful"}},
        {"monday", {"Monday"}},
        {"hapy", {"happy", "hay", "harpy"}},
        {"bord", {"bird", "board", "bored"}},
        {"mira", {"Myra", "Mina"}},
        {"zapy", {"happy", "zippy"}},
        {"restaraunt", {"restaurant", "restraint"}},
        {"contarct", {"contact", "contract"}},
        {"calvane", {"Cal vane", "Cal-vane"}},
        {"buckhead", {"Bulkhead", "Buck head", "Buck-head"}},
        {"specifiy", {"specific", "specify"}},
        {"definately", {"definitely", "defiantly"}},
    };
    // Lowercasing the key lets "Tge", "THr" and "Okafor" reach their rows.
    const auto it = table.find(unicode_text::lower(std::string_view(word)));
    return it == table.end() ? std::vector<std::string>{} : it->second;
}

// Collects results across every check group: one shared instance is passed through all of them, in
// turn, by selftestRun.
struct Harness {
    std::vector<std::string> failed;
    int checks = 0;

    // Every call counts, pass or fail. A failing name gets the "typing/" prefix so the shared
    // failure list can tell which brain it came from.
    void want(const std::string& name, bool holds) {
        ++checks;
        if (!holds) failed.push_back("typing/" + name);
    }
};

// Runs autocorrection on the whole text before the cursor. The oracle's negation marks a word
// misspelled, and guesses come from the local table. Only the replacement text is returned, or
// nullopt when nothing is fixed. The third argument is the set that the "put-back" checks fill
// with words to leave alone, such as {"tge"}.
Opt fixOf(const std::string& before, const Vocab& vocab = {}, const std::set<std::string>& learned = {}) {
    const auto fix = autocorrection(
        before, vocab, learned, [](const std::string& w) { return !knownWord(w); }, guessesFor);
    if (!fix) return std::nullopt;
    return fix->fixed;
}

// Returns true when proofAllowed accepts the output as a rewrite of the source under the local
// oracle. Empty defaults mean no own terms, no kept words and no word-pass fixes.
bool proof(const std::string& source, const std::string& output, const Vocab& vocab = {},
           const std::set<std::string>& kept = {}, const std::map<std::string, std::string>& autoFixed = {}) {
    return proofAllowed(source, output, vocab, kept, autoFixed, knownWord);
}

// The source and output are fixed, and only the word-pass map varies between the overrule checks.
// The output swaps the real word "are" for "sure". The widened oracle makes "sure", "autocorrect"
// and "ate" known, so the outcome rests on the map's entry for "are": the expected results accept
// "sre", and refuse "arw", "ate" and an empty map.
bool ok(const std::map<std::string, std::string>& autoFixed) {
    static const std::unordered_set<std::string> extra = {"sure", "make", "want", "autocorrect", "properly", "ate"};
    return proofAllowed("we want to make are autocorrect properly", "We want to make sure autocorrect properly.", {},
                        {}, autoFixed, [](const std::string& w) { return knownWord(w) || extra.count(w) > 0; });
}

// Flattens the retype result into one comparable string: "typed>meant", plus "~" when the result
// is marked partial. For example, "send me teh" then "send me the " gives "teh>the~".
Opt r(const std::string& before, const std::string& after) {
    const auto found = retyped(before, after);
    if (!found) return std::nullopt;
    return found->typed + ">" + found->meant + (found->partial ? "~" : "");
}

// When no log is given, the whole text counts as typed here. The done set, end-of-text flag and
// cut-log flag pass straight through.
Opt target(const std::string& before, const std::optional<std::string>& log = std::nullopt,
           const std::set<std::string>& done = {}, bool atEnd = false, bool cut = false) {
    return proofTarget(before, log.value_or(before), done, atEnd, cut);
}

// The same log default as target. The final flag is always false in these checks.
Opt live(const std::string& before, const std::optional<std::string>& log = std::nullopt,
         const std::set<std::string>& done = {}) {
    return liveTarget(before, log.value_or(before), done, false);
}

// No own terms and no kept words, so every live-guard result depends only on the source, the
// output and the oracle.
Opt liveOut(const std::string& source, const std::string& output) {
    return liveAllowed(source, output, {}, {}, knownWord);
}

// Replays a swap edit the way a keyboard would: it deletes edit.remove graphemes from the end of
// the text and then types edit.insert. For "Hello. can you send it tomorow? and th" (38
// graphemes), a remove of 31 keeps "Hello. " and appends the insert.
std::string applied(const std::string& before, const SwapEdit& edit) {
    const Chars c = unicode_text::graphemes(before);
    // A negative count deletes nothing and an oversized one deletes everything, so a malformed
    // edit can never index past the text.
    const size_t keep = c.size() - std::min(c.size(), static_cast<size_t>(std::max(edit.remove.value, 0)));
    return unicode_text::joined(c, 0, keep) + edit.insert;
}

// Returns an empty string for n of zero or less.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Each call passes the whole text before the cursor, and every expected fix names only its final
// word, for example "send me tge" gives "the". Results are compared with ==, so nullopt never
// equals an expected string.
void autocorrectionChecks(Harness& h) {
    // Own vocabulary entries, written with the capitals the fixes are expected to carry.
    const Vocab quarrow = {"Quarrow"}, calvane = {"Calvane"};
    h.want("neighbor-key", fixOf("send me tge") == "the");
    h.want("neighbor-key-not-the-rarer-guess", fixOf("on thr") == "the");
    h.want("swapped-letters", fixOf("we should delpoy") == "deploy");
    h.want("swapped-at-the-end", fixOf("the meetign") == "meeting");
    h.want("doubled-letter", fixOf("helllo") == "hello");
    h.want("extra-letter", fixOf("see you tommorrow") == "tomorrow");
    // The table offers only lowercase "the", so the leading capital must come from the typed word.
    h.want("capital-carried", fixOf("Tge") == "The");
    h.want("day-gets-its-capital", fixOf("on wendesday") == "Wednesday" && fixOf("see you monday") == "Monday");
    // None of "dont", "Dont" or "im" has a table row, so these fixes cannot come from guessesFor.
    h.want("apostrophe-put-in", fixOf("i dont") == "don't" && fixOf("Dont") == "Don't" && fixOf("im") == "I'm");
    h.want("lone-i", fixOf("then i") == "I");
    // "teh" and "alot" have no table row either, while the table's own entries are tried
    // elsewhere, so these results must come from autocorrection itself.
    h.want("table-beats-dictionary", fixOf("teh") == "the" && fixOf("alot") == "a lot");
    h.want("two-words-run-together", fixOf("thankyou") == "thank you");
    h.want("own-name-own-capitals", fixOf("open quarrow", quarrow) == "Quarrow");
    // The table's only guess for "calvaen" is "callvane", yet the expected fix is the own term
    // "Calvane".
    h.want("own-name-near-miss", fixOf("the calvaen", calvane) == "Calvane");
    h.want("known-word-untouched (decoy)", !fixOf("send the") && !fixOf("it is hot"));
    h.want("too-far-to-guess (decoy)", !fixOf("zzxq"));
    // The lowercase surname does have a table guess ("effort"), so leaving it depends on the guess
    // being judged too far off.
    h.want("a-name-is-not-a-typo (decoy)",
           !fixOf("call " + kSurname) && !fixOf(unicode_text::lower(std::string_view(kSurname))));
    // "bord" lists "board" and "mira" lists first names, yet both stay when typed with a capital
    // mid-sentence. "Thrusday" is still fixed because its first guess is a capitalized day.
    h.want("chosen-capital-is-a-name (decoy)",
           !fixOf("ask Bord") && !fixOf("call " + kFirstName) && fixOf("on Thrusday") == "Thursday");
    // "restaurant" is the first guess and wins over "restraint".
    h.want("first-guess-wins-a-close-call", fixOf("the restaraunt") == "restaurant");
    // "contract" uses the same letters as "contarct" rearranged, and beats the first guess
    // "contact".
    h.want("same-letters-beat-a-first-guess", fixOf("the contarct") == "contract");
    // "specify" is "specifiy" less one letter, and it beats the first guess "specific".
    h.want("stray-letter-beats-a-far-key-first-guess", fixOf("please specifiy") == "specify");
    // "definately" has only one plausible guess, so the first guess wins without a contest.
    h.want("far-key-first-guess-wins-alone", fixOf("i definately") == "definitely");
    // The table offers only split or hyphenated forms for these capitalized words, so leaving them
    // shows a name is never split in two.
    h.want("a-name-is-never-cut-in-two (decoy)", !fixOf("ask Calvane") && !fixOf("Buckhead"));
    // The same run-together word as "thankyou" above, but now typed after another word.
    h.want("a-missed-space-the-dictionary-is-sure-of", fixOf("oh thankyou") == "thank you");
    // "zapy" lists "happy" first, but its first letter is far from h, so it stays while "hapy" is
    // fixed.
    h.want("first-letter-far-off-refused (decoy)", fixOf("the hapy") == "happy" && !fixOf("zapy"));
    h.want("swapped-in-a-short-word", fixOf("hwo") == "how");
    h.want("acronym-left (decoy)", !fixOf("ask " + kAcronym) && !fixOf("the iPhone"));
    // Only the second capital is dropped, mid-text as well as at the start.
    h.want("two-capitals-slip", fixOf("THe") == "The" && fixOf("ok. THanks") == "Thanks");
    h.want("initials-plural-left (decoy)", !fixOf("check the IDs") && !fixOf("the TVs"));
    h.want("own-term-as-kept (decoy)", !fixOf("say dont", {"dont"}));
    // Own term "norvane" written in lowercase: neither its capitalized nor its two-capital typing
    // is changed.
    h.want("own-lower-case-term-takes-a-sentence-capital",
           !fixOf("Norvane", {"norvane"}) && !fixOf("NOrvane", {"norvane"}));
    h.want("non-latin-left (decoy)", !fixOf("\u05E9\u05DC\u05D5\u05DD"));
    h.want("number-word-left (decoy)", !fixOf("at 3pm") && !fixOf("order v483576"));
    // Covers mail, domain, link, www and hashtag shapes, including "tge", which would otherwise be
    // fixed.
    h.want("address-left (decoy)", !fixOf(unicode_text::lower(std::string_view(kFirstName)) + "@calvaen", calvane) &&
                                       !fixOf(kDomain) && !fixOf("https://tge") && !fixOf("www.tge") &&
                                       !fixOf("#tge"));
    h.want("put-back-word-left (decoy)", !fixOf("send me tge", {}, {"tge"}));
    h.want("already-right (decoy)", !fixOf("I") && !fixOf("don't") && !fixOf("Quarrow", quarrow));
    // Each of these typed words is itself in the vocabulary, so an apostrophe must not be pushed
    // into it.
    h.want("mid-word-apostrophe-left (decoy)", !fixOf("ill") && !fixOf("well") && !fixOf("its"));
}

// slip(typed, candidate, 1) prices a candidate. The checks need a neighbour-key swap to cost under
// 0.6 and less than a farther swap, a missing apostrophe to cost at most 0.1, and a case change
// alone to cost exactly 0. The third argument is 1 in every call.
void slipChecks(Harness& h) {
    const double the = slip("tge", "the", 1), toe = slip("tge", "toe", 1);
    h.want("slip-neighbor-cheaper-than-far", the < toe && the < 0.6);
    h.want("slip-apostrophe-nearly-free", slip("dont", "don't", 1) <= 0.1);
    h.want("slip-zero-for-case", slip("monday", "Monday", 1) == 0.0);
}

// The target is the sentence handed to the proofreader. Texts with a trailing space are finished
// at the cursor; the others test unfinished text and line breaks.
void proofTargetChecks(Harness& h) {
    const std::string ready = "i dont think the deck is ready. ";
    // One finished sentence, one finished question, then an unfinished tail: the expected target
    // is the question.
    const std::string tomorow = "Thanks for the update. can you send it tomorow? and ";
    h.want("target-first-sentence", target(ready) == "i dont think the deck is ready.");
    h.want("target-last-finished-with-tail", target(tomorow) == "can you send it tomorow?");
    h.want("target-line-break-ends-it", target("see you at the meeting\n") == "see you at the meeting");
    h.want("target-skips-done (decoy)", !target(ready, std::nullopt, {"i dont think the deck is ready."}));
    h.want("target-two-words", target("their ready. ") == "their ready.");
    // "Thanks." is a one-word sentence, which is too short to be a target (see "thanks. " below),
    // so the target steps back to the question before it.
    h.want("target-steps-back-past-one-word", target("can you send it tomorow? Thanks. ") == "can you send it tomorow?");
    // With cut set, the log's head is taken as cut, so the first sentence's start is unknown and
    // no target is given. The next check shows a later sentence is still taken.
    h.want("target-cut-log-head (decoy)", !target(ready, std::nullopt, {}, false, true));
    h.want("target-cut-log-later-sentence", target(tomorow, std::nullopt, {}, false, true) == "can you send it tomorow?");
    h.want("target-one-word (decoy)", !target("thanks. "));
    h.want("target-unfinished (decoy)", !target("i dont think the deck"));
    // An empty log means nothing in the text was typed here.
    h.want("target-not-typed-here (decoy)", !target(ready, std::string()));
    h.want("target-not-at-cursor (decoy)", !target("something else entirely ", ready));
    // The period after a title must not end the sentence.
    h.want("target-title-is-not-an-end",
           target("ask Dr. " + kSurname + " about the plan. ") == "ask Dr. " + kSurname + " about the plan.");
    // The log covers only the back half of that sentence, which is not enough. After a finished
    // sentence, the next check accepts the same kind of log.
    h.want("target-back-half-of-a-sentence (decoy)",
           !target("I think we should ship it on thursday. ", "ship it on thursday. "));
    h.want("target-after-a-finished-sentence",
           target("Done. ship it on thursday please. ", "ship it on thursday please. ") == "ship it on thursday please.");
    // Without a trailing space, the last sentence is taken only when the end-of-text flag is true.
    h.want("target-at-the-end-after-a-pause",
           target("Done. see you at the meeting.", std::nullopt, {}, true) == "see you at the meeting." &&
               !target("Done. see you at the meeting.", std::nullopt, {}, false));
    h.want("target-emoji-left (decoy)", !target("see you at the meeting \U0001F600. "));
}

// proof(source, output) is true when the proofread output may replace the typed sentence. Each
// group keeps a small fix accepted beside the refusals it guards against.
void proofGuardChecks(Harness& h) {
    const Vocab calvane = {"Calvane"};
    // Multi-word own entries made of everyday words, plus a lone "IT" and the one-word "May". The
    // checks below need their words treated as plain words unless the whole entry, or a capitals
    // word of it, appears.
    const Vocab longEntries = {"Make It Your Own", "Back to My Mac", "Sign It Seal It", "Calvane Capital",
                               "IT",               "Duran Duran",    "Wells Fargo",     "May"};
    const Vocab capitalsEntry = {kAcronym + " IT"};
    const std::string altered = "Quarrel";  // the own term with its ending changed

    h.want("proof-apostrophe-capital-period",
           proof("i dont think the deck is ready", "I don't think the deck is ready."));
    h.want("proof-respelled-slip", proof("can you send it tomorow?", "Can you send it tomorrow?"));
    h.want("proof-look-alike",
           proof("there plan is great.", "Their plan is great.") && proof("its great.", "It's great."));
    h.want("proof-verb-agrees", proof("the team send the report.", "The team sends the report."));
    h.want("proof-day-capital", proof("the review is on thursday.", "The review is on Thursday."));
    h.want("proof-doubled-word-dropped", proof("send me the the deck.", "Send me the deck."));
    h.want("proof-split-and-join", proof("thanks alot for the update.", "Thanks a lot for the update.") &&
                                       proof("i can not help.", "I cannot help."));
    h.want("proof-small-word-added", proof("i will call you at the meeting and send report.",
                                           "I will call you at the meeting and send the report."));
    h.want("proof-own-name-capital", proof("send it to calvane.", "Send it to Calvane.", calvane));
    h.want("proof-irregular-verb", proof("i seen it yesterday.", "I saw it yesterday."));
    h.want("proof-own-name-possessive", proof("calvanes plan is great.", "Calvane's plan is great.", calvane) &&
                                            proof("calvane's plan is great.", "Calvane's plan is great.", calvane));
    // Two grammar changes in one sentence still fit, while three changed forms (further down) are
    // refused.
    h.want("proof-two-forms-fit-the-budget",
           proof("the team have finished and everything work.", "The team has finished and everything works."));
    // Runs of slipped keys may be repaired into known words or an own name.
    h.want("proof-finger-slips", proof("i typed this hsijf calvane.", "I typed this using Calvane.", calvane) &&
                                     proof("send it as soon as possigpe.", "Send it as soon as possible.") &&
                                     proof("you foildhavw fixed it.", "You could have fixed it."));
    h.want("proof-far-or-too-many-keys-refused (decoy)",
           !proof("i will call kxbt.", "I will call back.") && !proof("i will call vsxj.", "I will call back."));
    h.want("proof-real-word-stays (decoy)", !proof("they woo help a lot.", "That would help a lot."));
    h.want("proof-leading-decimal-refused (decoy)", !proof("it grew .5 today.", "It grew 5 today."));
    h.want("proof-signs-swapped-refused (decoy)", !proof("it went from -5 to +5 today.", "It went from +5 to -5 today."));
    h.want("proof-currency-moved-refused (decoy)", !proof("pay $5 and 5 today.", "Pay 5 and $5 today."));
    // A comma may be added after a leading year or after an amount, and "its" fixed in the same
    // pass.
    h.want("proof-comma-after-number", proof("in 2026 we launched teh app.", "In 2026, we launched the app.") &&
                                           proof("pay $5 please, its due.", "Pay $5, please, it's due."));
    h.want("proof-range-and-grouping", proof("wait 2-3 days, its fine.", "Wait 2-3 days, it's fine.") &&
                                           proof("we have 5000 users, its great.", "We have 5,000 users, it's great."));
    h.want("proof-currency-mark-dropped-refused (decoy)", !proof("pay $-5 today.", "Pay -5 today.") &&
                                                              !proof("pay $ 5 today.", "Pay 5 today.") &&
                                                              !proof("it is 5 % more.", "It is 5 more."));
    h.want("proof-no-colon-refused (decoy)", !proof("no: payment is required.", "No payment is required.") &&
                                                 !proof("no payment is required.", "No: payment is required."));
    h.want("proof-yes-comma-is-a-plain-fix",
           proof("yes i can do that.", "Yes, I can do that.") && proof("i said no", "I said no."));
    h.want("proof-question-with-two-marks-kept (decoy)",
           !proof("you paid?!", "You paid.") && proof("you paid?!", "You paid?!"));
    h.want("proof-no-comma-refused (decoy)", !proof("no, payment is required.", "No payment is required.") &&
                                                 !proof("no payment is required.", "No, payment is required."));
    h.want("proof-question-kept (decoy)", !proof("do i pay?", "I pay.") && !proof("you paid.", "You paid?"));
    h.want("proof-helper-dropped-refused (decoy)", !proof("do i pay for it today?", "I pay for it today?"));
    h.want("proof-question-fixed", proof("can you send it tomorow?", "Can you send it tomorrow?") &&
                                       proof("can you send it", "Can you send it?"));
    // One plural turned possessive is accepted, but four in a sentence are refused.
    h.want("proof-plural-to-possessive-costs",
           proof("the teams plan is ready.", "The team's plan is ready.") &&
               !proof("the teams plans and the boards notes are ready.",
                      "The team's plan's and the board's note's are ready."));
    h.want("proof-amount-moved-refused (decoy)", !proof("pay $5 and 10 today.", "Pay 5 and $10 today.") &&
                                                     !proof("the balance is -500 today.", "The balance is 500 today.") &&
                                                     !proof("it grew 1.5 today.", "It grew 15 today."));
    h.want("proof-amounts-kept",
           proof("pay $5,000 on the 15th, its 12% more.", "Pay $5,000 on the 15th, it's 12% more."));
    h.want("proof-doubled-own-name-kept (decoy)", !proof("book duran duran today.", "Book Duran today.", {"Duran Duran"}));
    // Every call uses the long entries, yet lowercase and even capitalized everyday words from
    // them are still fixed normally.
    h.want("proof-everyday-words-in-long-entries-are-not-names",
           proof("your going too love there plan", "You're going to love their plan", longEntries) &&
               proof("its to hot too go", "It's too hot to go", longEntries) &&
               proof("Your going to love it", "You're going to love it", longEntries) &&
               proof("are Your plans ready?", "Are your plans ready?", longEntries) &&
               proof("check it plan today.", "Check its plan today.", longEntries));
    h.want("proof-doubled-everyday-word-in-a-long-entry-dropped",
           proof("send it to to the team.", "Send it to the team.", longEntries));
    // When a whole entry is typed, none of its words may change, "back to my mac" included.
    h.want("proof-whole-entry-kept (decoy)",
           !proof("open back to my mac now.", "Open back too my mac now.", longEntries) &&
               !proof("send sign it seal it today.", "Send sign its seal it today.", longEntries));
    h.want("proof-whole-entry-possessive-kept (decoy)",
           !proof("check back to my mac's plan.", "Check back too my mac's plan.", longEntries) &&
               !proof("check back to my mac\u2019s plan.", "Check back too my mac\u2019s plan.", longEntries));
    // One slipped letter inside an entry still protects the entry's other words, but the slip
    // itself may be fixed.
    h.want("proof-entry-with-one-slip-keeps-its-other-words (decoy)",
           !proof("send sign it seal itt today.", "Send sign its seal it today.", longEntries) &&
               !proof("send Sign It Seal Itt today.", "Send Sign It's Seal It today.", longEntries) &&
               proof("send sign it seal itt today.", "Send sign it seal it today.", longEntries));
    h.want("proof-name-inside-a-long-entry-kept (decoy)",
           !proof("call calvane today.", "Call callvane today.", longEntries) &&
               !proof("book duran today.", "Book durian today.", longEntries) &&
               !proof("call wells today.", "Call well today.", longEntries) &&
               !proof("Wells is ready.", "Well is ready.", longEntries) &&
               !proof("may be ready by friday.", "Maybe ready by friday.", longEntries));
    // Only the last check, where "IT" stays as typed, is accepted.
    h.want("proof-capitals-entry-kept-as-typed (decoy)",
           !proof("check IT plan today.", "Check its plan today.", longEntries) &&
               !proof("ask IT's team for the report.", "Ask its team for the report.", longEntries) &&
               !proof("ask IT'S team for the report.", "Ask its team for the report.", longEntries) &&
               !proof("ask IT's team today.", "Ask IT team today.", longEntries) &&
               !proof("IT PLAN IS READY.", "ITS PLAN IS READY.", longEntries) &&
               proof("ask IT for the report.", "Ask IT for the report.", longEntries));
    h.want("proof-a-slip-may-become-a-word-of-a-long-entry",
           proof("call calvaen today.", "Call Calvane today.", longEntries));
    // The same rewrite is refused when "To" is an own term and accepted when it is not.
    h.want("proof-one-word-entry-is-a-name (decoy)",
           !proof("To approved the payment.", "Too approved the payment.", {"To"}) &&
               proof("To approved the payment.", "Too approved the payment."));
    h.want("proof-slip-in-a-possessive-last-word-keeps-the-entry (decoy)",
           !proof("check back to my macc's plan.", "Check back too my mac's plan.", longEntries));
    h.want("proof-apostrophe-inside-an-entry-kept (decoy)",
           !proof("check sign it seal it's plan.", "Check sign it seal its plan.", longEntries));
    h.want("proof-capitals-word-of-a-long-entry-kept (decoy)",
           !proof("check IT plan today.", "Check its plan today.", capitalsEntry) &&
               proof("check it plan today.", "Check its plan today.", capitalsEntry));
    // The apostrophe form is protected only because the entry itself carries it.
    h.want("proof-capitals-entry-with-its-own-apostrophe-kept (decoy)",
           !proof("IT'S ready today.", "ITS ready today.", {"IT'S"}) &&
               proof("IT'S ready today.", "IT'S ready today.", {"IT'S"}));
    h.want("proof-three-forms-refused (decoy)", !proof("send me this copy of the plan.", "Send my these copy off the plan."));
    h.want("proof-slip-to-the-near-word", proof("it will infext the team.", "It will infect the team."));
    h.want("proof-far-word-refused (decoy)", !proof("it will infext the team.", "It will insect the team."));
    h.want("proof-will-dropped-refused (decoy)", !proof("we will pay.", "We pay."));
    h.want("proof-currency-changed-refused (decoy)", !proof("pay $5 today.", "Pay \u20AC5 today."));
    h.want("proof-preposition-swapped-refused (decoy)", !proof("wait in the car for me.", "Wait on the car with me."));
    h.want("proof-two-joins-refused (decoy)", !proof("it may be that we can not help.", "It maybe that we cannot help."));
    h.want("proof-put-back-word-kept (decoy)", !proof("send it to the tge team.", "Send it to the the team.", {}, {"tge"}));
    h.want("proof-synonym-refused (decoy)", !proof("i am happy to help.", "I am glad to help."));
    h.want("proof-reworded-refused (decoy)", !proof("can you send me the deck", "Could you please send the deck over?"));
    h.want("proof-reordered-refused (decoy)", !proof("send the deck tomorrow.", "Tomorrow, send the deck."));
    h.want("proof-day-changed-refused (decoy)", !proof("the review is on tuesday.", "The review is on Thursday."));
    h.want("proof-number-changed-refused (decoy)", !proof("call me at 3 on friday.", "Call me at 4 on Friday."));
    h.want("proof-number-dropped-refused (decoy)", !proof("send 12 numbers before friday.", "Send numbers before Friday."));
    h.want("proof-lost-not-refused (decoy)", !proof("we should not ship it.", "We should ship it."));
    h.want("proof-now-to-not-refused (decoy)", !proof("we should now ship it.", "We should not ship it."));
    // The swapped-in name is the table's guess for the surname, given a leading capital through a
    // UTF-16 round trip.
    h.want("proof-name-changed-refused (decoy)",
           !proof("send it to " + kSurname + ".", "Send it to " + unicode_text::u8(unicode_text::upperFirst(
                                                                    unicode_text::u16(kSurnameGuess))) + "."));
    h.want("proof-own-term-kept (decoy)", !proof("open quarrow now.", "Open " + altered + " now.", {"Quarrow"}));
    h.want("proof-sentence-added-refused (decoy)",
           !proof("send the deck.", "Send the deck. Thanks so much for your help with this!"));
    h.want("proof-words-dropped-refused (decoy)", !proof("please send the board memo by friday.", "Please send by Friday."));
    h.want("proof-line-break-added-refused (decoy)", !proof("send the deck. thanks.", "Send the deck.\nThanks."));
    h.want("proof-empty-refused (decoy)", !proof("send the deck.", ""));
}

// The first letter is raised even behind an opening quote. A mixed-case first word, an already
// capital start, a digit and the empty string come back unchanged.
void capitalChecks(Harness& h) {
    h.want("capital-at-the-start", capitalizedStart("send $5,000 on the 15th.") == "Send $5,000 on the 15th." &&
                                       capitalizedStart("\u201Cok,\u201D she said.") == "\u201COk,\u201D she said.");
    h.want("capital-left-alone (decoy)", capitalizedStart("iPhone orders are up.") == "iPhone orders are up." &&
                                             capitalizedStart("Fine.") == "Fine." &&
                                             capitalizedStart("3 guests.") == "3 guests." && capitalizedStart("").empty());
}

// proofSwap(text before cursor, sentence typed, proofread sentence) gives the edit to replay, with
// the removal counted in graphemes from the end, as applied shows.
void swapChecks(Harness& h) {
    const std::string before = "Hello. can you send it tomorow? and th";
    if (const auto e = proofSwap(before, "can you send it tomorow?", "Can you send it tomorrow?")) {
        h.want("swap-result", applied(before, *e) == "Hello. Can you send it tomorrow? and th");
        // 31 = the 24 graphemes of "can you send it tomorow?" plus the 7 of " and th". So the edit
        // starts at the lowercase "c", the first grapheme that differs.
        h.want("swap-starts-at-first-change", e->remove.value == 31);
    } else {
        h.want("swap-found", false);
    }
    if (const auto e = proofSwap("Can you send it tomorow? ", "Can you send it tomorow?", "Can you send it tomorrow?")) {
        // The shared head "Can you send it tomor" is kept. Only "ow? " (4 graphemes, trailing
        // space included) is deleted, and "row? " is typed back.
        h.want("swap-retypes-only-the-changed-part", e->remove.value == 4 && e->insert == "row? ");
    } else {
        h.want("swap-minimal-found", false);
    }
    // The text no longer holds the sentence as it was typed.
    h.want("swap-text-gone (decoy)",
           !proofSwap("Hello. can you send it tomorrow instead", "can you send it tomorow?", "x"));
    // 14 repeats of "more words " put 28 words between the sentence and the cursor.
    h.want("swap-far-behind (decoy)", !proofSwap("can you send it tomorow? " + repeat("more words ", 14),
                                                 "can you send it tomorow?", "Can you send it tomorrow?"));
    h.want("swap-nothing-to-change (decoy)", !proofSwap("Fine as it is. ", "Fine as it is.", "Fine as it is."));
    // The sentence appears twice, so the edit's place would be ambiguous.
    h.want("swap-same-sentence-twice (decoy)",
           !proofSwap("sounds good to me. sounds good to me. ", "sounds good to me.", "Sounds good to me."));
    // The last "meeting" runs on into "house", so it is not the sentence.
    h.want("swap-runs-into-a-longer-word (decoy)",
           !proofSwap("see you at the meeting\nsee you at the meetinghouse", "see you at the meeting",
                      "See you at the meeting."));
    h.want("swap-inside-another-word (decoy)", !proofSwap("xcan you go? ", "can you go?", "Can you go?"));
    h.want("swap-emoji-after (decoy)", !proofSwap("can you go? \U0001F600", "can you go?", "Can you go?"));
}

// The live pass takes an unfinished sentence once a space follows its last word. Two words are too
// few and three are enough, as these checks show.
void liveTargetChecks(Harness& h) {
    h.want("live-target-mid-sentence", live("your going to there house ") == "your going to there house");
    h.want("live-target-after-a-finished-sentence", live("Thanks for the deck. your going to ") == "your going to");
    h.want("live-waits-for-the-space (decoy)", !live("your going to th"));
    h.want("live-skips-two-words (decoy)", !live("your going "));
    h.want("live-leaves-a-finished-sentence-to-the-sentence-pass (decoy)", !live("your going to there house. "));
    // The log holds only "going to ", so "your" was not typed here.
    h.want("live-only-what-the-keys-typed (decoy)", !live("pasted your going to ", "going to "));
    // After a closing bracket no target is given, but after a quoted sentence, a few checks below,
    // the same words are taken.
    h.want("live-not-mid-sentence-after-a-bracket (decoy)", !live("the red one) and there dog ", "and there dog "));
    h.want("live-after-a-quoted-sentence",
           live("He said \"done.\" and there dog ", "and there dog ") == "and there dog");
    h.want("live-not-asked-twice (decoy)",
           !live("your going to there house ", std::nullopt, {"your going to there house"}));
}

// liveOut gives the part of the model's output that may be written back. In the shown checks, a
// word changes only once at least two typed words follow it, so the last word is never changed.
// Endings the model adds, such as a period, comma or extra words, are cut off.
void liveGuardChecks(Harness& h) {
    h.want("live-fixes-look-alikes",
           liveOut("your going to there house", "You're going to their house.") == "You're going to there house");
    h.want("live-fixes-once-two-words-follow", liveOut("your going to there house and", "You're going to their house and") ==
                                                   "You're going to their house and");
    // "your" has just one word after it, so nothing changes.
    h.want("live-waits-for-the-words-that-decide (decoy)",
           liveOut("i know your going", "I know you're going") == "I know your going");
    h.want("live-keeps-a-comma-it-ended-on", liveOut("i think your going,", "I think you're going") == "I think your going,");
    h.want("live-never-finishes-the-sentence (decoy)",
           liveOut("i think your going", "I think you're going home") == "I think your going");
    // Words the model adds after the typed text are cut; only the matching part is kept.
    h.want("live-cuts-copied-instructions (decoy)",
           liveOut("its going to be a long day for", "It's going to be a long day for " + kFirstName + " " + kCity) ==
               "It's going to be a long day for");
    h.want("live-refuses-junk-in-front (decoy)",
           !liveOut("let me know if your free on", kFirstName + ", " + kCity + ". let me know if you're free on"));
    h.want("live-never-changes-the-last-word (decoy)", liveOut("i will send your", "I will send you") == "I will send your");
    h.want("live-keeps-the-early-fix-when-the-last-word-differs",
           liveOut("your going to there", "You're going to their") == "You're going to there");
    h.want("live-drops-a-comma-the-model-added (decoy)",
           liveOut("when your ready to", "When you're ready to,") == "When you're ready to");
    // An inserted "to" keeps the tail from lining up word for word, so nothing is kept.
    h.want("live-tail-must-line-up (decoy)", !liveOut("we are going store", "We are going to store"));
    // The slipped last word stays as typed, while the earlier fix is kept.
    h.want("live-slip-in-the-tail-keeps-the-early-fix",
           liveOut("your going to the hosue", "You're going to the house") == "You're going to the hosue");
    // "alot" has three words after it, so its split into "a lot" is kept.
    h.want("live-a-split-word-earlier-is-not-cut",
           liveOut("we saw alot of people at", "We saw a lot of people at") == "We saw a lot of people at");
    // "co-op" counts as a single word, so "your" has only one word after it.
    h.want("live-a-joined-word-counts-once (decoy)", liveOut("i know your co-op", "I know you're co-op") == "I know your co-op");
    h.want("live-never-rewords (decoy)", !liveOut("i think there plan is", "I believe their plan is"));
    h.want("live-keeps-numbers (decoy)", !liveOut("send me 5 of", "Send me 50 of"));
}

// All four checks run the fixed sentence in ok and change only what the word pass is said to have
// fixed.
void overruleChecks(Harness& h) {
    h.want("proof-overrules-the-word-pass-from-what-was-typed", ok({{"are", "sre"}}));
    h.want("proof-keeps-a-real-word-typed (decoy)", !ok({}));
    h.want("proof-overrule-only-within-a-slip (decoy)", !ok({{"are", "arw"}}));
    h.want("proof-overrule-never-a-real-word-typed (decoy)", !ok({{"are", "ate"}}));
}

// r(before, after) compares the text before and after a retype. A "~" appears when the changed
// word in the earlier text had no space after it yet, for example "hte big doc" gives "hte>the"
// but "send me teh" gives "teh>the~".
void retypeChecks(Harness& h) {
    const std::string lowerName = unicode_text::lower(std::string_view(kFirstName));
    h.want("retyped-word", r("send me teh ", "send me the ") == "teh>the");
    h.want("retyped-mid-word-is-partial", r("send me teh", "send me the ") == "teh>the~");
    // A real word replaced by another real word is still reported as a retype.
    h.want("retyped-a-real-word", r("we want to make are", "we want to make sure ") == "are>sure~");
    h.want("retyped-capital", r("ask " + lowerName, "ask " + kFirstName + " ") == lowerName + ">" + kFirstName + "~");
    h.want("retyped-before-a-comma", r("thanks teh", "thanks the,") == "teh>the~");
    // Only the first word changed, so the unchanged words retyped after it are not reported.
    h.want("retyped-back-over-words-keeps-only-the-change", r("hte big doc", "the big doc ") == "hte>the");
    h.want("retyped-two-words", r("i will ilproge", "i will improve ") == "ilproge>improve~");
    // One run-together word is reported as retyped into two words.
    h.want("retyped-run-together", r("toilprove", "to improve ") == "toilprove>to improve~");
    h.want("retyped-same-word (decoy)", !r("send me the ", "send me the "));
    h.want("retyped-word-removed (decoy)", !r("thanks so much", "thanks so."));
    h.want("retyped-number (decoy)", !r("call me at 555", "call me at 556 "));
    h.want("retyped-address (decoy)", !r(lowerName + "@mail", lowerName + "@mail.co "));
    // The later text ends mid-word, so no finished retype is reported.
    h.want("retyped-not-at-a-word-end (decoy)", !r("send me teh", "send me th"));
    // All five words changed, which is too many to be one retype.
    h.want("retyped-too-many-words (decoy)", !r("a b c d e", "f g h i j "));
}

}  // namespace

// Runs each check group once, in a fixed order, on one harness. It returns the failed names with
// the total count, so a caller can tell a pass from a run with no checks.
SelftestRun selftestRun() {
    Harness h;
    autocorrectionChecks(h);
    slipChecks(h);
    proofTargetChecks(h);
    proofGuardChecks(h);
    capitalChecks(h);
    swapChecks(h);
    liveTargetChecks(h);
    liveGuardChecks(h);
    overruleChecks(h);
    retypeChecks(h);
    return {h.failed, h.checks};
}

// An empty result means every check passed.
std::vector<std::string> selftest() { return selftestRun().failed; }

}  // namespace murmelo::TypingBrain
