// The name check against a real HTTP peer on loopback: the request byte for byte, the offer question
// and every outcome with its events, charge, health and offer.
#include "core/Prefs.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/NameCheck.h"
#include "tests/support/StatCount.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace {

using murmelo::NameCheck;
using murmelo::test::LoopbackServer;
using murmelo::test::statCount;
using Answer = LoopbackServer::Answer;
using F = murmelo::CloudSpeech::Failure;

constexpr const char* kToken = "nv-account-token-for-tests";
constexpr const char* kOther = "nv-another-sign-in";
constexpr const char* kTranscribe = "/v1/speech/transcribe";
constexpr const char* kMe = "/v1/speech/me";
// Passed to transcribe as the text already heard; keyterms filters the vocabulary against it, and
// the "held" row swaps it for a line that must not be sent.
const char* kHeard = "we asked nor vane and ada love lace about the launch plan today";

// Every counter that events() reads. A counter left out of this list never shows up in the exact
// map comparisons, so an unexpected event goes unnoticed unless it is named here.
const char* kEvents[] = {"refine.namecheck",          "refine.namecheck.held",         "refine.namecheck.capped",
                         "refine.namecheck.unhealthy", "refine.namecheck.failed",       "refine.namecheck.err.auth",
                         "refine.namecheck.err.quota", "refine.namecheck.err.rate",     "refine.namecheck.err.rejected",
                         "refine.namecheck.err.offline", "refine.namecheck.err.server", "refine.namecheck.err.timeout",
                         "refine.namecheck.err.transport", "refine.namecheck.err.unreadable"};

// Deterministic, non-silent audio: a sine at amplitude 0.3. The outcome rows show that 16000
// samples charge exactly one second, and 3999 samples is the "too short" row.
std::vector<float> tone(size_t n) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = 0.3f * static_cast<float>(std::sin(double(i) * 0.11));
    return s;
}

// A bounded real-time wait for something another thread does.
template <class P>
bool eventually(P done, double seconds = 5) {
    // Uses the real steady clock rather than platform::Clock, which is virtual in these tests, so
    // advancing virtual time can never end a wait early.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // Gives back false instead of failing the test; callers wrap it in ASSERT_TRUE where the
        // wait matters, and TearDown ignores the result.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Each test gets its own loopback server with the gateway address pointed at it, a virtual clock,
// kToken as the sign-in, clean health and the automatic engine.
class NameCheckGatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixing the zone together with the virtual clock makes anything derived from local time
        // the same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
        platform::Clock::useVirtual(1'804'154'400);  // 2027-03-04 10:00 UTC
        platform::Http::reset();
        platform::HttpConfig::reset();
        // An assert inside SetUp stops the test before its body runs if the server's address is
        // refused.
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::gateway, server.url()));
        // Tests sign out by replacing this source with nullptr or with one that returns an empty
        // string.
        NameCheck::setAccountSource([] { return std::optional<std::string>(kToken); });
        NameCheck::health().reset();
        murmelo::Prefs::setSpeechEngine(murmelo::SpeechEngine::automatic);
    }
    void TearDown() override {
        // The order matters. First release any held answer so a background offer question can
        // finish, then wait until nothing is asking, then drain the statistics queue, and only
        // then clear the sign-in, health and config so the next test starts clean.
        server.release();
        eventually([] { return !NameCheck::asking(); });
        murmelo::Stats::waitForQueue();
        NameCheck::setAccountSource(nullptr);
        NameCheck::health().reset();
        platform::HttpConfig::reset();
    }
    // Keeps only nonzero counters, so a test can compare against a map that holds exactly the
    // expected events at count 1; an empty map means nothing fired.
    std::map<std::string, int64_t> events() const {
        std::map<std::string, int64_t> out;
        for (const char* e : kEvents)
            if (auto n = statCount(e)) out[e] = n;
        return out;
    }
    // Splits the server's log by path so transcribe, offer and health requests can be counted
    // apart.
    std::vector<LoopbackServer::Request> at(const std::string& path) const {
        std::vector<LoopbackServer::Request> out;
        for (auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // An empty optional is what the offer cases call "no record".
    static std::optional<nlohmann::json> offerRecord() {
        return platform::Defaults::standard().dictionary(NameCheck::offerKey);
    }
    // The offer question runs on another thread. waitForRequests counts every request the server
    // has seen, so the argument is a running total, and waiting for asking() to clear makes sure
    // the record is written before it is read.
    void waitForOffer(size_t questions) {
        ASSERT_TRUE(server.waitForRequests(questions));
        ASSERT_TRUE(eventually([] { return !NameCheck::asking(); }));
    }
    LoopbackServer server;
};

// ---- the request ----

TEST_F(NameCheckGatewayTest, TheRequestCarriesTheTokenInItsHeaderAndTheBodyByteForByte) {
    // A fresh offer for this sign-in is what lets transcribe go to the gateway at all.
    NameCheck::remember(true, kToken);
    server.on(kTranscribe, Answer::ok(R"({"text":"We asked Norvane and Ada Lovelace about the launch plan today"})"));
    const auto samples = tone(16000);
    // A name, a card-like number, a term with a newline and a bracketed token; the size check
    // below pins that exactly two of them survive keyterms.
    const std::vector<std::string> vocabulary = {"Norvane", "4111 1111 1111 1111", "Ada\nLovelace", "[x]"};
    const auto reply = NameCheck::transcribe(samples, kHeard, vocabulary, 2);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "We asked Norvane and Ada Lovelace about the launch plan today");
    EXPECT_EQ(reply->by, "ElevenLabs Scribe");
    EXPECT_FALSE(reply->onMac);

    const auto sent = at(kTranscribe);
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, kTranscribe);
    // The account travels only in this header: no provider key and no authorization header are
    // sent.
    EXPECT_EQ(platform::findHeader(r.headers, "x-norvane-account"), kToken);
    EXPECT_EQ(platform::findHeader(r.headers, "x-product"), "brisol");
    EXPECT_FALSE(platform::findHeader(r.headers, "xi-api-key"));
    EXPECT_FALSE(platform::findHeader(r.headers, "authorization"));
    const auto type = platform::findHeader(r.headers, "content-type").value_or("");
    const std::string lead = "multipart/form-data; boundary=";
    // An rfind from position 0 that returns 0 is a starts-with test.
    ASSERT_EQ(type.rfind(lead, 0), 0u);
    const std::string boundary = type.substr(lead.size());
    // The boundary is the 8-character "murmelo-" prefix followed by 36 further characters.
    ASSERT_EQ(boundary.size(), 8u + 36u);
    EXPECT_EQ(boundary.rfind("murmelo-", 0), 0u);

    // The expected body is rebuilt from keyterms and flac16 rather than written out as literal
    // bytes. This pins the framing: one keyterms field per term, then the file part, then the
    // closing delimiter, all with CRLF. The file part has no CRLF of its own; the "\r\n--" before
    // the closing boundary supplies it.
    const auto terms = NameCheck::keyterms(vocabulary, kHeard, 100);
    ASSERT_EQ(terms.size(), 2u);
    const auto flac = murmelo::CloudSpeech::flac16(samples);
    ASSERT_TRUE(flac);
    std::string want;
    for (const auto& t : terms)
        want += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"keyterms\"\r\n\r\n" + t + "\r\n";
    want += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dictation.flac\"\r\n" +
            "Content-Type: audio/flac\r\n\r\n" + std::string(flac->begin(), flac->end());
    want += "\r\n--" + boundary + "--\r\n";
    // Comparing sizes first gives a readable mismatch, while the == check below avoids printing
    // binary audio.
    EXPECT_EQ(r.body.size(), want.size());
    EXPECT_TRUE(r.body == want) << "the body differs from the expected bytes";
    EXPECT_EQ(r.body.find(kToken), std::string::npos);
    // The log never shows the token either.
    for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

// With no gateway address, request builds nothing and post reports transport without opening a
// socket, so the server sees no traffic.
TEST_F(NameCheckGatewayTest, NoGatewayAddressSendsNothingAndIsTransport) {
    platform::HttpConfig::reset();
    EXPECT_FALSE(NameCheck::request({1, 2}, true, {}, kToken, 2));
    EXPECT_EQ(NameCheck::post({1, 2}, true, {}, kToken, 2).failure, F::transport);
    EXPECT_TRUE(server.requests().empty());
}

// ---- the offer question ----

TEST_F(NameCheckGatewayTest, TheOfferAnswerIsRememberedClearedOrLeftAlone) {
    // before is the offer stored ahead of the question; an empty after means no record is expected
    // once the answer is handled.
    struct Case {
        const char* name;
        Answer answer;
        std::optional<bool> before;  // a record remembered before the question
        std::optional<bool> after;   // nothing: no record
    };
    // Reading the rows: a Boolean "offered" is stored as given, an object without one stores
    // false, 401 and 403 store false, while a non-JSON body or a 500 leaves the earlier record
    // alone. The rows that start and end with no record show only that none is created.
    const Case cases[] = {
        {"offered", Answer::ok(R"({"offered":true,"plan":"x"})"), std::nullopt, true},
        {"not offered", Answer::ok(R"({"offered":false})"), true, false},
        {"empty object", Answer::ok("{}"), true, false},
        {"non-Boolean", Answer::ok(R"({"offered":"yes"})"), true, false},
        {"not an object", Answer::ok("[true]"), std::nullopt, std::nullopt},
        {"not JSON", Answer::ok("<html>"), true, true},
        {"refused 401", Answer::withStatus(401), true, false},
        {"refused 403", Answer::withStatus(403), true, false},
        {"server error", Answer::withStatus(500, R"({"offered":false})"), true, true},
        {"not found", Answer::withStatus(404), std::nullopt, std::nullopt},
    };
    size_t asked = 0;
    for (const auto& c : cases) {
        // Every case starts with no record, so leftovers from the previous case cannot satisfy its
        // expectations.
        platform::Defaults::standard().remove(NameCheck::offerKey);
        if (c.before) NameCheck::remember(*c.before, kToken);
        server.on(kMe, c.answer);
        NameCheck::refreshOffer();
        // The total is cumulative because waitForRequests counts every request seen, not only new
        // ones.
        waitForOffer(++asked);
        const auto record = offerRecord();
        EXPECT_EQ(record.has_value(), c.after.has_value()) << c.name;
        if (record && c.after) {
            EXPECT_EQ((*record)["offered"], *c.after) << c.name;
            // The stored record holds a fingerprint of the token, not the token itself.
            EXPECT_EQ((*record)["who"], NameCheck::fingerprint(kToken)) << c.name;
        }
    }
    const auto questions = at(kMe);
    // Each refreshOffer sent exactly one question, including the refused and failed ones.
    ASSERT_EQ(questions.size(), asked);
    EXPECT_EQ(questions[0].method, "GET");
    EXPECT_EQ(platform::findHeader(questions[0].headers, "x-product"), "brisol");
    EXPECT_EQ(platform::findHeader(questions[0].headers, "x-norvane-account"), kToken);
}

TEST_F(NameCheckGatewayTest, AnOfferQuestionThatReachesNobodyChangesNothing) {
    // A closed port makes the connection itself fail, so no answer of any kind arrives.
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(
        platform::HttpConfig::Service::gateway, "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort())));
    NameCheck::remember(true, kToken);
    const auto before = offerRecord();
    NameCheck::refreshOffer();
    ASSERT_TRUE(eventually([] { return !NameCheck::asking(); }));
    EXPECT_EQ(offerRecord(), before);
}

// The held answer keeps the first question in flight, so the two extra refreshOffer calls send
// nothing. Once it is released there is still one request, and its answer is stored.
TEST_F(NameCheckGatewayTest, OneQuestionAtATimeAndNoneSignedOut) {
    server.on(kMe, Answer::ok(R"({"offered":true})").heldUntilReleased());
    NameCheck::refreshOffer();
    ASSERT_TRUE(server.waitForHeld(1));
    EXPECT_TRUE(NameCheck::asking());
    NameCheck::refreshOffer();
    NameCheck::refreshOffer();
    server.release();
    waitForOffer(1);
    EXPECT_EQ(at(kMe).size(), 1u);
    EXPECT_TRUE(NameCheck::offered(kToken, platform::Clock::now()));

    // Without a sign-in, refreshOffer starts nothing at all.
    NameCheck::setAccountSource(nullptr);
    NameCheck::refreshOffer();
    EXPECT_FALSE(NameCheck::asking());
    EXPECT_EQ(server.requests().size(), 1u);
}

// A record remembered now still answers true at exactly offerTTL without asking. Past the TTL it
// still answers true but starts a question; while that question is held, a second late call adds
// no other.
TEST_F(NameCheckGatewayTest, AnOldOfferStillAnswersAndAsksOnce) {
    server.on(kMe, Answer::ok(R"({"offered":true})").heldUntilReleased());
    NameCheck::remember(true, kToken);
    EXPECT_TRUE(NameCheck::offered(kToken, platform::Clock::now() + NameCheck::offerTTL));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(NameCheck::offered(kToken, platform::Clock::now() + NameCheck::offerTTL + 1));
    EXPECT_TRUE(NameCheck::offered(kToken, platform::Clock::now() + NameCheck::offerTTL + 2));
    ASSERT_TRUE(server.waitForHeld(1));
    server.release();
    waitForOffer(1);
    EXPECT_EQ(at(kMe).size(), 1u);
}

// Each record is wrong in one way: another sign-in's fingerprint, a numeric offered, a string at,
// a numeric who, or no who. A plain string stored under the key fails too.
TEST_F(NameCheckGatewayTest, RecordsOfAnotherSignInOrOfWrongKindsAnswerFalse) {
    const double now = platform::Clock::now();
    const std::string who = NameCheck::fingerprint(kToken);
    const nlohmann::json records[] = {
        {{"who", NameCheck::fingerprint(kOther)}, {"offered", true}, {"at", now}},
        {{"who", who}, {"offered", 1}, {"at", now}},
        {{"who", who}, {"offered", true}, {"at", "now"}},
        {{"who", 7}, {"offered", true}, {"at", now}},
        {{"offered", true}, {"at", now}},
    };
    for (const auto& record : records) {
        platform::Defaults::standard().set(NameCheck::offerKey, platform::DefaultsValue::dictionary(record));
        EXPECT_FALSE(NameCheck::offered(kToken, now)) << record.dump();
    }
    platform::Defaults::standard().setString(NameCheck::offerKey, "offered");
    EXPECT_FALSE(NameCheck::offered(kToken, now));
    // Another sign-in's record: ready asks the gateway.
    NameCheck::remember(true, kOther);
    server.on(kMe, Answer::ok(R"({"offered":true})"));
    EXPECT_FALSE(NameCheck::ready());
    waitForOffer(1);
    EXPECT_TRUE(NameCheck::ready());
}

// ---- readiness ----

TEST_F(NameCheckGatewayTest, ReadyNeedsEveryPiece) {
    // With the offer remembered and SetUp's defaults, ready holds. Each block below breaks one
    // piece and then restores it.
    NameCheck::remember(true, kToken);
    EXPECT_TRUE(NameCheck::ready());

    // The second field false is the same switch-off the "switched off" outcome row uses.
    NameCheck::save({20, false});
    EXPECT_FALSE(NameCheck::ready());
    NameCheck::save({20, true});

    // On-device alone blocks readiness; cloud counts as ready just like automatic.
    murmelo::Prefs::setSpeechEngine(murmelo::SpeechEngine::onDevice);
    EXPECT_FALSE(NameCheck::ready());
    murmelo::Prefs::setSpeechEngine(murmelo::SpeechEngine::cloud);
    EXPECT_TRUE(NameCheck::ready());

    // A ledger total of 20 blocks readiness and 19.99 does not, so reaching the cap exactly
    // already counts as capped.
    ASSERT_TRUE((NameCheck::Usage{NameCheck::Usage::thisMonth(), 1, 20, 1, 0}).save());
    EXPECT_FALSE(NameCheck::ready()) << "at the cap";
    ASSERT_TRUE((NameCheck::Usage{NameCheck::Usage::thisMonth(), 1, 19.99, 1, 0}).save());
    EXPECT_TRUE(NameCheck::ready());
    // An unparsable ledger blocks readiness; it is removed afterwards so the later checks read an
    // empty ledger.
    ASSERT_TRUE(platform::Files::atomicWrite(NameCheck::Usage::url(), "{"));
    EXPECT_FALSE(NameCheck::ready()) << "an unreadable ledger";
    platform::Files::remove(NameCheck::Usage::url());

    // A server failure for this fingerprint starts a cooldown. Advancing by exactly coolDown is
    // enough to end it.
    NameCheck::health().failed(F::server, NameCheck::fingerprint(kToken), platform::Clock::now());
    EXPECT_FALSE(NameCheck::ready());
    platform::Clock::advance(NameCheck::coolDown);
    EXPECT_TRUE(NameCheck::ready());

    // An empty token counts as signed out, the same as having no source.
    NameCheck::setAccountSource([] { return std::optional<std::string>(""); });
    EXPECT_FALSE(NameCheck::ready());
    NameCheck::setAccountSource(nullptr);
    EXPECT_FALSE(NameCheck::ready());
    EXPECT_TRUE(server.requests().empty()) << "no question is asked without a sign-in";
}

// Without an offer, prewarm sends no health request but asks the offer question, which gets a 404
// because only /v1/health is scripted.
TEST_F(NameCheckGatewayTest, PrewarmOpensTheConnectionOnlyWhenReady) {
    server.on("/v1/health", Answer::ok("{}"));
    NameCheck::prewarm();
    EXPECT_TRUE(at("/v1/health").empty());  // not offered yet
    waitForOffer(1);                        // ready asked instead (404: nothing remembered)
    NameCheck::remember(true, kToken);
    NameCheck::prewarm();
    // Two requests in total: the earlier offer question plus the warm-up.
    ASSERT_TRUE(server.waitForRequests(2));
    const auto warm = at("/v1/health");
    ASSERT_EQ(warm.size(), 1u);
    EXPECT_EQ(warm[0].method, "GET");
    // The warm-up carries neither the account nor the product header.
    EXPECT_FALSE(platform::findHeader(warm[0].headers, "x-norvane-account"));
    EXPECT_FALSE(platform::findHeader(warm[0].headers, "x-product"));
}

// ---- every outcome ----

enum class Charge { none, kept, givenBack };
// From the checks below: coolDown marks this sign-in unhealthy but leaves another fingerprint
// good, while paused makes both report not good.
enum class Health { unchanged, coolDown, paused };

// One row: the exact events expected, the effect on the ledger and on health, whether the offer
// survives, whether a transcribe request reaches the server, and whether a reply comes back.
struct Outcome {
    const char* name;
    std::function<void(LoopbackServer&)> script;  // set-up before the check
    std::vector<std::string> events;
    Charge charge;
    Health health;
    bool offered = true;  // the remembered offer after the check
    bool sent = true;
    bool reply = false;
};

class NameCheckOutcomeTest : public NameCheckGatewayTest, public ::testing::WithParamInterface<Outcome> {};

// Setup is chosen by comparing the row name, so renaming a row silently drops its setup.
TEST_P(NameCheckOutcomeTest, LeavesItsEventsChargeHealthAndOffer) {
    const auto& c = GetParam();
    NameCheck::remember(true, kToken);
    std::vector<float> samples = tone(16000);
    std::string heard = kHeard;
    std::optional<platform::Cancellation> cancel;
    if (std::string(c.name) == "switched off") NameCheck::save({20, false});
    if (std::string(c.name) == "signed out") NameCheck::setAccountSource(nullptr);
    if (std::string(c.name) == "too short") samples = tone(3999);
    if (std::string(c.name) == "held") heard = "my PIN is 1234";
    if (std::string(c.name) == "cancelled before sending") {
        cancel.emplace();
        cancel->cancel();
    }
    if (std::string(c.name) == "unhealthy")
        NameCheck::health().failed(F::timeout, NameCheck::fingerprint(kToken), platform::Clock::now());
    if (std::string(c.name) == "capped") {
        // A ledger already at 20 for this month, with no calls recorded, makes the check capped.
        ASSERT_TRUE((NameCheck::Usage{NameCheck::Usage::thisMonth(), 0, 20, 0, 0}).save());
    }
    if (c.script) c.script(server);
    // The charge is checked as a difference from this snapshot, not as an absolute value.
    const auto before = NameCheck::Usage::read();
    ASSERT_TRUE(before);

    // Rows without a cancellation pass a fresh, uncancelled one.
    const auto reply = NameCheck::transcribe(samples, heard, {"Norvane"}, 2, cancel.value_or(platform::Cancellation()));
    // Statistics are recorded through the queue, so counts read before draining it could miss
    // events.
    murmelo::Stats::waitForQueue();

    EXPECT_EQ(reply.has_value(), c.reply);
    std::map<std::string, int64_t> want;
    for (const auto& e : c.events) want[e] = 1;
    EXPECT_EQ(events(), want);
    EXPECT_EQ(at(kTranscribe).size(), c.sent ? 1u : 0u);

    const auto after = NameCheck::Usage::read();
    ASSERT_TRUE(after);
    // kept means one more call, price(1) dollars and the one second of these 16000 samples.
    // givenBack means the ledger ends exactly where it began.
    const double cost = NameCheck::price(1);
    switch (c.charge) {
        case Charge::none:
            EXPECT_EQ(after->calls, before->calls);
            EXPECT_DOUBLE_EQ(after->usd, before->usd);
            break;
        case Charge::kept:
            EXPECT_EQ(after->calls, before->calls + 1);
            EXPECT_DOUBLE_EQ(after->usd, before->usd + cost);
            EXPECT_DOUBLE_EQ(after->seconds, before->seconds + 1);
            break;
        case Charge::givenBack:
            EXPECT_EQ(after->calls, before->calls);
            EXPECT_DOUBLE_EQ(after->usd, before->usd);
            EXPECT_DOUBLE_EQ(after->seconds, before->seconds);
            break;
    }

    const double now = platform::Clock::now();
    const std::string me = NameCheck::fingerprint(kToken), other = NameCheck::fingerprint(kOther);
    // The unhealthy row made itself unhealthy before the check, so these health expectations do
    // not describe it.
    if (std::string(c.name) != "unhealthy") {
        EXPECT_EQ(NameCheck::health().good(now, me), c.health == Health::unchanged);
        EXPECT_EQ(NameCheck::health().good(now, other), c.health != Health::coolDown);
    }
    EXPECT_EQ(NameCheck::offered(kToken, now), c.offered);
}

// Leading spaces and a trailing space plus newline, which the success row and the trim test expect
// to be removed.
const char* kLong = R"({"text":"  We asked Norvane and Ada Lovelace about the launch plan today \n"})";

Answer failing(int status, const char* body) { return Answer::withStatus(status, body); }
std::function<void(LoopbackServer&)> answer(Answer a) {
    return [a](LoopbackServer& s) { s.on(kTranscribe, a); };
}

// Rows with sent false stop before the network. A 401 pauses the sign-in and drops the offer; a
// 429 with code cap pauses it, while a 429 without a code only cools down. A 413 leaves health
// alone. Refusals and offline give the charge back, but 503, 504, resets and unreadable answers
// keep it, and even a 9 MB refusal still counts as server.
INSTANTIATE_TEST_SUITE_P(
    Rows, NameCheckOutcomeTest,
    ::testing::Values(
        Outcome{"switched off", nullptr, {}, Charge::none, Health::unchanged, true, false},
        Outcome{"signed out", nullptr, {}, Charge::none, Health::unchanged, true, false},
        Outcome{"too short", nullptr, {}, Charge::none, Health::unchanged, true, false},
        Outcome{"cancelled before sending", nullptr, {}, Charge::none, Health::unchanged, true, false},
        Outcome{"held", nullptr, {"refine.namecheck.held"}, Charge::none, Health::unchanged, true, false},
        Outcome{"unhealthy", nullptr, {"refine.namecheck.unhealthy"}, Charge::none, Health::unchanged, true, false},
        Outcome{"capped", nullptr, {"refine.namecheck.capped"}, Charge::none, Health::unchanged, true, false},
        Outcome{"auth", answer(failing(401, R"({"ok":false,"code":"sign_in"})")),
                {"refine.namecheck.failed", "refine.namecheck.err.auth"}, Charge::givenBack, Health::paused, false},
        Outcome{"quota", answer(failing(429, R"({"ok":false,"code":"cap"})")),
                {"refine.namecheck.failed", "refine.namecheck.err.quota"}, Charge::givenBack, Health::paused},
        Outcome{"rate", answer(failing(429, "{}")), {"refine.namecheck.failed", "refine.namecheck.err.rate"},
                Charge::givenBack, Health::coolDown},
        Outcome{"rejected", answer(failing(413, R"({"ok":false,"code":"too_long"})")),
                {"refine.namecheck.failed", "refine.namecheck.err.rejected"}, Charge::givenBack, Health::unchanged},
        Outcome{"offline",
                [](LoopbackServer&) { platform::Http::failNext(1, platform::URLError::notConnectedToInternet); },
                {"refine.namecheck.failed", "refine.namecheck.err.offline"}, Charge::givenBack, Health::coolDown,
                true, false},
        Outcome{"server", answer(failing(503, R"({"ok":false,"code":"provider_error"})")),
                {"refine.namecheck.failed", "refine.namecheck.err.server"}, Charge::kept, Health::coolDown},
        Outcome{"timeout", answer(failing(504, "gateway timeout")),
                {"refine.namecheck.failed", "refine.namecheck.err.timeout"}, Charge::kept, Health::coolDown},
        Outcome{"reset", answer(Answer::resetAfterBody(64)),
                {"refine.namecheck.failed", "refine.namecheck.err.transport"}, Charge::kept, Health::coolDown},
        // A connection the warm-up left open, reset after the upload began: libcurl would send the take
        // again on a new connection; it reaches the gateway once and is a lost connection.
        Outcome{"reset on a warm connection",
                [](LoopbackServer& s) {
                    // The warm-up runs through the same session, leaving an open connection that
                    // the reset transcribe request then reuses; the row still expects it to reach
                    // the server exactly once.
                    s.on("/v1/health", Answer::ok());
                    platform::HttpRequest warm;
                    warm.url = s.url("/v1/health");
                    ASSERT_EQ(NameCheck::session().sendAndWait(warm).response.status, 200);
                    s.on(kTranscribe, Answer::resetAfterBody(64));
                },
                {"refine.namecheck.failed", "refine.namecheck.err.transport"}, Charge::kept, Health::coolDown},
        // A 200 over the size cap is an answer that cannot be read, not a failure to reach the gateway.
        Outcome{"huge answer", answer(Answer::hugeBody(50u << 20)),
                {"refine.namecheck.failed", "refine.namecheck.err.unreadable"}, Charge::kept, Health::unchanged},
        Outcome{"huge refusal", answer(Answer::withStatus(503, std::string(9u << 20, 'x'))),
                {"refine.namecheck.failed", "refine.namecheck.err.server"}, Charge::kept, Health::coolDown},
        Outcome{"not JSON", answer(Answer::ok("<html>ok</html>")),
                {"refine.namecheck.failed", "refine.namecheck.err.unreadable"}, Charge::kept, Health::unchanged},
        Outcome{"no text", answer(Answer::ok(R"({"transcript":"x"})")),
                {"refine.namecheck.failed", "refine.namecheck.err.unreadable"}, Charge::kept, Health::unchanged},
        Outcome{"text not a string", answer(Answer::ok(R"({"text":["x"]})")),
                {"refine.namecheck.failed", "refine.namecheck.err.unreadable"}, Charge::kept, Health::unchanged},
        Outcome{"blank text", answer(Answer::ok(R"({"text":" \n "})")),
                {"refine.namecheck.failed", "refine.namecheck.err.unreadable"}, Charge::kept, Health::unchanged},
        Outcome{"clipped", answer(Answer::ok(R"({"text":"Norvane"})")),
                {"refine.namecheck.failed", "refine.namecheck.err.unreadable"}, Charge::kept, Health::unchanged},
        Outcome{"success", answer(Answer::ok(kLong)), {"refine.namecheck"}, Charge::kept, Health::unchanged, true,
                true, true}),
    [](const ::testing::TestParamInfo<Outcome>& info) {
        // Parameter names may contain only letters, digits and underscores, so every other
        // character becomes '_'.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(NameCheckGatewayTest, ASuccessIsTrimmedAndTimedFromTheCharge) {
    NameCheck::remember(true, kToken);
    server.on(kTranscribe, Answer::ok(kLong));
    // An empty vocabulary still gets a reply; this test only checks the trimming and the timing.
    const auto reply = NameCheck::transcribe(tone(16000), kHeard, {}, 2);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "We asked Norvane and Ada Lovelace about the launch plan today");
    EXPECT_GE(reply->seconds, 0);
}

TEST_F(NameCheckGatewayTest, CalledOffAfterSendingLeavesNoTraceAndKeepsTheCharge) {
    NameCheck::remember(true, kToken);
    server.on(kTranscribe, Answer::neverAnswers());
    platform::Cancellation cancel;
    // Starting with a value means EXPECT_FALSE proves transcribe returned empty, rather than that
    // the thread never wrote anything.
    std::optional<murmelo::RefinerReply> reply = murmelo::RefinerReply{};
    std::thread check([&] { reply = NameCheck::transcribe(tone(16000), kHeard, {"Norvane"}, 2, cancel); });
    ASSERT_TRUE(server.waitForRequests(1));
    // Cancelling after the server has the request: no reply and no events, but the charge stays,
    // while health and the offer are untouched.
    cancel.cancel();
    check.join();
    murmelo::Stats::waitForQueue();
    EXPECT_FALSE(reply);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(NameCheck::Usage::read()->calls, 1);
    EXPECT_TRUE(NameCheck::health().good(platform::Clock::now(), NameCheck::fingerprint(kToken)));
    EXPECT_TRUE(NameCheck::offered(kToken, platform::Clock::now()));
}

TEST_F(NameCheckGatewayTest, AStalledGatewayTimesOutOnTheClock) {
    NameCheck::remember(true, kToken);
    server.on(kTranscribe, Answer::neverAnswers());
    // Same seeded value as above, so an empty result is really what transcribe returned.
    std::optional<murmelo::RefinerReply> reply = murmelo::RefinerReply{};
    std::atomic<bool> done{false};
    std::thread check([&] {
        reply = NameCheck::transcribe(tone(16000), kHeard, {}, 2);
        done = true;
    });
    ASSERT_TRUE(server.waitForRequests(1));
    // Virtual time moves past the request's limit; the check gives up on its own.
    for (int i = 0; i < 200 && !done; ++i) {
        platform::Clock::advance(0.5);
        eventually([&] { return done.load(); }, 0.05);
    }
    check.join();
    EXPECT_FALSE(reply);
    // Exactly one timeout event, so the give-up is counted once.
    EXPECT_EQ(statCount("refine.namecheck.err.timeout"), 1);
}

}  // namespace
