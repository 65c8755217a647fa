// Served polish offline: every gateway answer read into the polished text or a refusal whose line
// says the text is unchanged, the gateway's own words cleaned into one line, the route to the own key
// after a named limit only, and the self-test's line.
#include <gtest/gtest.h>

#include "polish/ServedPolish.h"
#include "tests/support/CaseName.h"

#include <sstream>

#include <nlohmann/json.hpp>

using namespace murmelo;
using Refusal = ServedPolish::Refusal;

namespace {

// A status and a body exactly as read() receives them. A missing status means no HTTP answer
// arrived; a set text means the case expects success.
struct ReadCase {
    std::string name;
    std::optional<int> status;
    std::optional<std::string> body;
    std::optional<std::string> text;  // the polished text, or a refusal below
    std::string code;
    std::string line;
};
// Lets gtest name a failing parameter by its name instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const std::string kNoAnswer = ServedPolish::noAnswerLine;

// Builds a refusal body with a code and a message, for the message-cleaning rows.
std::string message(const std::string& code, const std::string& words) {
    return nlohmann::json{{"code", code}, {"message", words}}.dump();
}

// Only status 200 with ok as the boolean true, a string text, no code and non-blank text succeeds.
// A string code becomes the refusal code; any other failure is server, or offline whenever status
// is missing.
std::vector<ReadCase> readCases() {
    // A message is kept only for some codes, with line breaks joined by spaces and the ends
    // trimmed. It is dropped if blank or over 240 characters, and gets " Your text is unchanged."
    // unless it already says "unchanged" in lower case.
    return {
        {"ok", 200, R"({"ok":true,"text":"TEST: fine."})", "TEST: fine.", "", ""},
        {"text kept untrimmed", 200, R"({"ok":true,"text":"  TEST: fine.\n"})", "  TEST: fine.\n", "", ""},
        {"limit already says unchanged", 402,
         R"({"code":"person_month","message":"TEST: used, and your text is unchanged."})", std::nullopt,
         "person_month", "TEST: used, and your text is unchanged."},
        {"limit gets the suffix", 429, R"({"code":"person_day","message":"TEST: tomorrow."})", std::nullopt,
         "person_day", "TEST: tomorrow. Your text is unchanged."},
        {"blank text", 200, R"({"ok":true,"text":"  "})", std::nullopt, "server", kNoAnswer},
        {"blank text of line feeds", 200, R"({"ok":true,"text":"\n\t\n"})", std::nullopt, "server", kNoAnswer},
        {"html page", 200, "<html><body>Gateway</body></html>", std::nullopt, "server", kNoAnswer},
        {"500 empty object", 500, "{}", std::nullopt, "server", kNoAnswer},
        {"unlisted code hides its message", 503, R"({"code":"provider_unavailable","message":"TEST"})",
         std::nullopt, "provider_unavailable", kNoAnswer},
        {"listed code without message", 402, R"({"code":"person_month"})", std::nullopt, "person_month", kNoAnswer},
        {"code present spoils ok", 200, R"({"ok":true,"code":"use_plans2","text":"TEST"})", std::nullopt,
         "use_plans2", kNoAnswer},
        {"no ok", 200, R"({"text":"TEST"})", std::nullopt, "server", kNoAnswer},
        {"ok as a string", 200, R"({"ok":"true","text":"TEST"})", std::nullopt, "server", kNoAnswer},
        {"ok false", 200, R"({"ok":false,"text":"TEST"})", std::nullopt, "server", kNoAnswer},
        {"text not a string", 200, R"({"ok":true,"text":["TEST"]})", std::nullopt, "server", kNoAnswer},
        {"201 is not success", 201, R"({"ok":true,"text":"TEST"})", std::nullopt, "server", kNoAnswer},
        {"code of another type", 429, R"({"code":429,"message":"TEST: slow down."})", std::nullopt, "server",
         kNoAnswer},
        {"code null without status", std::nullopt, R"({"code":null})", std::nullopt, "offline", kNoAnswer},
        {"nothing came", std::nullopt, std::nullopt, std::nullopt, "offline", kNoAnswer},
        {"a redirect read as the answer", 302, "", std::nullopt, "server", kNoAnswer},
        {"not an object", 200, R"(["ok",true])", std::nullopt, "server", kNoAnswer},
        {"sign in", 401, R"({"code":"sign_in","message":"TEST: who?"})", std::nullopt, "sign_in",
         ServedPolish::signInLine},
        {"use plans", 409, R"({"code":"use_plans","message":"TEST"})", std::nullopt, "use_plans",
         ServedPolish::usePlansLine},
        {"kept", 422, R"({"code":"kept"})", std::nullopt, "kept", ServedPolish::keptLine},
        {"resting page of words", 429, message("resting", std::string(300, 'w')), std::nullopt, "resting", kNoAnswer},
        {"message of 241 characters", 429, message("busy", std::string(241, 'w')), std::nullopt, "busy", kNoAnswer},
        {"message of 240 characters", 429, message("busy", std::string(240, 'w')), std::nullopt, "busy",
         std::string(240, 'w') + " Your text is unchanged."},
        {"message with line breaks", 403, message("paused", "TEST: paused\nfor now.\r\nBack soon."), std::nullopt,
         "paused", "TEST: paused for now. Back soon. Your text is unchanged."},
        {"hub down", 503, message("account_unavailable", "\t TEST: hub down. \t"), std::nullopt,
         "account_unavailable", "TEST: hub down. Your text is unchanged."},
        {"message only breaks", 413, message("too_long", "\n\n"), std::nullopt, "too_long", kNoAnswer},
        {"message not a string", 429, R"({"code":"resting","message":{"text":"TEST"}})", std::nullopt, "resting",
         kNoAnswer},
        {"unchanged is case sensitive", 429, message("resting", "TEST: Unchanged."), std::nullopt, "resting",
         "TEST: Unchanged. Your text is unchanged."},
        {"nested past any real answer", 200, std::string(100000, '['), std::nullopt, "server", kNoAnswer},
    };
}

// Runs the same check over every row of readCases().
class ServedPolishRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ServedPolishRead, GivesTheTextOrALineThatLeavesItAlone) {
    const auto& c = GetParam();
    const auto got = ServedPolish::read(c.status, c.body);
    if (c.text) {
        ASSERT_TRUE(std::holds_alternative<std::string>(got));
        EXPECT_EQ(std::get<std::string>(got), *c.text);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<Refusal>(got));
    EXPECT_EQ(std::get<Refusal>(got), (Refusal{c.code, c.line}));
}

// ByName names each instantiated case after its row's name.
INSTANTIATE_TEST_SUITE_P(Answers, ServedPolishRead, ::testing::ValuesIn(readCases()), test::ByName());

// The 240-character limit in cleanMessage counts characters as seen. 240 emoji with a skin tone
// fit exactly; one more e with a combining accent makes 241 and gives the no-answer line.
TEST(ServedPolishLines, MessagesAreCountedAsThePersonSeesThem) {
    // 240 characters, each an emoji with a skin tone (two code points, four UTF-16 units), is one line.
    std::string wide;
    for (int i = 0; i < 240; ++i) wide += "\U0001F44D\U0001F3FD";
    EXPECT_EQ(ServedPolish::cleanMessage(wide), wide + " Your text is unchanged.");
    EXPECT_EQ(ServedPolish::cleanMessage(wide + "e\u0301"), ServedPolish::noAnswerLine);
    // Joining line breaks can push a message past the limit.
    EXPECT_EQ(ServedPolish::cleanMessage(std::string(120, 'a') + "\n" + std::string(120, 'b')),
              ServedPolish::noAnswerLine);
}

// Each fixed line must tell the person their text is unchanged.
TEST(ServedPolishLines, EveryFixedLineSaysTheTextIsUnchanged) {
    for (const char* line : {ServedPolish::noAnswerLine, ServedPolish::tooLongLine, ServedPolish::spokenEditLine,
                             ServedPolish::signInLine, ServedPolish::usePlansLine, ServedPolish::ownKeyLine})
        EXPECT_NE(std::string(line).find("unchanged"), std::string::npos) << line;
    const std::string signIn = ServedPolish::signInLine;
    // rfind with start position 0 is a starts-with check on the sign-in line.
    EXPECT_EQ(signIn.rfind("Sign in to your Norvane account", 0), 0u);
    EXPECT_TRUE(signIn.ends_with("to polish. Your text is unchanged."));
}

// continuesOnOwnKey only ever says yes for the three named limits with a key. The match is case
// sensitive, as "Person_Month" shows, and an empty code is refused.
TEST(ServedPolishKey, OnlyANamedLimitWithAKeyContinuesOnIt) {
    for (const char* code : {"person_month", "person_day", "resting"}) {
        EXPECT_TRUE(ServedPolish::continuesOnOwnKey({code, "x"}, true)) << code;
        EXPECT_FALSE(ServedPolish::continuesOnOwnKey({code, "x"}, false)) << code;
    }
    for (const char* code : {"use_plans", "sign_in", "plans", "kept", "offline", "server", "paused", "busy", "too_long",
                             "provider_unavailable", "timeout", "account_unavailable", "empty", "spoken_edit",
                             "own_key", "Person_Month", ""})
        EXPECT_FALSE(ServedPolish::continuesOnOwnKey({code, "x"}, true)) << code;
}

TEST(ServedPolishRequest, CarriesExactlyTheTextAndAKnownStyle) {
    // The unknown style "shout" is sent as "keep", and the text keeps its spaces and newline.
    const auto r = ServedPolish::requestTo("https://gateway.test", "  TEST: sample text\n", "shout", "TEST-ACCOUNT");
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->body), (nlohmann::json{{"text", "  TEST: sample text\n"}, {"style", "keep"}}));
    // The gateway request's timeout is 30, the same limit the dribble test meets on the clock.
    EXPECT_EQ(r->timeout, 30);
    // Every listed style passes through as itself.
    for (std::string_view style : ServedPolish::styles) {
        const auto s = ServedPolish::requestTo("https://gateway.test", "t", std::string(style), "a");
        ASSERT_TRUE(s);
        EXPECT_EQ(nlohmann::json::parse(s->body)["style"], style);
    }
    // Bytes that are not UTF-8 cannot be a JSON text: no request.
    EXPECT_FALSE(ServedPolish::requestTo("https://gateway.test", "caf\xE9", "keep", "a"));
}

TEST(ServedPolishSelftest, PrintsItsOneLine) {
    // The self-test's output is captured so the exact single line it prints can be compared.
    testing::internal::CaptureStdout();
    const bool ok = ServedPolish::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out,
              "PASS served-polish: plans where they serve, our gateway for every other sign-in, a saved key only past "
              "a limit the gateway named, every refusal leaves the text\n");
}

}  // namespace
