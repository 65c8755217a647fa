#pragma once
// The person's one dictionary and formatting store: the formatter's switches, the dictionary, the
// per-app overrides, the tones, the number and time styles, the snippets and the polish plan. A
// plain value, copied freely; the one copy on disk is "formatting.json" (see Formatter::load/save).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/CleanupLevel.h"
#include "format/PolishPlan.h"

namespace murmelo {

enum class StyleSurface : int;
enum class StyleTone : int;

// One dictionary entry: a correction, a snippet or a mention.
struct Substitution {
    std::string heard;
    std::string intended;
    bool matchCase = false;
    bool snippet = false;
    bool mention = false;

    Substitution() = default;
    Substitution(std::string heard, std::string intended, bool matchCase = false, bool snippet = false,
                 bool mention = false)
        : heard(std::move(heard)), intended(std::move(intended)), matchCase(matchCase), snippet(snippet),
          mention(mention) {}
    bool isCorrection() const { return !snippet && !mention; }
    bool operator==(const Substitution&) const = default;
};

// One snippet brought over from the snippet app; carried by sync, not used by the formatter.
struct PelloraSnippet {
    std::string trigger;
    std::string text;
    bool operator==(const PelloraSnippet&) const = default;
};

// One per-app override of the first five switches; an unset switch inherits.
struct AppRule {
    std::string bundleID;
    std::optional<std::string> name;
    std::optional<bool> removeFillers;
    std::optional<bool> spokenCommands;
    std::optional<bool> capitalizeFirst;
    std::optional<bool> leadingSpace;
    std::optional<bool> smartSpacing;

    AppRule() = default;
    explicit AppRule(std::string bundleID, std::optional<std::string> name = std::nullopt,
                     std::optional<bool> removeFillers = std::nullopt, std::optional<bool> spokenCommands = std::nullopt,
                     std::optional<bool> capitalizeFirst = std::nullopt, std::optional<bool> leadingSpace = std::nullopt,
                     std::optional<bool> smartSpacing = std::nullopt)
        : bundleID(std::move(bundleID)), name(std::move(name)), removeFillers(removeFillers),
          spokenCommands(spokenCommands), capitalizeFirst(capitalizeFirst), leadingSpace(leadingSpace),
          smartSpacing(smartSpacing) {}

    // "fillers removed off, capitalize first off", or "inherits everything".
    std::string summary() const;
    bool operator==(const AppRule&) const = default;
};

struct FormatterConfig {
    bool removeFillers = true;
    bool spokenCommands = true;
    bool capitalizeFirst = true;
    bool leadingSpace = false;
    bool smartSpacing = true;
    std::vector<Substitution> substitutions;
    std::vector<std::string> vocabulary;
    std::vector<AppRule> appRules;
    std::map<std::string, std::string> styleTones;
    std::map<std::string, std::string> styleApps;
    std::vector<std::string> declined;
    bool houseNumbers = true;
    bool dropCorrections = true;
    std::string timeStyle = "compact";
    std::string unitStyle = "short";
    std::string percentStyle = "sign";
    std::string smallNumbers = "words";
    std::vector<PelloraSnippet> pelloraSnippets;
    std::map<std::string, std::string> polishPlaces;
    std::map<std::string, std::string> polishApps;

    // Keys of the declined list: "w:" + lower-cased word; "s:" + lower-cased heard + NUL + intended.
    static std::string wordKey(std::string_view word);
    static std::string pairKey(std::string_view heard, std::string_view intended);

    // Remove by position and remember the entry as declined; an index out of range does nothing.
    void removeWord(long index);
    void removeSubstitution(long index);

    PolishPlan polishPlan() const;
    void setPolishPlan(const PolishPlan& plan);

    // The copy a take of this cleanup level is formatted with (none keeps every word).
    FormatterConfig at(CleanupLevel level) const;
    FormatterConfig keepingEveryWord() const;

    // The configuration for one application: the first rule whose bundle id equals it ignoring case.
    FormatterConfig effective(const std::optional<std::string>& bundleID) const;

    // Tone by kind of app (defined with Style).
    StyleSurface surface(const std::optional<std::string>& bundleID) const;
    StyleTone tone(StyleSurface surface) const;
    StyleTone toneForApp(const std::optional<std::string>& bundleID) const;
    void setTone(StyleTone tone, StyleSurface surface);

    // The nine filler words the formatter drops.
    static const std::unordered_set<std::string>& fillers();

    // The file form: pretty-printed JSON with sorted keys. `encoded` gives nothing when a text is not
    // valid UTF-8; `decode` gives nothing for bytes that are not a configuration.
    std::optional<std::string> encoded() const;
    static std::optional<FormatterConfig> decode(std::string_view bytes);
};

// Strict readers: a wrong JSON type or a missing required key throws nlohmann::json::exception;
// a missing or null optional key takes its default.
void to_json(nlohmann::json& j, const Substitution& s);
void from_json(const nlohmann::json& j, Substitution& s);
void to_json(nlohmann::json& j, const PelloraSnippet& s);
void from_json(const nlohmann::json& j, PelloraSnippet& s);
void to_json(nlohmann::json& j, const AppRule& r);
void from_json(const nlohmann::json& j, AppRule& r);
void to_json(nlohmann::json& j, const FormatterConfig& c);
void from_json(const nlohmann::json& j, FormatterConfig& c);

}  // namespace murmelo
