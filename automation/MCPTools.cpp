// The nine tools: what an assistant may read and change. Every change is additive or removes only
// what it names, and is made inside the formatter's locked load-change-save, so nothing the running
// app or another writer saved meanwhile is lost.
#include "automation/MCP.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "core/Transcript.h"
#include "format/AppRules.h"
#include "format/Formatter.h"
#include "format/UnicodeText.h"

namespace murmelo {

using nlohmann::json;
namespace ut = unicode_text;

namespace {

// The names switchNamed knows, in the form the refusal of an unknown name quotes them.
const char* const validNames = "removeFillers, spokenCommands, capitalizeFirst, leadingSpace, smartSpacing";

// Builds one tool descriptor; "required" is written only when given, so get_preferences, called
// with empty properties, gets just {"type":"object","properties":{}}.
json tool(const char* name, const char* description, json properties, std::optional<json> required = std::nullopt) {
    json schema{{"type", "object"}, {"properties", std::move(properties)}};
    if (required) schema["required"] = std::move(*required);
    return json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// A one-property schema; a null description leaves the "description" key out.
json typed(const char* type, const char* description = nullptr) {
    json p{{"type", type}};
    if (description) p["description"] = description;
    return p;
}

// Schema for a list whose items must be texts.
json textList(const char* description = nullptr) {
    json p{{"type", "array"}, {"items", {{"type", "string"}}}};
    if (description) p["description"] = description;
    return p;
}

// Trimmed of spaces of any kind and tabs at both ends; line ends stay.
std::string trimmed(const std::string& text) { return ut::u8(ut::trimHorizontal(ut::u16(text))); }
// The case-folded form used as the key for every duplicate check and every name match in this
// file.
std::string lowered(const std::string& text) { return ut::lower(std::string_view(text)); }

// A missing key and a value of another type both count as absent, so {"name": 5} is treated like
// no name at all.
std::optional<std::string> textArgument(const json& arguments, const char* key) {
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only a JSON boolean counts: 1 or "true" is treated as absent.
std::optional<bool> boolArgument(const json& arguments, const char* key) {
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// A list whose every item is a text; a list holding anything else counts as missing.
std::optional<std::vector<std::string>> textListArgument(const json& arguments, const char* key) {
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const json& item : *it) {
        // One item of another type rejects the whole list, so ["a", 1] counts as missing rather
        // than as ["a"].
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// An integral number that fits a 64-bit integer (2.0 counts; 2.5, 1e300 and text do not).
std::optional<int64_t> integerArgument(const json& arguments, const char* key) {
    const auto it = arguments.find(key);
    if (it == arguments.end()) return std::nullopt;
    // Negative integers arrive as signed; non-negative ones are handled as unsigned below.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
    if (it->is_number_unsigned()) {
        const uint64_t v = it->get<uint64_t>();
        // An unsigned value past the signed range, such as 9223372036854775808, is refused rather
        // than wrapped.
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // v != v catches NaN; the ±9.2e18 bounds keep the cast inside the int64 range; the round
        // trip rejects fractions: 2.5 casts to 2, which reads back as 2.0 and differs from 2.5.
        if (v != v || v < -9.2e18 || v > 9.2e18 || static_cast<double>(static_cast<int64_t>(v)) != v) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    return std::nullopt;
}

// Points at the named switch in the given configuration, or null for an unknown name; used both to
// test a name against a throwaway configuration and to set the field inside an update.
bool* switchNamed(FormatterConfig& config, const std::string& name) {
    if (name == "removeFillers") return &config.removeFillers;
    if (name == "spokenCommands") return &config.spokenCommands;
    if (name == "capitalizeFirst") return &config.capitalizeFirst;
    if (name == "leadingSpace") return &config.leadingSpace;
    if (name == "smartSpacing") return &config.smartSpacing;
    return nullptr;
}

// plural(1, "word") gives "1 word"; plural(0, "word") and plural(2, "word") add the "s".
std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Pretty-printed with sorted keys; "{}" when a text in it is not valid UTF-8.
std::string pretty(const json& value) {
    try {
        // Indent of two spaces, non-ASCII text left unescaped, and strict handling, which throws
        // on invalid UTF-8 so the catch below answers "{}".
        return value.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return "{}";
    }
}

// Ascending, ignoring case, in the order of the person's language.
void sortVocabulary(std::vector<std::string>& words) {
    // A C or POSIX environment reads as ICU's "en_US_POSIX", whose collation is byte order and cannot
    // ignore case; the root order stands in for it.
    const icu::Locale& person = icu::Locale::getDefault();
    const bool posix = std::string_view(person.getVariant()) == "POSIX";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(posix ? icu::Locale::getRoot() : person, status));
    // If the person's collator cannot be made, the root order is tried; if that fails too, the
    // words stay in the order they were given.
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !collator) return;
    }
    // Secondary strength ignores case but keeps accents: "apple" and "Apple" compare equal, and
    // the stable sort keeps their order, while "é" still sorts apart from "e".
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        // The comparison status is not checked; only a strict "less" moves a word ahead.
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, s) == UCOL_LESS;
    });
}

// Answers from the copy call loaded before dispatch; the counts are given beside the lists, and
// the self-test looks for "substitutionCount" and "formatting" in this text.
std::string getPreferences(const FormatterConfig& config) {
    json substitutions = json::array();
    for (const Substitution& s : config.substitutions) substitutions.push_back({{"heard", s.heard}, {"intended", s.intended}});
    return pretty(json{{"formatting",
                        {{"removeFillers", config.removeFillers},
                         {"spokenCommands", config.spokenCommands},
                         {"capitalizeFirst", config.capitalizeFirst},
                         {"leadingSpace", config.leadingSpace},
                         {"smartSpacing", config.smartSpacing}}},
                       {"substitutions", substitutions},
                       {"substitutionCount", config.substitutions.size()},
                       {"vocabulary", config.vocabulary},
                       {"vocabularyCount", config.vocabulary.size()}});
}

std::string setPreference(const json& arguments) {
    const std::optional<std::string> name = textArgument(arguments, "name");
    const std::optional<bool> value = boolArgument(arguments, "value");
    if (!name || !value) return "Both name and value are required.";
    const auto& accepts = MCP::seams().acceptsPreference;
    FormatterConfig probe;
    // With the seam set it alone decides; otherwise a name is known when switchNamed finds it in a
    // blank probe configuration.
    const bool known = accepts ? accepts(*name) : switchNamed(probe, *name) != nullptr;
    if (!known) return "Unknown preference \"" + *name + "\". Valid names: " + validNames + ".";
    Formatter::update([&](FormatterConfig& config) {
        // The field is looked up again on the configuration loaded under the lock; a name the seam
        // accepts but switchNamed does not know changes no field.
        if (bool* field = switchNamed(config, *name)) *field = *value;
    });
    return *name + " is now " + (*value ? "on" : "off") + ".";
}

std::string addSubstitutions(const json& arguments) {
    const auto entries = arguments.find("entries");
    // Needs a non-empty list made only of objects; one entry of another kind refuses the whole
    // call before anything is loaded.
    if (entries == arguments.end() || !entries->is_array() || entries->empty() ||
        !std::all_of(entries->begin(), entries->end(), [](const json& e) { return e.is_object(); }))
        return "No entries given.";
    size_t added = 0, skipped = 0;
    Formatter::update([&](FormatterConfig& config) {
        std::set<std::string> present;
        // Keyed on the case-folded spoken form, so an existing "Ken" blocks a new "ken".
        for (const Substitution& s : config.substitutions) present.insert(lowered(s.heard));
        for (const json& entry : *entries) {
            const std::string heard = trimmed(textArgument(entry, "heard").value_or(""));
            const std::string intended = trimmed(textArgument(entry, "intended").value_or(""));
            // A missing or non-text field becomes "", which is skipped; insert also records each
            // new form, so [{"heard":"ken"}, {"heard":"KEN"}] with intended texts adds the first
            // and skips the second.
            if (heard.empty() || intended.empty() || !present.insert(lowered(heard)).second) {
                ++skipped;
                continue;
            }
            config.substitutions.emplace_back(heard, intended, false, false, false);
            ++added;
        }
    });
    std::string answer = "Added " + plural(added, "correction");
    // For example "Added 2 corrections, skipped 1 already present or empty."
    if (skipped > 0) return answer + ", skipped " + std::to_string(skipped) + " already present or empty.";
    return answer + ".";
}

std::string addVocabulary(const json& arguments) {
    const std::optional<std::vector<std::string>> words = textListArgument(arguments, "words");
    if (!words || words->empty()) return "No words given.";
    size_t added = 0, total = 0;
    Formatter::update([&](FormatterConfig& config) {
        // Gathered once: a new word given twice in one call goes in twice.
        std::set<std::string> present;
        for (const std::string& w : config.vocabulary) present.insert(lowered(w));
        for (const std::string& given : *words) {
            const std::string word = trimmed(given);
            // Checked only against the words present before this call, and case-folded, so an
            // existing "Calvane" blocks "calvane".
            if (word.empty() || present.count(lowered(word))) continue;
            config.vocabulary.push_back(word);
            ++added;
        }
        // The whole list is re-sorted, words already present included, so every addition leaves it
        // in collation order.
        sortVocabulary(config.vocabulary);
        total = config.vocabulary.size();
    });
    return "Added " + plural(added, "word") + " to the vocabulary (" + std::to_string(total) + " total).";
}

std::string removeEntries(const json& arguments) {
    std::set<std::string> heard, words;
    // A missing or malformed list counts as empty; both lists are optional, but together they must
    // name something.
    for (const std::string& h : textListArgument(arguments, "heard").value_or(std::vector<std::string>{}))
        heard.insert(lowered(h));
    for (const std::string& w : textListArgument(arguments, "words").value_or(std::vector<std::string>{}))
        words.insert(lowered(w));
    if (heard.empty() && words.empty()) return "Nothing named to remove.";
    size_t corrections = 0, vocabulary = 0;
    Formatter::update([&](FormatterConfig& config) {
        const size_t s = config.substitutions.size(), v = config.vocabulary.size();
        // Every correction whose case-folded spoken form is named goes, so entries differing only
        // in case are all removed.
        std::erase_if(config.substitutions, [&](const Substitution& x) { return heard.count(lowered(x.heard)) > 0; });
        std::erase_if(config.vocabulary, [&](const std::string& x) { return words.count(lowered(x)) > 0; });
        // The counts are the size differences, so names that matched nothing add nothing.
        corrections = s - config.substitutions.size();
        vocabulary = v - config.vocabulary.size();
    });
    return "Removed " + std::to_string(corrections) + " correction(s) and " + std::to_string(vocabulary) +
           " vocabulary word(s).";
}

// Bundle ids match ignoring case, here and in every rule lookup below.
bool sameApp(const std::string& a, const std::string& b) { return lowered(a) == lowered(b); }

std::string setAppRule(const json& arguments) {
    const std::string bundleID = trimmed(textArgument(arguments, "bundleID").value_or(""));
    if (bundleID.empty()) return "bundleID is required.";
    AppRule rule;
    Formatter::update([&](FormatterConfig& config) {
        const auto existing = std::find_if(config.appRules.begin(), config.appRules.end(),
                                           [&](const AppRule& r) { return sameApp(r.bundleID, bundleID); });
        // Starting from the existing rule keeps switches set in an earlier call; only the
        // arguments given below change it.
        rule = existing != config.appRules.end() ? *existing : AppRule(bundleID);
        // The name is replaced only when given as text; otherwise the earlier name, or none,
        // stays.
        if (auto name = textArgument(arguments, "name")) rule.name = *name;
        const std::pair<const char*, std::optional<bool> AppRule::*> switches[] = {
            {"removeFillers", &AppRule::removeFillers},   {"spokenCommands", &AppRule::spokenCommands},
            {"capitalizeFirst", &AppRule::capitalizeFirst}, {"leadingSpace", &AppRule::leadingSpace},
            {"smartSpacing", &AppRule::smartSpacing}};
        for (const auto& [key, field] : switches)
            if (auto value = boolArgument(arguments, key)) rule.*field = *value;
        std::erase_if(config.appRules, [&](const AppRule& r) { return sameApp(r.bundleID, bundleID); });
        // Every case variant of the id is removed before the merged rule is appended, so one rule
        // remains per id and it moves to the end of the list.
        config.appRules.push_back(rule);
    });
    // The rule is copied out of the update for the answer; with no name the trimmed bundle id
    // stands in.
    return "In " + rule.name.value_or(bundleID) + ": " + rule.summary() + ". Everything else is inherited.";
}

std::string listAppRules(const FormatterConfig& config) {
    json active = json::array();
    std::set<std::string> ruled;
    for (const AppRule& r : config.appRules) {
        active.push_back({{"bundleID", r.bundleID}, {"name", r.name.value_or("")}, {"overrides", r.summary()}});
        ruled.insert(lowered(r.bundleID));
    }
    json suggested = json::array();
    const auto& why = AppRules::rationale();
    for (const AppRule& s : AppRules::suggestions()) {
        // A suggestion is hidden when an active rule has the same id ignoring case.
        if (ruled.count(lowered(s.bundleID))) continue;
        // The reason is looked up by the exact id and is "" when none is listed.
        const auto reason = why.find(s.bundleID);
        suggested.push_back({{"bundleID", s.bundleID},
                             {"name", s.name.value_or("")},
                             {"would", s.summary()},
                             {"why", reason != why.end() ? reason->second : std::string()}});
    }
    return pretty(json{{"active", active}, {"suggested", suggested}});
}

std::string removeAppRule(const json& arguments) {
    // The id is used as given, without trimming, and still matched ignoring case.
    const std::optional<std::string> bundleID = textArgument(arguments, "bundleID");
    if (!bundleID) return "bundleID is required.";
    // Whether there is a rule to remove is decided under the lock, from the file as it is then.
    const bool removed = Formatter::updateIf([&](FormatterConfig& config) {
                             return std::erase_if(config.appRules, [&](const AppRule& r) {
                                        return sameApp(r.bundleID, *bundleID);
                                    }) > 0;
                         }).has_value();
    if (!removed) return "No rule for " + *bundleID + ".";
    return *bundleID + " now inherits the global preferences.";
}

std::string searchHistory(const json& arguments) {
    // Defaults to 20 and is held to 1 through 100: 0 gives 1, 250 gives 100, and 2.5 or text falls
    // back to 20.
    const int64_t limit = std::clamp<int64_t>(integerArgument(arguments, "limit").value_or(20), 1, 100);
    const std::string query = lowered(textArgument(arguments, "query").value_or(""));
    std::vector<TranscriptEntry> found;
    if (!query.empty()) {
        // A query searches at most the 500 most recent entries, matching case-folded text anywhere
        // in an entry, and stops once limit matches are found.
        for (TranscriptEntry& e : Transcript::recent(500)) {
            if (static_cast<int64_t>(found.size()) >= limit) break;
            if (lowered(e.text).find(query) != std::string::npos) found.push_back(std::move(e));
        }
    } else {
        // A missing or empty query answers the most recent entries, up to limit.
        found = Transcript::recent(limit);
    }
    if (found.empty()) return "Nothing matching.";
    json list = json::array();
    for (const TranscriptEntry& e : found)
        list.push_back({{"at", e.t}, {"text", e.text}, {"app", e.app.value_or("unknown")}, {"delivered", e.delivered}});
    return pretty(list);
}

}  // namespace

std::vector<json> MCP::tools() {
    // One boolean schema shared by the five switch properties of set_app_rule.
    const json switchProperty = typed("boolean");
    std::vector<json> list = {
        tool("get_preferences",
             "Read every Murmelo dictation preference: the formatting switches, the personal dictionary (spoken form "
             "to written form), and the vocabulary the transcriber is biased toward hearing.",
             json::object()),
        tool("set_preference",
             "Turn one formatting preference on or off. Valid names: removeFillers, spokenCommands, capitalizeFirst, "
             "leadingSpace, smartSpacing.",
             {{"name", typed("string", "The preference to change")}, {"value", typed("boolean", "On or off")}},
             json::array({"name", "value"})),
        tool("add_substitutions",
             "Teach Murmelo corrections. Each one rewrites what was heard into what was meant, for example heard "
             "'colvane' intended 'Calvane'. Matching is whole-word, so a rule for 'ken' never fires inside "
             "'Kensington'. Additive: existing entries are kept.",
             {{"entries",
               {{"type", "array"},
                {"description", "The corrections to add"},
                {"items",
                 {{"type", "object"},
                  {"properties", {{"heard", typed("string")}, {"intended", typed("string")}}},
                  {"required", json::array({"heard", "intended"})}}}}}},
             json::array({"entries"})),
        tool("add_vocabulary",
             "Add words the transcriber should EXPECT to hear: names, brands, jargon. This is stronger than a "
             "correction, because the word comes back right the first time instead of being repaired afterwards. "
             "Prefer this for proper nouns.",
             {{"words", textList()}}, json::array({"words"})),
        tool("remove_entries",
             "Remove named corrections and vocabulary words. Only what is named is removed; there is deliberately no "
             "way to clear everything at once.",
             {{"heard", textList("Spoken forms of corrections to remove")},
              {"words", textList("Vocabulary words to remove")}}),
        tool("set_app_rule",
             "Make dictation behave differently in one app. Name the app's bundle id and only the switches you want "
             "changed there; anything you omit is inherited from the global preferences. Use this for the real "
             "difference between writing a PROMPT (Claude, ChatGPT: leave hesitations and lower-case continuations "
             "alone) and writing a MESSAGE (Slack, Mail, Messages: tidy it up).",
             {{"bundleID", typed("string", "e.g. com.anthropic.claudefordesktop")},
              {"name", typed("string", "Human-readable app name")},
              {"removeFillers", switchProperty},
              {"spokenCommands", switchProperty},
              {"capitalizeFirst", switchProperty},
              {"leadingSpace", switchProperty},
              {"smartSpacing", switchProperty}},
             json::array({"bundleID"})),
        tool("list_app_rules",
             "Show the per-app rules in force, plus suggested rules for the apps people dictate into most, each with "
             "the reasoning behind it.",
             json::object()),
        tool("remove_app_rule", "Remove the rule for one app, so it goes back to inheriting the global preferences.",
             {{"bundleID", typed("string")}}, json::array({"bundleID"})),
        tool("search_history",
             "Search what has been dictated. Useful for recovering a dictation that went somewhere unexpected, and "
             "for finding which words are being misheard often enough to deserve a correction.",
             {{"query", typed("string", "Text to look for; omit for the most recent")},
              {"limit", typed("integer", "How many to return, default 20")}}),
    };
    // The seam runs after the list is built, so both the self-test and clients see any list it
    // changes.
    if (seams().adjustTools) seams().adjustTools(list);
    return list;
}

std::string MCP::call(const std::string& name, const json& arguments) {
    // Every call reads the configuration first; an unreadable file is copied aside here.
    const FormatterConfig config = Formatter::load();
    // A non-object value, such as null or a list, is read as an empty object, so each tool answers
    // its own refusal for missing arguments.
    const json& args = arguments.is_object() ? arguments : json::object();
    if (name == "get_preferences") return getPreferences(config);
    if (name == "set_preference") return setPreference(args);
    if (name == "add_substitutions") return addSubstitutions(args);
    if (name == "add_vocabulary") return addVocabulary(args);
    if (name == "remove_entries") return removeEntries(args);
    if (name == "set_app_rule") return setAppRule(args);
    if (name == "list_app_rules") return listAppRules(config);
    if (name == "remove_app_rule") return removeAppRule(args);
    if (name == "search_history") return searchHistory(args);
    // An unknown name is an ordinary answer text, not an error; the self-test looks for "Unknown
    // tool" in it.
    return "Unknown tool \"" + name + "\".";
}

}  // namespace murmelo
