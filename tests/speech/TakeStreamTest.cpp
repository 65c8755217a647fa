// The take stream over real sockets to a server on 127.0.0.1: a whole take in numbered chunks and its
// finishing request, and the ways it falls back to one whole request; and its small rules as tables.
#include <gtest/gtest.h>

#include "platform/Http.h"
#include "platform/Task.h"
#include "speech/TakeStream.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Kind = Seats::Failure::Kind;

namespace {

// The bearer token every stream in this suite opens with; TearDown fails any HTTP log line that
// contains it, and the chunk test expects it in each chunk's Authorization header.
const std::string kToken = "st_TAKE-SECRET-77";

class TakeStreamWire : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Http::reset();
        // Clears the remembered "no take routes" deadline, so a 404 from an earlier test cannot
        // make open() return null here.
        TakeStream::setUnsupportedUntil(0);
        server.on("/v1/take/start", Answer::ok(R"({"ok":true,"take":"tk_real-1"})"));
        server.on("/v1/take/tk_real-1/chunk", Answer::ok(R"({"ok":true})"));
        server.on("/v1/take/tk_real-1/finish", Answer::ok(R"({"text":"Heard it.","seat":"whisper","ms":40})"));
        server.on("/v1/take/tk_real-1/drop", Answer::ok(R"({"ok":true})"));
    }
    void TearDown() override {
        platform::Task::waitAll();  // the streams' tasks use the session, which ends with the test
        // Cleared again on the way out, so the deadline the 404 test leaves behind reaches no
        // later suite in the same process.
        TakeStream::setUnsupportedUntil(0);
        for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
    std::shared_ptr<TakeStream> open() {
        // Opens against the loopback URL with kToken; the reference time given here is the "now"
        // that the remembered 404 deadline is compared against.
        return TakeStream::open(SeatsAccess{server.url(), kToken, "", 0, std::nullopt}, session, Seats::referenceNow());
    }
    // Bounded real-time wait for the stream's own threads.
    static bool until(const std::function<bool()>& done) {
        // 2000 polls of 5 ms allow about ten seconds of real time; the last check after the loop
        // catches a condition that came true during the final sleep.
        for (int i = 0; i < 2000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // The finish body checked below carries task and text, but neither audio nor audioType.
    static Seats::Request request() {
        Seats::Request r;
        r.task = "dictation";
        r.text = "";
        r.audio = "QUJD";
        r.audioType = "audio/flac";
        return r;
    }
    // Matches on the path's ending, so to("/chunk") finds the chunks of whatever take id is in
    // use; the "?seq=" query is in target, not in path.
    std::vector<LoopbackServer::Request> to(const std::string& tail) const {
        std::vector<LoopbackServer::Request> out;
        for (const auto& r : server.requests())
            if (r.path.size() >= tail.size() && r.path.compare(r.path.size() - tail.size(), tail.size(), tail) == 0)
                out.push_back(r);
        return out;
    }

    LoopbackServer server;
    platform::HttpSession session{{"murmelo.take.test", true, true}};
};

TEST_F(TakeStreamWire, AWholeTakeGoesUpInOrderedChunksThenOneSmallFinish) {
    auto stream = open();
    ASSERT_TRUE(stream);
    stream->append(std::string(20000, 'a'));
    // 40000 bytes pending is at least the 32000 threshold and under the 262144 cap, so they go up
    // as one chunk.
    stream->append(std::string(20000, 'b'));  // 40000 pending: one chunk of all of it
    ASSERT_TRUE(until([&] { return stream->sentBytes() == 40000; }));
    // 300000 pending gives a 262144 chunk; the 37856 bytes left are still at least 32000, so they
    // go as a second chunk.
    stream->append(std::string(300000, 'c'));  // the largest chunk, then the rest (still over the threshold)
    ASSERT_TRUE(until([&] { return stream->sentBytes() == 340000; }));
    stream->append(std::string(7, 'd'));  // an odd tail: sent even, its last byte kept back
    const auto result = stream->finish(request(), 5);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->answer->text, "Heard it.");
    EXPECT_EQ(stream->afterBytes(), 7u);
    // 40000 + 262144 + 37856 + 6 = 340006: finish sends 6 of the 7 tail bytes, because nextChunk
    // rounds a finishing amount down to an even count.
    EXPECT_EQ(stream->sentBytes(), 340006u);

    const auto chunks = to("/chunk");
    // Four chunks of 40000, 262144, 37856 and 6 bytes, numbered seq=0 to 3 in the order they were
    // sent.
    ASSERT_EQ(chunks.size(), 4u);
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].target, "/v1/take/tk_real-1/chunk?seq=" + std::to_string(i));
        EXPECT_EQ(platform::findHeader(chunks[i].headers, "Content-Type"), "application/octet-stream");
        EXPECT_EQ(platform::findHeader(chunks[i].headers, "Authorization"), "Bearer " + kToken);
    }
    EXPECT_EQ(chunks[0].body, std::string(20000, 'a') + std::string(20000, 'b'));
    EXPECT_EQ(chunks[1].body.size(), 262144u);
    EXPECT_EQ(chunks[2].body.size(), 300000 - 262144u);
    EXPECT_EQ(chunks[3].body, "dddddd");

    const auto start = to("/start").at(0);
    EXPECT_EQ(start.body, "{}");
    EXPECT_EQ(platform::findHeader(start.headers, "Content-Type"), "application/json");
    const auto finish = to("/finish").at(0);
    const auto body = nlohmann::json::parse(finish.body);
    // The finish names how many chunks went up (4), and the server matches them by that count.
    EXPECT_EQ(body, (nlohmann::json{{"task", "dictation"}, {"text", ""}, {"client", "mac"}, {"chunks", 4}}));
    EXPECT_TRUE(to("/drop").empty());
}

// A 404 on start makes finish return nullopt, which tells the caller to send one whole request,
// and sets a deadline that makes open() return null until it passes.
TEST_F(TakeStreamWire, AStartAnswering404FallsBackAndIsRememberedForTenMinutes) {
    server.on("/v1/take/start", Answer::withStatus(404));
    auto stream = open();
    ASSERT_TRUE(stream);
    stream->append(std::string(64000, 'a'));
    EXPECT_EQ(stream->finish(request(), 5), std::nullopt);
    EXPECT_TRUE(stream->hasFailed());
    EXPECT_TRUE(to("/chunk").empty());
    const double now = Seats::referenceNow();
    const SeatsAccess access{server.url(), kToken, "", 0, std::nullopt};
    // 590 s after the failure open still refuses, and at 601 s it opens again, so the deadline
    // falls between those two.
    EXPECT_EQ(TakeStream::open(access, session, now + 590), nullptr);
    auto again = TakeStream::open(access, session, now + 601);
    ASSERT_NE(again, nullptr);
    // The second stream's start meets the same 404, so it falls back too.
    EXPECT_EQ(again->finish(request(), 5), std::nullopt);
}

TEST_F(TakeStreamWire, AStartWithoutAUsableIdFailsTheStream) {
    // A take id with "../", no take id, a body that is not JSON, and an id of 65 characters;
    // validID allows at most 64.
    for (const std::string& answer : std::vector<std::string>{R"({"ok":true,"take":"tk_../../etc"})", R"({"ok":true})", "not json",
                                     R"({"take":")" + std::string("tk_") + std::string(62, 'x') + R"("})"}) {
        server.on("/v1/take/start", Answer::ok(answer));
        auto stream = open();
        ASSERT_TRUE(stream);
        stream->append(std::string(32000, 'a'));
        EXPECT_EQ(stream->finish(request(), 5), std::nullopt) << answer;
        EXPECT_TRUE(stream->hasFailed());
    }
    EXPECT_TRUE(to("/chunk").empty());
    // None of these answers sets the remembered deadline; only a 404 on start does that.
    EXPECT_EQ(TakeStream::unsupportedUntil(), 0) << "only a 404 means no take routes";
}

// A 413 on the first chunk fails the stream. The refused bytes are not counted as sent, and the
// 'b' bytes appended afterwards never go up.
TEST_F(TakeStreamWire, ARefusedChunkDropsTheTakeAndFallsBackWithoutAFinish) {
    server.on("/v1/take/tk_real-1/chunk", Answer::withStatus(413));
    auto stream = open();
    stream->append(std::string(32000, 'a'));
    ASSERT_TRUE(until([&] { return stream->hasFailed(); }));
    stream->append(std::string(32000, 'b'));  // ignored once failed
    EXPECT_EQ(stream->finish(request(), 5), std::nullopt);
    EXPECT_EQ(stream->sentBytes(), 0u);
    EXPECT_EQ(to("/chunk").size(), 1u);
    EXPECT_TRUE(to("/finish").empty());
    // The drop is sent on the stream's own thread, so the test waits for all three requests
    // (start, chunk, drop) before it counts them.
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_EQ(to("/drop").size(), 1u);
}

TEST_F(TakeStreamWire, AFinishRefusalIsTheAnswerUnlessItMeansFallingBack) {
    // 409 and 413 on finish give nullopt, which means fall back; 422 and 429 come back as failed
    // answers; a 200 whose text is empty counts as refused.
    const std::vector<std::pair<Answer, std::optional<Seats::Failure>>> cases = {
        {Answer::withStatus(409), std::nullopt},
        {Answer::withStatus(413), std::nullopt},
        {Answer::withStatus(422), Seats::Failure{Kind::refused}},
        {Answer::withStatus(429), Seats::Failure{Kind::limit}},
        {Answer::ok(R"({"text":"","seat":"x"})"), Seats::Failure{Kind::refused}},
    };
    for (const auto& [answer, want] : cases) {
        server.on("/v1/take/tk_real-1/finish", answer);
        auto stream = open();
        stream->append(std::string(32000, 'a'));
        const auto result = stream->finish(request(), 5);
        ASSERT_EQ(result.has_value(), want.has_value()) << answer.status;
        if (want) {
            EXPECT_FALSE(result->ok());
            EXPECT_EQ(result->failure, *want) << answer.status;
        }
    }
}

TEST_F(TakeStreamWire, ADroppedTakeSendsOneDropAndAFinishAfterItFallsBack) {
    auto stream = open();
    stream->append(std::string(32000, 'a'));
    ASSERT_TRUE(until([&] { return stream->sentBytes() == 32000; }));
    // The second drop sends nothing more, and the 'b' bytes appended after it are not sent, so
    // only one chunk request is made.
    stream->drop();
    stream->drop();
    stream->append(std::string(32000, 'b'));
    EXPECT_EQ(stream->finish(request(), 5), std::nullopt);
    EXPECT_TRUE(to("/finish").empty());
    EXPECT_EQ(to("/chunk").size(), 1u);
    // Finishing a dropped take sends a second drop instead of a finish, so at least two drops
    // reach the server.
    ASSERT_TRUE(until([&] { return to("/drop").size() >= 2; }));  // the drop, and again at finish
}

TEST_F(TakeStreamWire, NoAccessOpensNothing) {
    // Without access, open() returns null and sends nothing; the call with no arguments also
    // returns null once Seats has no backend.
    EXPECT_EQ(TakeStream::open(std::nullopt, session, Seats::referenceNow()), nullptr);
    Seats::setBackend(std::nullopt);
    EXPECT_EQ(TakeStream::open(), nullptr);
    EXPECT_TRUE(server.requests().empty());
}

TEST(TakeStreamRules, NextChunk) {
    struct Case {
        size_t pending;
        bool finishing;
        size_t want;
    };
    // Nothing goes below 32000 bytes unless finishing, and no chunk goes above 262144. Each amount
    // is rounded down to even: 32001 gives 32000, and when finishing 1 gives 0, 3 gives 2 and
    // 31999 gives 31998.
    const std::vector<Case> cases = {
        {0, false, 0},          {31999, false, 0},       {32000, false, 32000},  {32001, false, 32000},
        {262144, false, 262144}, {300001, false, 262144}, {1, true, 0},           {2, true, 2},
        {3, true, 2},           {31999, true, 31998},    {262145, true, 262144}, {999999, true, 262144},
    };
    for (const auto& c : cases) EXPECT_EQ(TakeStream::nextChunk(c.pending, c.finishing), c.want) << c.pending << " " << c.finishing;
}

TEST(TakeStreamRules, ValidID) {
    // A case-sensitive "tk_" followed by at most 61 letters, digits, '-' or '_'; dots, slashes,
    // spaces, '?', non-ASCII bytes and a newline are all rejected, and "tk_" alone is valid.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"tk_Ab-9_x", true}, {"tk_", true}, {"tk_" + std::string(61, 'a'), true}, {"tk_" + std::string(62, 'a'), false},
        {"tk_../x", false}, {"other", false}, {"TK_abc", false}, {"tk_a/b", false}, {"tk_a b", false},
        {"tk_a?x=1", false}, {"tk_\xc3\xa9", false}, {"", false}, {"tk_a\n", false},
    };
    for (const auto& [id, valid] : cases) EXPECT_EQ(TakeStream::validID(id), valid) << id;
}

TEST(TakeStreamRules, FallsBack) {
    // Statuses 400, 404, 409 and 413, and an offline failure, fall back to one whole request. A
    // 500, status 0 and the other listed kinds are reported as the answer.
    const std::vector<std::pair<Seats::Failure, bool>> cases = {
        {{Kind::server, 400}, true}, {{Kind::server, 404}, true}, {{Kind::server, 409}, true},
        {{Kind::server, 413}, true}, {{Kind::offline}, true},     {{Kind::server, 500}, false},
        {{Kind::server, 0}, false},  {{Kind::refused}, false},    {{Kind::signedOut}, false},
        {{Kind::notOnList}, false},  {{Kind::limit}, false},      {{Kind::busy}, false},
        {{Kind::slow}, false},
    };
    for (const auto& [failure, back] : cases) EXPECT_EQ(TakeStream::fallsBack(failure), back) << failure.status;
}

}  // namespace
