// The formatter's self-test: real formattings of fixed cases, decoys that must be left alone, and the
// configuration file's round trip and copies aside in a scratch folder.
#include <unistd.h>

#include <iostream>

#include "format/Formatter.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace murmelo {

namespace {

// Wraps the string in quotes and escapes newline, tab, quote and backslash, so a failure report
// stays on one line and shows whitespace differences such as "First item\nsecond item".
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// Gathers one run's results. ok turns false at the first failed check and never turns back, while
// decoys and controls count only passing checks of those kinds, for the summary line.
struct Run {
    bool ok = true;
    int decoys = 0;
    int controls = 0;

    // Exact string comparison. A mismatch prints one FAIL line with both values quoted and marks
    // the run failed, while later checks still run, so every failure is listed.
    bool expect(const std::string& name, const std::string& got, const std::string& want) {
        if (got == want) return true;
        std::cout << "FAIL formatter/" << name << ": got " << quoted(got) << ", want " << quoted(want) << "\n";
        ok = false;
        return false;
    }
    // For inputs that look like a rule's target but must come out without that rule applied; only
    // normal formatting, such as the first capital, may change them.
    void decoy(const std::string& name, const std::string& got, const std::string& want) {
        if (expect(name, got, want)) ++decoys;
    }
    // For inputs the rule must transform exactly as wanted.
    void control(const std::string& name, const std::string& got, const std::string& want) {
        if (expect(name, got, want)) ++controls;
    }
    // For checks that are not a string comparison, such as decoding or counting files.
    void fail(const std::string& line) {
        std::cout << "FAIL formatter/" << line << "\n";
        ok = false;
    }
};

// Runs the whole formatter with the given configuration; preceding is the text before the
// insertion point and is absent by default.
std::string fmt(const std::string& text, const FormatterConfig& c, std::optional<std::string> preceding = std::nullopt) {
    return Formatter::apply(text, c, preceding, false);
}

// A multi-word key must follow its plural and possessive forms. A one-word key must not take a
// trailing "s", and no key may match the start of a longer word such as "flowers".
void nameSubstitutions(Run& r) {
    FormatterConfig c;
    c.substitutions = {{"whisper flow", "Zidor Flow"}, {"quarrow", "Quarrow"}};
    r.control("name-plural", fmt("We tried two Whisper Flows.", c), "We tried two Zidor Flows.");
    r.control("name-possessive", fmt("Like whisper flow's pill.", c), "Like Zidor Flow's pill.");
    r.decoy("name-decoy-one-word-s", fmt("the quarrows flew", c), "The quarrows flew");
    r.decoy("name-decoy-longer-word", fmt("Whisper flowers.", c), "Whisper flowers.");
}

void endCue(Run& r) {
    FormatterConfig c;
    // A spoken end cue must be cut off with everything after it and with the comma before it. A
    // cue alone leaves empty text, and a full stop ending the text before the cue is kept.
    r.expect("cue-send-it", fmt("Ship the build. Hey Hollo, send it.", c), "Ship the build.");
    r.expect("cue-split-by-full-stop", fmt("ship the build. hey hollo. stop.", c), "Ship the build.");
    r.expect("cue-perfect", fmt("ship the build, okay perfect HOLLO, that's it", c), "Ship the build");
    r.expect("cue-only", fmt("Hey Hollo, send it.", c), "");
    for (const char* ending :
         {"end", "finish dictating", "done typing", "finished typing", "end dictation", "finish", "stop typing"})
        r.expect(std::string("cue-ending/") + ending, fmt(std::string("the report, hi hollo, ") + ending + ".", c),
                 "The report");
    r.expect("cue-full-name", fmt("Notes are done. Hollomir, send it.", c), "Notes are done.");
    // Each decoy must stay exactly as written. They cover words after the ending, no name, a
    // greeting the rule does not accept, a near-miss name, and a name run into a longer word.
    for (const char* decoy : {"Hey Hollo, send it to the team.", "Looks good, send it.", "Ask Hollo, send it.",
                              "Hollo meer, done.", "Hollo meer, send it.", "Hollo meer finish, done.",
                              "Hey hollowmen send it."})
        r.expect(std::string("cue-decoy/") + decoy, fmt(decoy, c), decoy);
}

void plainFormatting(Run& r) {
    FormatterConfig c;
    c.substitutions = {{"quarrow", "Quarrow"}, {"calvane", "Calvane"}};
    r.expect("dictionary-names", fmt("tell quarrow and calvane", c), "Tell Quarrow and Calvane");
    r.expect("no-match-inside-word", fmt("the calvanes road", c), "The calvanes road");
    // A filler goes together with its comma, and the word after it takes the first capital.
    r.expect("fillers-with-punctuation", fmt("um, bring the umbrella", c), "Bring the umbrella");
    FormatterConfig multi;
    multi.substitutions = {{"zidor flow", "Zidor Flow"}};
    r.control("multi-word-substitution", fmt("open zidor flow now", multi), "Open Zidor Flow now");
    // Spoken line and paragraph commands become one and two newlines, and the word after them
    // keeps its lower case.
    r.expect("new-line", fmt("first item new line second item", c), "First item\nsecond item");
    r.expect("new-paragraph", fmt("intro new paragraph body", c), "Intro\n\nbody");
    FormatterConfig tmpl;
    tmpl.substitutions = {{"price", "$1 \\1 each"}};
    // Replacement text is inserted literally; "$1" and "\1" are not group references.
    r.control("template-literal", fmt("the price", tmpl), "The $1 \\1 each");
    FormatterConfig off;
    off.spokenCommands = off.removeFillers = off.capitalizeFirst = false;
    // With spoken commands, filler removal and the first capital all off, the text passes through
    // untouched.
    r.expect("everything-off", fmt("um new line word", off), "um new line word");
    FormatterConfig longest;
    longest.substitutions = {{"bill", "invoice"}, {"bill s place", "Marrow House"}};
    // Where keys overlap, the longer key wins, so "bill s place" is not broken up by "bill".
    r.control("longest-first", fmt("pay the bill at bill s place", longest), "Pay the invoice at Marrow House");
    FormatterConfig cased;
    cased.substitutions = {{"okay", "ok", true}, {"Okay", "Ok", true}};
    // Two case-sensitive entries that differ only in case must each replace only their own
    // spelling.
    r.control("case-sensitive-pairs", fmt("Okay then, okay", cased), "Ok then, ok");
    FormatterConfig insensitive;
    insensitive.substitutions = {{"calvane", "Calvane Co"}};
    // By default matching ignores case, so an all-capitals word is still replaced.
    r.expect("case-insensitive-default", fmt("ask CALVANE today", insensitive), "Ask Calvane Co today");
}

// JSON lacking the newer fields must still decode, with those fields at their defaults. The first
// two failures return at once, because the later checks would read a missing value or an empty
// list.
void legacyConfig(Run& r) {
    auto c = FormatterConfig::decode(R"({"removeFillers": true, "substitutions": [{"heard": "a", "intended": "B"}]})");
    if (!c) return r.fail("legacy-config: an old config file no longer decodes");
    if (c->substitutions.size() != 1 || c->substitutions[0].intended != "B")
        return r.fail("legacy-config: an old dictionary did not survive");
    if (c->substitutions[0].matchCase || c->substitutions[0].snippet)
        r.fail("legacy-config: missing fields did not default correctly");
    if (!c->vocabulary.empty()) r.fail("legacy-config: vocabulary should default empty");
}

// The entry must be replaced only as whole words, not before a straight or curly possessive and
// not as the start of a longer name.
void mentions(Run& r) {
    FormatterConfig c;
    c.substitutions = {{"at anna", "@anna", false, false, true}};
    r.expect("mention", fmt("ask at anna today", c), "Ask @anna today");
    r.decoy("mention-not-possessive", fmt("look at anna's desk", c), "Look at anna's desk");
    r.decoy("mention-not-curly-possessive", fmt("look at anna\u2019s desk", c), "Look at anna\u2019s desk");
    r.decoy("mention-not-inside-word", fmt("look at annabel", c), "Look at annabel");
}

void smartSpacing(Run& r) {
    FormatterConfig c;
    c.vocabulary = {"Quarrow"};
    struct Case {
        const char *name, *text, *preceding, *want;
    };
    // Preceding text decides the leading space and the capital. There is a space unless that text
    // ends in a space, newline or opening bracket. There is a capital only after a sentence end, a
    // newline or nothing, while "I" and vocabulary words keep theirs anywhere.
    const Case cases[] = {
        {"spacing-continue", "and then continue", "if I stop here", " and then continue"},
        {"spacing-lowers", "And then continue", "if I stop here", " and then continue"},
        {"spacing-after-sentence", "and then continue", "I stopped here.", " And then continue"},
        {"spacing-empty-field", "and then continue", "", "And then continue"},
        {"spacing-already-spaced", "more words", "already spaced ", "more words"},
        {"spacing-after-line", "next line", "first\n", "Next line"},
        {"spacing-after-bracket", "inside", "text (", "inside"},
        {"spacing-keeps-I", "I agree", "so", " I agree"},
        {"spacing-keeps-vocabulary", "Quarrow shipped", "and", " Quarrow shipped"},
    };
    for (const Case& k : cases) r.expect(k.name, fmt(k.text, c, std::string(k.preceding)), k.want);
    FormatterConfig plain;
    r.expect("spacing-absent-preceding", fmt("and then", plain), "And then");
    // leadingSpace forces a space even with no preceding text.
    plain.leadingSpace = true;
    r.expect("leading-space", fmt("word", plain), " Word");
}

// Encoding then decoding must give back equal substitutions and app rules, every flag included.
void persistence(Run& r) {
    FormatterConfig c;
    c.substitutions = {{"quaro", "Quarrow", true, false, false}, {"at anna", "@anna", false, false, true}};
    c.appRules = {AppRule{"com.openai.chat", "ChatGPT", false, std::nullopt, false, std::nullopt, std::nullopt}};
    auto bytes = c.encoded();
    auto back = bytes ? FormatterConfig::decode(*bytes) : std::nullopt;
    if (!back || back->substitutions != c.substitutions || back->appRules != c.appRules)
        r.fail("persistence: dictionary did not survive a round trip");
}

void numberStage(Run& r) {
    struct Case {
        const char* name;
        std::string got;
        const char* want;
    };
    // Each case calls its function while the array is built, so all of them run before any
    // comparison. "units/then-small" shows two stages meeting: "units" is no unit word, so
    // unitDigits keeps "five" and houseSmallNumbers then spells "2" as "two".
    const Case cases[] = {
        {"times/pm-inside", Formatter::houseTimes("Call me at 3 p.m. today"), "Call me at 3pm today"},
        {"times/pm-end", Formatter::houseTimes("Call me at 3 p.m."), "Call me at 3pm."},
        {"times/am", Formatter::houseTimes("Lunch at 8:15 AM"), "Lunch at 8:15am"},
        {"times/oclock", Formatter::houseTimes("before the three o'clock call"), "before the 3pm call"},
        {"times/bare", Formatter::houseTimes("before the 3:00 call"), "before the 3pm call"},
        {"times/at", Formatter::houseTimes("meet at 10:30 tomorrow"), "meet at 10:30am tomorrow"},
        {"times/ratio", Formatter::houseTimes("the score was 3:1 at halftime"), "the score was 3:1 at halftime"},
        {"small/words", Formatter::houseSmallNumbers("Book 2 nights for 3 people"), "Book two nights for three people"},
        {"small/first", Formatter::houseSmallNumbers("2 nights is enough"), "Two nights is enough"},
        {"small/unit", Formatter::houseSmallNumbers("I take the 5 mg dose"), "I take the 5 mg dose"},
        {"small/unit-slash", Formatter::houseSmallNumbers("take 5 mg/day"), "take 5 mg/day"},
        {"small/long-unit", Formatter::houseSmallNumbers("about 5 centimeters"), "about 5 centimeters"},
        {"small/label", Formatter::houseSmallNumbers("Section 3 says no"), "Section 3 says no"},
        {"small/money", Formatter::houseSmallNumbers("It costs $3 a day"), "It costs $3 a day"},
        {"small/twelve", Formatter::houseSmallNumbers("Book 12 nights"), "Book 12 nights"},
        {"small/decimal-percent", Formatter::houseSmallNumbers("from 4.2% to 6.8%"), "from 4.2% to 6.8%"},
        {"units/digits", Formatter::unitDigits("I've been taking the five mg, not ten milligrams"),
         "I've been taking the 5 mg, not 10 milligrams"},
        {"units/per-day", Formatter::unitDigits("five mg/day"), "5 mg/day"},
        {"units/g-and-l", Formatter::unitDigits("five g and nine l"), "five g and nine l"},
        {"units/compound", Formatter::unitDigits("twenty five mg or one point five mg"),
         "twenty five mg or one point five mg"},
        {"units/then-small", Formatter::houseSmallNumbers(Formatter::unitDigits("five units of work and 2 units of work")),
         "five units of work and two units of work"},
        {"digits/small", Formatter::smallDigits("Book two nights for three people"), "Book 2 nights for 3 people"},
        {"digits/joiner", Formatter::smallDigits("no one came and twenty two people left"),
         "no one came and twenty two people left"},
        {"style/spaced", Formatter::timeStyled("Call at 3pm or 8:15am", "spaced"), "Call at 3 PM or 8:15 AM"},
        {"style/spaced-end", Formatter::timeStyled("Call at 3pm.", "spaced"), "Call at 3 PM."},
        {"style/dotted", Formatter::timeStyled("Call at 3pm", "dotted"), "Call at 3 p.m."},
        {"style/dotted-end", Formatter::timeStyled("Call at 3pm. Then go.", "dotted"), "Call at 3 p.m. Then go."},
        {"style/24h", Formatter::timeStyled("Call at 3pm, 12am or 8:15am", "24h"), "Call at 15:00, 00:00 or 08:15"},
        {"style/spam", Formatter::timeStyled("the 3pm spam and 14pm", "spaced"), "the 3 PM spam and 14pm"},
        {"style/compact", Formatter::timeStyled("Call at 3pm", "compact"), "Call at 3pm"},
        {"short/units", Formatter::unitsShort("take 5 milligrams and 2.5 milliliters"), "take 5 mg and 2.5 mL"},
        {"short/no-number", Formatter::unitsShort("a few grams of sugar"), "a few grams of sugar"},
        {"percent/sign", Formatter::percentStyled("up five percent, then 12.5 percent", "sign"), "up 5%, then 12.5%"},
        {"percent/compound", Formatter::percentStyled("five percent, then twenty five percent", "sign"),
         "5%, then twenty five percent"},
        {"percent/word", Formatter::percentStyled("up 5%", "word"), "up 5 percent"},
        {"percent/url", Formatter::percentStyled("see example.com/sale/5%20off and 5% off", "word"),
         "see example.com/sale/5%20off and 5 percent off"},
        {"stage/time", Formatter::apply("Call me at 3 p.m.", FormatterConfig(), std::nullopt, false), "Call me at 3pm."},
        {"stage/noun", Formatter::apply("I saw 3 cats", FormatterConfig(), std::nullopt, false), "I saw three cats"},
        {"stage/unit", Formatter::apply("take five mg", FormatterConfig(), std::nullopt, false), "Take 5 mg"},
        {"stage/kilograms", Formatter::apply("lift 3 kilograms", FormatterConfig(), std::nullopt, false), "Lift 3 kg"},
    };
    for (const Case& k : cases) r.expect(k.name, k.got, k.want);
    // With smallNumbers set to "digits", "two" after "a" must stay a word, because "a" is a number
    // joiner.
    FormatterConfig digits;
    digits.smallNumbers = "digits";
    r.expect("stage/digits-joiner", Formatter::apply("a two day trip", digits, std::nullopt, false), "A two day trip");
}

void selfCorrections(Run& r) {
    struct Case {
        const char *name, *in, *want;
    };
    const Case cases[] = {
        {"correction/actually-no", "I think we should wait until Monday, actually no, let's do it Friday morning instead.",
         "Let's do it Friday morning instead."},
        {"correction/keeps-earlier-sentence", "Book it. Send it Monday, scratch that, Tuesday.", "Book it. Tuesday."},
        {"correction/false-friend-problem", "Actually no problem, see you then.", "Actually no problem, see you then."},
        {"correction/false-friend-time", "There is no wait time today.", "There is no wait time today."},
        {"correction/opens-sentence", "Scratch that idea entirely.", "Scratch that idea entirely."},
        {"correction/at-end", "send it to Anna scratch that", "send it to Anna scratch that"},
        {"correction/number", "meet at 5 no wait 6 tonight", "6 tonight"},
        {"correction/capitals", "call Bob Scratch that call Anna", "Call Anna"},
        {"correction/length-changing-case", "\u0130\u0130 dog scratch that cat", "Cat"},
    };
    for (const Case& k : cases) r.expect(k.name, Formatter::dropSelfCorrections(k.in), k.want);
}

void unreadableKept(Run& r) {
    namespace Files = platform::Files;
    namespace Paths = platform::Paths;
    // The folder name carries the process id so concurrent runs stay apart. It is cleared first so
    // leftovers cannot change the counts.
    const std::string folder =
        Paths::join(Paths::temporaryDirectory(), "murmelo-formatter-selftest-" + std::to_string(getpid()));
    Files::removeTree(folder);
    Files::makeDirs(folder);
    const std::string file = Paths::join(folder, "formatting.json");
    const std::string broken = R"({"removeFillers": "yes"})";
    Files::atomicWrite(file, broken);
    // Counts copies by their name prefix.
    auto copies = [&] {
        int n = 0;
        for (const auto& name : Files::list(folder))
            if (name.rfind("formatting.json.unreadable-", 0) == 0) ++n;
        return n;
    };
    auto first = Formatter::preserveUnreadable(broken, file);
    if (!first || Files::read(*first) != broken) r.fail("unreadable-kept: the unreadable bytes were not copied aside");
    // The same bytes again must reuse the first copy, leaving one.
    Formatter::preserveUnreadable(broken, file);
    if (int n = copies(); n != 1) r.fail("unreadable-once: " + std::to_string(n) + " copies for one unreadable file");
    // Different bytes must get a second copy; if both fall in the same second, the new one takes
    // the "-2" suffix.
    Formatter::preserveUnreadable(R"({"vocabulary": 7})", file);
    if (int n = copies(); n != 2)
        r.fail("unreadable-decoy: " + std::to_string(n) + " copies after a second, different file (want 2)");
    Files::removeTree(folder);
}

}  // namespace

// The PASS or FAIL line sums up only the first seven groups. The number, correction and file-copy
// groups run after it, so their failures appear only as their own FAIL lines and in the returned
// result.
bool Formatter::selftest() {
    Run r;
    nameSubstitutions(r);
    endCue(r);
    plainFormatting(r);
    legacyConfig(r);
    mentions(r);
    smartSpacing(r);
    persistence(r);
    if (r.ok)
        std::cout << "PASS formatter: " << r.decoys << " decoys rejected, " << r.controls
                  << " controls exact, config round-trips\n";
    else
        std::cout << "FAIL formatter\n";
    numberStage(r);
    selfCorrections(r);
    unreadableKept(r);
    std::cout.flush();
    return r.ok;
}

}  // namespace murmelo
