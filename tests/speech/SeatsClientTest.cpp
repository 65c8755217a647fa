// The AI-plans client against a server on 127.0.0.1: each status and transport failure to its class
// and words, the one-"/" path join and the body keys, the warm-up spacing and the proofreading cache on
// the virtual clock, link and who-am-I, the access file, and addresses that may not carry the token.
#include <gtest/gtest.h>

#include "platform/BackupExclusion.h"
#include "platform/Clock.h"
#include "platform/FileProtection.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"
#include "speech/Bridge.h"
#include "speech/Seats.h"
#include "speech/TakeStream.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Kind = Seats::Failure::Kind;

namespace {

// Every test checks, in TearDown, that no Http log line contains this value; the polish test also
// checks that it is absent from the request body.
const std::string kToken = "st_TEST-SECRET-91c2";

class SeatsClient : public ::testing::Test {
protected:
    // Under the virtual clock, Clock::advance alone drives the transfer limits, the warm-up
    // spacing and the proofreading cache in these tests.
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::HttpConfig::reset();
    }
    // Runs after every test, so each test also proves that the token never reached the Http log.
    // Clearing the backend keeps a storeAccess from carrying over.
    void TearDown() override {
        server.release();
        Seats::setBackend(std::nullopt);
        platform::HttpConfig::reset();
        for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
    // The fields are in the order url, token, email, at, account, as in the access-file cases
    // below; the url points at the loopback server, plus path.
    SeatsAccess access(const std::string& path = "") const { return {server.url(path), kToken, "", 0, std::nullopt}; }
    // polish adds "client":"mac" to these three keys, as the exact-body check shows.
    Seats::Request dictation() const {
        Seats::Request r;
        r.task = "dictation";
        r.text = "so um the memo";
        r.level = "light";
        return r;
    }
    // The stored access is `current`, as the launch's client would read it.
    void storeAccess(std::optional<SeatsAccess>* current) {
        // The first function reads *current at each call, so later assignments to the stored
        // access are seen. The second answers offline for any request without touching the
        // network. current must outlive the backend.
        Seats::setBackend(Seats::Backend{[current] { return *current; },
                                         [](const Seats::Request&, double, const SeatsAccess&) {
                                             return Seats::Result{std::nullopt, {Kind::offline}};
                                         }});
    }

    LoopbackServer server;
    platform::HttpSession session{{"murmelo.seats.test", true, true}};
};

struct StatusCase {
    std::string name;
    Answer answer;
    Seats::Failure want;
    std::string words;
};

TEST_F(SeatsClient, EveryStatusAndBadAnswerHasItsClassAndWords) {
    const std::string unchanged = "Improve did not answer. Your text is unchanged";
    const std::vector<StatusCase> cases = {
        {"201", Answer::withStatus(201, R"({"text":"Hi.","seat":"gpt"})"), {Kind::server, 201}, unchanged},
        {"401", Answer::withStatus(401), {Kind::signedOut}, "Open Murmelo and sign in to use Improve"},
        {"403", Answer::withStatus(403), {Kind::notOnList}, "Improve is not set up for this account yet"},
        {"422", Answer::withStatus(422), {Kind::refused}, "Kept your text as you wrote it"},
        {"429", Answer::withStatus(429), {Kind::limit}, "Your AI plans are resting. Your text is unchanged"},
        {"500", Answer::withStatus(500), {Kind::server, 500}, unchanged},
        {"503", Answer::withStatus(503), {Kind::busy}, unchanged},
        {"504", Answer::withStatus(504), {Kind::slow}, unchanged},
        {"blank text", Answer::ok(R"({"text":" \n\t","seat":"claude"})"), {Kind::refused}, "Kept your text as you wrote it"},
        {"no seat", Answer::ok(R"({"text":"Hi."})"), {Kind::refused}, "Kept your text as you wrote it"},
        {"not JSON", Answer::ok("<html>busy</html>"), {Kind::refused}, "Kept your text as you wrote it"},
        {"ms as text", Answer::ok(R"({"text":"Hi.","seat":"claude","ms":"12"})"), {Kind::refused},
         "Kept your text as you wrote it"},
        {"connection reset", Answer::rawBytes(""), {Kind::offline}, unchanged},
    };
    for (const auto& c : cases) {
        server.on("/v1/polish", c.answer);
        // The second argument is the transfer limit in seconds, as ATransferPastItsLimitIsSlow
        // shows with 3.5.
        const auto got = Seats::polish(dictation(), 5, access(), session);
        EXPECT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.failure, c.want) << c.name;
        EXPECT_EQ(got.failure.message(), c.words) << c.name;
    }
    // Nothing listens on the closed port, so the failed connection maps to offline with no status.
    const SeatsAccess closed{"http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()), kToken, "", 0, {}};
    EXPECT_EQ(Seats::polish(dictation(), 5, closed, session).failure, Seats::Failure{Kind::offline});
}

TEST_F(SeatsClient, ATransferPastItsLimitIsSlow) {
    server.on("/v1/polish", Answer::neverAnswers());
    // polish blocks until the limit, so it runs on its own thread. waitForRequests makes sure the
    // request has arrived before the clock moves.
    auto running = std::async(std::launch::async, [&] { return Seats::polish(dictation(), 3.5, access(), session); });
    ASSERT_TRUE(server.waitForRequests(1));
    // 3.4 s is still under the 3.5 s limit, so after 100 ms of real waiting the call must still be
    // running; the next 0.1 s reaches the limit.
    platform::Clock::advance(3.4);
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    platform::Clock::advance(0.1);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get().failure, Seats::Failure{Kind::slow});
}

TEST_F(SeatsClient, AnAnswerComesBackAsSentAndTheRequestCarriesExactlyItsKeys) {
    server.on("/v1/polish", Answer::ok(R"({"text":" So, the memo.\n","seat":"claude","model":"m","ms":7,"heard":false,"extra":[1]})"));
    server.on("/api/v1/polish", Answer::ok(R"({"text":"Hi.","seat":"gpt"})"));
    const auto got = Seats::polish(dictation(), 5, access("/"), session);
    ASSERT_TRUE(got.ok());
    // The text comes back with its leading space and newline. Unknown keys such as "extra" are
    // ignored, and the missing last field stays empty.
    EXPECT_EQ(*got.answer, (Seats::Answer{" So, the memo.\n", "claude", "m", 7, false, std::nullopt}));
    EXPECT_TRUE(Seats::polish(dictation(), 5, access("/api"), session).ok());

    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/v1/polish");  // a base ending in "/" still joins with one
    EXPECT_EQ(sent[1].target, "/api/v1/polish");
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(platform::findHeader(sent[0].headers, "Authorization"), "Bearer " + kToken);
    EXPECT_EQ(platform::findHeader(sent[0].headers, "Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(sent[0].body);
    // The body holds exactly these four keys; a stray key, or the token, would fail the
    // comparison.
    EXPECT_EQ(body, (nlohmann::json{{"task", "dictation"}, {"text", "so um the memo"}, {"level", "light"}, {"client", "mac"}}));
    EXPECT_EQ(sent[0].body.find(kToken), std::string::npos);
}

TEST_F(SeatsClient, WarmUpsLeaveAtMostEveryFifteenSecondsWithoutTheToken) {
    // Without an access nothing is sent, and the time since the last warm-up stays at -1.
    EXPECT_FALSE(Seats::warm(std::nullopt, session, Seats::referenceNow()));
    const double never = Seats::secondsSinceWarm();
    server.on("/health", Answer::ok());
    EXPECT_EQ(never, -1);
    ASSERT_TRUE(Seats::warm(access(), session, Seats::referenceNow()));
    EXPECT_DOUBLE_EQ(Seats::secondsSinceWarm(), 0);
    ASSERT_TRUE(server.waitForRequests(1));
    platform::Clock::advance(10);
    // 10 s after the last warm-up is too soon: nothing is sent, and the 10 s shows the stamp was
    // not moved. At 15 s a second request leaves, so exactly 15 s is allowed.
    EXPECT_FALSE(Seats::warm(access(), session, Seats::referenceNow()));
    EXPECT_DOUBLE_EQ(Seats::secondsSinceWarm(), 10);
    platform::Clock::advance(5);
    EXPECT_TRUE(Seats::warm(access(), session, Seats::referenceNow()));
    ASSERT_TRUE(server.waitForRequests(2));
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/health");
        // The warm-up is a plain GET of /health with no Authorization header.
        EXPECT_FALSE(platform::findHeader(r.headers, "Authorization"));
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SeatsClient, ProofreadingIsAskedOncePerTokenWhileItsAnswerHolds) {
    std::optional<SeatsAccess> stored;
    storeAccess(&stored);
    // With no stored access, proofreadOpen is false and asks nothing.
    EXPECT_FALSE(Seats::proofreadOpen(session)) << "no access";
    EXPECT_TRUE(server.requests().empty());

    stored = access();
    stored->token = "st_proof-a";
    server.on("/v1/whoami", Answer::ok(R"({"ok":true,"proofread":true})"));
    EXPECT_TRUE(Seats::proofreadOpen(session));
    server.on("/v1/whoami", Answer::ok(R"({"ok":true,"proofread":false})"));
    // 299 s after the answer it is still served from the cache (one request); at 300 s it is asked
    // again and the new "false" is returned.
    platform::Clock::advance(299);
    EXPECT_TRUE(Seats::proofreadOpen(session)) << "an answer holds for 300 s";
    EXPECT_EQ(server.requests().size(), 1u);
    platform::Clock::advance(1);
    EXPECT_FALSE(Seats::proofreadOpen(session));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/v1/whoami");
    EXPECT_EQ(platform::findHeader(server.requests()[1].headers, "Authorization"), "Bearer st_proof-a");

    // A failure holds for 60 s; a new token asks at once.
    stored->token = "st_proof-b";
    // A new token asks at once; the 503 gives false, and that failure is then kept for 60 s.
    server.on("/v1/whoami", Answer::withStatus(503));
    EXPECT_FALSE(Seats::proofreadOpen(session));
    server.on("/v1/whoami", Answer::ok(R"({"ok":true,"proofread":true})"));
    platform::Clock::advance(59);
    EXPECT_FALSE(Seats::proofreadOpen(session));
    EXPECT_EQ(server.requests().size(), 3u);
    // A different token is not covered by the failure kept for st_proof-b, so it asks at once
    // (request 4).
    stored->token = "st_proof-c";
    EXPECT_TRUE(Seats::proofreadOpen(session));
    EXPECT_EQ(server.requests().size(), 4u);
    stored->token = "st_proof-b";
    // st_proof-b's failure is now 60 s old, so it no longer holds and a fifth request is made.
    platform::Clock::advance(1);
    EXPECT_TRUE(Seats::proofreadOpen(session));
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(SeatsClient, LinkTurnsTheAccountTokenIntoAnAccess) {
    // link stamps the new access's at with this wall time, which the expected access below
    // repeats.
    platform::Clock::setWallTime(1'800'000'123.5);
    server.on("/v1/link", Answer::ok(R"({"ok":true,"token":"st_new","email":"ada@example.test"})"));
    auto linked = Seats::link(server.url(), "ACCOUNT-TOKEN-5", session);
    ASSERT_TRUE(std::holds_alternative<SeatsAccess>(linked));
    EXPECT_EQ(std::get<SeatsAccess>(linked), (SeatsAccess{server.url(), "st_new", "ada@example.test", 1'800'000'123.5, std::nullopt}));
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/link");
    // The account token travels only as the bearer header; the body is an empty JSON object.
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(platform::findHeader(sent.headers, "Authorization"), "Bearer ACCOUNT-TOKEN-5");

    // A token of "xx_new", a missing token, an ok that is false or not a boolean, or a body that
    // is not JSON each map to a server failure carrying status 200.
    const std::vector<std::pair<Answer, Seats::Failure>> bad = {
        {Answer::ok(R"({"ok":true,"token":"xx_new"})"), {Kind::server, 200}},
        {Answer::ok(R"({"ok":true})"), {Kind::server, 200}},
        {Answer::ok(R"({"ok":false,"token":"st_new"})"), {Kind::server, 200}},
        {Answer::ok(R"({"ok":"yes","token":"st_new"})"), {Kind::server, 200}},
        {Answer::ok("not json"), {Kind::server, 200}},
        {Answer::withStatus(401), {Kind::signedOut}},
        {Answer::withStatus(429), {Kind::limit}},
    };
    for (const auto& [answer, want] : bad) {
        server.on("/v1/link", answer);
        linked = Seats::link(server.url(), "ACCOUNT-TOKEN-5", session);
        ASSERT_TRUE(std::holds_alternative<Seats::Failure>(linked)) << answer.body;
        EXPECT_EQ(std::get<Seats::Failure>(linked), want) << answer.body;
    }
    // A missing email becomes an empty string rather than a failure.
    server.on("/v1/link", Answer::ok(R"({"ok":true,"token":"st_new"})"));
    linked = Seats::link(server.url(), "ACCOUNT-TOKEN-5", session);
    ASSERT_TRUE(std::holds_alternative<SeatsAccess>(linked));
    EXPECT_EQ(std::get<SeatsAccess>(linked).email, "");
}

TEST_F(SeatsClient, WhoAmIAnswersTheEmailOrWhyNot) {
    // A missing email gives an empty string. A non-string email, ok false, or a body that is not
    // an object gives a server failure with status 200.
    const std::vector<std::pair<Answer, std::variant<std::string, Seats::Failure>>> cases = {
        {Answer::ok(R"({"ok":true,"email":"ada@example.test","plan":"x"})"), std::string("ada@example.test")},
        {Answer::ok(R"({"ok":true})"), std::string()},
        {Answer::ok(R"({"ok":false,"email":"ada@example.test"})"), Seats::Failure{Kind::server, 200}},
        {Answer::ok(R"({"ok":true,"email":7})"), Seats::Failure{Kind::server, 200}},
        {Answer::ok("[]"), Seats::Failure{Kind::server, 200}},
        {Answer::withStatus(403), Seats::Failure{Kind::notOnList}},
    };
    for (const auto& [answer, want] : cases) {
        server.on("/v1/whoami", answer);
        EXPECT_EQ(Seats::whoami(access(), session), want) << answer.body;
    }
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(platform::findHeader(server.requests().back().headers, "Authorization"), "Bearer " + kToken);
}

TEST_F(SeatsClient, AnAddressThatMayNotCarryTheTokenSendsNothingAnywhere) {
    // Registering an answer for any request means a request that was sent would be answered; the
    // empty Http log at the end shows none was sent.
    server.then(Answer::ok());
    // Plain http to a non-loopback host, another scheme, an unparsable string and https with no
    // host are all refused before anything is sent.
    for (const std::string url : {"http://plans.example.test", "ftp://127.0.0.1", "not an address", "https://"}) {
        const SeatsAccess plain{url, kToken, "", 0, std::nullopt};
        EXPECT_EQ(Seats::polish(dictation(), 5, plain, session).failure, Seats::Failure{Kind::signedOut}) << url;
        EXPECT_EQ(Seats::whoami(plain, session), (std::variant<std::string, Seats::Failure>(Seats::Failure{Kind::signedOut})));
        EXPECT_EQ(Seats::link(url, kToken, session), (std::variant<SeatsAccess, Seats::Failure>(Seats::Failure{Kind::signedOut})));
        // These overloads take their cache, warm-up stamp and time (100) explicitly, and are
        // refused for the same addresses.
        Seats::ProofCache cache;
        EXPECT_FALSE(Seats::proofreadOpen(cache, plain, session, 100));
        Seats::WarmTime warmth;
        EXPECT_FALSE(Seats::warm(warmth, plain, session, 100));
        // A refused warm-up leaves the stamp untouched at 0.
        EXPECT_EQ(warmth.at, 0);
        EXPECT_EQ(TakeStream::open(plain, session, 100), nullptr);
        EXPECT_EQ(Seats::request("v1/polish", plain, 5), std::nullopt);
    }
    EXPECT_TRUE(platform::Http::log().empty());
}

struct FileCase {
    std::string name;
    std::string bytes;
    std::optional<SeatsAccess> want;
};

// readAccess gives an access only for a JSON object with an https url, a non-empty token, a
// numeric at, and an account that is text when present. Extra keys are ignored; every other case
// here gives nullopt.
TEST_F(SeatsClient, TheAccessFileReadsOnlyAsAWholeUsableAccess) {
    const std::string url = "https://plans.example.test";
    const std::vector<FileCase> cases = {
        {"whole", R"({"url":"https://plans.example.test","token":"st_a","email":"e@x","at":12.25,"account":"acct"})",
         SeatsAccess{url, "st_a", "e@x", 12.25, std::string("acct")}},
        {"without account, at 0", R"({"url":"https://plans.example.test","token":"st_a","email":"","at":0})",
         SeatsAccess{url, "st_a", "", 0, std::nullopt}},
        {"extra keys", R"({"url":"https://plans.example.test","token":"st_a","email":"","at":1,"theme":"dark"})",
         SeatsAccess{url, "st_a", "", 1, std::nullopt}},
        {"truncated", R"({"url":"https://plans.example.test","token":"st_a","em)", std::nullopt},
        {"empty file", "", std::nullopt},
        {"at as text", R"({"url":"https://plans.example.test","token":"st_a","email":"","at":"2026-01-01T00:00:00Z"})", std::nullopt},
        {"no token", R"({"url":"https://plans.example.test","email":"","at":0})", std::nullopt},
        {"empty token", R"({"url":"https://plans.example.test","token":"","email":"","at":0})", std::nullopt},
        {"unparsable url", R"({"url":"plans example","token":"st_a","email":"","at":0})", std::nullopt},
        {"plain http", R"({"url":"http://plans.example.test","token":"st_a","email":"","at":0})", std::nullopt},
        {"account not text", R"({"url":"https://plans.example.test","token":"st_a","email":"","at":0,"account":5})", std::nullopt},
        {"an array", R"([1,2])", std::nullopt},
    };
    ASSERT_TRUE(platform::Files::makeDirs(platform::Paths::parent(Seats::accessURL())));
    for (const auto& c : cases) {
        // Each case replaces the whole file before it is read.
        ASSERT_TRUE(platform::Files::atomicWrite(Seats::accessURL(), c.bytes));
        EXPECT_EQ(Seats::readAccess(Seats::accessURL()), c.want) << c.name;
    }
    EXPECT_EQ(platform::Paths::lastComponent(Seats::accessURL()), "seats.json");
}

TEST_F(SeatsClient, SavingKeepsTheFileOwnerOnlyOutOfBackupsAndNoneDeletesIt) {
    const SeatsAccess a{"https://plans.example.test", "t", "e@x", 1'800'000'000.75, std::nullopt};
    // save writes the file with owner-only mode 0600, excludes it from backups and records its
    // protection class. The asserts below also read it back as raw JSON.
    Seats::save(a);
    const std::string path = Seats::accessURL();
    EXPECT_EQ(Seats::readAccess(path), a);
    EXPECT_EQ(platform::Files::mode(path), 0600);
    EXPECT_TRUE(platform::BackupExclusion::isExcluded(path));
    EXPECT_EQ(platform::FileProtection::recorded(path),
              platform::FileProtection::Class::completeUntilFirstUserAuthentication);
    const auto json = nlohmann::json::parse(*platform::Files::read(path));
    EXPECT_TRUE(json["at"].is_number());
    // An access without an account leaves the key out rather than writing null.
    EXPECT_FALSE(json.contains("account"));
    Seats::save(std::nullopt);
    EXPECT_FALSE(platform::Files::exists(path));
    Seats::save(std::nullopt);  // a missing file is fine
}

// split divides text into leading whitespace, core and trailing whitespace, counting the Unicode
// spaces used here (U+00A0, U+2028, U+3000, U+2003). All-whitespace text goes entirely into lead.
// The three parts always rejoin to the input.
TEST(SeatsRules, SplitKeepsEveryCharacter) {
    const std::vector<std::pair<std::string, Seats::Split>> cases = {
        {"  Hello there. \n", {"  ", "Hello there.", " \n"}},
        {"word", {"", "word", ""}},
        {" \n ", {" \n ", "", ""}},
        {"", {"", "", ""}},
        {"\t a b \r\n", {"\t ", "a b", " \r\n"}},
        {"\u00A0hi\u2028", {"\u00A0", "hi", "\u2028"}},
        {"\u3000\u00e9t\u00e9\u2003", {"\u3000", "\u00e9t\u00e9", "\u2003"}},
    };
    for (const auto& [text, want] : cases) {
        const auto got = Seats::split(text);
        EXPECT_EQ(got, want) << text;
        EXPECT_EQ(got.lead + got.core + got.trail, text);
    }
}

// Only exact lower-case keys get a name; a different case, a trailing space, an empty key or an
// unknown key all fall back to "AI".
TEST(SeatsRules, SeatNamesMatchExactly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"claude", "Claude"}, {"gpt", "ChatGPT"}, {"gemini", "Gemini"}, {"device", "Apple Intelligence"},
        {"whisper", "Whisper on your Studio"}, {"Claude", "AI"}, {"", "AI"}, {"nemotron", "AI"}, {"gpt ", "AI"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(Seats::seatName(key), label) << key;
}

TEST(SeatsRules, TheSelfTestPasses) {
    // selftest returns the checks that failed; they are printed when the list is not empty.
    const auto failed = Seats::selftest();
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
}

}  // namespace
