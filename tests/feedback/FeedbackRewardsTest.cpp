// The rewards copy: built in until the feedback service gives a good one, which is kept as its raw
// bytes under the product's key and read back field for field; anything less leaves the copy as it was.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "platform/Defaults.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/SerialQueue.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <thread>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Rewards = Feedback::Rewards;

namespace {

// Builds a rewards body with base_usd from the number given. maxValue goes in as raw JSON text, so
// passing R"("50")" makes max_usd a string instead of a number. The copy lines are fixed, and
// every body carries an extra field that a good answer may have. The stored-bytes check compares
// against this exact string, so any edit here changes what that check expects.
std::string body(int base, const std::string& maxValue = "50") {
    return R"({"base_usd":)" + std::to_string(base) + R"(,"max_usd":)" + maxValue +
           R"(,"source":"server","copy":{"settings_line":"S","sheet_line":"Sh","confirm_bug":"B lands at","confirm_idea":"I lands at"},"extra":1})";
}

// Each test gets a fresh LoopbackServer as the feedback service. Http, HttpConfig and Feedback are
// reset first, so the request log and the rewards state start empty.
class FeedbackRewards : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Http::reset();
        platform::HttpConfig::reset();
        Feedback::reset();
        // If the server's address is refused, the test stops here, since no refresh could reach
        // it.
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, server.url()));
        // The product key becomes the request's app parameter and the suffix of the stored entry's
        // key.
        Feedback::appKey = "murmelo";
    }
    void TearDown() override {
        // Pending queue work runs before Feedback::reset(), so nothing this test queued is left to
        // run after the reset.
        platform::SerialQueue::drainAll();
        Feedback::reset();
        platform::HttpConfig::reset();
    }
    // One refresh, let run to its end (bounded real-time waits for the client's threads).
    void refresh() {
        // The wait ends as soon as the Http log grows past its size before the call, that is, once
        // the request has gone out. It waits at most 2000 × 5 ms, about 10 s of real time.
        const size_t before = platform::Http::log().size();
        Feedback::refreshRewards();
        for (int i = 0; i < 2000 && platform::Http::log().size() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(platform::Http::log().size(), before);
        // The checks after refresh() expect the answer's handling to be finished once the serial
        // queue is drained.
        platform::SerialQueue::drainAll();
    }

    LoopbackServer server;
};

TEST_F(FeedbackRewards, TheBuiltInCopyUntilAGoodAnswer) {
    // With nothing stored yet, rewards() gives the built-in copy.
    EXPECT_EQ(Feedback::rewards(), Rewards::builtin());
    EXPECT_EQ(Rewards::builtin().baseUSD, 10);
    EXPECT_EQ(Rewards::builtin().maxUSD, 50);
    EXPECT_EQ(Rewards::builtin().copy.confirmBug,
              "We triage every report. If this bug is confirmed, $10 or more in Norvane Cash lands at");

    server.on("/rewards", Answer::ok(body(15)));
    refresh();
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/rewards?app=murmelo");
    // The fields in order are baseUSD 15, maxUSD 50, source "server", then the settings, sheet,
    // bug and idea lines.
    const Rewards want{15, 50, "server", {"S", "Sh", "B lands at", "I lands at"}};
    EXPECT_EQ(Feedback::rewards(), want);
    // The entry's key is "norvane.fb.rewards." followed by the app key, and it is read as a data
    // value.
    const auto stored = platform::Defaults::standard().data("norvane.fb.rewards.murmelo");
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(stored->begin(), stored->end()), body(15)) << "the body's bytes as they came";

    // Each answer here must leave the copy at 15: a 500, a 201 with a good body, max_usd as a
    // string, missing fields, and text that is not JSON. The 99 in the first four would show if
    // any of them were taken.
    for (const Answer& worse : {Answer::withStatus(500, body(99)), Answer::withStatus(201, body(99)),
                                Answer::ok(body(99, R"("50")")), Answer::ok(R"({"base_usd":99,"source":"s"})"),
                                Answer::ok("not json")}) {
        server.on("/rewards", worse);
        refresh();
        EXPECT_EQ(Feedback::rewards(), want) << worse.status << " " << worse.body;
    }
    // A good answer after the rejected ones is still taken, so 20 replaces 15.
    server.on("/rewards", Answer::ok(body(20)));
    refresh();
    EXPECT_EQ(Feedback::rewards().baseUSD, 20) << "the last good answer is kept";
}

TEST_F(FeedbackRewards, AnUnreadableCachedEntryGivesTheBuiltInCopy) {
    auto& d = platform::Defaults::standard();
    // The bytes of a good body, but stored as a string value; rewards() takes its copy only from a
    // data value.
    d.setString("norvane.fb.rewards.murmelo", body(15));
    EXPECT_EQ(Feedback::rewards(), Rewards::builtin()) << "text, not data";
    // base_usd is a string here and the other fields are missing, so the parse fails.
    const std::string broken = R"({"base_usd":"15"})";
    d.set("norvane.fb.rewards.murmelo", platform::DefaultsValue::data(std::vector<uint8_t>(broken.begin(), broken.end())));
    EXPECT_EQ(Feedback::rewards(), Rewards::builtin());
}

TEST_F(FeedbackRewards, WithoutAProductKeyNothingIsAsked) {
    Feedback::appKey.clear();
    Feedback::refreshRewards();
    // With an empty app key, the key is the bare prefix, and refresh sends nothing.
    EXPECT_EQ(Feedback::rewardsKey(), "norvane.fb.rewards.");
    platform::SerialQueue::drainAll();
    // The queue is drained first, so a request queued by refreshRewards() would have shown up here
    // or on the server.
    EXPECT_TRUE(platform::Http::log().empty());
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
