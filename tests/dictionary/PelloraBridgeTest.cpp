// The snippet bridge over small libraries: what reaches the phone, what stays on the Mac, the limits,
// and libraries that are broken or loop.
#include "dictionary/PelloraBridge.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

using json = nlohmann::json;

// Converts the whole library and returns the text of the first snippet with this trigger. nullopt
// means the snippet was not carried over, which the tables use as their expected drop.
std::optional<std::string> only(const json& library, const std::string& trigger) {
    for (const auto& s : PelloraBridge::convert(library))
        if (s.trigger == trigger) return s.text;
    return std::nullopt;
}

// selftest returns the names of its failed checks, so an empty list means every check passed.
TEST(PelloraBridge, OwnChecksPass) { EXPECT_EQ(PelloraBridge::selftest(), std::vector<std::string>{}); }

TEST(PelloraBridge, ConversionTable) {
    struct Case {
        const char* name;
        const char* library;
        const char* trigger;
        std::optional<std::string> want;
    };
    // Triggers lose surrounding blanks, but an inner space drops the snippet. Field names match
    // placeholders regardless of case ("a" fills {{A}}), and a default wins over the first choice.
    // A nameless field or non-list fields leave the placeholder as "[A]". Non-object elements are
    // skipped while the rest are kept. Unclosed braces, self-references and unknown references
    // drop the snippet.
    const Case cases[] = {
        {"blanks around a trigger", R"([{"trigger":"  ty/ ","content":"Thank you"}])", "ty/", "Thank you"},
        {"a trigger with a space", R"([{"trigger":"t y","content":"x"}])", "t y", std::nullopt},
        {"date with choices is a field", R"([{"trigger":"d/","content":"{{date = soon, later}}"}])", "d/", "soon"},
        {"a default beats choices", R"([{"trigger":"f/","content":"{{A}}","fields":[{"name":"a","defaultValue":"dv","choices":["c"]}]}])", "f/", "dv"},
        {"a field without a name is ignored", R"([{"trigger":"f/","content":"{{A}}","fields":[{"defaultValue":"dv"}]}])", "f/", "[A]"},
        {"fields of the wrong type", R"([{"trigger":"f/","content":"{{A}}","fields":"nope"}])", "f/", "[A]"},
        {"an element that is no object", R"([5,{"trigger":"k/","content":"kept"}])", "k/", "kept"},
        {"a braces never closed", R"([{"trigger":"o/","content":"Hi {{Name"}])", "o/", std::nullopt},
        {"a self-reference", R"([{"trigger":"me/","content":"a {{snippet:me/}}"}])", "me/", std::nullopt},
        {"an unknown reference", R"([{"trigger":"u/","content":"{{snippet:nobody}}"}])", "u/", std::nullopt},
        {"line breaks trimmed", R"([{"trigger":"n/","content":"\n\nbody\n"}])", "n/", "body"},
        {"emoji count as one character each", R"([{"trigger":"e/","content":"👍🏽 ok"}])", "e/", "👍🏽 ok"},
        {"platforms not all text", R"([{"trigger":"p/","content":"x","platforms":[1]}])", "p/", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(only(json::parse(c.library), c.trigger), c.want) << c.name;
}

TEST(PelloraBridge, ReferencesNestFourDeepAndNoFurther) {
    // Builds snippets a through e, each referencing the next, plus a plain f. Only e's reference
    // depends on tooDeep: without it, a to e is four nested expansions, giving "a b c d e". With
    // it, e also pulls in f, a fifth level, and a is dropped.
    auto chain = [](bool tooDeep) {
        json lib = json::array();
        const char* names[] = {"a", "b", "c", "d", "e", "f"};
        for (int i = 0; i < 5; ++i)
            lib.push_back({{"trigger", names[i]},
                           {"content", std::string(names[i]) + (i < 4 || tooDeep ? " {{snippet:" + std::string(names[i + 1]) + "}}" : "")}});
        lib.push_back({{"trigger", "f"}, {"content", "f"}});
        return lib;
    };
    EXPECT_EQ(only(chain(false), "a"), std::optional<std::string>("a b c d e"));
    EXPECT_EQ(only(chain(true), "a"), std::nullopt);
}

TEST(PelloraBridge, AReferenceThatComesBackThroughAChoiceEnds) {
    // At the deepest level a reference is left as text; an inline choice that holds it must not make it
    // expand for ever, nor grow without bound.
    // At depth 4 the choice "{{snippet:x/" is followed by the "}}" left after it, so the level above
    // gets back exactly the placeholder it just replaced.
    const json lib = json::parse(R"([{"trigger":"x/","content":"{{pick = {{snippet:x/}}}}"}])");
    const auto all = PelloraBridge::convert(lib);
    ASSERT_EQ(all.size(), 1u);
    // The result is the placeholder text itself, not an expansion and not a drop.
    EXPECT_EQ(all[0].text, "{{snippet:x/}}");
    std::string big(3000, 'w');
    // Each h expands to four i, so g reaches 4 × 4 × 3,000 characters, and g is dropped instead of
    // being cut short.
    const json grow = json{{{"trigger", "g/"}, {"content", "{{snippet:h}}{{snippet:h}}{{snippet:h}}{{snippet:h}}"}},
                           {{"trigger", "h"}, {"content", "{{snippet:i}}{{snippet:i}}{{snippet:i}}{{snippet:i}}"}},
                           {{"trigger", "i"}, {"content", big}}};
    EXPECT_EQ(only(grow, "g/"), std::nullopt) << "48,000 characters: past ten times the longest text";
}

TEST(PelloraBridge, LimitsEndTheConversion) {
    json many = json::array();
    for (int i = 0; i < 450; ++i) many.push_back({{"trigger", "t" + std::to_string(i)}, {"content", "x"}});
    // Only the first 400 snippets, in library order, are kept; the rest are not looked at.
    const auto first = PelloraBridge::convert(many);
    ASSERT_EQ(first.size(), 400u);
    EXPECT_EQ(first.back().trigger, "t399");

    std::string exact;
    for (int i = 0; i < PelloraBridge::maxText; ++i) exact += "e\xCC\x81";  // 4,000 characters, 12,000 bytes
    // Length is counted in characters, so each "e" with its combining accent counts as one. One
    // extra "e" puts "long" over maxText, and it alone is dropped.
    json sized = json::array({{{"trigger", "ok"}, {"content", exact}}, {{"trigger", "long"}, {"content", exact + "e"}}});
    const auto got = PelloraBridge::convert(sized);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].trigger, "ok");

    json total = json::array();
    for (int i = 0; i < 40; ++i) total.push_back({{"trigger", "s" + std::to_string(i)}, {"content", std::string(3990, 'a')}});
    // Thirty snippets take 30 × 3,990 = 119,700 characters. A thirty-first would reach 123,690,
    // past the budget, so conversion stops there.
    EXPECT_EQ(PelloraBridge::convert(total).size(), 30u) << "the 120,000-character budget";

    json cased = json::array({{{"trigger", "Sig/"}, {"content", "first"}}, {{"trigger", "sig/"}, {"content", "second"}}});
    // Triggers that differ only in case count as one, and the first in the library wins.
    const auto once = PelloraBridge::convert(cased);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].text, "first");
}

TEST(PelloraBridge, ReadGivesNothingForWhatIsNotALibrary) {
    const std::string path = platform::Paths::join(platform::Paths::temporaryDirectory(), "library.json");
    struct Case {
        const char* bytes;
        bool reads;
    };
    // Only an object whose "snippets" is an array reads. A bare array, a missing or non-array
    // "snippets", or any non-object element in it gives nothing, although convert itself skips
    // such elements. The lone plain {{date}} snippet reads but converts to no snippets.
    const Case cases[] = {{"not json", false},         {"[]", false},
                          {"{}", false},               {R"({"snippets":{}})", false},
                          {R"({"snippets":[1]})", false}, {R"({"snippets":[]})", true},
                          {R"({"snippets":[{"trigger":"a","content":"{{date}}"}]})", true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::Files::atomicWrite(path, c.bytes));
        const auto got = PelloraBridge::read(path);
        EXPECT_EQ(got.has_value(), c.reads) << c.bytes;
        if (got) {
            EXPECT_TRUE(got->empty()) << c.bytes;
        }
        // Reading never rewrites the file, whatever its contents.
        EXPECT_EQ(platform::Files::read(path), std::optional<std::string>(c.bytes)) << "never written";
    }
    EXPECT_FALSE(PelloraBridge::read(path + ".missing"));
}

}  // namespace
}  // namespace murmelo::test
