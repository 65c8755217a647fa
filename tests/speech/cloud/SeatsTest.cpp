// The AI-plans server's request body, answer reading, failure classes, and the gateway facts.
#include <gtest/gtest.h>

#include "platform/HttpConfig.h"
#include "speech/NameCheck.h"
#include "speech/Seats.h"

using namespace murmelo;
using nlohmann::json;
using Kind = Seats::Failure::Kind;

// A request's JSON holds only the fields that were set, under snake_case names such as audio_type.
TEST(Seats, ARequestSendsOnlyTheFieldsThatAreSet) {
    Seats::Request polish;
    polish.task = "dictation";
    polish.text = "TEST: words";
    polish.vocabulary = std::vector<std::string>{"TEST Name"};
    polish.platform = "mac";
    polish.level = "light";
    EXPECT_EQ(polish.json(), json::parse(R"({"task":"dictation","text":"TEST: words","vocabulary":["TEST Name"],
                                             "platform":"mac","level":"light"})"));
    EXPECT_EQ(Seats::labeled(polish).json()["client"], "mac");
    // `labeled` returns a copy with client "mac", leaving the original request without a client.
    EXPECT_FALSE(polish.json().contains("client")) << "labelling makes a copy";

    Seats::Request other;
    other.task = "improve";
    other.text = "";
    other.client = "iphone";
    other.audioType = "flac";
    other.polish = false;
    other.epoch = 7;
    other.thread = std::vector<Seats::ThreadTurn>{{"me", "hi"}, {"them", "yo"}};
    // A client already set ("iphone") is kept; false, 0 and empty values are written out, not left
    // out or written as null.
    EXPECT_EQ(Seats::labeled(other).json(),
              json::parse(R"({"task":"improve","text":"","client":"iphone","audio_type":"flac","polish":false,
                              "epoch":7,"thread":[{"who":"me","text":"hi"},{"who":"them","text":"yo"}]})"))
        << "a client already set stays; false and zero-like values are sent, never null";
}

TEST(Seats, AnAnswerNeedsTextAndSeatOfTheRightKinds) {
    struct Row {
        const char* body;
        bool readable;
    } rows[] = {
        {R"({"text":"Hi.","seat":"claude","model":"m","ms":12,"heard":true,"hear_ms":3,"extra":1})", true},
        {R"({"text":"Hi.","seat":"claude","model":null})", true},
        {R"({"text":"Hi."})", false},
        {R"({"seat":"claude"})", false},
        {R"({"text":5,"seat":"claude"})", false},
        {R"({"text":"Hi.","seat":"claude","ms":"12"})", false},
        {R"({"text":"Hi.","seat":"claude","ms":1.5})", false},
        {R"({"text":"Hi.","seat":"claude","heard":"yes"})", false},
        {R"(["text"])", false},
    };
    // A readable answer needs "text" and "seat" as strings; "ms" and "hear_ms" must be integers
    // and "heard" a boolean when present, "model" may be null, and unknown keys are ignored.
    for (const auto& r : rows) EXPECT_EQ(Seats::Answer::decode(json::parse(r.body)).has_value(), r.readable) << r.body;
    auto full = Seats::Answer::decode(json::parse(rows[0].body));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (Seats::Answer{"Hi.", "claude", "m", 12, true, 3}));
}

TEST(Seats, StatusesMapToTheirClassesAndEveryClassHasWords) {
    EXPECT_EQ(Seats::failure(401).kind, Kind::signedOut);
    EXPECT_EQ(Seats::failure(403).kind, Kind::notOnList);
    EXPECT_EQ(Seats::failure(422).kind, Kind::refused);
    EXPECT_EQ(Seats::failure(429).kind, Kind::limit);
    EXPECT_EQ(Seats::failure(503).kind, Kind::busy);
    EXPECT_EQ(Seats::failure(504).kind, Kind::slow);
    // Only the server class keeps its status, so 500 and 502 differ, while 401 compares equal to a
    // signedOut failure with status 0.
    EXPECT_EQ(Seats::failure(500), (Seats::Failure{Kind::server, 500}));
    EXPECT_NE(Seats::failure(500), Seats::failure(502)) << "server failures compare their status";
    EXPECT_EQ(Seats::failure(401), (Seats::Failure{Kind::signedOut, 0}));
    EXPECT_EQ(Seats::Failure{Kind::limit}.message(), "Your AI plans are resting. Your text is unchanged");
    EXPECT_EQ(Seats::Failure{Kind::offline}.message(), "Improve did not answer. Your text is unchanged");
    EXPECT_EQ(Seats::seatName("gpt"), "ChatGPT");
    // Seat keys are matched case-sensitively, and an unknown or empty key falls back to the name
    // "AI".
    EXPECT_EQ(Seats::seatName("Claude"), "AI") << "seat keys match case-sensitively";
    EXPECT_EQ(Seats::seatName(""), "AI");
}

TEST(Seats, WithoutAClientThereIsNoAccessAndEveryRequestEndsSignedOut) {
    // With no backend installed there is no access, and `polish` fails as signedOut.
    EXPECT_FALSE(Seats::access());
    Seats::Request r;
    r.task = "dictation";
    r.text = "some words";
    EXPECT_EQ(Seats::polish(r, 1).failure.kind, Kind::signedOut);

    Seats::Request seen;
    // The backend is a pair: a source of `SeatsAccess` and a sender that receives the labelled
    // request, its time limit and that access.
    Seats::setBackend(Seats::Backend{[] { return SeatsAccess{"https://plans.test", "tok", "", 0, {}}; },
                                     [&](const Seats::Request& sent, double, const SeatsAccess&) {
                                         seen = sent;
                                         return Seats::Result{Seats::Answer{"Done.", "gpt", {}, {}, {}, {}}, {}};
                                     }});
    auto result = Seats::polish(r, 1);
    // The backend is global, so it is removed before any assertion can return early.
    Seats::setBackend(std::nullopt);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.answer->text, "Done.");
    EXPECT_EQ(seen.client, "mac") << "the client labels what it sends";
}

// The access token rides in a header, so it goes only to an https server or this Mac's loopback; an
// access naming any other address ends signed out and the server behind it is never called.
TEST(Seats, TheTokenGoesOnlyToHttpsOrLoopback) {
    const struct {
        const char* url;
        bool sent;
    } cases[] = {
        {"https://plans.test", true},   {"http://127.0.0.1:8080", true}, {"http://[::1]:9", true},
        {"http://plans.test", false},   {"HTTP://plans.test/v1", false}, {"ftp://plans.test", false},
        {"plans.test", false},          {"", false},                     {"https://plans.test/?q=1", false},
    };
    Seats::Request r;
    r.task = "dictation";
    r.text = "some words";
    for (const auto& c : cases) {
        int calls = 0;
        Seats::setBackend(Seats::Backend{[&] { return SeatsAccess{c.url, "tok", "", 0, {}}; },
                                         [&](const Seats::Request&, double, const SeatsAccess&) {
                                             ++calls;
                                             return Seats::Result{Seats::Answer{"Done.", "gpt", {}, {}, {}, {}}, {}};
                                         }});
        const auto result = Seats::polish(r, 1);
        EXPECT_EQ(calls, c.sent ? 1 : 0) << c.url;
        EXPECT_EQ(result.ok(), c.sent) << c.url;
        if (!c.sent) {
            // A refused address reports signedOut, and the sender is never called.
            EXPECT_EQ(result.failure.kind, Kind::signedOut) << c.url;
        }
    }
    Seats::setBackend(std::nullopt);
}

TEST(MacSeatsCall, ImproveSetsStyleAlwaysAndTheRestOnlyWhenGiven) {
    // 1005 vocabulary entries are cut to the first 1000 in the request.
    std::vector<std::string> many(1005, "w");
    auto r = MacSeatsCall::improve("text", "", many, std::vector<Seats::ThreadTurn>{}, std::string());
    auto j = r.json();
    EXPECT_EQ(j["task"], "improve");
    EXPECT_EQ(j["style"], "") << "the style goes even when empty";
    EXPECT_EQ(j["vocabulary"].size(), 1000u);
    // The style and the instruction are always sent, even when empty; an empty thread and a
    // missing vocabulary are left out.
    EXPECT_FALSE(j.contains("thread")) << "an empty conversation is left out";
    EXPECT_EQ(j["instruction"], "") << "an empty instruction is sent as empty";
    EXPECT_FALSE(MacSeatsCall::improve("t", "keep", {}, std::nullopt, std::nullopt).json().contains("vocabulary"));
}

TEST(NameCheckFacts, GatewayComesFromConfigurationAndTheTokenFromTheAccount) {
    EXPECT_STREQ(NameCheck::product, "brisol");
    platform::HttpConfig::reset();
    // After a reset no gateway is set, and a plain-http gateway address is refused by
    // `setBaseAddress`.
    EXPECT_FALSE(NameCheck::gateway()) << "the gateway's address is never built in";
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::gateway, "https://gw.test"));
    EXPECT_EQ(NameCheck::gateway(), "https://gw.test");
    EXPECT_FALSE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::gateway, "http://gw.test"))
        << "the token must never travel in the clear";
    platform::HttpConfig::reset();

    EXPECT_FALSE(NameCheck::account());
    NameCheck::setAccountSource([] { return std::optional<std::string>("tok-1"); });
    EXPECT_EQ(NameCheck::account(), "tok-1");
    NameCheck::setAccountSource([] { return std::optional<std::string>(""); });
    // An empty token counts as no account, just as no source or a cleared source does.
    EXPECT_FALSE(NameCheck::account()) << "a blank token is no sign-in";
    NameCheck::setAccountSource(nullptr);
    EXPECT_FALSE(NameCheck::account());
}
