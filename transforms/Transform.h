#pragma once
// A transform: a named rewrite of the text the person selected, carried out by a language model. The
// record, its three kinds, the fixed catalogue of Polish rules, the instruction assembled from a
// transform and the safety clauses the system owns, whether it can run and why not, the guard on a
// model's output, the notes about Polish, the JSON form, and the eight built-ins. Plain values and
// pure functions: safe on any thread.
#include "core/RawText.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

// One switch of a rules transform: its caption and the line it puts into the instruction.
struct PolishRule {
    std::string id;
    std::string label;
    std::string clause;
    bool operator==(const PolishRule&) const = default;

    // concise, clarity, reorder, structure: the order of the lines in an instruction.
    static const std::vector<PolishRule>& all();
    // The catalogue label of that id; the id itself when no rule has it.
    static std::string labelFor(std::string_view id);
};

struct Transform {
    enum class Kind { rules, template_, prompt };

    static constexpr const char* polishID = "polish";
    static constexpr const char* promptEngineerID = "prompt-engineer";

    std::string id;
    std::string name;
    std::string blurb;
    std::string shortcutKey;  // "1".."9", or "" without a key
    Kind kind = Kind::prompt;
    std::map<std::string, bool> rules;
    std::string template_;  // the output shape (template) or the prompt (prompt)
    std::string exampleBefore;
    std::string exampleAfter;
    bool builtIn = false;
    bool operator==(const Transform&) const = default;

    // The model's system text, ending with the safety clauses; none when there is nothing to do.
    std::optional<std::string> instruction() const;
    bool isRunnable() const;
    std::optional<std::string> blockedReason() const;
    // Polish runs through Improve of the person's AI plans.
    bool asksImprove() const { return id == polishID; }
    bool showsRules() const { return kind == Kind::rules && id != polishID; }
    bool isRuleOn(const std::string& rule) const;
    // "⌥" and the key upper-cased; none without a key.
    std::vector<std::string> caps() const;
    // Whether a model's output may replace the selection `source`.
    bool accepts(const std::string& output, const std::string& source) const;

    // How Polish rewrites, named by the improve style's title.
    static std::string improveNote(const std::string& style);
    static std::optional<std::string> cloudKeyNote(bool configured);
    static const std::string safetyClauses;
    static const std::string banlistClauses;
    static const std::string improveSignInNote;

    // The JSON form: all ten keys written; read by the table of missing keys (none on a missing id or
    // name, a wrong type or an unknown kind).
    nlohmann::json toJson() const;
    static std::optional<Transform> fromJson(const nlohmann::json& j);

    // The eight built-ins, a fresh list on every call, and each by itself.
    static std::vector<Transform> builtIns();
    static Transform polish();
    static Transform promptEngineer();
    static Transform bullets();
    static Transform slack();
    static Transform email();
    static Transform professional();
    static Transform stripTheAI();
    static Transform myVoice();
};

template <>
struct RawWords<Transform::Kind> {
    static constexpr std::pair<Transform::Kind, std::string_view> table[] = {
        {Transform::Kind::rules, "rules"}, {Transform::Kind::template_, "template"}, {Transform::Kind::prompt, "prompt"}};
};

}  // namespace murmelo
