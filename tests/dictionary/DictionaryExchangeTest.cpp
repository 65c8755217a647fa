// One exchange of the dictionary document with a real HTTP hub on loopback: every row of its failure
// table, the first upload, no write when the account already agrees, a held write and a refused one.
#include "dictionary/DictionarySync.h"

#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "tests/support/SettingsHub.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace murmelo::test {
namespace {

using Blob = DictionarySync::Blob;
using Result = DictionarySync::Result;
using Answer = LoopbackServer::Answer;

FormatterConfig words(std::vector<std::string> list) {
    FormatterConfig c;
    c.vocabulary = std::move(list);
    return c;
}

class Exchange : public ::testing::Test {
protected:
    SettingsHub hub;
    const std::string token = "sync-token-1";
    std::optional<FormatterConfig> applied;
    int pushAsked = 0;

    void SetUp() override {
        platform::Http::reset();
        hub.allow(token);
    }
    // Runs one sync against the fixture hub. By default it uses the fixture token, the hub's own
    // address and a push callback that allows the write. Setting `with` replaces only the token
    // and setting `at` replaces only the address. Apply stores what it was given in `applied`, and
    // push counts in `pushAsked` how often sync asked whether it may write.
    std::pair<Result, std::optional<Blob>> exchange(const FormatterConfig& local, const std::optional<Blob>& base = {},
                                                    bool push = true, std::optional<std::string> with = std::nullopt,
                                                    std::optional<std::string> at = std::nullopt) {
        return DictionarySync::sync(
            local, base, with ? with : std::optional(token), at.value_or(hub.address()),
            [this](const FormatterConfig& c) { applied = c; },
            [this, push] {
                ++pushAsked;
                return push;
            });
    }
    // Turns a platform URL error into the text sync is expected to report, so these expectations
    // follow the platform's own wording.
    static std::string text(platform::URLError e) { return std::string(platform::localizedDescription(e)); }
};

TEST_F(Exchange, RefusesBeforeAnyRequestWithoutAUsableTokenOrASafeHub) {
    struct Case {
        std::optional<std::string> token;
        std::string hub;
        Result want;
    };
    const std::string here = hub.address();
    const Case cases[] = {
        {std::nullopt, here, Result::signedOut()},
        {"", here, Result::signedOut()},
        {"abc\r\nX-Evil: 1", here, Result::signedOut()},
        {"abc\n", here, Result::signedOut()},
        {"t", "not a url", Result::failed("bad hub address")},
        {"t", "", Result::failed("bad hub address")},
        {"t", "http://hub.example.com", Result::failed("bad hub address")},
        {"t", "ftp://127.0.0.1", Result::failed("bad hub address")},
        {"t", "http://127.0.0.1.example.com", Result::failed("bad hub address")},
    };
    for (const auto& c : cases) {
        // Apply and push are passed as empty callbacks, because a refusal must come before either
        // could be needed.
        const auto got = DictionarySync::sync(words({"a"}), std::nullopt, c.token, c.hub, {}, {});
        EXPECT_EQ(got.first, c.want) << c.hub << " -> " << got.first.describe();
        EXPECT_FALSE(got.second);
    }
    // A single check after the loop shows that no case reached the server.
    EXPECT_TRUE(hub.server().requests().empty());
}

TEST_F(Exchange, EveryReadFailureEndsWithItsReasonAndWritesNothing) {
    struct Case {
        const char* name;
        Answer answer;
        Result want;
    };
    // Only 401 maps to signedOut. Other statuses report their code. Any body that is not an object
    // whose account object holds a string blob in this format is "cannot read". A body one byte
    // over maxAnswerBytes reports badServerResponse.
    const Case cases[] = {
        {"401", Answer::withStatus(401), Result::signedOut()},
        {"404", Answer::withStatus(404), Result::failed("the account answered 404")},
        {"503", Answer::withStatus(503), Result::failed("the account answered 503")},
        {"not JSON", Answer::ok("<html>"), Result::failed("the account holds a dictionary this version cannot read")},
        {"not an object", Answer::ok("[1]"), Result::failed("the account holds a dictionary this version cannot read")},
        {"account text", Answer::ok(R"({"account":"x"})"),
         Result::failed("the account holds a dictionary this version cannot read")},
        {"blob number", Answer::ok(R"({"account":{"blob":5}})"),
         Result::failed("the account holds a dictionary this version cannot read")},
        {"blob not a blob", Answer::ok(R"({"account":{"blob":"[]"}})"),
         Result::failed("the account holds a dictionary this version cannot read")},
        {"foreign format", Answer::ok(R"({"account":{"blob":"{\"format\":\"other\",\"config\":{}}"}})"),
         Result::failed("the account holds a dictionary this version cannot read")},
        {"huge body", Answer::hugeBody(DictionarySync::maxAnswerBytes + 1), Result::failed(text(platform::URLError::badServerResponse))},
    };
    for (const auto& c : cases) {
        // The answer is swapped in for each case and `applied` is cleared, so each case checks on
        // its own that apply never ran.
        hub.failReads(c.answer);
        applied.reset();
        const auto got = exchange(words({"a"}));
        EXPECT_EQ(got.first, c.want) << c.name << ": " << got.first.describe();
        EXPECT_FALSE(got.second) << c.name;
        EXPECT_FALSE(applied) << c.name;
    }
    // Since every read failed, sync never asked to push and uploaded nothing.
    EXPECT_EQ(pushAsked, 0);
    EXPECT_EQ(hub.server().uploads(SettingsHub::path), 0);
}

TEST_F(Exchange, TransportFailuresGiveThePlatformsDescription) {
    // closedPort names a port with nothing listening, so the connection is refused and the
    // platform's cannotConnectToHost text is expected.
    const auto closed = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort());
    EXPECT_EQ(exchange(words({"a"}), {}, true, std::nullopt, closed).first,
              Result::failed(text(platform::URLError::cannotConnectToHost)));

    // A non-HTTP banner is sent instead of a response. Only the kind and a non-empty reason are
    // checked, not any particular wording.
    hub.failReads(Answer::rawBytes("SSH-2.0-OpenSSH\r\n"));
    const auto notHttp = exchange(words({"a"})).first;
    EXPECT_EQ(notHttp.kind, Result::Kind::failed) << notHttp.describe();
    EXPECT_FALSE(notHttp.reason.empty());

    // A hub that never answers ends at the 20-second limit on the clock.
    hub.failReads(Answer::neverAnswers());
    // Once the virtual clock is on, the exchange runs on its own thread. After the hub records its
    // request, each 2 ms poll moves the clock on one second until the 20-second limit makes sync
    // return timedOut.
    platform::Clock::useVirtual();
    auto pending = std::async(std::launch::async, [this] { return exchange(words({"a"})).first; });
    ASSERT_TRUE(hub.server().waitForRequests(hub.server().requests().size() + 1));
    while (pending.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) platform::Clock::advance(1);
    EXPECT_EQ(pending.get(), Result::failed(text(platform::URLError::timedOut)));
}

TEST_F(Exchange, FirstUploadThenNoWriteWhileTheAccountAgrees) {
    // No base and an empty account: the words are uploaded and sync returns them as the new base.
    // The first flag of synced is false because apply did not run, and the second is true because
    // one write happened.
    const auto first = exchange(words({"alpha", "bravo"}));
    EXPECT_EQ(first.first, Result::synced(false, true));
    ASSERT_TRUE(first.second);
    EXPECT_FALSE(applied);
    EXPECT_EQ(hub.writes(), 1);
    ASSERT_TRUE(hub.document(token));
    EXPECT_EQ(*hub.document(token), *first.second);
    // The write carries the envelope exactly, and the token only in its header.
    const auto put = hub.server().requests().back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(platform::findHeader(put.headers, "content-type"), "application/json");
    EXPECT_EQ(platform::findHeader(put.headers, "authorization"), "Bearer " + token);
    const auto body = nlohmann::json::parse(put.body);
    // The envelope has exactly schema_version and account. The account holds only blob, whose text
    // equals the encoder's output for the returned base.
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body["schema_version"], 1);
    EXPECT_EQ(body["account"].size(), 1u);
    EXPECT_EQ(body["account"]["blob"], *DictionarySync::encoder.encode(*first.second));
    // The token may appear in the Authorization header but in no logged HTTP line.
    for (const auto& line : platform::Http::logLines()) EXPECT_EQ(line.find(token), std::string::npos) << line;

    // With the first result passed as the base and unchanged words, there is nothing to write.
    // Push is not asked again, so the count stays at 1.
    const auto again = exchange(words({"alpha", "bravo"}), first.second);
    EXPECT_EQ(again.first, Result::synced(false, false));
    EXPECT_EQ(again.second, first.second);
    EXPECT_EQ(hub.writes(), 1);
    EXPECT_EQ(pushAsked, 1) << "asked only when a write is needed";
}

TEST_F(Exchange, AccountChangesComeBackThroughApply) {
    // The account holds a word this side lacks. The merge hands it back through apply and no write
    // follows, which gives synced(true, false).
    hub.setBlob(token, *DictionarySync::encoder.encode(Blob(words({"phone"}))));
    const auto got = exchange(words({}));
    EXPECT_EQ(got.first, Result::synced(true, false)) << got.first.describe();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->vocabulary, std::vector<std::string>{"phone"});
    EXPECT_EQ(hub.writes(), 0);
}

TEST_F(Exchange, AHeldOrRefusedWriteLeavesNoBase) {
    hub.setBlob(token, *DictionarySync::encoder.encode(Blob(words({"phone"}))));
    // Push returns false, so the merged result is held back. Sync reports synced(false, false)
    // with no base and no upload.
    const auto held = exchange(words({"mac"}), std::nullopt, false);
    EXPECT_EQ(held.first, Result::synced(false, false));
    EXPECT_FALSE(held.second);
    EXPECT_EQ(pushAsked, 1);
    EXPECT_EQ(hub.server().uploads(SettingsHub::path), 0);

    struct Case {
        Answer answer;
        Result want;
    };
    // For write failures, 413 gives the size text, 401 gives signedOut, other statuses give
    // "saving answered" with the code, and a reset 10 bytes into the body gives
    // networkConnectionLost.
    const Case cases[] = {
        {Answer::withStatus(413), Result::failed("the dictionary is over the account's 256 KB limit")},
        {Answer::withStatus(401), Result::signedOut()},
        {Answer::withStatus(500), Result::failed("saving answered 500")},
        {Answer::resetAfterBody(10), Result::failed(text(platform::URLError::networkConnectionLost))},
    };
    for (const auto& c : cases) {
        hub.failWrites(c.answer);
        applied.reset();
        const auto got = exchange(words({"mac"}));
        EXPECT_EQ(got.first, c.want) << got.first.describe();
        EXPECT_FALSE(got.second);
        // Apply runs before the write, so the account's word reaches this side even when the write
        // then fails.
        EXPECT_TRUE(applied) << "apply ran before the write";
    }
    // After every failed write, the account still holds only its original word.
    EXPECT_EQ(hub.document(token)->config.vocabulary, std::vector<std::string>{"phone"});
}

TEST_F(Exchange, TheHubsOwnSizeLimitGivesThe413Text) {
    FormatterConfig big;
    // Each word is at least 13 characters, plus quotes and a comma, so the list alone is over
    // 480,000 bytes. That is past the hub's 256 KB limit, so the hub itself answers 413.
    for (int i = 0; i < 30000; ++i) big.vocabulary.push_back("word-number-" + std::to_string(i));
    const auto got = exchange(big);
    EXPECT_EQ(got.first, Result::failed("the dictionary is over the account's 256 KB limit"));
    EXPECT_FALSE(got.second);
    EXPECT_FALSE(hub.blob(token));
}

}  // namespace
}  // namespace murmelo::test
