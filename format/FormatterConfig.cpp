/*
 * Converts the configuration and its element types to and from JSON with strict readers: a missing
 * required key or a value of the wrong type throws, and decode turns any such failure into an
 * empty result. Each from_json starts from a default value, so absent keys keep their defaults.
 * The value operations on the configuration are here too: declining removed words and pairs by
 * key, per-app overrides applied over the global switches, and the cleanup-level copy that turns
 * off the stages that drop words.
 */
#include "format/FormatterConfig.h"
#include "platform/JsonText.h"

#include <algorithm>

#include "format/UnicodeText.h"

namespace murmelo {

using nlohmann::json;
namespace ut = unicode_text;

namespace {

// A key that is absent or null keeps the default; any other value must have the field's type.
template <class T>
void readOptional(const json& j, const char* key, T& out) {
    // An absent or null key leaves out untouched, which is its default only because each from_json
    // resets the target first.
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    // get throws nlohmann's type_error when the stored value has another JSON type, for example a
    // string for a bool.
    out = it->template get<T>();
}

// This overload is the more specialised one for std::optional fields; here an absent or null key
// resets the field to unset instead of keeping its value.
template <class T>
void readOptional(const json& j, const char* key, std::optional<T>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        out.reset();
        return;
    }
    out = it->template get<T>();
}

// A present null is passed on to get, which throws for string fields, so a required key must hold
// a real value.
template <class T>
void readRequired(const json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end()) throw json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    out = it->template get<T>();
}

// Raises the library's own error (id 302), so callers catching json::exception handle a non-object
// the same way as other decoding errors.
void requireObject(const json& j) {
    if (!j.is_object()) throw json::type_error::create(302, "type must be object, but is " + std::string(j.type_name()), &j);
}

}  // namespace

// ---- element types ------------------------------------------------------------------------------

void to_json(json& j, const Substitution& s) {
    // All five fields are always written, defaults included.
    j = json{{"heard", s.heard}, {"intended", s.intended}, {"matchCase", s.matchCase}, {"snippet", s.snippet},
             {"mention", s.mention}};
}

void from_json(const json& j, Substitution& s) {
    requireObject(j);
    // The reset keeps optional fields from holding earlier values when their keys are absent.
    s = Substitution();
    readRequired(j, "heard", s.heard);
    readRequired(j, "intended", s.intended);
    readOptional(j, "matchCase", s.matchCase);
    readOptional(j, "snippet", s.snippet);
    readOptional(j, "mention", s.mention);
}

void to_json(json& j, const PelloraSnippet& s) { j = json{{"trigger", s.trigger}, {"text", s.text}}; }

// No reset is needed here, because both fields are required and every successful read overwrites
// them.
void from_json(const json& j, PelloraSnippet& s) {
    requireObject(j);
    readRequired(j, "trigger", s.trigger);
    readRequired(j, "text", s.text);
}

// Only switches that are set are written; an unset one is left out, so reading the file back gives
// it as unset again.
void to_json(json& j, const AppRule& r) {
    j = json::object();
    j["bundleID"] = r.bundleID;
    if (r.name) j["name"] = *r.name;
    if (r.removeFillers) j["removeFillers"] = *r.removeFillers;
    if (r.spokenCommands) j["spokenCommands"] = *r.spokenCommands;
    if (r.capitalizeFirst) j["capitalizeFirst"] = *r.capitalizeFirst;
    if (r.leadingSpace) j["leadingSpace"] = *r.leadingSpace;
    if (r.smartSpacing) j["smartSpacing"] = *r.smartSpacing;
}

void from_json(const json& j, AppRule& r) {
    requireObject(j);
    r = AppRule();
    readRequired(j, "bundleID", r.bundleID);
    readOptional(j, "name", r.name);
    readOptional(j, "removeFillers", r.removeFillers);
    readOptional(j, "spokenCommands", r.spokenCommands);
    readOptional(j, "capitalizeFirst", r.capitalizeFirst);
    readOptional(j, "leadingSpace", r.leadingSpace);
    readOptional(j, "smartSpacing", r.smartSpacing);
}

// Lists only the set switches, in this fixed order; for example, fillers set off and smart spacing
// set on give "fillers removed off, smart spacing on".
std::string AppRule::summary() const {
    const std::pair<const char*, const std::optional<bool>*> switches[] = {
        {"fillers removed", &removeFillers},   {"spoken commands", &spokenCommands},
        {"capitalize first", &capitalizeFirst}, {"leading space", &leadingSpace},
        {"smart spacing", &smartSpacing},
    };
    std::string out;
    for (const auto& [label, value] : switches) {
        if (!value->has_value()) continue;
        if (!out.empty()) out += ", ";
        out += label;
        out += **value ? " on" : " off";
    }
    return out.empty() ? "inherits everything" : out;
}

// ---- the configuration --------------------------------------------------------------------------

void to_json(json& j, const FormatterConfig& c) {
    // Every field is written, defaults included, unlike AppRule, which leaves unset switches out.
    j = json::object();
    j["removeFillers"] = c.removeFillers;
    j["spokenCommands"] = c.spokenCommands;
    j["capitalizeFirst"] = c.capitalizeFirst;
    j["leadingSpace"] = c.leadingSpace;
    j["smartSpacing"] = c.smartSpacing;
    j["substitutions"] = c.substitutions;
    j["vocabulary"] = c.vocabulary;
    j["appRules"] = c.appRules;
    j["styleTones"] = c.styleTones;
    j["styleApps"] = c.styleApps;
    j["declined"] = c.declined;
    j["houseNumbers"] = c.houseNumbers;
    j["dropCorrections"] = c.dropCorrections;
    j["timeStyle"] = c.timeStyle;
    j["unitStyle"] = c.unitStyle;
    j["percentStyle"] = c.percentStyle;
    j["smallNumbers"] = c.smallNumbers;
    j["pelloraSnippets"] = c.pelloraSnippets;
    j["polishPlaces"] = c.polishPlaces;
    j["polishApps"] = c.polishApps;
}

void from_json(const json& j, FormatterConfig& c) {
    requireObject(j);
    // Defaults first, so a file from before a field existed still decodes, with that field at its
    // default.
    c = FormatterConfig();
    readOptional(j, "removeFillers", c.removeFillers);
    readOptional(j, "spokenCommands", c.spokenCommands);
    readOptional(j, "capitalizeFirst", c.capitalizeFirst);
    readOptional(j, "leadingSpace", c.leadingSpace);
    readOptional(j, "smartSpacing", c.smartSpacing);
    readOptional(j, "substitutions", c.substitutions);
    readOptional(j, "vocabulary", c.vocabulary);
    readOptional(j, "appRules", c.appRules);
    readOptional(j, "styleTones", c.styleTones);
    readOptional(j, "styleApps", c.styleApps);
    readOptional(j, "declined", c.declined);
    readOptional(j, "houseNumbers", c.houseNumbers);
    readOptional(j, "dropCorrections", c.dropCorrections);
    readOptional(j, "timeStyle", c.timeStyle);
    readOptional(j, "unitStyle", c.unitStyle);
    readOptional(j, "percentStyle", c.percentStyle);
    readOptional(j, "smallNumbers", c.smallNumbers);
    readOptional(j, "pelloraSnippets", c.pelloraSnippets);
    readOptional(j, "polishPlaces", c.polishPlaces);
    readOptional(j, "polishApps", c.polishApps);
}

std::optional<std::string> FormatterConfig::encoded() const {
    try {
        json j = *this;  // nlohmann objects keep their keys sorted
        // Two-space indent; ensure_ascii false keeps non-ASCII text as UTF-8, and the strict
        // handler throws on invalid UTF-8, which the catch turns into nothing.
        return j.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<FormatterConfig> FormatterConfig::decode(std::string_view bytes) {
    try {
        json j = platform::JsonText::parse(bytes);
        // A discarded value is treated as bytes that are not JSON.
        if (j.is_discarded()) return std::nullopt;
        // Throws for JSON that is not an object or has wrong types; the catch below turns that
        // into nothing.
        return j.get<FormatterConfig>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Lower-cases the word, so "Kubernetes" and "kubernetes" give the same key "w:kubernetes".
std::string FormatterConfig::wordKey(std::string_view word) { return "w:" + ut::lower(word); }

// Only heard is lower-cased, and intended keeps its case: heard "Jason" with intended "JSON" gives
// "s:jason", a NUL, then "JSON".
std::string FormatterConfig::pairKey(std::string_view heard, std::string_view intended) {
    std::string key = "s:" + ut::lower(heard);
    key.push_back('\0');
    key.append(intended);
    return key;
}

namespace {
// A key is appended only when it is not already listed, so each key appears at most once.
void decline(std::vector<std::string>& declined, std::string key) {
    if (std::find(declined.begin(), declined.end(), key) == declined.end()) declined.push_back(std::move(key));
}
}  // namespace

void FormatterConfig::removeWord(long index) {
    if (index < 0 || index >= static_cast<long>(vocabulary.size())) return;
    // The entry is copied before erase, which would otherwise invalidate the reference.
    std::string word = vocabulary[static_cast<size_t>(index)];
    vocabulary.erase(vocabulary.begin() + index);
    decline(declined, wordKey(word));
}

void FormatterConfig::removeSubstitution(long index) {
    if (index < 0 || index >= static_cast<long>(substitutions.size())) return;
    Substitution removed = substitutions[static_cast<size_t>(index)];
    substitutions.erase(substitutions.begin() + index);
    decline(declined, pairKey(removed.heard, removed.intended));
}

PolishPlan FormatterConfig::polishPlan() const { return PolishPlan{polishPlaces, polishApps}; }

void FormatterConfig::setPolishPlan(const PolishPlan& plan) {
    polishPlaces = plan.places;
    polishApps = plan.apps;
}

// Only none changes anything; light, polished and medium all give an unchanged copy.
FormatterConfig FormatterConfig::at(CleanupLevel level) const {
    return level == CleanupLevel::none ? keepingEveryWord() : *this;
}

// Turns off the three stages that remove or rewrite spoken words; substitutions, number styling
// and spacing still run.
FormatterConfig FormatterConfig::keepingEveryWord() const {
    FormatterConfig c = *this;
    c.removeFillers = false;
    c.spokenCommands = false;
    c.dropCorrections = false;
    return c;
}

// Without a bundle id or without rules the copy is unchanged. Otherwise the first rule equal to
// the id ignoring case wins, later duplicates are ignored, and only the five switches are
// overridden, each unset one keeping the global value.
FormatterConfig FormatterConfig::effective(const std::optional<std::string>& bundleID) const {
    if (!bundleID || appRules.empty()) return *this;
    const icu::UnicodeString id = ut::u16(*bundleID);
    for (const AppRule& rule : appRules) {
        if (!ut::equalsIgnoringCase(ut::u16(rule.bundleID), id)) continue;
        FormatterConfig c = *this;
        c.removeFillers = rule.removeFillers.value_or(removeFillers);
        c.spokenCommands = rule.spokenCommands.value_or(spokenCommands);
        c.capitalizeFirst = rule.capitalizeFirst.value_or(capitalizeFirst);
        c.leadingSpace = rule.leadingSpace.value_or(leadingSpace);
        c.smartSpacing = rule.smartSpacing.value_or(smartSpacing);
        return c;
    }
    return *this;
}

const std::unordered_set<std::string>& FormatterConfig::fillers() {
    // Built once on first call and compared as exact lower-case words.
    static const std::unordered_set<std::string> words{"um", "uh", "erm", "uhm", "hmm", "mm", "mhm", "er", "ah"};
    return words;
}

}  // namespace murmelo
