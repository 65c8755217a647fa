// Served polish over the wire, against a gateway, an own-key provider and a redirect target that the
// test runs on 127.0.0.1: the exact request, redirects read as answers, the network down, the time
// limit on the virtual clock, the texts refused before sending, the own key spent only past a named
// limit or on an offered spoken edit, and the AI plans taking precedence.
#include <gtest/gtest.h>

#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/NetworkPath.h"
#include "polish/Polish.h"
#include "polish/ProviderCall.h"
#include "polish/ServedPolish.h"
#include "speech/NameCheck.h"
#include "speech/Seats.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Refusal = ServedPolish::Refusal;
using platform::HttpConfig;

namespace {

const std::string kToken = "TEST-ACCOUNT-7f3e";
const std::string kKey = "sk-test-SECRET-4242";
const std::string kText = "so um the memo goes out friday";

std::string served(const std::string& text) { return nlohmann::json{{"ok", true}, {"text", text}}.dump(); }
std::string limit(const std::string& code) {
    return nlohmann::json{{"code", code}, {"message", "TEST: " + code + "."}}.dump();
}
std::string anthropicText(const std::string& text) {
    return nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump();
}

// n characters as the person sees them, with emoji (a flag, a family joined by ZWJ) and combining
// marks, each counted once.
std::string graphemes(int n) {
    const char* pieces[] = {"\U0001F1EB\U0001F1F7", "e\u0301", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "a",
                            "n\u0303\u0323", " "};
    std::string s;
    for (int i = 0; i < n; ++i) s += pieces[i % 6];
    return s;
}

class ServedPolishGateway : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::NetworkPath::reset();
        HttpConfig::reset();
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::gateway, gateway.url()));
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, provider.url()));
        NameCheck::setAccountSource([] { return std::optional<std::string>(kToken); });
        // The built-in Polish transform on the own key, as the transforms area lends it.
        ServedPolish::builtIns = [] {
            return std::vector<ServedPolish::BuiltIn>{{"translate", false}, {"polish", true}};
        };
        ServedPolish::produceByOwnKey = [this](const ServedPolish::BuiltIn& t, const std::string& source,
                                               const std::optional<std::string>& instruction) {
            lent.push_back(t.id + "|" + instruction.value_or("-"));
            std::optional<std::string> out;
            auto cfg = Polish::config();
            if (!cfg) return out;
            auto req = Polish::buildRequest(source, *cfg, 20);
            if (!req) return out;
            auto r = ProviderCall::send(std::move(*req), platform::Cancellation());
            if (r.answered() && r.response.status == 200) out = Polish::extractText(r.response.body, cfg->provider);
            return out;
        };
    }
    void TearDown() override {
        gateway.release();
        provider.release();
        ServedPolish::builtIns = nullptr;
        ServedPolish::produceByOwnKey = nullptr;
        ServedPolish::seatsLine = nullptr;
        NameCheck::setAccountSource(nullptr);
        Seats::setBackend(std::nullopt);
        platform::NetworkPath::reset();
        HttpConfig::reset();
    }
    void withKey() { ASSERT_TRUE(Polish::save({"anthropic", kKey, "model-x"})); }
    void expectSecretsOnlyInHeaders() {
        for (auto* server : {&gateway, &provider})
            for (const auto& r : server->requests()) {
                EXPECT_EQ(r.target.find(kToken), std::string::npos) << r.target;
                EXPECT_EQ(r.body.find(kToken), std::string::npos);
            }
        for (const auto& r : gateway.requests()) EXPECT_FALSE(platform::findHeader(r.headers, "x-api-key"));
        for (const auto& line : platform::Http::logLines()) {
            EXPECT_EQ(line.find(kToken), std::string::npos) << line;
            EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        }
    }

    LoopbackServer gateway;
    LoopbackServer provider;
    std::vector<std::string> lent;  // each own-key run: transform id and instruction
};

// improve() with no plans backend set goes straight to the gateway. The conversation turn passed
// in here must not appear in the body.
TEST_F(ServedPolishGateway, SendsExactlyTheTextAndStyleWithTheAccountInItsHeader) {
    gateway.on("/v1/polish", Answer::ok(served("So, the memo goes out Friday.")));
    // The leading spaces and trailing newline show that the text is sent as given, not trimmed.
    const std::string text = "  " + kText + "\n";
    const auto got = ServedPolish::improve(text, "warm", std::vector<Seats::ThreadTurn>{{"them", "when?"}}, std::nullopt);
    // A gateway success comes back as an Answer tagged "served", not as the plain string that
    // ask() returns.
    EXPECT_EQ(got, ServedPolish::Result(ServedPolish::Answer{"So, the memo goes out Friday.", "served"}));
    ASSERT_EQ(gateway.requests().size(), 1u);
    const auto r = gateway.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/polish");
    EXPECT_EQ(platform::findHeader(r.headers, "x-product"), NameCheck::product);
    EXPECT_EQ(platform::findHeader(r.headers, "x-norvane-account"), kToken);
    EXPECT_EQ(platform::findHeader(r.headers, "content-type"), "application/json");
    // The account travels only in its own header, never as an authorization header.
    EXPECT_FALSE(platform::findHeader(r.headers, "authorization"));
    // Exactly two members: the text untrimmed and the style; never the conversation.
    EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"text", text}, {"style", "warm"}}));
    EXPECT_TRUE(provider.requests().empty());
    expectSecretsOnlyInHeaders();
}

// Each redirect status is read as the gateway's answer: the moved body gives a server refusal, and
// the Location target never receives a request.
TEST_F(ServedPolishGateway, ARedirectIsReadAsTheAnswerAndNeverFollowed) {
    LoopbackServer elsewhere;
    elsewhere.then(Answer::ok(served("TEST: from elsewhere")));
    for (int status : {301, 302, 307, 308}) {
        gateway.on("/v1/polish", Answer::withStatus(status, served("TEST: moved"), {{"Location", elsewhere.url("/v1/polish")}}));
        const auto got = ServedPolish::ask(kText, "keep", kToken);
        EXPECT_EQ(got, ServedPolish::Polished(Refusal{"server", ServedPolish::noAnswerLine})) << status;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    // The offer check keeps the same rule: a 302 whose body says offered does not count as
    // offered, and nothing follows the Location.
    gateway.on("/v1/polish/me", Answer::withStatus(302, R"({"offered":true})", {{"Location", elsewhere.url("/me")}}));
    EXPECT_FALSE(ServedPolish::offered(kToken));
    EXPECT_TRUE(elsewhere.requests().empty());
}

// With NetworkPath unsatisfied, both improve() and offered() stop before any request is built.
TEST_F(ServedPolishGateway, WithoutANetworkItRefusesAtOnceAndSendsNothing) {
    withKey();
    platform::NetworkPath::setSatisfied(false);
    const double start = platform::Clock::monotonic();
    // The gateway is armed with person_month, which with a saved key would go on to the key.
    // Because nothing is sent, neither server nor the key is reached.
    gateway.on("/v1/polish", Answer::ok(limit("person_month")));
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(Refusal{"offline", ServedPolish::noAnswerLine}));
    EXPECT_FALSE(ServedPolish::offered(kToken));
    // No time passes on the virtual clock, so the refusal does not wait on any timeout.
    EXPECT_EQ(platform::Clock::monotonic(), start);
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_TRUE(provider.requests().empty());
}

// A connection reset, bytes that are not HTTP, and a closed port all read as offline, not server:
// no HTTP answer ever arrived.
TEST_F(ServedPolishGateway, TransportFailuresAreNoAnswer) {
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"reset while reading the request", Answer::resetAfterBody(4)},
        {"not HTTP", Answer::rawBytes("garbage\r\n\r\n")},
    };
    for (const auto& c : cases) {
        gateway.on("/v1/polish", c.answer);
        EXPECT_EQ(ServedPolish::ask(kText, "keep", kToken), ServedPolish::Polished(Refusal{"offline", ServedPolish::noAnswerLine}))
            << c.name;
    }
    // A port with nothing listening makes the connect itself fail.
    ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::gateway,
                                           "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort())));
    EXPECT_EQ(ServedPolish::ask(kText, "keep", kToken), ServedPolish::Polished(Refusal{"offline", ServedPolish::noAnswerLine}));
}

TEST_F(ServedPolishGateway, ABodyDribbledPastThirtySecondsIsGivenUpAtTheLimit) {
    gateway.on("/v1/polish", Answer::dripping(4000, 20));
    const double start = platform::Clock::monotonic();
    // ask() blocks until the virtual clock reaches the limit, so it runs on its own thread while
    // this one advances time.
    auto running = std::async(std::launch::async, [] { return ServedPolish::ask(kText, "keep", kToken); });
    // The clock is advanced only once the gateway holds the request, so both advances fall inside
    // the call.
    ASSERT_TRUE(gateway.waitForRequests(1));
    // At 29.99 seconds the call must still be waiting; the 200 ms wait is real time, not clock
    // time.
    platform::Clock::advance(29.99);
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The last 0.01 brings the clock to exactly 30 seconds, and the call must then end with an
    // offline refusal.
    platform::Clock::advance(0.01);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get(), ServedPolish::Polished(Refusal{"offline", ServedPolish::noAnswerLine}));
    // The clock moved only by the two advances, 29.99 + 0.01 = 30, so no extra clock time was
    // spent.
    EXPECT_NEAR(platform::Clock::monotonic() - start, 30.0, 1e-9);
}

TEST_F(ServedPolishGateway, TextsBlankOrTooLongAreRefusedBeforeSending) {
    gateway.on("/v1/polish", Answer::ok(served("TEST: fine.")));
    // The no-break space and the line separator count as blank, so blankness is not limited to
    // ASCII whitespace.
    for (const std::string blank : {"", "   ", "\n\t \n", "\u00A0\u2028"})
        EXPECT_EQ(ServedPolish::ask(blank, "keep", kToken), ServedPolish::Polished(Refusal{"empty", ServedPolish::noAnswerLine}));
    // 6001 characters is one past the limit, which gives too_long with its own line rather than
    // the no-answer line.
    const std::string over = graphemes(6001);
    ASSERT_EQ(ServedPolish::characters(over), 6001);
    EXPECT_EQ(ServedPolish::ask(over, "keep", kToken), ServedPolish::Polished(Refusal{"too_long", ServedPolish::tooLongLine}));
    EXPECT_TRUE(gateway.requests().empty());

    const std::string exact = graphemes(6000);
    ASSERT_EQ(ServedPolish::characters(exact), 6000);
    // The 6000 limit is on characters as seen. A byte or UTF-16 count would refuse this text,
    // although it must be sent whole.
    ASSERT_GT(exact.size(), 6000u * 3);  // far more bytes and UTF-16 units than characters
    EXPECT_EQ(ServedPolish::ask(exact, "keep", kToken), ServedPolish::Polished(std::string("TEST: fine.")));
    ASSERT_EQ(gateway.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(gateway.requests()[0].body)["text"], exact);
}

// Without a token, or without a gateway address that may carry it, nothing goes out and Http logs
// nothing.
TEST_F(ServedPolishGateway, NoAccountOrNoSafeGatewaySendsNothing) {
    gateway.on("/v1/polish", Answer::ok(served("TEST: fine.")));
    // A missing token and an empty token are both treated as signed out.
    EXPECT_EQ(ServedPolish::ask(kText, "keep", std::nullopt), ServedPolish::Polished(Refusal{"sign_in", ServedPolish::signInLine}));
    EXPECT_EQ(ServedPolish::ask(kText, "keep", std::string()), ServedPolish::Polished(Refusal{"sign_in", ServedPolish::signInLine}));
    // With the account source cleared, improve() finds no token and refuses with sign_in.
    NameCheck::setAccountSource(nullptr);
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(Refusal{"sign_in", ServedPolish::signInLine}));
    // A plain-http gateway away from this machine is never given the token.
    HttpConfig::reset();
    // setBaseAddress refuses a plain-http address that is not local. After the reset, request()
    // builds nothing, ask() reads as offline, and offered() is false.
    EXPECT_FALSE(HttpConfig::setBaseAddress(HttpConfig::Service::gateway, "http://gateway.example.com"));
    EXPECT_FALSE(ServedPolish::request(kText, "keep", kToken));
    EXPECT_EQ(ServedPolish::ask(kText, "keep", kToken), ServedPolish::Polished(Refusal{"offline", ServedPolish::noAnswerLine}));
    EXPECT_FALSE(ServedPolish::offered(kToken));
    EXPECT_TRUE(gateway.requests().empty());
    // Nothing was even attempted, so Http has no log entry.
    EXPECT_TRUE(platform::Http::log().empty());
}

// Gateway refusal code, whether a key is saved before the call, and whether the own key must then
// produce the answer.
struct KeyCase {
    const char* code;
    bool hasKey;
    bool spendsKey;
};

TEST_F(ServedPolishGateway, ARefusedPolishContinuesOnTheKeyOnlyPastANamedLimit) {
    // Only the three named limits, with a key saved, spend the key. The same limits without a key,
    // and every other code even with a key, keep the gateway's refusal.
    const KeyCase cases[] = {
        {"person_month", true, true},  {"person_day", true, true},   {"resting", true, true},
        {"person_month", false, false}, {"person_day", false, false}, {"resting", false, false},
        {"busy", true, false},         {"paused", true, false},      {"use_plans", true, false},
        {"kept", true, false},         {"sign_in", true, false},     {"account_unavailable", true, false},
        {"provider_unavailable", true, false},
    };
    for (const auto& c : cases) {
        // A fresh provider server for each case, so its request count covers only this case.
        LoopbackServer own;
        ASSERT_TRUE(HttpConfig::setBaseAddress(HttpConfig::Service::anthropic, own.url()));
        own.then(Answer::ok(anthropicText("TEST: by the key.")));
        if (c.hasKey)
            withKey();
        else
            ASSERT_TRUE(Polish::clearConfig());
        gateway.on("/v1/polish", Answer::withStatus(429, limit(c.code)));
        // lent is cleared so each case sees only its own key runs.
        lent.clear();
        const auto got = ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt);
        if (c.spendsKey) {
            EXPECT_EQ(got, ServedPolish::Result(ServedPolish::Answer{"TEST: by the key.", "key"})) << c.code;
            EXPECT_EQ(own.requests().size(), 1u) << c.code;
            // One run of the built-in transform with id polish and no spoken instruction, shown as
            // "-".
            EXPECT_EQ(lent, std::vector<std::string>{"polish|-"}) << c.code;
        } else {
            ASSERT_TRUE(std::holds_alternative<Refusal>(got)) << c.code;
            // The gateway's refusal code is passed through unchanged.
            EXPECT_EQ(std::get<Refusal>(got).code, c.code);
            EXPECT_TRUE(own.requests().empty()) << c.code << (c.hasKey ? " with" : " without") << " a key";
        }
    }
    expectSecretsOnlyInHeaders();
}

TEST_F(ServedPolishGateway, AKeyThatFailsGivesItsOwnLineAndNoTransformNoKey) {
    withKey();
    // A 402 person_month with a key saved goes on to the key. The provider's 500 then leaves
    // produceByOwnKey empty, which gives own_key.
    gateway.on("/v1/polish", Answer::withStatus(402, limit("person_month")));
    provider.then(Answer::withStatus(500, "{}"));
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(Refusal{"own_key", ServedPolish::ownKeyLine}));
    // A 200 whose text is only whitespace is not taken as an answer either, and also gives
    // own_key.
    provider.then(Answer::ok(anthropicText("  \n")));
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(Refusal{"own_key", ServedPolish::ownKeyLine}));
    ASSERT_EQ(provider.requests().size(), 2u);
    // Without a built-in Polish transform the key is never reached.
    ServedPolish::builtIns = nullptr;
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(Refusal{"server", ServedPolish::noAnswerLine}));
    // A list holding only translate, with no polish entry, also ends at the server refusal without
    // touching the key.
    ServedPolish::builtIns = [] { return std::vector<ServedPolish::BuiltIn>{{"translate", false}}; };
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(Refusal{"server", ServedPolish::noAnswerLine}));
    // The count stays at 2: neither of the last two calls reached the provider.
    EXPECT_EQ(provider.requests().size(), 2u);
}

TEST_F(ServedPolishGateway, ASpokenEditRunsOnTheKeyOnlyWhenOffered) {
    // The spaces and newline around the instruction are trimmed before it reaches the transform,
    // as lent shows "polish|make it formal".
    const std::string said = "  make it formal \n";
    // Without a key: refused, and neither the gateway nor the offer check hears of it.
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, said),
              ServedPolish::Result(Refusal{"spoken_edit", ServedPolish::spokenEditLine}));
    EXPECT_TRUE(gateway.requests().empty());

    withKey();
    // One provider answer is queued, for the single case that runs.
    provider.then(Answer::ok(anthropicText("TEST: formal.")));
    // Only a 200 JSON body with offered as the boolean true lets the edit run. A string "true", a
    // 500, or a non-JSON body all refuse it.
    const struct {
        const char* name;
        Answer offer;
        bool runs;
    } cases[] = {
        {"offered", Answer::ok(R"({"offered":true})"), true},
        {"not offered", Answer::ok(R"({"offered":false})"), false},
        {"offered as a string", Answer::ok(R"({"offered":"true"})"), false},
        {"not 200", Answer::withStatus(500, R"({"offered":true})"), false},
        {"not JSON", Answer::ok("offered"), false},
    };
    for (const auto& c : cases) {
        gateway.on("/v1/polish/me", c.offer);
        lent.clear();
        const auto got = ServedPolish::improve(kText, "keep", std::nullopt, said);
        if (c.runs) {
            EXPECT_EQ(got, ServedPolish::Result(ServedPolish::Answer{"TEST: formal.", "key"})) << c.name;
            EXPECT_EQ(lent, std::vector<std::string>{"polish|make it formal"}) << c.name;
        } else {
            EXPECT_EQ(got, ServedPolish::Result(Refusal{"spoken_edit", ServedPolish::spokenEditLine})) << c.name;
            EXPECT_TRUE(lent.empty()) << c.name;
        }
    }
    // The gateway saw only offer checks: GET, its headers, no content type, no body.
    ASSERT_EQ(gateway.requests().size(), 5u);
    for (const auto& r : gateway.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/v1/polish/me");
        EXPECT_EQ(platform::findHeader(r.headers, "x-norvane-account"), kToken);
        EXPECT_EQ(platform::findHeader(r.headers, "x-product"), NameCheck::product);
        EXPECT_FALSE(platform::findHeader(r.headers, "content-type"));
        EXPECT_FALSE(platform::findHeader(r.headers, "authorization"));
        EXPECT_TRUE(r.body.empty());
    }
    expectSecretsOnlyInHeaders();
}

// A plans backend that answers is used first. Every failure but notOnList ends with a plans
// refusal, and only notOnList falls through to the gateway.
TEST_F(ServedPolishGateway, StoredPlansAnswerFirstAndOnlyNotOnListFallsToTheGateway) {
    withKey();
    std::vector<Seats::Request> asked;
    Seats::Result next;
    // The backend supplies plan access and a call that checks the timeout, records each request,
    // and returns whatever next holds at that moment.
    Seats::setBackend(Seats::Backend{
        [] { return std::optional<SeatsAccess>(SeatsAccess{"https://plans.test", "tok", "p@x", 0, std::nullopt}); },
        [&](const Seats::Request& r, double timeout, const SeatsAccess&) {
            EXPECT_EQ(timeout, MacSeatsCall::improveTimeout);
            asked.push_back(r);
            return next;
        }});
    gateway.on("/v1/polish", Answer::ok(served("TEST: served.")));
    const std::vector<Seats::ThreadTurn> thread{{"them", "ready?"}};

    next = {Seats::Answer{"TEST: planned.", "claude", {}, {}, {}, {}}, {}};
    // The blank spoken edit "  " becomes no instruction, so this is sent as a plain improve with
    // the style and thread.
    EXPECT_EQ(ServedPolish::improve(kText, "warm", thread, std::string("  ")),
              ServedPolish::Result(ServedPolish::Answer{"TEST: planned.", "claude"}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].task, "improve");
    EXPECT_EQ(asked[0].style, "warm");
    EXPECT_EQ(asked[0].thread, thread);
    EXPECT_EQ(asked[0].instruction, std::nullopt);  // a blank spoken edit is a plain polish
    EXPECT_EQ(asked[0].client, "mac");

    using K = Seats::Failure::Kind;
    // Each failure kind maps to its own refusal line, unless seatsLine is set.
    const struct {
        K kind;
        std::string line;
    } finals[] = {
        {K::limit, "Your AI plans are resting. Your text is unchanged."},
        {K::refused, ServedPolish::keptLine},
        {K::signedOut, ServedPolish::signInLine},
        {K::slow, ServedPolish::noAnswerLine},
        {K::server, ServedPolish::noAnswerLine},
    };
    for (const auto& f : finals) {
        // The status 500 is the same for every kind, so the line is chosen by the kind alone.
        next = {std::nullopt, {f.kind, 500}};
        EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
                  ServedPolish::Result(Refusal{"plans", f.line}));
    }
    // When seatsLine is set, it replaces the fixed lines for plan failures.
    ServedPolish::seatsLine = [](const Seats::Failure&) { return std::string("TEST: the transforms' line."); };
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(Refusal{"plans", "TEST: the transforms' line."}));
    // No plans failure up to here reached the gateway or the own key.
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_TRUE(provider.requests().empty());

    // notOnList is the one failure that falls through to the gateway, which answers "served".
    next = {std::nullopt, {K::notOnList}};
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(ServedPolish::Answer{"TEST: served.", "served"}));
    EXPECT_EQ(gateway.requests().size(), 1u);
    // Falling through still needs an account: with none, the result is sign_in and the gateway
    // count stays at 1.
    NameCheck::setAccountSource(nullptr);
    EXPECT_EQ(ServedPolish::improve(kText, "keep", std::nullopt, std::nullopt),
              ServedPolish::Result(Refusal{"sign_in", ServedPolish::signInLine}));
    EXPECT_EQ(gateway.requests().size(), 1u);
}

}  // namespace
