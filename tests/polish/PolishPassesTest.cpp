// The own-key lanes over the wire, against a provider the test runs on 127.0.0.1: the wire format of
// each provider, the key kept to its header, every bad answer giving nothing, the model list, the
// connection test's lines and the time limit on the virtual clock.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "polish/Polish.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using platform::HttpConfig;

namespace {

const std::string kKey = "sk-test-SECRET-4242";
const std::string kSaid = "we ship on thursday the memo goes out friday";

std::string anthropicText(const std::string& text) {
    return nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump();
}
std::string openaiText(const std::string& text) {
    return nlohmann::json{{"choices", {{{"message", {{"content", text}}}}}}}.dump();
}

class PolishPasses : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        HttpConfig::reset();
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, server.url()));
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::openAI, server.url()));
        use("anthropic");
    }
    void TearDown() override {
        server.release();
        HttpConfig::reset();
    }
    void use(const std::string& provider) { ASSERT_TRUE(Polish::save({provider, kKey, "model-x"})); }
    // The key may ride in a header and nowhere else: not in a URL, a log line or a body.
    void expectKeyOnlyInHeaders() {
        for (const auto& r : server.requests()) {
            EXPECT_EQ(r.target.find(kKey), std::string::npos) << r.target;
            EXPECT_EQ(r.body.find(kKey), std::string::npos);
        }
        for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }
    LoopbackServer server;
};

TEST_F(PolishPasses, AnthropicWireFormat) {
    server.on("/v1/messages", Answer::ok(anthropicText("We ship on Thursday. The memo goes out Friday.")));
    EXPECT_EQ(Polish::clean(kSaid), "We ship on Thursday. The memo goes out Friday.");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/messages");
    EXPECT_EQ(platform::findHeader(r.headers, "x-api-key"), kKey);
    EXPECT_EQ(platform::findHeader(r.headers, "anthropic-version"), "2023-06-01");
    EXPECT_EQ(platform::findHeader(r.headers, "content-type"), "application/json");
    EXPECT_EQ(platform::findHeader(r.headers, "authorization"), std::nullopt);
    const auto body = nlohmann::json::parse(r.body);
    EXPECT_EQ(body["model"], "model-x");
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["system"], Polish::instruction());
    EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role":"user","content":")" + kSaid + R"("}])"));
    expectKeyOnlyInHeaders();
}

TEST_F(PolishPasses, OpenAIWireFormatAndTheRewriteLane) {
    use("openai");
    const std::string source = "so um i think we should probably ship the thing on thursday i think, and then the memo can go "
                               "out on friday after that once everyone has had a look at it";
    const std::string tidy = "I think we should ship on Thursday, and the memo can go out Friday once everyone has looked at it.";
    server.on("/v1/chat/completions", Answer::ok(openaiText("  " + tidy + "\n")));
    EXPECT_EQ(Polish::rewrite("\n" + source + "  "), tidy);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto r = server.requests()[0];
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(platform::findHeader(r.headers, "authorization"), "Bearer " + kKey);
    EXPECT_EQ(platform::findHeader(r.headers, "x-api-key"), std::nullopt);
    const auto body = nlohmann::json::parse(r.body);
    EXPECT_FALSE(body.contains("max_tokens"));
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0], (nlohmann::json{{"role", "system"}, {"content", Polish::rewriteInstruction()}}));
    EXPECT_EQ(body["messages"][1], (nlohmann::json{{"role", "user"}, {"content", source}})) << "the source is sent trimmed";
    expectKeyOnlyInHeaders();
}

TEST_F(PolishPasses, EveryBadAnswerGivesNothingAndLeavesTheTextAlone) {
    const std::string reply =
        "Certainly! Here is your text, rewritten for clarity. I have removed the filler words and tightened the phrasing "
        "throughout. Let me know if you would like any further changes.";
    std::string longer;
    for (int i = 0; i < 30; ++i) longer += "we ship on thursday the memo goes out friday ";
    const struct {
        const char* name;
        const char* provider;
        Answer answer;
        bool punctuateOnly = false;  // a plausible rewrite, refused only by the same-words rule
    } cases[] = {
        {"401 with a body", "anthropic", Answer::withStatus(401, R"({"error":{"message":"invalid x-api-key"}})")},
        {"401 bare", "anthropic", Answer::withStatus(401)},
        {"429", "openai", Answer::withStatus(429, R"({"error":{"message":"slow down"}})")},
        {"500", "anthropic", Answer::withStatus(500)},
        {"not json", "anthropic", Answer::ok("not json")},
        {"html", "openai", Answer::ok("<html><body>Bad gateway</body></html>", {{"content-type", "text/html"}})},
        {"an array", "anthropic", Answer::ok("[1,2,3]")},
        {"content without text blocks", "anthropic", Answer::ok(R"({"content":[{"type":"tool_use","id":"x"}]})")},
        {"choices empty", "openai", Answer::ok(R"({"choices":[]})")},
        {"refusal", "anthropic",
         Answer::ok(R"({"content":[{"type":"text","text":"I can't help with that."}],"stop_reason":"refusal"})")},
        {"in dictation tags", "anthropic",
         Answer::ok(anthropicText("<dictation>We ship on Thursday. The memo goes out Friday.</dictation>")), true},
        {"only white space", "openai", Answer::ok(openaiText(" \n\t "))},
        {"a reply", "anthropic", Answer::ok(anthropicText(reply))},
        {"a summary", "openai", Answer::ok(openaiText("Shipping Thursday."))},
        {"longer than the bounds", "anthropic", Answer::ok(anthropicText(longer))},
        {"other words", "anthropic", Answer::ok(anthropicText("We ship on Thursday, and the memo goes out Friday.")), true},
        {"a redirect", "anthropic", Answer::withStatus(302, "", {{"location", "/elsewhere"}})},
        {"reset mid-body", "anthropic", Answer::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"content\":[")},
    };
    for (const auto& c : cases) {
        use(c.provider);
        LoopbackServer local;
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, local.url()));
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::openAI, local.url()));
        local.on("/elsewhere", Answer::ok(anthropicText(kSaid)));
        local.then(c.answer);
        local.then(c.answer);
        const std::string text = kSaid;
        EXPECT_EQ(Polish::clean(text), std::nullopt) << c.name;
        if (!c.punctuateOnly) {
            EXPECT_EQ(Polish::rewrite(text), std::nullopt) << c.name;
        }
        EXPECT_EQ(text, kSaid) << c.name;
        for (const auto& r : local.requests()) EXPECT_NE(r.path, "/elsewhere") << c.name << ": a redirect is never followed";
    }
    expectKeyOnlyInHeaders();
}

TEST_F(PolishPasses, DashesEverywhereAreStrippedAndTheWordsKept) {
    server.on("/v1/messages", Answer::ok(anthropicText("We ship \u2014 on Thursday\u2013the memo goes out \u2014 Friday.")));
    EXPECT_EQ(Polish::clean(kSaid), "We ship, on Thursday, the memo goes out, Friday.");
}

TEST_F(PolishPasses, NothingIsSentWithoutSettingsOrText) {
    EXPECT_EQ(Polish::clean(" \t "), std::nullopt);
    EXPECT_EQ(Polish::rewrite("\n \n"), std::nullopt);
    ASSERT_TRUE(Polish::save({"carrier-pigeon", kKey, "model-x"}));
    EXPECT_EQ(Polish::clean(kSaid), std::nullopt);
    ASSERT_TRUE(Polish::clearConfig());
    EXPECT_EQ(Polish::rewrite(kSaid), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PolishPasses, TransportFailuresGiveNothing) {
    ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic,
                                           "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort())));
    EXPECT_EQ(Polish::clean(kSaid), std::nullopt);
    EXPECT_EQ(Polish::probe({"anthropic", kKey, "m"}), "Could not reach the provider. Check the network.");
    expectKeyOnlyInHeaders();
}

TEST_F(PolishPasses, ASlowProviderIsGivenUpAtTheLimit) {
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"never answers", Answer::ok(anthropicText(kSaid)).heldUntilReleased()},
        {"dribbles past the limit", Answer::dripping(4000, 20)},
    };
    for (const auto& c : cases) {
        LoopbackServer slow;
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, slow.url()));
        slow.then(c.answer);
        const double start = platform::Clock::monotonic();
        auto running = std::async(std::launch::async, [] { return Polish::clean(kSaid, 6); });
        ASSERT_TRUE(slow.waitForRequests(1)) << c.name;
        platform::Clock::advance(5.99);
        EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << c.name;
        platform::Clock::advance(0.01);
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        EXPECT_EQ(running.get(), std::nullopt) << c.name;
        EXPECT_NEAR(platform::Clock::monotonic() - start, 6.0, 1e-9) << c.name;
        slow.release();
    }
}

TEST_F(PolishPasses, ACancelledPassReturnsAtOnce) {
    server.then(Answer::ok(anthropicText(kSaid)).heldUntilReleased());
    platform::Cancellation cancel;
    auto running = std::async(std::launch::async, [cancel] { return Polish::clean(kSaid, 6, cancel); });
    ASSERT_TRUE(server.waitForHeld(1));
    cancel.cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get(), std::nullopt);
}

TEST_F(PolishPasses, ModelListNewestFirstAndEmptyOnEveryFailure) {
    server.then(Answer::ok(R"({"data":[{"id":"claude-b-20250101"},{"id":7},{"id":"claude-b-20260101"},{"id":"claude-a"}]})"));
    EXPECT_EQ(Polish::listModels({"anthropic", kKey, ""}),
              (std::vector<std::string>{"claude-b-20260101", "claude-b-20250101", "claude-a"}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/v1/models?limit=100");
    EXPECT_EQ(platform::findHeader(server.requests()[0].headers, "x-api-key"), kKey);
    EXPECT_EQ(platform::findHeader(server.requests()[0].headers, "anthropic-version"), "2023-06-01");

    server.then(Answer::ok(R"({"data":[{"id":"gpt-x"}]})"));
    EXPECT_EQ(Polish::listModels({"openai", kKey, ""}), std::vector<std::string>{"gpt-x"});
    EXPECT_EQ(server.requests()[1].target, "/v1/models");
    EXPECT_EQ(platform::findHeader(server.requests()[1].headers, "authorization"), "Bearer " + kKey);

    for (const char* body : {R"({"models":[]})", R"({"data":{}})", R"({"data":[1]})", "[]", "not json"}) {
        server.then(Answer::ok(body));
        EXPECT_TRUE(Polish::listModels({"anthropic", kKey, ""}).empty()) << body;
    }
    server.then(Answer::withStatus(401, R"({"data":[{"id":"x"}]})"));
    EXPECT_TRUE(Polish::listModels({"anthropic", kKey, ""}).empty());
    const size_t sent = server.requests().size();
    EXPECT_TRUE(Polish::listModels({"anthropic", "", ""}).empty());
    EXPECT_TRUE(Polish::listModels({"carrier-pigeon", kKey, ""}).empty());
    EXPECT_EQ(server.requests().size(), sent) << "no key or no known provider sends nothing";
    expectKeyOnlyInHeaders();
}

TEST_F(PolishPasses, ProbeLines) {
    const Polish::Config good{"anthropic", kKey, "m"};
    EXPECT_EQ(Polish::probe({"anthropic", "", "m"}), "No key or no model yet.");
    EXPECT_EQ(Polish::probe({"anthropic", kKey, ""}), "No key or no model yet.");
    EXPECT_EQ(Polish::probe({"carrier-pigeon", kKey, "m"}), "That provider is not one this build knows how to call.");
    const struct {
        Answer answer;
        std::optional<std::string> line;
    } cases[] = {
        {Answer::ok(anthropicText("pong")), std::nullopt},
        {Answer::ok(anthropicText("")), "The provider answered, but not with any text."},
        {Answer::ok("not json"), "The provider answered, but not with any text."},
        {Answer::withStatus(401, R"({"error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
         "The provider refused it (HTTP 401). invalid x-api-key"},
        {Answer::withStatus(429), "The provider refused it (HTTP 429)."},
        {Answer::withStatus(401, R"({"error":{"message":"bad key )" + kKey + R"("}})"),
         "The provider refused it (HTTP 401). bad key [key]"},
    };
    for (const auto& c : cases) {
        server.then(c.answer);
        EXPECT_EQ(Polish::probe(good), c.line);
    }
    EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body)["messages"][0]["content"], "ping");
}

// An answer past the size limit still came from the provider: its status decides the line, and the
// person is not sent to check a network that works.
TEST_F(PolishPasses, AnAnswerOverTheSizeLimitKeepsItsStatus) {
    const size_t over = platform::HttpRequest::kDefaultMaxAnswerBytes + 1;
    const struct {
        const char* name;
        Answer answer;
        std::string line;
    } cases[] = {
        {"200", Answer::hugeBody(over), "The provider answered, but not with any text."},
        {"503", Answer::withStatus(503, R"({"error":{"message":"busy"}})" + std::string(over, ' ')),
         "The provider refused it (HTTP 503)."},
    };
    for (const auto& c : cases) {
        server.then(c.answer);
        EXPECT_EQ(Polish::probe({"anthropic", kKey, "m"}), c.line) << c.name;
    }
}

// A short key (a placeholder such as "k" or "key") appears inside "[key]" itself: masking must not
// search what it wrote, or the connection test never returns.
TEST(PolishMaskKey, MasksInOnePassLeftToRight) {
    const struct {
        const char* text;
        const char* key;
        const char* want;
    } cases[] = {
        {"bad key k", "k", "bad [key]ey [key]"},
        {"key", "key", "[key]"},
        {"keykey and key", "key", "[key][key] and [key]"},
        {"aaa", "aa", "[key]a"},
        {"no secret here", "sk-123", "no secret here"},
        {"anything", "", "anything"},
    };
    for (const auto& c : cases) EXPECT_EQ(Polish::maskKey(c.text, c.key), c.want) << c.text << " / " << c.key;
}

TEST_F(PolishPasses, AOneLetterKeyInARefusalIsMaskedAndTheTestReturns) {
    server.then(Answer::withStatus(401, R"({"error":{"message":"invalid key k"}})"));
    EXPECT_EQ(Polish::probe({"anthropic", "k", "m"}), "The provider refused it (HTTP 401). invalid [key]ey [key]");
}

}  // namespace
