#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"
#include "speech/CloudSpeechConfig.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <future>

namespace {

namespace CS = murmelo::CloudSpeech;
using murmelo::test::LoopbackServer;
using Answer = murmelo::test::LoopbackServer::Answer;

class CloudConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        CS::setPolishKeyHook(nullptr);
        CS::clearModelCache();
        platform::HttpConfig::reset();
        platform::Http::reset();
    }
    void TearDown() override {
        CS::setPolishKeyHook(nullptr);
        CS::clearModelCache();
        platform::HttpConfig::reset();
    }
};

TEST_F(CloudConfigTest, DefaultsAndTheBorrowedPolishKey) {
    EXPECT_EQ(CS::config(), (CS::Config{"", "", 10}));
    EXPECT_FALSE(CS::hasKey());
    CS::setPolishKeyHook([] { return CS::PolishKey{"anthropic", "sk-ant-1"}; });
    EXPECT_EQ(CS::config().key, "");
    CS::setPolishKeyHook([] { return CS::PolishKey{"openai", "sk-openai-1"}; });
    EXPECT_EQ(CS::config(), (CS::Config{"sk-openai-1", "", 10}));
    EXPECT_TRUE(CS::hasKey());
    // A saved key wins; model and cap stay as saved when the key is borrowed.
    ASSERT_TRUE(CS::save({"", "whisper-1", 25}));
    EXPECT_EQ(CS::config(), (CS::Config{"sk-openai-1", "whisper-1", 25}));
    ASSERT_TRUE(CS::save({"sk-own", "", 3}));
    EXPECT_EQ(CS::config().key, "sk-own");
}

TEST_F(CloudConfigTest, DamagedOrIncompleteFilesReadAsTheDefaults) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"missing model", R"({"key":"sk-a","monthlyCapUSD":5})"},
        {"key not text", R"({"key":7,"model":"","monthlyCapUSD":5})"},
        {"cap as text", R"({"key":"sk-a","model":"","monthlyCapUSD":"5"})"},
        {"not JSON", "{\"key\":"},
        {"an array", R"(["sk-a","",5])"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::Files::makeDirs(platform::Paths::murmeloDir()));
        ASSERT_TRUE(platform::Files::atomicWrite(CS::configURL(), c.text));
        EXPECT_EQ(CS::config(), (CS::Config{"", "", 10})) << c.name;
        EXPECT_EQ(platform::Files::read(CS::configURL()), c.text) << c.name << ": never moved aside";
    }
}

TEST_F(CloudConfigTest, SavedFileIsOwnerOnlyPrettyAndSorted) {
    ASSERT_TRUE(CS::save({"sk-proj-secret", "gpt-4o-transcribe", 12.5}));
    EXPECT_EQ(platform::Files::mode(CS::configURL()), 0600);
    EXPECT_EQ(platform::Files::read(CS::configURL()),
              "{\n  \"key\": \"sk-proj-secret\",\n  \"model\": \"gpt-4o-transcribe\",\n  \"monthlyCapUSD\": 12.5\n}");
    EXPECT_EQ(CS::config(), (CS::Config{"sk-proj-secret", "gpt-4o-transcribe", 12.5}));
}

TEST_F(CloudConfigTest, FingerprintIsTwelveHexDigitsWithoutTheKey) {
    for (std::string key : {"sk-proj-abcdef0123456789", "sk-", "", "sk-proj-abcdef0123456788"}) {
        const auto f = CS::fingerprint(key);
        EXPECT_EQ(f.size(), 12u);
        EXPECT_EQ(f.find_first_not_of("0123456789abcdef"), std::string::npos) << f;
        EXPECT_EQ(f.find("sk"), std::string::npos);
    }
    EXPECT_EQ(CS::fingerprint(""), "e3b0c44298fc");
    EXPECT_NE(CS::fingerprint("sk-proj-abcdef0123456789"), CS::fingerprint("sk-proj-abcdef0123456788"));
}

TEST_F(CloudConfigTest, PickModelKeepsNewestGeneralTranscriber) {
    using List = std::vector<std::pair<std::string, double>>;
    const struct {
        const char* name;
        List models;
        std::optional<std::string> want;
    } cases[] = {
        {"the spec's list",
         {{"whisper-1", 1}, {"gpt-4o-transcribe", 2}, {"gpt-4o-mini-transcribe", 3}, {"gpt-4o-transcribe-diarize", 4},
          {"gpt-transcribe", 5}, {"gpt-live-transcribe", 6}, {"gpt-realtime-whisper", 7}},
         "gpt-transcribe"},
        {"streaming only", {{"gpt-live-transcribe", 9}}, std::nullopt},
        {"tie: first wins", {{"b-transcribe", 4}, {"a-transcribe", 4}}, "b-transcribe"},
        {"case-sensitive suffix", {{"x-Transcribe", 9}, {"y-transcribe", 1}}, "y-transcribe"},
        {"mini anywhere", {{"minimal-transcribe", 9}}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CS::pickModel(c.models), c.want) << c.name;
}

TEST_F(CloudConfigTest, PricesForListedDatedAndUnknownModels) {
    const struct {
        const char* model;
        double seconds;
        double dollars;
    } cases[] = {
        {"gpt-transcribe", 60, 0.0045},
        {"gpt-4o-mini-transcribe-2025-12-15", 60, 0.003},
        {"gpt-4o-transcribe", 30, 0.003},
        {"whisper-1", 120, 0.012},
        {"gpt-9-transcribe", 60, 0.02},
        {"gpt-transcribe-preview", 60, 0.02},  // a word, not a date
        {"gpt-transcribe-2", 60, 0.0045},      // begins with a listed id and "-2"
        {"", 60, 0.02},
        {"gpt-transcribe", 0, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(CS::price(c.model, c.seconds), c.dollars, 1e-9) << c.model;
}

class ModelListTest : public CloudConfigTest {
protected:
    void SetUp() override {
        CloudConfigTest::SetUp();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::openAI, server.url()));
        platform::Clock::useVirtual();
    }
    static std::string list(const char* items) { return std::string(R"({"object":"list","data":[)") + items + "]}"; }
    LoopbackServer server;
};

TEST_F(ModelListTest, AsksOnceADayPerKeyAndKeepsTheChoiceWhenTheListFails) {
    server.then(Answer::ok(list(R"({"id":"whisper-1","created":1},{"id":"gpt-4o-transcribe","created":2})")));
    EXPECT_EQ(CS::resolveModel("sk-one"), "gpt-4o-transcribe");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/v1/models");
    EXPECT_EQ(platform::findHeader(server.requests()[0].headers, "authorization"), "Bearer sk-one");

    platform::Clock::advance(86399);
    EXPECT_EQ(CS::resolveModel("sk-one"), "gpt-4o-transcribe");
    EXPECT_EQ(server.requests().size(), 1u) << "a second look within a day asks nothing";

    // Another key is asked for on its own: its account may lack the first key's model.
    server.then(Answer::withStatus(401, R"({"error":{"code":"invalid_api_key"}})"));
    EXPECT_EQ(CS::resolveModel("sk-two"), std::nullopt);
    EXPECT_EQ(server.requests().size(), 2u);

    platform::Clock::advance(1);
    server.then(Answer::withStatus(503));
    EXPECT_EQ(CS::resolveModel("sk-one"), "gpt-4o-transcribe") << "a failed refresh keeps the older choice";
    EXPECT_EQ(server.requests().size(), 3u);
    server.then(Answer::ok(list(R"({"id":"gpt-transcribe","created":5})")));
    EXPECT_EQ(CS::resolveModel("sk-one"), "gpt-transcribe") << "still stale, so it asks again";
}

TEST_F(ModelListTest, ListsOfTheWrongShapeLeaveTheCacheAsItWas) {
    server.then(Answer::ok(list(R"({"id":"gpt-4o-transcribe","created":2})")));
    ASSERT_EQ(CS::resolveModel("sk-k"), "gpt-4o-transcribe");
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"status 201", Answer::withStatus(201, list(R"({"id":"gpt-transcribe","created":9})"))},
        {"a non-object element", Answer::ok(list(R"({"id":"gpt-transcribe","created":9},"gpt-x-transcribe")"))},
        {"data not an array", Answer::ok(R"({"data":{"id":"gpt-transcribe"}})")},
        {"not JSON", Answer::ok("<html>")},
        {"top level array", Answer::ok(R"([{"id":"gpt-transcribe","created":9}])")},
        {"no suitable model", Answer::ok(list(R"({"id":"gpt-live-transcribe","created":9},{"created":10})"))},
        {"huge", Answer::hugeBody(64u << 20)},
        {"not HTTP", Answer::rawBytes("garbage\r\n\r\n")},
    };
    for (const auto& c : cases) {
        platform::Clock::advance(86400);
        server.then(c.answer);
        EXPECT_EQ(CS::resolveModel("sk-k"), "gpt-4o-transcribe") << c.name;
    }
    // Missing "created" counts as 0; objects without an id string are skipped.
    platform::Clock::advance(86400);
    server.then(Answer::ok(list(R"({"id":5},{"id":"a-transcribe"},{"id":"b-transcribe","created":"7"})")));
    EXPECT_EQ(CS::resolveModel("sk-k"), "a-transcribe");
}

TEST_F(ModelListTest, ASlowListEndsAtSixSecondsOnTheClock) {
    server.then(Answer::ok().heldUntilReleased());
    auto resolving = std::async(std::launch::async, [] { return CS::resolveModel("sk-slow"); });
    ASSERT_TRUE(server.waitForHeld(1));
    platform::Clock::advance(5.9);
    EXPECT_EQ(resolving.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    platform::Clock::advance(0.1);
    ASSERT_EQ(resolving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(resolving.get(), std::nullopt);
    server.release();
}

TEST_F(ModelListTest, NoAddressSendsNothing) {
    platform::HttpConfig::reset();
    EXPECT_EQ(CS::resolveModel("sk-k"), std::nullopt);
    EXPECT_TRUE(platform::Http::log().empty());
}

}  // namespace
