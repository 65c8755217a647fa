/*
 * Tests NameCheck's pure rules through tables of cases. screen names the topics a text touches,
 * keyterms chooses which vocabulary terms may be sent and in what order, plausible compares an
 * online transcript's length with a local hearing, and classify turns a gateway status and body
 * into a failure kind. Separate tests cover the timeout and price allowance and the self-test,
 * which must leave configured service addresses as they were. Expected vectors are compared whole,
 * so order and repeats are part of each rule.
 */
#include "platform/HttpConfig.h"
#include "speech/NameCheck.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using murmelo::NameCheck;
using Names = std::vector<std::string>;
using F = murmelo::CloudSpeech::Failure;

// One screening case: the text and the sorted, unrepeated rule names it must trip.
struct ScreenCase {
    const char* text;
    Names rules;
};

class ScreenTable : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTable, NamesEveryRuleTheTextTrips) {
    // Whole-vector equality checks the rule names, their order and the absence of repeats at once.
    EXPECT_EQ(NameCheck::screen(GetParam().text), GetParam().rules) << GetParam().text;
}

// long_number catches grouped card digits, an amount with a thousands separator, a letter followed
// by digits, dashed digit groups, five bare digits and six spelled digits (three do not). The
// health, finance and legal words match in any case. PIN counts as the capital word alone or in a
// phrase, and never inside a longer word. Text of only white space, ideographic and no-break
// spaces included, gives no_text.
INSTANTIATE_TEST_SUITE_P(
    Rules, ScreenTable,
    ::testing::Values(
        // Card numbers in four groups of four with an expiry date.
        ScreenCase{"please charge the deposit to 4111 1111 1111 1111 exp 09/27", {"long_number"}},
        ScreenCase{"rename the settings window and ship the build", {}},
        ScreenCase{"send the $2,500 deposit", {"long_number", "money"}},
        ScreenCase{"it costs 5 bucks", {"money"}},
        ScreenCase{"a hundred dollars", {"money"}},
        ScreenCase{"send twenty dollars to a friend", {"money"}},
        ScreenCase{"we raised 3 million last year", {"money"}},
        ScreenCase{"reservation V474363 is confirmed", {"long_number"}},
        ScreenCase{"my number is 123-45-6789 for the form", {"long_number"}},
        ScreenCase{"call 55512", {"long_number"}},
        ScreenCase{"it ends four one one one five two", {"long_number"}},
        ScreenCase{"it ends four one one", {}},
        ScreenCase{"ask the pediatrician about it", {"health"}},
        ScreenCase{"her Diagnosis came back", {"health"}},
        ScreenCase{"the board meeting moved", {"finance"}},
        ScreenCase{"send the INVOICE today", {"finance"}},
        ScreenCase{"taxes are due", {"finance"}},
        ScreenCase{"talk to the attorney", {"legal"}},
        ScreenCase{"they will sue", {"legal"}},
        ScreenCase{"my verification code is ready", {"codes"}},
        ScreenCase{"what is my account number again", {"codes"}},
        ScreenCase{"the api key leaked", {"codes"}},
        // The capital word alone, or the phrases in any case; the verb trips nothing.
        ScreenCase{"my PIN is ready", {"codes"}},
        ScreenCase{"my pin is ready", {}},
        ScreenCase{"my Pin is ready", {}},
        ScreenCase{"enter your pin before the door opens", {"codes"}},
        ScreenCase{"Enter The PIN", {"codes"}},
        ScreenCase{"what is the pin number", {"codes"}},
        ScreenCase{"pin the window to the left side", {}},
        ScreenCase{"the spinning icon is fine", {}},
        ScreenCase{"spinning PINs", {}},
        // Several rules: sorted, each once.
        ScreenCase{"my password for the bank account and the PIN and the lawyer", {"codes", "finance", "legal"}},
        ScreenCase{"password password PIN", {"codes"}},
        ScreenCase{"", {"no_text"}},
        ScreenCase{"   ", {"no_text"}},
        ScreenCase{" \n\t\r\n ", {"no_text"}},
        ScreenCase{"\u3000\u00a0", {"no_text"}}));

TEST(NameCheckScreen, SearchesTheUntrimmedTextAndSurvivesOddInput) {
    // Surrounding white space does not hide a word.
    EXPECT_EQ(NameCheck::screen("\n  doctor  \n"), Names{"health"});
    // Invalid UTF-8 bytes before the word do not stop the match.
    const std::string invalid = "caf\xC3 \xFF\xFE doctor";
    EXPECT_EQ(NameCheck::screen(invalid), Names{"health"});
    // A 20000-character text of one letter trips nothing.
    EXPECT_TRUE(NameCheck::screen(std::string(20000, 'a')).empty());
}

// ---- key terms ----

const Names kVocabulary = {
    "Norvane",
    "Murmelo",
    "Murmelo Pro Studio Edition For Teams And Schools Worldwide",  // nine words
    "[Draft] Plan",
    "norvane",
    "Ada\nLovelace",
    "4111 1111 1111 1111",
};

// The vocabulary mixes a close match, a nine-word term, a bracketed term, a case duplicate, a term
// with a line break and a digit group, so one call checks every filter.
TEST(NameCheckKeyterms, FiltersOrdersAndFoldsDuplicates) {
    // The hearing is spelled apart so that only sound closeness, not exact words, can rank a term
    // first.
    const auto terms = NameCheck::keyterms(kVocabulary, "the nor vane people ship murmel oh today", 100);
    ASSERT_FALSE(terms.empty());
    EXPECT_TRUE(terms[0] == "Norvane" || terms[0] == "Murmelo") << terms[0];
    EXPECT_EQ(std::count(terms.begin(), terms.end(), kVocabulary[2]), 0);
    EXPECT_EQ(std::count(terms.begin(), terms.end(), "[Draft] Plan"), 0);
    // Norvane and norvane fold into one group, so exactly one of them is sent.
    EXPECT_EQ(std::count(terms.begin(), terms.end(), "Norvane") + std::count(terms.begin(), terms.end(), "norvane"), 1);
    // The line break is sent as a single space.
    EXPECT_EQ(std::count(terms.begin(), terms.end(), "Ada Lovelace"), 1);
    // No term carrying the digit groups is sent.
    for (const auto& t : terms) EXPECT_EQ(t.find("1111"), std::string::npos) << t;
    // Only three terms survive: one of the folded pair, Murmelo and Ada Lovelace.
    EXPECT_EQ(terms.size(), 3u);
}

// One keyterm case: a label for failures, the vocabulary, the heard text, the limit and the exact
// list to send.
struct TermCase {
    const char* name;
    Names vocabulary;
    const char* heard;
    int limit;
    Names want;
};

class KeytermTable : public ::testing::TestWithParam<TermCase> {};

TEST_P(KeytermTable, SendsExactlyTheseTerms) {
    const auto& c = GetParam();
    EXPECT_EQ(NameCheck::keyterms(c.vocabulary, c.heard, c.limit), c.want) << c.name;
}

// Equal scores keep dictionary order. A fold group keeps its first member unless a later one
// scores higher: brisol ranks after Bristol, and BRISTOL folds into Bristol. White space collapses
// to one space; blanks are dropped; five words and fifty characters are the limits; any of < > { }
// [ ] or a backslash drops a term. Dr Doctor and PIN, which screen would flag, are dropped while
// lowercase pin passes; the limit cuts the ranked list.
INSTANTIATE_TEST_SUITE_P(
    Filters, KeytermTable,
    ::testing::Values(
        TermCase{"equal scores keep dictionary order", {"Zeta", "Alpha", "Mid"}, "", 100, {"Zeta", "Alpha", "Mid"}},
        TermCase{"the closer term goes first", {"Quartz", "Bristol"}, "we met in bristle", 100, {"Bristol", "Quartz"}},
        TermCase{"the first of a folded group is kept", {"iPhone", "IPHONE", "iphone"}, "", 100, {"iPhone"}},
        TermCase{"a higher-scored duplicate wins its group", {"brisol", "Bristol", "BRISTOL"}, "bristol", 100,
                 {"Bristol", "brisol"}},
        TermCase{"white space is normalised", {"  Ada \t\n Lovelace  "}, "", 100, {"Ada Lovelace"}},
        TermCase{"blank terms are dropped", {"", "   ", "\n"}, "", 100, {}},
        TermCase{"five words pass, six do not", {"a b c d e", "a b c d e f"}, "", 100, {"a b c d e"}},
        TermCase{"fifty characters pass, fifty-one do not",
                 {std::string(50, 'x'), std::string(51, 'y')}, "", 100, {std::string(50, 'x')}},
        TermCase{"every forbidden character", {"<a>", "a>", "{b}", "c}", "[d]", "e]", "f\\g", "ok"}, "", 100, {"ok"}},
        TermCase{"private terms are never sent", {"Dr Doctor", "PIN", "pin", "Acme"}, "", 100, {"pin", "Acme"}},
        TermCase{"limit zero", {"Acme"}, "", 0, {}},
        TermCase{"limit one", {"Acme", "Bolt"}, "", 1, {"Acme"}}));

TEST(NameCheckKeyterms, ThreeHundredNamesGiveTheLimit) {
    Names many;
    for (int i = 0; i < 300; ++i) many.push_back("Name" + std::to_string(i));
    // With nothing heard all scores tie, so the first 100 names are kept in order.
    const auto terms = NameCheck::keyterms(many, "", 100);
    ASSERT_EQ(terms.size(), 100u);
    EXPECT_EQ(terms.front(), "Name0");
    EXPECT_EQ(terms.back(), "Name99");
}

// Length is counted in user-perceived characters: each e with a combining accent is two scalars
// but one character.
TEST(NameCheckKeyterms, CountsCharactersAsAPersonDoes) {
    // 50 letters each with a combining accent: 100 scalars, 50 characters.
    std::string accented;
    for (int i = 0; i < 50; ++i) accented += "e\xCC\x81";
    EXPECT_EQ(NameCheck::keyterms({accented}, "", 100), Names{accented});
    // One more plain e makes 51 characters, so the term is dropped.
    EXPECT_TRUE(NameCheck::keyterms({accented + "e"}, "", 100).empty());
}

// ---- plausibility, classes, allowance ----

struct PlausibleCase {
    // The online transcript and the locally heard text it is judged against.
    const char* online;
    const char* heard;
    bool want;
};
class PlausibleTable : public ::testing::TestWithParam<PlausibleCase> {};
TEST_P(PlausibleTable, JudgesOnlyLongDictationsByLength) {
    EXPECT_EQ(NameCheck::plausible(GetParam().online, GetParam().heard), GetParam().want)
        << GetParam().online << " / " << GetParam().heard;
}
// A five-word hearing is accepted whatever came back online, while ten-word ones are judged: the
// online text needs at least 0.4 of the heard words, so 4 of 10 passes and 3 fails. Words are
// split on spaces only, so a line break joins words and runs of spaces make no empty words.
INSTANTIATE_TEST_SUITE_P(
    Lengths, PlausibleTable,
    ::testing::Values(PlausibleCase{"Hello", "one two three four five six seven eight nine ten", false},
                      PlausibleCase{"We shipped the Norvane build to Ada this week on Monday",
                                    "we shipped the nor vane build to add a this week on monday", true},
                      PlausibleCase{"Yes.", "yes", true},
                      PlausibleCase{"", "one two three four five", true},
                      // 0.4 x 10 = 4 words exactly passes; 3 does not.
                      PlausibleCase{"a b c d", "1 2 3 4 5 6 7 8 9 10", true},
                      PlausibleCase{"a b c", "1 2 3 4 5 6 7 8 9 10", false},
                      // Only spaces separate words: a line break does not.
                      PlausibleCase{"a\nb\nc\nd", "1 2 3 4 5 6 7 8 9 10", false},
                      PlausibleCase{"a  b", "  1   2  3 4  5  ", true}));

// An absent status means no HTTP reply came back; an absent body means the reply had none.
struct ClassCase {
    std::optional<int> status;
    std::optional<std::string> body;
    F want;
};
class ClassTable : public ::testing::TestWithParam<ClassCase> {};
TEST_P(ClassTable, ClassesAGatewayRefusal) {
    const auto& c = GetParam();
    std::optional<std::string_view> body;
    // classify takes an optional view, so the stored body is viewed only when present.
    if (c.body) body = *c.body;
    EXPECT_EQ(NameCheck::classify(c.status, body), c.want)
        << (c.status ? std::to_string(*c.status) : "none") << " " << c.body.value_or("(none)");
}
// The status and the body's code decide together: cap is auth under 403 but quota under 429. The
// per_call_cap, paused and provider_auth and provider_quota codes are quota; 429 without a body
// and provider_rate are rate; a timeout code or a bare 504 is timeout, with or without an ok
// field. 413, 400 and 404 are rejected; an unknown, upper-case or non-string code or an array body
// under 5xx is server; 302 is unreadable; no status is transport whatever the body says.
INSTANTIATE_TEST_SUITE_P(
    Gateway, ClassTable,
    ::testing::Values(ClassCase{401, R"({"ok":false,"code":"sign_in"})", F::auth},
                      ClassCase{403, R"({"ok":false,"code":"not_offered"})", F::auth},
                      ClassCase{403, R"({"ok":false,"code":"cap"})", F::auth},
                      ClassCase{429, R"({"ok":false,"code":"cap"})", F::quota},
                      ClassCase{402, R"({"ok":false,"code":"per_call_cap"})", F::quota},
                      ClassCase{503, R"({"ok":false,"code":"paused"})", F::quota},
                      ClassCase{502, R"({"ok":false,"code":"provider_auth"})", F::quota},
                      ClassCase{503, R"({"ok":false,"code":"provider_quota"})", F::quota},
                      ClassCase{429, std::nullopt, F::rate},
                      ClassCase{502, R"({"ok":false,"code":"provider_rate"})", F::rate},
                      ClassCase{504, R"({"ok":false,"code":"timeout"})", F::timeout},
                      ClassCase{500, R"({"code":"timeout"})", F::timeout},
                      ClassCase{504, std::nullopt, F::timeout},
                      ClassCase{413, R"({"ok":false,"code":"too_long"})", F::rejected},
                      ClassCase{400, "not json", F::rejected},
                      ClassCase{404, std::nullopt, F::rejected},
                      ClassCase{503, R"({"ok":false,"code":"provider_error"})", F::server},
                      ClassCase{500, R"({"code":"CAP"})", F::server},
                      ClassCase{500, R"({"code":7})", F::server},
                      ClassCase{500, R"(["cap"])", F::server},
                      ClassCase{302, std::nullopt, F::unreadable},
                      ClassCase{std::nullopt, R"({"code":"cap"})", F::transport}));

// 25 × 0.04 = 1, plus one second, gives 2; 75 gives exactly 4 and 100 is held there. 3600 s cost
// 0.40, so 0 s cost nothing.
TEST(NameCheckAllowance, OneSecondPlusFourHundredthsCappedAtFour) {
    EXPECT_DOUBLE_EQ(NameCheck::timeout(0), 1);
    EXPECT_DOUBLE_EQ(NameCheck::timeout(25), 2);
    EXPECT_DOUBLE_EQ(NameCheck::timeout(75), 4);
    EXPECT_DOUBLE_EQ(NameCheck::timeout(100), 4);
    EXPECT_DOUBLE_EQ(NameCheck::price(3600), 0.40);
    EXPECT_DOUBLE_EQ(NameCheck::price(0), 0);
}

TEST(NameCheckSelftest, PassesAndSendsNothing) { EXPECT_TRUE(NameCheck::selftest()); }

// The self-test builds its request without touching the configured addresses: an override of
// another service, and the gateway's absence, are as they were.
TEST(NameCheckSelftest, LeavesEveryConfiguredAddressAlone) {
    using platform::HttpConfig;
    HttpConfig::reset();
    // Two other services get local overrides that the self-test must not change.
    ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::openAI, "http://127.0.0.1:4101"));
    ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, "http://127.0.0.1:4102"));
    // The gateway's address is recorded as it stands, including its absence.
    const auto gatewayBefore = HttpConfig::baseAddress(HttpConfig::Service::gateway);
    // The self-test prints its result; capturing keeps it out of the test log.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(NameCheck::selftest());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(HttpConfig::baseAddress(HttpConfig::Service::openAI), "http://127.0.0.1:4101");
    EXPECT_EQ(HttpConfig::baseAddress(HttpConfig::Service::anthropic), "http://127.0.0.1:4102");
    EXPECT_EQ(HttpConfig::baseAddress(HttpConfig::Service::gateway), gatewayBefore);
    // Overrides are cleared so they do not reach later tests.
    HttpConfig::reset();
}

}  // namespace
