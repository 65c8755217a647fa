// The MCP tools over a fixture "formatting.json" and history under the test's scratch HOME: every
// answer text, and the file on disk after each call (changed only where the tool says, else untouched).
#include "automation/MCP.h"

#include "core/Transcript.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace murmelo::test {
namespace {

using nlohmann::json;

// Reads a fixture from the mcp folder under the MURMELO_FIXTURES directory.
std::string fixture(const std::string& name) {
    return platform::Files::read(std::string(MURMELO_FIXTURES) + "/mcp/" + name).value();
}

// Where Formatter keeps formatting.json; every test here reads and writes through this path.
std::string configPath() { return Formatter::configURL(); }

// Writes the fixture as the configuration, asserting that the write succeeds.
void placeConfig() { ASSERT_TRUE(platform::Files::atomicWrite(configPath(), fixture("formatting.json"))); }

// Puts the history fixture in place as history.jsonl, in the directory ensureMurmeloDir returns.
void placeHistory() {
    ASSERT_TRUE(platform::Files::atomicWrite(platform::Paths::join(platform::Paths::ensureMurmeloDir(), "history.jsonl"),
                                             fixture("history.jsonl")));
}

// The fixture as any save writes it back: every field the configuration holds, in its file form.
json fixtureAsSaved() { return json(FormatterConfig::decode(fixture("formatting.json")).value()); }

// The current file parsed, so comparisons ignore spacing and member order but not content.
json onDisk() { return json::parse(platform::Files::read(configPath()).value()); }

// The tool descriptors exactly as the tool server states them, typed out once here from the tables.
const char* const expectedTools = R"JSON([
{"name":"get_preferences","description":"Read every Murmelo dictation preference: the formatting switches, the personal dictionary (spoken form to written form), and the vocabulary the transcriber is biased toward hearing.",
 "inputSchema":{"type":"object","properties":{}}},
{"name":"set_preference","description":"Turn one formatting preference on or off. Valid names: removeFillers, spokenCommands, capitalizeFirst, leadingSpace, smartSpacing.",
 "inputSchema":{"type":"object","properties":{"name":{"type":"string","description":"The preference to change"},"value":{"type":"boolean","description":"On or off"}},"required":["name","value"]}},
{"name":"add_substitutions","description":"Teach Murmelo corrections. Each one rewrites what was heard into what was meant, for example heard 'colvane' intended 'Calvane'. Matching is whole-word, so a rule for 'ken' never fires inside 'Kensington'. Additive: existing entries are kept.",
 "inputSchema":{"type":"object","properties":{"entries":{"type":"array","description":"The corrections to add","items":{"type":"object","properties":{"heard":{"type":"string"},"intended":{"type":"string"}},"required":["heard","intended"]}}},"required":["entries"]}},
{"name":"add_vocabulary","description":"Add words the transcriber should EXPECT to hear: names, brands, jargon. This is stronger than a correction, because the word comes back right the first time instead of being repaired afterwards. Prefer this for proper nouns.",
 "inputSchema":{"type":"object","properties":{"words":{"type":"array","items":{"type":"string"}}},"required":["words"]}},
{"name":"remove_entries","description":"Remove named corrections and vocabulary words. Only what is named is removed; there is deliberately no way to clear everything at once.",
 "inputSchema":{"type":"object","properties":{"heard":{"type":"array","items":{"type":"string"},"description":"Spoken forms of corrections to remove"},"words":{"type":"array","items":{"type":"string"},"description":"Vocabulary words to remove"}}}},
{"name":"set_app_rule","description":"Make dictation behave differently in one app. Name the app's bundle id and only the switches you want changed there; anything you omit is inherited from the global preferences. Use this for the real difference between writing a PROMPT (Claude, ChatGPT: leave hesitations and lower-case continuations alone) and writing a MESSAGE (Slack, Mail, Messages: tidy it up).",
 "inputSchema":{"type":"object","properties":{"bundleID":{"type":"string","description":"e.g. com.anthropic.claudefordesktop"},"name":{"type":"string","description":"Human-readable app name"},"removeFillers":{"type":"boolean"},"spokenCommands":{"type":"boolean"},"capitalizeFirst":{"type":"boolean"},"leadingSpace":{"type":"boolean"},"smartSpacing":{"type":"boolean"}},"required":["bundleID"]}},
{"name":"list_app_rules","description":"Show the per-app rules in force, plus suggested rules for the apps people dictate into most, each with the reasoning behind it.",
 "inputSchema":{"type":"object","properties":{}}},
{"name":"remove_app_rule","description":"Remove the rule for one app, so it goes back to inheriting the global preferences.",
 "inputSchema":{"type":"object","properties":{"bundleID":{"type":"string"}},"required":["bundleID"]}},
{"name":"search_history","description":"Search what has been dictated. Useful for recovering a dictation that went somewhere unexpected, and for finding which words are being misheard often enough to deserve a correction.",
 "inputSchema":{"type":"object","properties":{"query":{"type":"string","description":"Text to look for; omit for the most recent"},"limit":{"type":"integer","description":"How many to return, default 20"}}}}
])JSON";

// Descriptors are compared one by one as parsed JSON. The order of the nine matters, while member
// order inside each does not; the failure message counts tools from 1.
TEST(McpTools, NineDescriptorsInOrderCharacterForCharacter) {
    const json wanted = json::parse(expectedTools);
    const std::vector<json> got = MCP::tools();
    ASSERT_EQ(got.size(), wanted.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], wanted[i]) << "tool " << i + 1;
}

// ---- the changing and reading tools over the configuration --------------------------------------

struct ToolCase {
    std::string name;
    std::string tool;
    // Passed to MCP::call as given, including values of the wrong type.
    json arguments;
    // The exact text expected back, singular and plural forms included.
    std::string answer;
    // How the file on disk differs from the fixture as saved; nothing: the file is not written at all.
    std::optional<std::function<void(json&)>> change;
};

class McpToolCalls : public testing::TestWithParam<ToolCase> {};

// A save writes the configuration in its saved form. So with no change given, raw bytes still
// equal to the fixture text mean the tool did not save. With a change, the parsed file must equal
// the fixture as saved with that change applied.
TEST_P(McpToolCalls, AnswerAndFileOnDisk) {
    const ToolCase& c = GetParam();
    placeConfig();
    // Counts drive the wording: "Added 1 word" but "Added 3 words", and "Added 0 corrections" but
    // "Added 1 correction".
    EXPECT_EQ(MCP::call(c.tool, c.arguments), c.answer);
    if (!c.change) {
        EXPECT_EQ(platform::Files::read(configPath()).value(), fixture("formatting.json")) << "the file was written";
        return;
    }
    json wanted = fixtureAsSaved();
    (*c.change)(wanted);
    EXPECT_EQ(onDisk(), wanted);
}

// A change that alters nothing: the file must still be rewritten in saved form. This separates a
// save that changes nothing from no save at all.
const auto unchangedButSaved = std::optional<std::function<void(json&)>>([](json&) {});
// Marks the cases where the tool refuses, so the file must keep the fixture's exact bytes.
const std::nullopt_t untouched = std::nullopt;

// Builds the expected form of one app rule: bundleID plus only the members given.
// rule("com.new.app") is just {"bundleID":"com.new.app"}, and a switch left out stays absent, that
// is, inherited.
json rule(const char* id, std::initializer_list<std::pair<const char*, json>> members = {}) {
    json r{{"bundleID", id}};
    for (const auto& [k, v] : members) r[k] = v;
    return r;
}

// Refusals keep the file's bytes, while any accepted call saves even when nothing changes. Texts
// are trimmed of spaces of any kind, and names and ids match ignoring case. The exceptions are
// set_preference names and tool names, which must match exactly, and remove_app_rule, which does
// not trim, so a padded id finds nothing. Arguments of the wrong type count as missing.
INSTANTIATE_TEST_SUITE_P(
    Tools, McpToolCalls,
    testing::Values(
        // set_preference
        ToolCase{"set a switch off", "set_preference", {{"name", "removeFillers"}, {"value", false}},
                 "removeFillers is now off.", [](json& j) { j["removeFillers"] = false; }},
        ToolCase{"set a switch on", "set_preference", {{"name", "spokenCommands"}, {"value", true}},
                 "spokenCommands is now on.", [](json& j) { j["spokenCommands"] = true; }},
        ToolCase{"same value still saves", "set_preference", {{"name", "smartSpacing"}, {"value", true}},
                 "smartSpacing is now on.", unchangedButSaved},
        ToolCase{"capitalised name refused", "set_preference", {{"name", "RemoveFillers"}, {"value", true}},
                 "Unknown preference \"RemoveFillers\". Valid names: removeFillers, spokenCommands, capitalizeFirst, "
                 "leadingSpace, smartSpacing.",
                 untouched},
        ToolCase{"value as text", "set_preference", {{"name", "removeFillers"}, {"value", "true"}},
                 "Both name and value are required.", untouched},
        ToolCase{"name as number", "set_preference", {{"name", 5}, {"value", true}}, "Both name and value are required.",
                 untouched},
        ToolCase{"no arguments", "set_preference", json::object(), "Both name and value are required.", untouched},
        // add_substitutions
        ToolCase{"one added one case duplicate in the call", "add_substitutions",
                 {{"entries", {{{"heard", " Ken "}, {"intended", "Kenn"}}, {{"heard", "KEN"}, {"intended", "x"}}}}},
                 "Added 1 correction, skipped 1 already present or empty.",
                 [](json& j) {
                     // " Ken " is trimmed to Ken and added, and KEN in the same call then counts
                     // as its duplicate and is skipped. Each new correction is appended after the
                     // existing ones, with matchCase, snippet and mention all false.
                     j["substitutions"].push_back(
                         {{"heard", "Ken"}, {"intended", "Kenn"}, {"matchCase", false}, {"snippet", false}, {"mention", false}});
                 }},
        ToolCase{"all present still saves", "add_substitutions",
                 {{"entries", {{{"heard", "COLVANE"}, {"intended", "Colvane"}}, {{"heard", "Sig"}, {"intended", "s"}}}}},
                 "Added 0 corrections, skipped 2 already present or empty.", unchangedButSaved},
        ToolCase{"trims spaces of any kind, keeps line ends; empty and ill-typed skipped", "add_substitutions",
                 {{"entries",
                   {{{"heard", "\u00a0zed\t"}, {"intended", "Zed\n"}},
                    {{"heard", " \t "}, {"intended", "x"}},
                    {{"heard", 3}, {"intended", "x"}},
                    {{"heard", "solo"}},
                    {{"heard", "wun"}, {"intended", "one"}}}}},
                 "Added 2 corrections, skipped 3 already present or empty.",
                 [](json& j) {
                     // The non-breaking space and tab around zed are trimmed, but the line end in
                     // Zed\n survives. The three skipped entries are the blank heard, the numeric
                     // heard and the one with no intended, counted together with duplicates in one
                     // skipped number.
                     for (auto [h, i] : {std::pair{"zed", "Zed\n"}, std::pair{"wun", "one"}})
                         j["substitutions"].push_back(
                             {{"heard", h}, {"intended", i}, {"matchCase", false}, {"snippet", false}, {"mention", false}});
                 }},
        ToolCase{"empty entries", "add_substitutions", {{"entries", json::array()}}, "No entries given.", untouched},
        ToolCase{"one item not an object", "add_substitutions",
                 {{"entries", {{{"heard", "a"}, {"intended", "b"}}, "c"}}}, "No entries given.", untouched},
        ToolCase{"entries not a list", "add_substitutions", {{"entries", {{"heard", "a"}, {"intended", "b"}}}},
                 "No entries given.", untouched},
        // add_vocabulary
        ToolCase{"case duplicate passed over, new word twice goes in twice, all sorted", "add_vocabulary",
                 {{"words", {"calvane", "beta", "Beta", " ", "\u2003Omega\t"}}},
                 "Added 3 words to the vocabulary (6 total).",
                 [](json& j) { j["vocabulary"] = {"alpha", "beta", "Beta", "Calvane", "Omega", "zeta"}; }},
        ToolCase{"one word", "add_vocabulary", {{"words", {"Kenn"}}}, "Added 1 word to the vocabulary (4 total).",
                 [](json& j) { j["vocabulary"] = {"alpha", "Calvane", "Kenn", "zeta"}; }},
        ToolCase{"nothing new still sorts and saves", "add_vocabulary", {{"words", {"ZETA"}}},
                 "Added 0 words to the vocabulary (3 total).",
                 [](json& j) { j["vocabulary"] = {"alpha", "Calvane", "zeta"}; }},
        ToolCase{"words holding a number", "add_vocabulary", {{"words", {"ok", 1}}}, "No words given.", untouched},
        ToolCase{"no words", "add_vocabulary", {{"words", json::array()}}, "No words given.", untouched},
        ToolCase{"words as text", "add_vocabulary", {{"words", "beta"}}, "No words given.", untouched},
        // remove_entries
        ToolCase{"removes by name ignoring case", "remove_entries",
                 {{"heard", {"COLVANE", "nothing"}}, {"words", {"ALPHA"}}},
                 "Removed 1 correction(s) and 1 vocabulary word(s).",
                 [](json& j) {
                     // COLVANE removes the fixture's first correction, colvane, while "nothing"
                     // matches no correction and is not counted.
                     j["substitutions"].erase(0);
                     // The remaining vocabulary keeps its file order, zeta before Calvane.
                     // add_vocabulary, by contrast, saves the list sorted ignoring case. There
                     // calvane is passed over as already present, beta and Beta both go in, the
                     // blank word is dropped and the padded Omega is trimmed, giving alpha, beta,
                     // Beta, Calvane, Omega, zeta.
                     j["vocabulary"] = {"zeta", "Calvane"};
                 }},
        ToolCase{"names that match nothing still save", "remove_entries", {{"words", {"nothing"}}},
                 "Removed 0 correction(s) and 0 vocabulary word(s).", unchangedButSaved},
        ToolCase{"nothing named", "remove_entries", json::object(), "Nothing named to remove.", untouched},
        ToolCase{"ill-typed lists count as empty", "remove_entries", {{"heard", {"colvane", 1}}, {"words", "alpha"}},
                 "Nothing named to remove.", untouched},
        // set_app_rule
        ToolCase{"existing rule in another case updated, moved last, duplicates dropped", "set_app_rule",
                 {{"bundleID", "  COM.tinyspeck.SlackMacGap\t"}, {"name", " Slack! "}, {"removeFillers", false},
                  {"smartSpacing", "true"}},
                 "In  Slack! : fillers removed off, capitalize first on. Everything else is inherited.",
                 [](json& j) {
                     // The padded upper-case id finds the existing lower-case rule. The given
                     // switches replace its own, its capitalizeFirst is kept, smartSpacing given
                     // as text is ignored, and the name is stored untrimmed. The rule moves to the
                     // end, and the upper-case duplicate rule is dropped. The answer lists the
                     // merged switches and quotes the name as stored.
                     j["appRules"] = {rule("com.example.app"),
                                      rule("com.tinyspeck.slackmacgap",
                                           {{"name", " Slack! "}, {"removeFillers", false}, {"capitalizeFirst", true}})};
                 }},
        ToolCase{"a new app with only its id inherits everything", "set_app_rule", {{"bundleID", " com.new.app "}},
                 "In com.new.app: inherits everything. Everything else is inherited.",
                 [](json& j) { j["appRules"].push_back(rule("com.new.app")); }},
        ToolCase{"a new app with switches", "set_app_rule",
                 {{"bundleID", "com.openai.chat"}, {"capitalizeFirst", false}, {"leadingSpace", true}},
                 "In com.openai.chat: capitalize first off, leading space on. Everything else is inherited.",
                 [](json& j) {
                     // A new app's rule is appended after the existing ones and holds only the
                     // switches passed; the answer lists exactly those.
                     j["appRules"].push_back(rule("com.openai.chat", {{"capitalizeFirst", false}, {"leadingSpace", true}}));
                 }},
        ToolCase{"blank bundle id", "set_app_rule", {{"bundleID", " \t"}}, "bundleID is required.", untouched},
        ToolCase{"numeric bundle id", "set_app_rule", {{"bundleID", 5}, {"removeFillers", true}}, "bundleID is required.",
                 untouched},
        // remove_app_rule
        ToolCase{"removes every rule for the app", "remove_app_rule", {{"bundleID", "Com.Tinyspeck.SlackMacGap"}},
                 "Com.Tinyspeck.SlackMacGap now inherits the global preferences.",
                 [](json& j) { j["appRules"] = {rule("com.example.app")}; }},
        ToolCase{"surrounding spaces match nothing", "remove_app_rule", {{"bundleID", " com.example.app "}},
                 "No rule for  com.example.app .", untouched},
        ToolCase{"bundle id missing", "remove_app_rule", json::object(), "bundleID is required.", untouched},
        // unknown tools
        ToolCase{"names match exactly", "Get_preferences", json::object(), "Unknown tool \"Get_preferences\".", untouched},
        ToolCase{"a destructive name is just unknown", "reset_vocabulary", json::object(),
                 "Unknown tool \"reset_vocabulary\".", untouched}),
    ByName{});

// The answer is pretty-printed with two-space indents and sorted keys. Corrections show only heard
// and intended, and the vocabulary stays in file order rather than sorted. The final check shows
// that reading leaves the file's bytes as they were.
TEST(McpReadingTools, GetPreferencesPrettySortedAndReadOnly) {
    placeConfig();
    const std::string got = MCP::call("get_preferences", json::object());
    EXPECT_EQ(got, R"({
  "formatting": {
    "capitalizeFirst": true,
    "leadingSpace": false,
    "removeFillers": true,
    "smartSpacing": true,
    "spokenCommands": false
  },
  "substitutionCount": 3,
  "substitutions": [
    {
      "heard": "colvane",
      "intended": "Calvane"
    },
    {
      "heard": "kay pee eye",
      "intended": "KPI"
    },
    {
      "heard": "sig",
      "intended": "Best,\nSam"
    }
  ],
  "vocabulary": [
    "zeta",
    "Calvane",
    "alpha"
  ],
  "vocabularyCount": 3
})");
    EXPECT_EQ(platform::Files::read(configPath()).value(), fixture("formatting.json"));
}

// Active rules come back in file order, both case variants of one id included, with an empty name
// where none is set. The suggestions leave out the one whose id already has a rule, so four
// remain.
TEST(McpReadingTools, ListAppRulesLeavesOutSuggestionsAlreadyRuled) {
    placeConfig();
    const json got = json::parse(MCP::call("list_app_rules", json::object()));
    const json wanted = json::parse(R"({
      "active": [
        {"bundleID": "com.tinyspeck.slackmacgap", "name": "Slack", "overrides": "fillers removed on, capitalize first on"},
        {"bundleID": "com.example.app", "name": "", "overrides": "inherits everything"},
        {"bundleID": "COM.TINYSPECK.SLACKMACGAP", "name": "", "overrides": "smart spacing off"}
      ],
      "suggested": [
        {"bundleID": "com.anthropic.claudefordesktop", "name": "Claude", "would": "fillers removed off, capitalize first off"},
        {"bundleID": "com.openai.chat", "name": "ChatGPT", "would": "fillers removed off, capitalize first off",
         "why": "Same reasoning as Claude: this is a prompt, not a sentence."},
        {"bundleID": "com.apple.MobileSMS", "name": "Messages", "would": "fillers removed on, capitalize first on",
         "why": "Short messages to people; tidy is right."},
        {"bundleID": "com.apple.mail", "name": "Mail", "would": "fillers removed on, capitalize first on, smart spacing on",
         "why": "The most formal surface most people dictate into."}
      ]})");
    ASSERT_EQ(got["active"], wanted["active"]);
    ASSERT_EQ(got["suggested"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got["suggested"][i]["bundleID"], wanted["suggested"][i]["bundleID"]);
        EXPECT_EQ(got["suggested"][i]["name"], wanted["suggested"][i]["name"]);
        EXPECT_EQ(got["suggested"][i]["would"], wanted["suggested"][i]["would"]);
        // Only three suggestions have an expected why to compare, yet every suggestion must carry
        // a non-empty one.
        if (wanted["suggested"][i].contains("why")) {
            EXPECT_EQ(got["suggested"][i]["why"], wanted["suggested"][i]["why"]);
        }
        EXPECT_FALSE(got["suggested"][i]["why"].get<std::string>().empty());
    }
    // Listing is read-only: the file keeps its exact bytes.
    EXPECT_EQ(platform::Files::read(configPath()).value(), fixture("formatting.json"));
}

// The test starts with no configuration file. Reading answers defaults, with no corrections and
// removeFillers on, and creates nothing. A refused change creates nothing either, and the first
// accepted change creates the file.
TEST(McpConfigFile, MissingFileGivesDefaultsAndAChangeCreatesIt) {
    ASSERT_FALSE(platform::Files::exists(configPath()));
    const json prefs = json::parse(MCP::call("get_preferences", json::object()));
    EXPECT_EQ(prefs["substitutionCount"], 0);
    EXPECT_EQ(prefs["formatting"]["removeFillers"], true);
    EXPECT_FALSE(platform::Files::exists(configPath())) << "reading writes nothing";
    EXPECT_EQ(MCP::call("remove_app_rule", {{"bundleID", "com.x"}}), "No rule for com.x.");
    EXPECT_FALSE(platform::Files::exists(configPath())) << "a refusal writes nothing";
    EXPECT_EQ(MCP::call("add_vocabulary", {{"words", {"Calvane"}}}), "Added 1 word to the vocabulary (1 total).");
    // The default configuration in saved form, with only the new word added, is exactly what the
    // first save must write.
    json wanted = json(FormatterConfig());
    wanted["vocabulary"] = {"Calvane"};
    EXPECT_EQ(onDisk(), wanted);
}

// A truncated file and an empty one are each answered with defaults. The loop then looks for a
// copy whose name starts with formatting.json.unreadable- and whose bytes equal the bad content,
// while the file itself stays in place.
TEST(McpConfigFile, UnreadableOrEmptyFileIsCopiedAsideAndDefaultsAnswered) {
    for (const std::string& bad : {std::string("{\"vocabulary\": [1, 2"), std::string()}) {
        ASSERT_TRUE(platform::Files::atomicWrite(configPath(), bad));
        const json prefs = json::parse(MCP::call("get_preferences", json::object()));
        EXPECT_EQ(prefs["vocabularyCount"], 0);
        bool copied = false;
        // rfind at position 0 only compares the start of each name, so it works as a starts-with
        // test.
        for (const std::string& entry : platform::Files::list(platform::Paths::murmeloDir()))
            if (entry.rfind("formatting.json.unreadable-", 0) == 0 &&
                platform::Files::read(platform::Paths::join(platform::Paths::murmeloDir(), entry)) == bad)
                copied = true;
        EXPECT_TRUE(copied) << "the unreadable bytes are kept aside: " << bad;
        EXPECT_EQ(platform::Files::read(configPath()).value(), bad) << "reading leaves the file where it is";
    }
    // A change over the unreadable file: its bytes stay in the copy aside, the change is saved.
    EXPECT_EQ(MCP::call("add_vocabulary", {{"words", {"Calvane"}}}), "Added 1 word to the vocabulary (1 total).");
    // The change over the still-empty file is saved as the defaults plus the new word.
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>{"Calvane"});
    // Two copies remain, one for each bad content read above, so the change added no third copy.
    size_t copies = 0;
    for (const std::string& entry : platform::Files::list(platform::Paths::murmeloDir()))
        copies += entry.rfind("formatting.json.unreadable-", 0) == 0;
    EXPECT_EQ(copies, 2u);
}

// ---- search_history -----------------------------------------------------------------------------

json row(const char* at, const char* text, const char* app, bool delivered) {
    // One history row as search_history returns it: time, text, app, and whether it was delivered.
    return json{{"at", at}, {"text", text}, {"app", app}, {"delivered", delivered}};
}

// The four rows of the history fixture, in the order the tests expect them: ship newest, then ken,
// quarterly, and hello oldest.
const json ship = row("2026-12-01T09:15:00Z", "Ship it", "Messages", true);
const json ken = row("2026-12-01T09:10:00Z", "say hello to Ken", "Mail", true);
const json quarterly = row("2026-12-01T09:05:00Z", "the quarterly numbers look fine", "unknown", false);
const json hello = row("2026-12-01T09:00:00Z", "Hello Calvane team", "Slack", true);

struct SearchCase {
    std::string name;
    json arguments;
    std::optional<json> rows;  // nothing: "Nothing matching."
};

class McpSearch : public testing::TestWithParam<SearchCase> {};

// Expected rows are serialised with dump(2), and nlohmann's default object type keeps keys sorted.
// So the answer must match that text exactly, not just as parsed JSON.
TEST_P(McpSearch, NewestFirstWithinTheLimit) {
    const SearchCase& c = GetParam();
    placeHistory();
    const std::string got = MCP::call("search_history", c.arguments);
    if (!c.rows) {
        EXPECT_EQ(got, "Nothing matching.");
        return;
    }
    EXPECT_EQ(got, c.rows->dump(2)) << "pretty-printed with sorted keys";
}

// The limit is read as a whole number: 0 and negatives give one row, and 2.0 counts as 2. A
// fraction, a value far out of range or a text falls back to the default. The query matches the
// dictated text ignoring case but never the app, and an empty or non-text query returns the newest
// rows.
INSTANTIATE_TEST_SUITE_P(
    History, McpSearch,
    testing::Values(SearchCase{"no arguments: newest first, unreadable line skipped", json::object(),
                               json::array({ship, ken, quarterly, hello})},
                    SearchCase{"limit 0 gives one", {{"limit", 0}}, json::array({ship})},
                    SearchCase{"negative limit gives one", {{"limit", -5}}, json::array({ship})},
                    SearchCase{"limit 2", {{"limit", 2}}, json::array({ship, ken})},
                    SearchCase{"integral float limit", {{"limit", 2.0}}, json::array({ship, ken})},
                    SearchCase{"fractional limit is the default", {{"limit", 2.5}}, json::array({ship, ken, quarterly, hello})},
                    SearchCase{"huge limit is the default", {{"limit", 1e300}}, json::array({ship, ken, quarterly, hello})},
                    SearchCase{"text limit is the default", {{"limit", "1"}}, json::array({ship, ken, quarterly, hello})},
                    SearchCase{"query ignores case", {{"query", "HELLO"}}, json::array({ken, hello})},
                    SearchCase{"query with limit", {{"query", "hello"}, {"limit", 1}}, json::array({ken})},
                    SearchCase{"query never matches the app name", {{"query", "slack"}}, std::nullopt},
                    SearchCase{"empty query is the newest", {{"query", ""}, {"limit", 1}}, json::array({ship})},
                    SearchCase{"non-text query is the newest", {{"query", 5}, {"limit", 1}}, json::array({ship})},
                    SearchCase{"nothing found", {{"query", "zebra"}}, std::nullopt}),
    ByName{});

TEST(McpSearchHistory, EmptyHistoryAndTheHundredCap) {
    // With no history at all, the answer is the same "Nothing matching." a failed query gives.
    EXPECT_EQ(MCP::call("search_history", json::object()), "Nothing matching.");
    // Each take is stamped now - 600 + i seconds, so take 149 is the newest, at now - 451.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(Transcript::append("take " + std::to_string(i), std::nullopt, 1, true, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, platform::Clock::now() - 600 + i));
    // A limit of 1000 is capped at 100, so the rows run from take 149 down to take 50.
    const json all = json::parse(MCP::call("search_history", {{"limit", 1000}}));
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all[0]["text"], "take 149");
    EXPECT_EQ(all[99]["text"], "take 50");
    // With no limit the default of 20 applies.
    EXPECT_EQ(json::parse(MCP::call("search_history", json::object())).size(), 20u);
}

}  // namespace
}  // namespace murmelo::test
