// The MCP server's protocol step and loop: which lines are answered, with what, and which are not.
#include "automation/MCP.h"

#include "format/Formatter.h"
#include "platform/Bundle.h"

#include "../support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

namespace murmelo::test {
namespace {

using nlohmann::json;

// Builds the expected error answer for a method the server does not know, with JSON-RPC's
// method-not-found code. The id is the same JSON value the request carried, so 1, 1.5, "req-7" and
// null each come back with their own type. The method text is quoted unchanged, so a method of say
// "hi" keeps its inner quotes inside the message.
json unknownMethod(const json& id, const std::string& method) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "Unknown method \"" + method + "\""}}}};
}

// The expected answer to a request whose id is an object, an array or a boolean. It carries the
// invalid-request code and a null id, because the offending id is never echoed back.
json invalidRequest() {
    return json{{"jsonrpc", "2.0"},
                {"id", nullptr},
                {"error", {{"code", -32600}, {"message", "Invalid request: the id must be a text, a number or null"}}}};
}

// Tool outcomes, refusals included, are expected as an ordinary result holding one text item,
// never as an error member. That is why a bad tool name or bad arguments still produce a result
// here.
json toolText(const json& id, const std::string& text) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"result", {{"content", json::array({json{{"type", "text"}, {"text", text}}})}}}};
}

// One protocol case: the raw text handed to MCP::handle, and the JSON its answer must parse to.
struct LineCase {
    std::string name;
    std::string line;
    std::optional<json> answer;  // nothing: no line at all
};

class McpLines : public testing::TestWithParam<LineCase> {};

TEST_P(McpLines, AnswersExactlyAsTheProtocolSays) {
    const LineCase& c = GetParam();
    const std::optional<std::string> got = MCP::handle(c.line);
    // The streamed *got is evaluated only when the expectation fails, that is, only when got does
    // hold an answer. So it prints the unwanted answer without ever dereferencing an empty
    // optional.
    if (!c.answer) {
        EXPECT_FALSE(got.has_value()) << *got;
        return;
    }
    // The assertion ends the test before *got is dereferenced when no answer came.
    ASSERT_TRUE(got.has_value());
    // Answers travel one per line, so a newline anywhere inside the text would split one answer
    // into two.
    EXPECT_EQ(got->find('\n'), std::string::npos) << "one line, written compactly";
    // Comparing parsed values makes member order and spacing irrelevant; only the content must
    // match.
    EXPECT_EQ(json::parse(*got), *c.answer);
}

// Builds depth opening brackets followed by as many closing ones; depth 3 gives "[[[]]]". Inside
// the enclosing object, depth 300 must be refused and depth 200 accepted, which places the
// reader's nesting limit between the two.
std::string nested(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

// A line with no id member is a notification and is never answered, even for an unknown method,
// and a method under notifications/ gets no answer even with an id. A null id still makes a
// request. An object, array or boolean id is refused only on requests. A line the strict reader
// rejects, or that is not one object with a text method, gets nothing. Faults in tools/call params
// become tool text, and the jsonrpc member is not checked.
INSTANTIATE_TEST_SUITE_P(
    Protocol, McpLines,
    testing::Values(
        LineCase{"ping is an unknown method", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", unknownMethod(1, "ping")},
        LineCase{"unknown notification gets nothing", R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        LineCase{"initialized with an id gets nothing", R"({"id":4,"method":"notifications/initialized"})", std::nullopt},
        LineCase{"cancelled gets nothing", R"({"method":"notifications/cancelled","params":{"requestId":1}})",
                 std::nullopt},
        LineCase{"a null id is still a request", R"({"id":null,"method":"ping"})", unknownMethod(nullptr, "ping")},
        LineCase{"text id echoed", R"({"id":"req-7","method":"x/y"})", unknownMethod("req-7", "x/y")},
        LineCase{"numeric id echoed", R"({"id":42,"method":"x"})", unknownMethod(42, "x")},
        LineCase{"fractional id echoed", R"({"id":1.5,"method":"x"})", unknownMethod(1.5, "x")},
        LineCase{"object id is an invalid request", R"({"id":{"a":[1,"b"]},"method":"x"})", invalidRequest()},
        LineCase{"array id is an invalid request", R"({"id":[1,2],"method":"tools/list"})", invalidRequest()},
        LineCase{"boolean id is an invalid request", R"({"id":false,"method":"x"})", invalidRequest()},
        LineCase{"a notification with an object id gets nothing", R"({"id":{},"method":"notifications/initialized"})",
                 std::nullopt},
        // The line is read by its own strict reader, so what is not JSON stays unanswered.
        LineCase{"text after the object gets nothing", R"({"id":1,"method":"ping"} x)", std::nullopt},
        LineCase{"two objects get nothing", R"({"id":1,"method":"ping"}{"id":2,"method":"ping"})", std::nullopt},
        LineCase{"white space around the object is fine", " \t{\"id\":1,\"method\":\"ping\"}\t ", unknownMethod(1, "ping")},
        LineCase{"a leading zero gets nothing", R"({"id":01,"method":"ping"})", std::nullopt},
        LineCase{"a bare point gets nothing", R"({"id":1.,"method":"ping"})", std::nullopt},
        LineCase{"a plus sign gets nothing", R"({"id":+1,"method":"ping"})", std::nullopt},
        LineCase{"an exponent without digits gets nothing", R"({"id":1e,"method":"ping"})", std::nullopt},
        LineCase{"a trailing comma gets nothing", R"({"id":1,"method":"ping",})", std::nullopt},
        LineCase{"a lone surrogate gets nothing", R"({"id":"\ud800","method":"ping"})", std::nullopt},
        LineCase{"a swapped surrogate pair gets nothing", R"({"id":"\udc00\ud800","method":"ping"})", std::nullopt},
        LineCase{"a raw tab in a text gets nothing", "{\"id\":\"a\tb\",\"method\":\"ping\"}", std::nullopt},
        LineCase{"an overlong UTF-8 form gets nothing", "{\"id\":\"\xc0\xaf\",\"method\":\"ping\"}", std::nullopt},
        LineCase{"an encoded surrogate gets nothing", "{\"id\":\"\xed\xa0\x80\",\"method\":\"ping\"}", std::nullopt},
        LineCase{"a surrogate pair is a text", R"({"id":"\ud83d\ude00","method":"ping"})", unknownMethod("\xf0\x9f\x98\x80", "ping")},
        LineCase{"four-byte UTF-8 is a text", "{\"id\":\"\xf0\x9f\x98\x80\",\"method\":\"ping\"}",
                 unknownMethod("\xf0\x9f\x98\x80", "ping")},
        LineCase{"an escaped member name counts", R"({"\u0069d":5,"method":"ping"})", unknownMethod(5, "ping")},
        LineCase{"method quoted as given", R"({"id":1,"method":"say \"hi\""})", unknownMethod(1, "say \"hi\"")},
        LineCase{"batch gets nothing", R"([{"id":1,"method":"ping"}])", std::nullopt},
        LineCase{"scalar gets nothing", "42", std::nullopt},
        LineCase{"text gets nothing", R"("ping")", std::nullopt},
        LineCase{"not JSON gets nothing", "{\"id\":1,\"method\":\"ping\"", std::nullopt},
        LineCase{"blank line gets nothing", "", std::nullopt},
        LineCase{"spaces only get nothing", "   ", std::nullopt},
        LineCase{"no method gets nothing", R"({"id":1})", std::nullopt},
        LineCase{"numeric method gets nothing", R"({"id":1,"method":7})", std::nullopt},
        LineCase{"invalid UTF-8 gets nothing", "{\"id\":1,\"method\":\"p\xff\xfeng\"}", std::nullopt},
        LineCase{"nested past the reader's limit", "{\"id\":1,\"method\":\"x\",\"p\":" + nested(300) + "}", std::nullopt},
        LineCase{"nested within the limit", "{\"id\":1,\"method\":\"x\",\"p\":" + nested(200) + "}", unknownMethod(1, "x")},
        LineCase{"tools/call without params", R"({"id":3,"method":"tools/call"})", toolText(3, "Unknown tool \"\".")},
        LineCase{"params not an object", R"({"id":3,"method":"tools/call","params":[1]})",
                 toolText(3, "Unknown tool \"\".")},
        LineCase{"tool name not a text", R"({"id":3,"method":"tools/call","params":{"name":5}})",
                 toolText(3, "Unknown tool \"\".")},
        LineCase{"arguments not an object", R"({"id":3,"method":"tools/call","params":{"name":"set_preference","arguments":"x"}})",
                 toolText(3, "Both name and value are required.")},
        LineCase{"a tool's refusal is an ordinary result",
                 R"({"id":"c","method":"tools/call","params":{"name":"nope","arguments":{}}})",
                 toolText("c", "Unknown tool \"nope\".")},
        LineCase{"jsonrpc member not read", R"({"jsonrpc":"1.0","id":2,"method":"ping"})", unknownMethod(2, "ping")}),
    ByName{});

// A request the server refuses is not run; a notification with readable params still is.
TEST(McpLines, ARefusedRequestIsNotRun) {
    // Builds a tools/call line for add_vocabulary. head is the id member with its trailing comma,
    // or empty to make a notification; extra is appended inside arguments after the words list.
    // call("", "Tamsell", "") gives
    // {"method":"tools/call","params":{"name":"add_vocabulary","arguments":{"words":["Tamsell"]}}}.
    const auto call = [](const std::string& head, const std::string& word, const std::string& extra) {
        return "{" + head + R"("method":"tools/call","params":{"name":"add_vocabulary","arguments":{"words":[")" + word +
               "\"]" + extra + "}}}";
    };
    const auto has = [](const std::string& word) {
        const auto v = Formatter::load().vocabulary;
        return std::find(v.begin(), v.end(), word) != v.end();
    };
    // The object id gets the request refused, and has then shows the word was never added.
    EXPECT_EQ(json::parse(MCP::handle(call(R"("id":{"n":1},)", "Orvalle", "")).value()), invalidRequest());
    EXPECT_FALSE(has("Orvalle")) << "an object id";
    // 1e400 lies beyond the range of a double, so the params cannot be read. The notification gets
    // no answer, and has confirms that no change was made either.
    EXPECT_FALSE(MCP::handle(call("", "Brisque", R"(,"n":1e400)")).has_value());
    EXPECT_FALSE(has("Brisque")) << "a notification whose params cannot be read";
    // The same notification with readable params also gets no answer, yet its word is saved.
    EXPECT_FALSE(MCP::handle(call("", "Tamsell", "")).has_value());
    EXPECT_TRUE(has("Tamsell")) << "a notification is acted on";
}

// A member of 10 MiB shows that a line is taken whole whatever its length.
TEST(McpLines, HugeLinesAreReadWhole) {
    const std::string pad(10 * 1024 * 1024, 'a');
    EXPECT_EQ(json::parse(MCP::handle(R"({"id":9,"method":"ping","pad":")" + pad + "\"}").value()), unknownMethod(9, "ping"));
    // The same padding without its closing quote and brace is not JSON, so it gets nothing.
    EXPECT_FALSE(MCP::handle("{\"id\":9,\"method\":\"" + pad).has_value());
}

// Each ask pairs initialize params with the revision the answer must name. A protocolVersion the
// server knows is echoed back. An unknown text, a number, a missing member, or params that are not
// an object all fall back to the revision the fifth ask names.
TEST(McpInitialize, AnswersTheRevisionTheClientAskedForWhenKnown) {
    struct Ask {
        std::string params;
        std::string wanted;
    };
    const std::vector<Ask> asks = {
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"}, {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"}, {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
        {R"({"protocolVersion":"2026-06-18"})", "2026-06-18"}, {R"({"protocolVersion":"1999-01-01"})", "2026-06-18"},
        {R"({"protocolVersion":20241105})", "2026-06-18"},     {R"({})", "2026-06-18"},
        {R"("2024-11-05")", "2026-06-18"},
    };
    // serverInfo's version is taken from this bundle value, which is how the expected answer can
    // name it.
    platform::Bundle::setInfo("CFBundleShortVersionString", "3.4.5");
    for (const Ask& a : asks) {
        // Every ask uses id 0, and that id must come back as the number 0.
        const auto got = MCP::handle(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":)" + a.params + "}");
        ASSERT_TRUE(got) << a.params;
        EXPECT_EQ(json::parse(*got),
                  (json{{"jsonrpc", "2.0"},
                        {"id", 0},
                        {"result",
                         {{"protocolVersion", a.wanted},
                          {"capabilities", {{"tools", json::object()}}},
                          {"serverInfo", {{"name", "murmelo"}, {"version", "3.4.5"}}}}}}))
            << a.params;
    }
    // Restores the bundle values so later tests do not see the version set here.
    platform::Bundle::resetToDefaults();
}

// Without a bundle version the server reports "0". With one that is not valid UTF-8, the answer
// cannot be serialised, so handle returns nothing.
TEST(McpInitialize, VersionIsZeroWithoutOneAndNothingIsWrittenWhenItCannotBeSerialised) {
    platform::Bundle::setInfo("CFBundleShortVersionString", std::nullopt);
    auto got = MCP::handle(R"({"id":1,"method":"initialize"})");
    ASSERT_TRUE(got);
    EXPECT_EQ(json::parse(*got)["result"]["serverInfo"]["version"], "0");
    // A version that is not valid UTF-8 cannot be written as JSON: no answer rather than a broken line.
    platform::Bundle::setInfo("CFBundleShortVersionString", "1.\xff");
    EXPECT_FALSE(MCP::handle(R"({"id":1,"method":"initialize"})").has_value());
    platform::Bundle::resetToDefaults();
}

// tools/list is answered with no initialize before it, and its params, here a plain text, are not
// read. Nine descriptors come back with the id echoed.
TEST(McpInitialize, ToolsListNeedsNoInitialize) {
    const auto got = MCP::handle(R"({"id":"t","method":"tools/list","params":"ignored"})");
    ASSERT_TRUE(got);
    const json answer = json::parse(*got);
    ASSERT_TRUE(answer["result"]["tools"].is_array());
    EXPECT_EQ(answer["result"]["tools"].size(), 9u);
    EXPECT_EQ(answer["id"], "t");
}

// Of the eight input lines only two get answers. One is the CRLF request, answered as the unknown
// ping. The other is the last line, answered although it ends without a newline.
TEST(McpServe, AnswersLineByLineSkippingWhatGetsNoAnswer) {
    // Blank lines, a batch, a CRLF line, a notification, and a last line cut off without its line end.
    std::istringstream in(
        "\n"
        "[{\"id\":1,\"method\":\"ping\"}]\n"
        "{\"id\":1,\"method\":\"ping\"}\r\n"
        "\n\n"
        "{\"method\":\"notifications/initialized\"}\n"
        "not json\n"
        "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"x\"}}");
    std::ostringstream out;
    MCP::serve(in, out);
    std::istringstream lines(out.str());
    std::string line;
    std::vector<json> answers;
    while (std::getline(lines, line)) answers.push_back(json::parse(line));
    ASSERT_EQ(answers.size(), 2u) << out.str();
    EXPECT_EQ(answers[0], unknownMethod(1, "ping"));
    EXPECT_EQ(answers[1], toolText(2, "Unknown tool \"x\"."));
    // The last answer also ends with a newline, so every answer on the output is a full line.
    EXPECT_EQ(out.str().back(), '\n');
}

}  // namespace
}  // namespace murmelo::test
