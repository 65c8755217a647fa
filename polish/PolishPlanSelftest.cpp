/*
 * Runs the plan rules against a set of fixed plans and returns the name of every case whose
 * expectation fails. Each plan starts empty and is changed only through set, except one map
 * written directly. Some plans are copies of earlier ones, so a case can see a single rule added
 * to or removed from another. Every check runs in array order, and a failure does not stop the
 * rest.
 */
#include "polish/PolishPlanRules.h"

#include <functional>
#include <utility>

namespace murmelo {

std::vector<std::string> PolishPlanRules::selftest() {
    using L = PolishLevel;
    // Written in mixed case: set lower-cases it when storing and level lower-cases it when
    // reading, so both sides meet.
    const std::optional<std::string> chrome = "com.google.Chrome";
    const std::optional<std::string> none;
    // Takes both arguments as optionals by value, so a string literal or none can be passed
    // straight in.
    auto at = [](const PolishPlan& p, std::optional<std::string> app, std::optional<std::string> host) {
        return level(p, app, host);
    };
    const PolishPlan empty;
    PolishPlan slackFull;
    set(slackFull, L::full, "com.tinyspeck.slackmacgap");
    PolishPlan chromeEveryWord;
    set(chromeEveryWord, L::everyWord, "com.google.Chrome");
    // A copy, so claudeLight holds both the browser app's own level and the site's level.
    PolishPlan claudeLight = chromeEveryWord;
    set(claudeLight, L::light, "claude.ai");
    // set with no level erases the site key. The case below checks both that the key is gone and
    // that the level falls back to the site's place.
    PolishPlan removed = claudeLight;
    set(removed, std::nullopt, "claude.ai");
    PolishPlan emailEveryWord;
    set(emailEveryWord, L::everyWord, PolishPlace::email);
    PolishPlan newer;
    // Written past set to store a word polishLevelFromRaw does not know, which must fall back to
    // the email default.
    newer.places["email"] = "from-a-newer-build";

    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"polish-plan/claude-every-word", [&] { return at(empty, "com.anthropic.claudefordesktop", none) == L::everyWord; }},
        {"polish-plan/case-insensitive", [&] { return at(empty, "COM.Anthropic.ClaudeForDesktop", none) == L::everyWord; }},
        {"polish-plan/slack-light", [&] { return at(empty, "com.tinyspeck.slackmacgap", none) == L::light; }},
        {"polish-plan/messages-light", [&] { return at(empty, "com.apple.MobileSMS", none) == L::light; }},
        {"polish-plan/skellan-light",
         [&] {
             // Everywhere else also defaults to Light, so the level alone cannot tell a listed app
             // from an unknown one. The forApp check is what fails if the app drops out of the
             // table.
             return at(empty, "com.norvane.wa-web-chromium", none) == L::light &&
                    PolishPlaces::forApp("com.norvane.wa-web-chromium") == PolishPlace::personal;
         }},
        {"polish-plan/gmail-in-chrome-is-email",
         [&] { return PolishPlaces::forHost("mail.google.com") == PolishPlace::email && at(empty, chrome, "mail.google.com") == L::light; }},
        {"polish-plan/claude-in-chrome", [&] { return at(empty, chrome, "claude.ai") == L::everyWord; }},
        {"polish-plan/subdomain",
         [&] { return PolishPlaces::forHost("acme.slack.com") == PolishPlace::work && at(empty, chrome, "acme.slack.com") == L::light; }},
        {"polish-plan/look-alike (decoy)",
         [&] {
             // Two hosts that only contain a known entry must get no place. The first then falls
             // to the browser app's level, which with no own choice is everywhere else, Light.
             return !PolishPlaces::forHost("myclaude.ai") && !PolishPlaces::forHost("claude.ai.example.net") &&
                    at(empty, chrome, "myclaude.ai") == L::light;
         }},
        {"polish-plan/unknown-app-is-elsewhere",
         [&] { return at(empty, "com.example.unheard-of", none) == L::light && level(empty, PolishPlace::other) == L::light; }},
        {"polish-plan/nothing-known", [&] { return at(empty, none, none) == L::light && at(empty, none, "") == L::light; }},
        {"polish-plan/app-choice-wins", [&] { return at(slackFull, "com.tinyspeck.slackmacgap", none) == L::full; }},
        {"polish-plan/browser-rule-yields-to-site", [&] { return at(chromeEveryWord, chrome, "mail.google.com") == L::light; }},
        {"polish-plan/browser-rule-on-unknown-site", [&] { return at(chromeEveryWord, chrome, "example.org") == L::everyWord; }},
        {"polish-plan/site-choice-wins", [&] { return at(claudeLight, chrome, "claude.ai") == L::light; }},
        {"polish-plan/choice-removed", [&] { return at(removed, chrome, "claude.ai") == L::everyWord && !removed.apps.count("claude.ai"); }},
        {"polish-plan/place-choice", [&] { return at(emailEveryWord, "com.apple.mail", none) == L::everyWord; }},
        {"polish-plan/unknown-level-falls-back (decoy)",
         [&] { return level(newer, PolishPlace::email) == L::light && at(newer, "com.apple.mail", none) == L::light; }},
    };
    std::vector<std::string> failed;
    // Names are collected in the order of the cases array.
    for (const auto& [name, check] : cases)
        if (!check()) failed.emplace_back(name);
    return failed;
}

}  // namespace murmelo
