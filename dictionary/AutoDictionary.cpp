/*
 * Links learned word fixes to the formatting configuration passed in. `learn` and `isTeachable`
 * hand off to `QMVoiceLearn`, and `apply` appends the pairs whose heard text is not yet there,
 * ignoring case. `fired` and `listening` find a plain substitution by its output or by its heard
 * text, so that `revise` can replace or remove that entry by index. `parse` bulk-imports a text
 * list into vocabulary words and substitutions, counting what it adds, skips or already has. Each
 * method changes only the configuration passed in, and `selftest` runs the checks and prints PASS
 * or FAIL lines.
 */
#include "dictionary/AutoDictionary.h"

#include "dictionary/QMVoiceDictionary.h"
#include "dictionary/VoiceText.h"
#include "format/Formatter.h"

#include <algorithm>
#include <unordered_set>

#include <unicode/unistr.h>
#include <cstdio>
#include <functional>

namespace murmelo {

namespace vt = voicetext;

namespace {

// Only entries with none of these three flags are found by `fired` and `listening`, so snippets,
// mentions and case-matched pairs are never revised from a correction.
bool isPlain(const Substitution& s) { return !s.matchCase && !s.snippet && !s.mention; }

// Trims only spaces and tabs; other whitespace stays.
std::string trimSpacesTabs(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// Keeps empty pieces: "a,,b" split on "," gives "a", "", "b", and text without the separator comes
// back as one piece. `sep` must not be empty, since the search would never advance.
std::vector<std::string> splitAll(const std::string& s, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto pos = s.find(sep, start);
        if (pos == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + sep.size();
    }
}

// Only non-empty pieces count, so "a  b" with two spaces is 2 words.
std::size_t spaceWords(const std::string& s) {
    std::size_t n = 0;
    for (const auto& w : splitAll(s, " "))
        if (!w.empty()) ++n;
    return n;
}

}  // namespace

std::vector<QMVoiceLearn::Pair> AutoDictionary::learn(const std::string& delivered, const std::string& edited) {
    return QMVoiceLearn::learn(delivered, edited);
}

bool AutoDictionary::isTeachable(const std::string& heard, const std::string& intended) {
    return QMVoiceLearn::isTeachable(heard, intended);
}

// Each pair is checked against the entries as they grow, so a second pair with the same heard text
// in one call is also skipped. Returns how many were appended.
int AutoDictionary::apply(const std::vector<QMVoiceLearn::Pair>& pairs, FormatterConfig& config) {
    int added = 0;
    for (const auto& p : pairs) {
        const bool known = std::any_of(config.substitutions.begin(), config.substitutions.end(),
                                       [&](const Substitution& s) { return vt::equalIgnoringCase(s.heard, p.heard); });
        if (known) continue;
        config.substitutions.push_back(Substitution(p.heard, p.intended));
        ++added;
    }
    return added;
}

// Finds the plain entry whose output is `word` and whose heard phrase occurs in `raw` as a whole
// phrase. That occurrence is detected by replacing it with a marker and seeing the text change.
// Entries that map a word to itself are passed over. For example, "CALL KATHRIN." with kathrin ->
// Katrijn gives index 0.
std::optional<std::size_t> AutoDictionary::fired(const std::string& word, const std::string& raw,
                                                 const FormatterConfig& config) {
    for (std::size_t i = 0; i < config.substitutions.size(); ++i) {
        const auto& s = config.substitutions[i];
        if (!isPlain(s) || !vt::equalIgnoringCase(s.intended, word) || vt::equalIgnoringCase(s.heard, word)) continue;
        if (Formatter::replaceWholePhrase(raw, s.heard, "\x01", false, false) != raw) return i;
    }
    return std::nullopt;
}

// The first plain entry whose heard text matches ignoring case.
std::optional<std::size_t> AutoDictionary::listening(const std::string& heard, const FormatterConfig& config) {
    for (std::size_t i = 0; i < config.substitutions.size(); ++i) {
        const auto& s = config.substitutions[i];
        if (isPlain(s) && vt::equalIgnoringCase(s.heard, heard)) return i;
    }
    return std::nullopt;
}

// An index past the end does nothing. Setting the output back to the heard text, ignoring case,
// removes the entry through `removeSubstitution`. Any other value rebuilds the entry from the
// heard text and the new output alone.
void AutoDictionary::revise(std::size_t index, const std::string& intended, FormatterConfig& config) {
    if (index >= config.substitutions.size()) return;
    const std::string heard = config.substitutions[index].heard;
    if (vt::equalIgnoringCase(intended, heard)) {
        config.removeSubstitution(static_cast<long>(index));
        return;
    }
    config.substitutions[index] = Substitution(heard, intended);
}

namespace {
// The key two entries share exactly when they are equal ignoring case (full case folding, no locale),
// so a list of any length is checked for duplicates in one pass.
std::string foldKey(std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}
}  // namespace

// Seeds the key sets with the existing entries, so a re-import counts them as duplicates. Each
// line is stripped of a trailing carriage return and trimmed. Comment and blank lines count
// nowhere, and a correction needs exactly two pieces. A line like "a,b,c" splits into three, falls
// through, and becomes the vocabulary word "a,b,c".
AutoDictionary::ImportResult AutoDictionary::parse(const std::string& text, FormatterConfig& config) {
    ImportResult r;
    std::unordered_set<std::string> heardKeys, wordKeys;
    for (const auto& s : config.substitutions) heardKeys.insert(foldKey(s.heard));
    for (const auto& v : config.vocabulary) wordKeys.insert(foldKey(v));
    for (std::string line : splitAll(text, "\n")) {
        // A list written with carriage-return line ends is read line by line too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimSpacesTabs(line);
        // `rfind(x, 0) == 0` tests whether the line starts with `x`.
        if (line.empty() || line.rfind("#", 0) == 0 || line.rfind("//", 0) == 0) continue;
        std::optional<std::string> separator;
        // The first separator found wins, in this order. "x -> y, z" therefore splits on the arrow
        // into "x" and "y, z".
        for (const char* sep : {" -> ", "->", "\t", ","})
            if (line.find(sep) != std::string::npos) {
                separator = sep;
                break;
            }
        if (separator) {
            const auto parts = splitAll(line, *separator);
            if (parts.size() == 2) {
                const auto heard = trimSpacesTabs(parts[0]);
                const auto intended = trimSpacesTabs(parts[1]);
                if (heard.empty() || intended.empty()) {
                    ++r.skipped;
                } else if (!heardKeys.insert(foldKey(heard)).second) {
                    ++r.duplicates;
                } else {
                    config.substitutions.push_back(Substitution(heard, intended));
                    ++r.corrections;
                }
                continue;
            }
        }
        // Lines of four or more space-separated words are taken as prose and skipped. Three-word
        // lines are kept as vocabulary entries.
        if (line.find(' ') != std::string::npos && spaceWords(line) >= 4) {
            ++r.skipped;
        } else if (!wordKeys.insert(foldKey(line)).second) {
            ++r.duplicates;
        } else {
            config.vocabulary.push_back(line);
            ++r.words;
        }
    }
    return r;
}

// For example, 2 words, 3 corrections and 1 skipped line give "Added 2 words and 3 corrections. 1
// line skipped."; nothing new with 5 duplicates gives "Added nothing new. 5 already there.".
std::string AutoDictionary::ImportResult::summary() const {
    std::vector<std::string> parts;
    if (words >= 1) parts.push_back(std::to_string(words) + " word" + (words == 1 ? "" : "s"));
    if (corrections >= 1) parts.push_back(std::to_string(corrections) + " correction" + (corrections == 1 ? "" : "s"));
    if (parts.empty()) parts.push_back("nothing new");
    std::string out = "Added ";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " and " : "") + parts[i];
    out += ".";
    if (duplicates >= 1) out += " " + std::to_string(duplicates) + " already there.";
    if (skipped >= 1) out += " " + std::to_string(skipped) + " line" + (skipped == 1 ? "" : "s") + " skipped.";
    return out;
}

}  // namespace murmelo

namespace murmelo {

// Each failing check adds its name and prints a FAIL line with an optional message. A final PASS
// or FAIL line follows, and the result is true only when no check failed.
bool AutoDictionary::selftest() {
    std::vector<std::string> failed;
    auto check = [&](const std::string& name, bool ok, const std::string& message = {}) {
        if (ok) return;
        failed.push_back(name);
        std::printf("FAIL autodict/%s%s\n", name.c_str(), message.empty() ? "" : (": " + message).c_str());
    };
    using P = QMVoiceLearn::Pair;
    const auto subs = [](const FormatterConfig& c) { return c.substitutions.size(); };

    {
        FormatterConfig c;
        const auto pairs = learn("I met Katrin today.", "I met Katrien today.");
        check("learns-a-single-fix", pairs == std::vector<P>{{"Katrin", "Katrien"}} && apply(pairs, c) == 1 && subs(c) == 1);
    }
    check("learns-two", learn("Ask Jonh and Mirra now", "Ask John and Mira now") ==
                            std::vector<P>{{"Jonh", "John"}, {"Mirra", "Mira"}});
    {
        // Two entries chained by a later fix: the longer heard phrase claims the text first, so the
        // second entry never sees the first one's output and the person's newer name never appears.
        const std::vector<Substitution> chained{Substitution("jon", "Jonathon"), Substitution("Jonathon", "Jonathan")};
        check("CONTROL a second entry loses to the sort",
              Formatter::applySubstitutions("call jon", chained, false) == "call Jonathon");
    }
    FormatterConfig c;
    c.substitutions.push_back(Substitution("kathrin", "Katrien"));
    const auto at = fired("Katrien", "call kathrin now", c);
    // `revise` runs only if `fired` found the entry; the following check also requires index 0.
    if (at) revise(*at, "Katrijn", c);
    check("a-later-fix-wins", at == std::optional<std::size_t>(0) && subs(c) == 1 && c.substitutions[0].intended == "Katrijn" &&
                                  Formatter::applySubstitutions("call kathrin", c.substitutions, false) == "call Katrijn");
    revise(0, "Kathrin", c);
    check("put-back-is-obeyed", subs(c) == 0 && !c.declined.empty());
    check("and-can-be-taught-again", apply({{"kathrin", "Katrijn"}}, c) == 1 && subs(c) == 1);
    check("decoy-not-the-one-that-typed-it", !fired("Katrijn", "call her now", c).has_value());
    check("control-the-one-that-typed-it", fired("Katrijn", "CALL KATHRIN.", c) == std::optional<std::size_t>(0));
    {
        FormatterConfig f;
        Substitution snippet("sig", "Signature");
        snippet.snippet = true;
        Substitution mention("at bram", "Bram");
        mention.mention = true;
        Substitution cased("jan", "Jan");
        cased.matchCase = true;
        f.substitutions = {snippet, mention, cased};
        check("decoy-snippet", !fired("Signature", "sig", f) && !listening("sig", f));
        check("decoy-mention", !fired("Bram", "at bram", f) && !listening("at bram", f));
        check("decoy-case-pair", !fired("Jan", "jan", f) && !listening("jan", f));
    }
    check("refuses-a-rewrite", learn("we should probably ship it on thursday", "let us definitely launch this on friday").empty(),
          "a whole-sentence rewrite was harvested into dictionary entries");
    check("refuses-an-insertion", learn("ship it thursday", "ship it on thursday").empty());
    check("refuses-a-deletion", learn("ship it on thursday", "ship it thursday").empty());
    check("refuses-case-only", learn("meet on thursday", "meet on Thursday").empty());
    check("refuses-a-number", learn("it costs 400 dollars", "it costs 450 dollars").empty());
    check("refuses-a-tiny-word", learn("send a memo", "send the memo").empty());
    check("nothing-from-no-change", learn("all the same", "all the same").empty());
    check("nothing-from-empty", learn("", "").empty());
    check("skips-a-duplicate", apply({{"KATHRIN", "Kathryn"}}, c) == 0 && subs(c) == 1,
          "auto-add re-added an entry that already existed, case-insensitively");
    check("adds-a-new-one", apply({{"marjan", "Marian"}}, c) == 1 && subs(c) == 2);

    const std::string list =
        "# my words\nAnouk\nZenobia\nkatrin -> Katrien\nsiobahn,Siobhan\njonh\tJohn\n\n// more\n"
        "this is a whole sentence of prose\n";
    FormatterConfig imported;
    const auto first = parse(list, imported);
    check("imports-words", first.words == 2 && imported.vocabulary == std::vector<std::string>{"Anouk", "Zenobia"});
    check("imports-all-three-separators", first.corrections == 3 && imported.substitutions.size() == 3 &&
                                              imported.substitutions[2].heard == "jonh" &&
                                              imported.substitutions[2].intended == "John");
    check("skips-prose", first.skipped == 1);
    // 6 counted lines: 2 words, 3 corrections and 1 prose line. Comment and blank lines count
    // nowhere.
    check("comments-and-blanks-are-free", first.words + first.corrections + first.skipped + first.duplicates == 6);
    const auto again = parse(list, imported);
    // The re-import adds nothing: 0 words, 0 corrections, the prose line skipped again, and the 5
    // earlier entries counted as duplicates.
    check("reimport-is-idempotent", again == ImportResult{0, 0, 1, 5} && imported.substitutions.size() == 3);
    check("summary-reads-true", first.summary() == "Added 2 words and 3 corrections. 1 line skipped." &&
                                    again.summary() == "Added nothing new. 5 already there. 1 line skipped.");

    if (failed.empty())
        std::printf("PASS autodict: learns only a positional single-word fix (6 decoys), never duplicates, and bulk "
                    "import handles 3 separators and refuses prose\n");
    else
        std::printf("FAIL autodict\n");
    std::fflush(stdout);
    return failed.empty();
}

}  // namespace murmelo
