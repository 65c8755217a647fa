// The list's pure rules: search, first highlight, the type-ahead buffer at its one-second boundary and
// type-ahead matching with its cycling, with text in combining and precomposed forms.
#include <gtest/gtest.h>

#include "QMMenuKit/MenuRules.h"

using namespace murmelo;
using Opt = QMMenuOption<std::string>;

namespace {
// Keeps the option order, so each comparison checks both which options survive and their order.
std::vector<std::string> values(const std::vector<Opt>& v) {
    std::vector<std::string> out;
    for (const auto& o : v) out.push_back(o.value);
    return out;
}
}  // namespace

// Runs the query table over one fixed option list; each expected list is in option order, not in
// order of match.
TEST(QMMenuRulesTest, VisibleSearchesLabelAndDetailButNotGroup) {
    // The empty label, the precomposed and combining Café, and the disabled Ärger exercise the
    // empty, Unicode-form and disabled paths.
    const std::vector<Opt> opts = {
        Opt("Berlin", "ber"),
        Opt("English", "en", std::string("Germany-based")),
        Opt("French", "fr", std::nullopt, std::string("Germany")),
        Opt("Café", "cafe-pre"),                  // precomposed é
        Opt("Cafe\u0301 Noir", "cafe-comb"),      // e + combining acute
        Opt("Cafeteria", "cafeteria"),
        Opt("Ärger", "aerger", std::nullopt, std::nullopt, true),
        Opt("", "empty"),
    };
    struct Case {
        std::string query;
        std::vector<std::string> want;
    };
    // These cases show that a blank or whitespace-only query returns every option, including the
    // empty label, and that other queries are trimmed and matched without regard to case; é in
    // either form matches only é, so cafe finds only Cafeteria.
    const std::vector<Case> cases = {
        {" \t ", values(opts)},
        {"", values(opts)},
        {" Ber ", {"ber"}},
        {"ger", {"en", "aerger"}},  // the detail is searched, the group is not; disabled options stay
        {"ärg", {"aerger"}},
        {"caf\u00e9", {"cafe-pre", "cafe-comb"}},
        {"cafe\u0301", {"cafe-pre", "cafe-comb"}},
        {"cafe", {"cafeteria"}},  // a bare e is not the accented letter
        {"CAFÉ", {"cafe-pre", "cafe-comb"}},
        {"zzz", {}},
    };
    // Each failure message quotes the query so that whitespace cases stay visible.
    for (const auto& c : cases) EXPECT_EQ(values(QMMenuRules::visible(opts, c.query)), c.want) << "'" << c.query << "'";
}

// A disabled option still matches, and an empty option list gives an empty result for any query.
TEST(QMMenuRulesTest, VisibleKeepsDisabledMatches) {
    const std::vector<Opt> opts = {Opt("Ärger", "a", std::nullopt, std::nullopt, true)};
    EXPECT_EQ(QMMenuRules::visible(opts, "rger").size(), 1u);
    EXPECT_TRUE(QMMenuRules::visible(std::vector<Opt>{}, "x").empty());
}

// firstHighlight returns the selection when it names an enabled option; otherwise it returns the
// first enabled option, and nullopt when there is none.
TEST(QMMenuRulesTest, FirstHighlight) {
    const std::vector<Opt> opts = {Opt("A", "a", {}, {}, true), Opt("B", "b"), Opt("C", "c")};
    struct Case {
        std::optional<std::string> selection;
        std::optional<std::string> want;
    };
    // a is disabled and zz is unknown, so both fall back to b, as no selection does.
    const Case cases[] = {{"c", "c"}, {"a", "b"}, {std::nullopt, "b"}, {"zz", "b"}};
    for (const auto& c : cases) EXPECT_EQ(QMMenuRules::firstHighlight(opts, c.selection), c.want);
    const std::vector<Opt> allOff = {Opt("A", "a", {}, {}, true)};
    EXPECT_EQ(QMMenuRules::firstHighlight(allOff, std::optional<std::string>("a")), std::nullopt);
    EXPECT_EQ(QMMenuRules::firstHighlight(std::vector<Opt>{}, std::optional<std::string>()), std::nullopt);
}

// The buffer grows when the next key comes at most one second after the last, and starts over from
// the typed character past that; the typed character is lowercased in either case.
TEST(QMMenuRulesTest, TypeAheadBufferStartsAfreshOnlyAfterMoreThanOneSecond) {
    const double t0 = 1234.567;
    struct Case {
        std::string buffer, typed;
        double lastAt, now;
        std::string want;
    };
    // A gap of exactly 1.0 keeps ab, while 1.001 gives b; distantPast always restarts, and P and É
    // are lowercased.
    const Case cases[] = {
        {"a", "b", t0, t0 + 1.0, "ab"},
        {"a", "b", t0, t0 + 1.001, "b"},
        {"a", "b", t0, t0 + 0.2, "ab"},
        {"ap", "P", t0, t0 + 0.5, "app"},
        {"zz", "Q", QMMenuRules::distantPast, t0, "q"},
        {"", "\u00C9", t0, t0 + 0.1, "\u00E9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QMMenuRules::typeAheadBuffer(c.buffer, c.typed, c.lastAt, c.now), c.want) << c.buffer << "+" << c.typed;
}

// A buffer of one letter repeated steps to the next option starting with that letter after the
// highlight, wrapping at the end; any other buffer keeps the highlight if it still matches and
// otherwise looks forward from it.
TEST(QMMenuRulesTest, TypeAheadMatchCyclesAndWraps) {
    const std::vector<Opt> opts = {Opt("Apple", "apple"), Opt("Avocado", "avocado"), Opt("Banana", "banana"),
                                   Opt("Apricot", "apricot")};
    struct Case {
        std::string buffer;
        std::optional<std::string> highlighted, want;
    };
    // aaaa from apricot wraps to apple, and ap from avocado skips banana to reach apricot; an
    // empty buffer matches nothing, and an unknown highlight searches from the top.
    const Case cases[] = {
        {"a", std::nullopt, "apple"},
        {"aa", "apple", "avocado"},
        {"aaa", "avocado", "apricot"},
        {"aaaa", "apricot", "apple"},
        {"av", "avocado", "avocado"},
        {"ap", "avocado", "apricot"},
        {"x", std::nullopt, std::nullopt},
        {"", "apple", std::nullopt},
        {"b", "not-there", "banana"},
        {"a", "not-there", "apple"},
        {"B", std::nullopt, std::nullopt},  // the buffer arrives lowercased; labels are lowercased
    };
    for (const auto& c : cases)
        EXPECT_EQ(QMMenuRules::typeAheadMatch(opts, c.buffer, c.highlighted), c.want)
            << c.buffer << " from " << c.highlighted.value_or("none");
    // An empty option list gives nullopt whatever the buffer.
    EXPECT_EQ(QMMenuRules::typeAheadMatch(std::vector<Opt>{}, "a", std::optional<std::string>()), std::nullopt);
}

// Labels and the buffer are compared as user-perceived characters, so É written precomposed or as
// E plus a combining accent counts as one letter.
TEST(QMMenuRulesTest, TypeAheadComparesCharactersNotBytes) {
    const std::vector<Opt> opts = {Opt("Eclair", "plain"), Opt("\u00C9t\u00E9", "pre"), Opt("E\u0301cole", "comb")};
    EXPECT_EQ(QMMenuRules::typeAheadMatch(opts, "\u00e9", std::optional<std::string>()), "pre");
    EXPECT_EQ(QMMenuRules::typeAheadMatch(opts, "\u00e9", std::optional<std::string>("pre")), "comb")
        << "the combining form is the same letter";
    EXPECT_EQ(QMMenuRules::typeAheadMatch(opts, "e", std::optional<std::string>()), "plain")
        << "a bare e does not match the accented letter";
    // Two é's are a repeated single character, so they step from pre to the next é option, comb,
    // as typing é once more would.
    EXPECT_EQ(QMMenuRules::typeAheadMatch(opts, "\u00e9\u00e9", std::optional<std::string>("pre")), "comb")
        << "one accented letter repeated steps like a single one";
}

// The cases cover odd whitespace, locale-sensitive case, combining sequences and invalid UTF-8.
TEST(QMMenuRulesTest, TextHelpersOnOddInput) {
    // The em space, tab and no-break space are trimmed and the rest is lowercased; newlines are
    // neither trimmed nor changed.
    EXPECT_EQ(QMMenuText::normalise("\u2003 \tHeLLo\u00A0 "), "hello");
    EXPECT_EQ(QMMenuText::normalise("\n x \n"), "\n x \n") << "line breaks are not trimmed";
    EXPECT_EQ(QMMenuText::lowercase("İ"), "i\u0307") << "root-locale lower case, not Turkish";
    EXPECT_EQ(QMMenuText::characterCount("e\u0301e"), 2u);
    // A repeated character needs at least two copies of one character: aaa gives a, while a single
    // a or the mixed ab give nullopt.
    EXPECT_EQ(QMMenuText::repeatedCharacter("aaa"), "a");
    EXPECT_EQ(QMMenuText::repeatedCharacter("a"), std::nullopt);
    EXPECT_EQ(QMMenuText::repeatedCharacter("ab"), std::nullopt);
    // The first character keeps its combining mark with it.
    EXPECT_EQ(QMMenuText::firstCharacter("e\u0301x"), "e\u0301");
    EXPECT_TRUE(QMMenuText::isLetterOrNumber("7"));
    EXPECT_TRUE(QMMenuText::isLetterOrNumber("\u00e9"));
    EXPECT_FALSE(QMMenuText::isLetterOrNumber(" "));
    EXPECT_FALSE(QMMenuText::isLetterOrNumber("-"));
    // An empty needle is contained in any text, while a non-empty needle is never in empty text.
    EXPECT_TRUE(QMMenuText::contains("abc", ""));
    EXPECT_FALSE(QMMenuText::contains("", "a"));
    EXPECT_FALSE(QMMenuText::contains("ab\xff", "zz")) << "bad UTF-8 does not crash";
}
