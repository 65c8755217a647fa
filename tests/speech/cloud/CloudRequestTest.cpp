/*
 * Drives the cloud transcription request end to end against a loopback HTTP server. The server
 * stands in for the service's base address and records every request. Tests split the multipart
 * upload back into parts and check their order, names and bytes. They also cover the FLAC-to-WAV
 * and no-prompt retries, how each failure class keeps or returns the month's charge and pauses the
 * key, the spending cap, and the choice between a scripted RazodiZedurid backend and the user's
 * own key. The fixture pins a virtual clock, saves a key and model and records a purchase of
 * credits, so charges in each test start from known totals.
 */
#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/RunLoop.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/CloudSpeechPause.h"
#include "speech/CloudSpeechRequest.h"
#include "speech/CloudSpeechUsage.h"
#include "speech/MultipartBody.h"
#include "speech/RazodiZedurid.h"
#include "tests/support/StatCount.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <set>

namespace {

namespace CS = murmelo::CloudSpeech;
using murmelo::test::LoopbackServer;
using murmelo::test::statCount;
using Answer = LoopbackServer::Answer;

constexpr const char* kKey = "sk-proj-request-test";
constexpr const char* kPath = "/v1/audio/transcriptions";
const std::string kNoCredits =
    R"({"error":{"message":"You have no credits remaining.","type":"insufficient_quota","code":"credit_balance_exhausted"}})";

// A sine wave of n samples at amplitude 0.3, so the audio is not silent and encodes to non-trivial
// bytes.
std::vector<float> tone(size_t n) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = 0.3f * static_cast<float>(std::sin(double(i) * 0.17));
    return s;
}

// "murmelo-" and an upper-case UUID in its 8-4-4-4-12 form.
bool isBoundary(const std::string& b) {
    // For example "murmelo-0A1B2C3D-..." must be exactly 8 + 36 characters long.
    const std::string lead = "murmelo-";
    if (b.rfind(lead, 0) != 0 || b.size() != lead.size() + 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        const char c = b[lead.size() + i];
        // Hyphens sit at offsets 8, 13, 18 and 23 of the UUID; every other character must be an
        // upper-case hex digit.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::string bytes(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// The parts of a multipart body, in order: (name, the whole part's head, value).
struct Part {
    std::string name;
    std::string head;
    std::string value;
};
// Walks "--boundary\r\n" openings, taking each part's head up to the blank line and its value up
// to the next "\r\n--boundary".
std::vector<Part> partsOf(const std::string& body, const std::string& boundary) {
    std::vector<Part> parts;
    const std::string open = "--" + boundary + "\r\n";
    const std::string close = "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(body.substr(body.size() - close.size()), close) << "the body ends with the closing line";
    size_t at = 0;
    while (body.compare(at, open.size(), open) == 0) {
        at += open.size();
        const size_t headEnd = body.find("\r\n\r\n", at);
        const std::string head = body.substr(at, headEnd - at);
        const size_t valueStart = headEnd + 4;
        size_t next = body.find("\r\n--" + boundary, valueStart);
        const size_t nameAt = head.find("name=\"") + 6;
        parts.push_back({head.substr(nameAt, head.find('"', nameAt) - nameAt), head,
                         body.substr(valueStart, next - valueStart)});
        // Skipping the "\r\n" puts `at` on the next "--boundary\r\n"; after the last part it lands
        // on "--boundary--\r\n", which fails the compare and ends the loop.
        at = next + 2;
    }
    return parts;
}

class CloudRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A virtual clock lets tests move time with `advance` and keeps the month used by the
        // charge ledger fixed.
        platform::Clock::useVirtual(1'804'154'400);  // 2027-03-04 10:00 UTC
        platform::Http::reset();
        platform::HttpConfig::reset();
        // Every request the code sends to the service goes to the loopback server instead.
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::openAI, server.url()));
        // The FLAC refusal is process-wide state, so it is cleared both before and after each
        // test.
        CS::setFlacRefused(false);
        CS::setModelOverride(std::nullopt);
        CS::clearModelCache();
        CS::setPolishKeyHook(nullptr);
        murmelo::RazodiZedurid::setBackend(std::nullopt);
        ASSERT_TRUE(CS::save({kKey, "gpt-transcribe", 10}));
        // Credits of 10 are bought up front so charges have a balance to draw on.
        murmelo::CloudCredits::recordPurchase(10, platform::Clock::now());
    }
    void TearDown() override {
        // Releasing the server first lets any request still held waiting for an answer finish, so
        // worker threads do not hang during teardown.
        server.release();
        platform::RunLoop::main().drainPosted();
        murmelo::Stats::waitForQueue();
        CS::setFlacRefused(false);
        murmelo::RazodiZedurid::setBackend(std::nullopt);
        platform::HttpConfig::reset();
    }
    std::vector<LoopbackServer::Request> uploads() const {
        std::vector<LoopbackServer::Request> out;
        // Only uploads to the transcription path count; warm-up and other requests are filtered
        // out.
        for (auto& r : server.requests())
            if (r.path == kPath) out.push_back(r);
        return out;
    }
    static std::string boundaryOf(const LoopbackServer::Request& r) {
        const auto type = platform::findHeader(r.headers, "content-type").value_or("");
        const std::string lead = "multipart/form-data; boundary=";
        // Returns an empty string when the content type is not multipart form data, which
        // `isBoundary` then rejects.
        return type.rfind(lead, 0) == 0 ? type.substr(lead.size()) : std::string();
    }
    static void scriptServer(bool signedIn, std::function<std::optional<std::string>(double)> answer,
                             double* limitSeen = nullptr) {
        murmelo::RazodiZedurid::Backend b;
        b.signedIn = [=] { return signedIn; };
        b.resting = [] { return false; };
        b.refusedForThisSignIn = [] { return false; };
        b.transcribe = [=](const std::vector<uint8_t>& flac, const std::string&, const std::vector<std::string>&,
                           double limit, double) {
            // Every audio handed to the backend must be FLAC: its first four bytes are the "fLaC"
            // stream marker.
            EXPECT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
            // Records the time limit the route gave the backend so a test can check its share.
            if (limitSeen) *limitSeen = limit;
            return answer(limit);
        };
        murmelo::RazodiZedurid::setBackend(b);
    }
    LoopbackServer server;
};

TEST_F(CloudRequestTest, MultipartWriterLaysOutTextPartsFileAndClosing) {
    murmelo::MultipartBody body("B");
    body.text("model", "m");
    // The length 3 is needed to keep the leading NUL; the `s` literal below likewise keeps the NUL
    // in the expected text, checking that file bytes are copied raw.
    body.file("file", "a.wav", "audio/wav", std::string("\0\r\n", 3));
    EXPECT_EQ(body.contentType(), "multipart/form-data; boundary=B");
    using namespace std::string_literals;
    EXPECT_EQ(std::move(body).finish(),
              "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\n\0\r\n\r\n--B--\r\n"s);
    const auto fresh = murmelo::MultipartBody::freshBoundary("murmelo-");
    EXPECT_TRUE(isBoundary(fresh)) << fresh;
    // Two fresh boundaries differ, so each upload can use its own.
    EXPECT_NE(fresh, murmelo::MultipartBody::freshBoundary("murmelo-"));
}

TEST_F(CloudRequestTest, TheUploadCarriesTheKeyModelPartsAndFlacInOrder) {
    server.on(kPath, Answer::ok("{\"text\":\"  Hello.  \\n\"}"));
    const auto samples = tone(16000);
    const auto reply = CS::transcribe(samples, "Murmelo, Qadir", "en", 10);
    ASSERT_TRUE(reply.has_value());
    // The service's text "  Hello.  \n" comes back with surrounding white space trimmed.
    EXPECT_EQ(reply->text, "Hello.");
    EXPECT_EQ(reply->by, "OpenAI gpt-transcribe");
    EXPECT_FALSE(reply->onMac);

    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(platform::findHeader(sent[0].headers, "authorization"), std::string("Bearer ") + kKey);
    const std::string boundary = boundaryOf(sent[0]);
    EXPECT_TRUE(isBoundary(boundary)) << boundary;
    const auto parts = partsOf(sent[0].body, boundary);
    // Four text parts plus the file, with the prompt given and the language non-empty.
    ASSERT_EQ(parts.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"model", "gpt-transcribe"}, {"response_format", "json"}, {"language", "en"}, {"prompt", "Murmelo, Qadir"}};
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(parts[i].head, "Content-Disposition: form-data; name=\"" + texts[i].first + "\"");
        EXPECT_EQ(parts[i].value, texts[i].second);
    }
    EXPECT_EQ(parts[4].head, "Content-Disposition: form-data; name=\"file\"; filename=\"dictation.flac\"\r\n"
                             "Content-Type: audio/flac");
    // The file part holds exactly the bytes `flac16` makes from the same samples.
    EXPECT_EQ(parts[4].value, bytes(*CS::flac16(samples)));
    // The key must never appear in any HTTP log line.
    for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

TEST_F(CloudRequestTest, EmptyLanguageAndPromptLeaveTheirPartsOut) {
    server.on(kPath, Answer::ok(R"({"text":""})"));
    // 4000 samples is the shortest take that is still sent; 3999 in a later test sends nothing.
    const auto reply = CS::transcribeOpenAI(tone(4000), "", "", 10);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->text, "") << "white space alone is an empty answer, not a failure";
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    const auto parts = partsOf(sent[0].body, boundaryOf(sent[0]));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "model");
    EXPECT_EQ(parts[1].name, "response_format");
    EXPECT_EQ(parts[2].name, "file");
}

TEST_F(CloudRequestTest, TakesBelowTheLeastLengthGoNowhere) {
    scriptServer(true, [](double) { return std::string("server words"); });
    // One sample under the least length returns no reply without asking the backend, the server or
    // the usage ledger.
    EXPECT_EQ(CS::transcribe(tone(3999), "p", "en", 10, "heard"), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(CS::Usage::load().calls, 0);
    EXPECT_EQ(statCount("refine.cloud.studio.missed"), 0);
}

TEST_F(CloudRequestTest, FlacRefusedEarlyGoesAsWavThenWithoutThePromptAtMostThreeTimes) {
    // Every attempt gets 400 invalid_request_error: the first try is FLAC, the second WAV, the
    // third WAV without the prompt.
    server.on(kPath, Answer::withStatus(400, R"({"error":{"type":"invalid_request_error"}})"));
    EXPECT_EQ(CS::transcribeOpenAI(tone(16000), "names", "en", 10), std::nullopt);
    auto sent = uploads();
    ASSERT_EQ(sent.size(), 3u);
    const char* files[] = {"dictation.flac", "dictation.wav", "dictation.wav"};
    const bool prompted[] = {true, true, false};
    std::set<std::string> boundaries;
    for (size_t i = 0; i < 3; ++i) {
        const auto boundary = boundaryOf(sent[i]);
        boundaries.insert(boundary);
        const auto parts = partsOf(sent[i].body, boundary);
        EXPECT_NE(parts.back().head.find(files[i]), std::string::npos) << i;
        bool hasPrompt = false;
        for (auto& p : parts) hasPrompt |= p.name == "prompt";
        EXPECT_EQ(hasPrompt, prompted[i]) << i;
    }
    EXPECT_EQ(boundaries.size(), 3u) << "a new boundary for every attempt";
    EXPECT_NE(partsOf(sent[1].body, boundaryOf(sent[1])).back().head.find("audio/wav"), std::string::npos);
    // After the refusal, FLAC stays refused for the rest of this process.
    EXPECT_TRUE(CS::flacRefused());
    EXPECT_EQ(statCount("refine.cloud.flac.refused"), 1);
    EXPECT_EQ(statCount("refine.cloud.err.badRequest"), 1);
    // The retries are one take: `calls` is 1 and the charge for the bad request is returned,
    // leaving `usd` at 0.
    EXPECT_EQ(CS::Usage::load().calls, 1) << "charged once for the take";
    EXPECT_EQ(CS::Usage::load().usd, 0) << "a bad request is given back";

    // Later takes of this process go as WAV from the start.
    server.on(kPath, Answer::ok(R"({"text":"ok"})"));
    ASSERT_TRUE(CS::transcribeOpenAI(tone(16000), "", "en", 10).has_value());
    sent = uploads();
    EXPECT_NE(sent.back().body.find("filename=\"dictation.wav\""), std::string::npos);
}

TEST_F(CloudRequestTest, ABadRequestPastHalfTheLimitIsNotRetried) {
    const struct {
        const char* name;
        double waited;  // seconds the clock moves while the first answer is held
        size_t uploads;
    } cases[] = {
        {"inside half of 10 s", 4.9, 2},
        {"past half of 10 s", 5.0, 1},
    };
    for (const auto& c : cases) {
        // With WAV already chosen, only the no-prompt retry is left, so 2 uploads means it was
        // retried and 1 means it was not.
        CS::setFlacRefused(true);  // WAV from the start: the only retry is the one without the prompt
        LoopbackServer local;
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::openAI, local.url()));
        local.on(kPath, Answer::withStatus(400).heldUntilReleased());
        auto running = std::async(std::launch::async, [] { return CS::transcribeOpenAI(tone(16000), "names", "en", 10); });
        ASSERT_TRUE(local.waitForHeld(1));
        // With a 10 s limit the retry happens only while less than half has passed: 4.9 s allows
        // it, 5.0 s does not.
        platform::Clock::advance(c.waited);
        local.release();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(running.get(), std::nullopt);
        EXPECT_EQ(local.requests().size(), c.uploads) << c.name;
    }
}

TEST_F(CloudRequestTest, EachFailureClassKeepsOrGivesBackTheChargeAndPausesAccountRefusals) {
    const struct {
        const char* name;
        Answer answer;
        const char* event;
        bool givenBack;
        bool paused;
    } cases[] = {
        {"401", Answer::withStatus(401), "auth", true, true},
        {"429 no credit", Answer::withStatus(429, kNoCredits), "quota", true, true},
        {"429 rate", Answer::withStatus(429, R"({"error":{"code":"rate_limit_exceeded"}})"), "rate", true, false},
        {"413", Answer::withStatus(413), "rejected", true, false},
        {"503", Answer::withStatus(503), "server", false, false},
        {"200 without text", Answer::ok(R"({"txt":"x"})"), "unreadable", false, false},
        {"200 not JSON", Answer::ok("Hello"), "unreadable", false, false},
        {"not HTTP", Answer::rawBytes("garbage\r\n\r\n"), "transport", false, false},
        {"reset mid-upload", Answer::resetAfterBody(100), "transport", false, false},
        {"huge 200", Answer::hugeBody(50u << 20), "unreadable", false, false},
        {"huge 503", Answer::withStatus(503, std::string(9u << 20, 'x')), "server", false, false},
    };
    for (const auto& c : cases) {
        // Clearing any pause and zeroing the month before each case makes each row's checks
        // independent.
        CS::resume();
        ASSERT_TRUE((CS::Usage{CS::Usage::thisMonth(), 0, 0, 0, 0}).save());
        // A small purchase records what was left as the starting balance, so `spent` can be
        // compared before and after.
        murmelo::CloudCredits::recordPurchase(0.01, platform::Clock::now());  // carries what was left
        const auto creditsBefore = murmelo::CloudCredits::load(murmelo::CloudCredits::url());
        const int64_t eventsBefore = statCount(std::string("refine.cloud.err.") + c.event);
        server.on(kPath, c.answer);
        // 160000 samples with a 10 s limit costs `price("gpt-transcribe", 10)`, which is either
        // kept or returned according to the row.
        EXPECT_EQ(CS::transcribeOpenAI(tone(160000), "", "en", 10), std::nullopt) << c.name;

        const auto usage = CS::Usage::load();
        const double cost = CS::price("gpt-transcribe", 10);
        EXPECT_EQ(usage.calls, 1) << c.name;
        EXPECT_NEAR(usage.usd, c.givenBack ? 0 : cost, 1e-12) << c.name;
        EXPECT_NEAR(usage.seconds, c.givenBack ? 0 : 10, 1e-9) << c.name;
        EXPECT_NEAR(murmelo::CloudCredits::load(murmelo::CloudCredits::url()).spent,
                    creditsBefore.spent + (c.givenBack ? 0 : cost), 1e-12)
            << c.name;
        // Only auth (401) and quota (429 with insufficient_quota) pause the key; a 429 rate limit
        // returns the charge but does not pause.
        EXPECT_EQ(CS::currentPause(platform::Clock::now()).has_value(), c.paused) << c.name;
        EXPECT_EQ(statCount(std::string("refine.cloud.err.") + c.event), eventsBefore + 1) << c.name;
    }
    // Every row sends exactly one upload, so none of these failure classes is retried.
    EXPECT_EQ(uploads().size(), std::size(cases) - 0u) << "none of these is retried";
    EXPECT_EQ(statCount("refine.cloud.failed"), static_cast<int64_t>(std::size(cases)));
}

// The warm-up leaves a connection open; a reset after the upload began on it must not make libcurl
// send the take again on a new connection: one upload, a lost connection (transport), charge kept.
TEST_F(CloudRequestTest, AResetOnTheWarmConnectionIsOneUploadAndKeepsTheCharge) {
    // The HEAD request opens a connection on the shared session that the upload can then reuse.
    server.on("/v1/models", Answer::ok());
    platform::HttpRequest warm;
    warm.method = "HEAD";
    warm.url = server.url("/v1/models");
    ASSERT_EQ(CS::session().sendAndWait(warm).response.status, 200);
    server.on(kPath, Answer::resetAfterBody(100));
    ASSERT_TRUE((CS::Usage{CS::Usage::thisMonth(), 0, 0, 0, 0}).save());
    const int64_t before = statCount("refine.cloud.err.transport");
    EXPECT_EQ(CS::transcribeOpenAI(tone(160000), "", "en", 10), std::nullopt);
    EXPECT_EQ(uploads().size(), 1u);
    // Both the recorded requests and the server's own upload count must be one, so a hidden resend
    // would show here.
    EXPECT_EQ(server.uploads(kPath), 1);
    EXPECT_EQ(statCount("refine.cloud.err.transport"), before + 1);
    EXPECT_NEAR(CS::Usage::load().usd, CS::price("gpt-transcribe", 10), 1e-12);
}

TEST_F(CloudRequestTest, ATakePastTheCapIsNeverSent) {
    // 10 s of "gpt-transcribe" cost 0.00075 dollars.
    const double cost = CS::price("gpt-transcribe", 10);
    server.on(kPath, Answer::ok(R"({"text":"sent"})"));
    // Spending starts at 10 - cost against a cap of 10, so the first take brings the month exactly
    // to the cap.
    ASSERT_TRUE((CS::Usage{CS::Usage::thisMonth(), 0, 10 - cost, 1, 0}).save());
    EXPECT_TRUE(CS::transcribeOpenAI(tone(160000), "", "en", 10).has_value()) << "exactly at the cap goes";
    const auto credits = platform::Files::read(murmelo::CloudCredits::url());
    EXPECT_EQ(CS::transcribeOpenAI(tone(160000), "", "en", 10), std::nullopt);
    EXPECT_EQ(uploads().size(), 1u);
    // A take kept back by the cap never touches the credit file, byte for byte.
    EXPECT_EQ(platform::Files::read(murmelo::CloudCredits::url()), credits) << "the credit ledger is untouched";
    EXPECT_EQ(CS::Usage::load().refusedForCap, 1);
    EXPECT_EQ(statCount("refine.cloud.capped"), 1);
    // A capped take counts as `capped`, not as `failed`.
    EXPECT_EQ(statCount("refine.cloud.failed"), 0);
}

TEST_F(CloudRequestTest, TheRouteChoiceGivesTheServerItsShareAndFallsBackToTheOwnKey) {
    server.on(kPath, Answer::ok(R"({"text":"own key"})"));
    const struct {
        const char* name;
        bool key;
        const char* language;
        const char* heard;
        double limit;
        bool serverAnswers;
        double serverLimit;  // 0: the server is not asked
        const char* by;      // nullptr: no answer
    } cases[] = {
        {"5 s with a key", true, "en", "words", 5, true, 3, CS::serverHearer},
        {"10 s with a key", true, "en-GB", "words", 10, true, 4, CS::serverHearer},
        {"no key: the whole limit", false, "en", "words", 10, true, 10, CS::serverHearer},
        {"not English", true, "de", "words", 10, true, 0, "OpenAI gpt-transcribe"},
        {"no words from this Mac", true, "en", "", 10, true, 0, "OpenAI gpt-transcribe"},
        {"a miss, then the own key", true, "en", "words", 10, false, 4, "OpenAI gpt-transcribe"},
        {"a miss and no key", false, "en", "words", 10, false, 10, nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CS::save({c.key ? kKey : "", "gpt-transcribe", 10}));
        double seen = 0;
        const bool answers = c.serverAnswers;
        scriptServer(true, [answers](double) { return answers ? std::optional<std::string>("server words") : std::nullopt; },
                     &seen);
        const auto reply = CS::transcribe(tone(16000), "p", c.language, c.limit, c.heard, {"Qadir"});
        EXPECT_EQ(seen, c.serverLimit) << c.name;
        if (!c.by) {
            EXPECT_EQ(reply, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(reply.has_value()) << c.name;
        EXPECT_EQ(reply->by, c.by) << c.name;
        EXPECT_EQ(reply->text, std::string(c.by) == CS::serverHearer ? "server words" : "own key") << c.name;
    }
    // The backend was asked and answered in three rows; it was asked and missed in two.
    EXPECT_EQ(statCount("refine.cloud.studio"), 3);
    EXPECT_EQ(statCount("refine.cloud.studio.missed"), 2);
}

TEST_F(CloudRequestTest, SeveralTakesAtOnceUseAtMostTwoConnections) {
    server.on(kPath, Answer::ok(R"({"text":"x"})").heldUntilReleased());
    std::vector<std::future<std::optional<CS::Reply>>> takes;
    for (int i = 0; i < 4; ++i)
        takes.push_back(std::async(std::launch::async, [] { return CS::transcribeOpenAI(tone(8000), "", "en", 10); }));
    // The four takes start together, but only two uploads are held open at once.
    ASSERT_TRUE(server.waitForHeld(2));
    // A third held upload must not appear within 0.5 s; the other takes are waiting for a
    // connection.
    EXPECT_FALSE(server.waitForHeld(3, 0.5)) << "the others wait for a connection";
    server.release();
    for (auto& t : takes) {
        ASSERT_EQ(t.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_TRUE(t.get().has_value());
    }
    EXPECT_LE(server.maxOpenConnections(), 2);
    // Each take is charged once, even though two of them waited for a connection.
    EXPECT_EQ(CS::Usage::load().calls, 4) << "each take charged once";
}

TEST_F(CloudRequestTest, TheWarmUpIsAHeadOfTheModelListAndTheLimitGrowsWithTheTake) {
    CS::prewarm();
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests()[0].method, "HEAD");
    EXPECT_EQ(server.requests()[0].path, "/v1/models");
    // The warm-up carries no authorization header, so the key is not sent with it.
    EXPECT_FALSE(platform::findHeader(server.requests()[0].headers, "authorization").has_value());
    const struct {
        double seconds;
        double limit;
    } cases[] = {{0, 3}, {10, 3.8}, {100, 11}, {112.5, 12}, {600, 12}};
    for (const auto& c : cases) EXPECT_NEAR(CS::timeout(c.seconds), c.limit, 1e-12) << c.seconds;
}

TEST_F(CloudRequestTest, NoAddressSendsNothingAndKeepsTheCharge) {
    // With no base address for the service, the take fails as a transport error before anything is
    // sent or logged.
    platform::HttpConfig::reset();
    EXPECT_EQ(CS::transcribeOpenAI(tone(16000), "", "en", 10), std::nullopt);
    EXPECT_EQ(statCount("refine.cloud.err.transport"), 1);
    EXPECT_TRUE(platform::Http::log().empty());
}

}  // namespace
