// The launched app starts the feedback hub: its product key, the build's ingest key, success tracking
// and the account's token, read on the main loop for a report sent from a worker.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "app/EntryPoint.h"
#include "app/FeedbackKey.h"
#include "app/LaunchNeighbours.h"
#include "feedback/Feedback.h"
#include "platform/Keychain.h"
#include "tests/launch/LaunchFixture.h"

#include <chrono>
#include <future>

namespace murmelo::test {
namespace {

TEST_F(Launch, TheFeedbackHubIsStartedWithItsKeysAndTheAccountsToken) {
    Feedback::reset();
    LaunchNeighbours::feedbackStart = nullptr;
    EntryPoint::configureAccount();
    NorvaneAccountGate::openForTheRunningApp();
    platform::Keychain::Item token;
    token.service = NorvanePro::service();
    token.account = "token";
    token.value = "nv-feedback-token";
    platform::Keychain::Script::seed(token);

    launch();
    ASSERT_TRUE(LaunchNeighbours::feedbackStart);
    EXPECT_EQ(Feedback::appKey, "murmelo");
    EXPECT_EQ(Feedback::ingestKey, FeedbackKey::ingestKey().value_or(""));
    EXPECT_TRUE(Feedback::tracksSuccess);
    ASSERT_TRUE(Feedback::accountToken);

    // From a worker, the token is read on the main loop.
    auto reading = std::async(std::launch::async, [] { return Feedback::currentAccountToken(); });
    for (int i = 0; i < 2000 && reading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready; ++i)
        platform::RunLoop::main().drainPosted();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(reading.get(), std::optional<std::string>("nv-feedback-token"));
    Feedback::reset();
}

}  // namespace
}  // namespace murmelo::test
