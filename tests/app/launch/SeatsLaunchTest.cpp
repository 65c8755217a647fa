// The launched app reaches the person's AI plans through the client behind `Seats`: the access kept
// in "seats.json" is the one it answers, and a served polish goes to the server that access names.
#include "platform/Http.h"
#include "polish/ServedPolish.h"
#include "speech/Seats.h"
#include "tests/app/launch/LaunchFixture.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <future>

namespace murmelo::test {
namespace {

TEST_F(Launch, TheAccessInSeatsJsonIsTheOneTheLaunchedAppUsesForAServedPolish) {
    LoopbackServer server;
    server.on("/v1/polish", LoopbackServer::Answer::ok(R"({"text":"So, the memo goes out Friday.","seat":"claude"})"));
    Seats::setBackend(std::nullopt);
    const SeatsAccess kept{server.url(), "st_LAUNCH-SECRET-3", "ada@example.test", 1'800'000'000, std::string("acct")};
    Seats::save(kept);
    EXPECT_EQ(Seats::access(), std::nullopt) << "before the launch nothing reads the file";

    // Nobody is signed in to the account here, so the launch's link refresh would rightly delete the
    // access; this test is about the client reading the file, so the refresh is held back.
    LaunchNeighbours::aiPlansRefresh = [] {};
    launch();
    LaunchNeighbours::aiPlansRefresh = nullptr;
    EXPECT_EQ(Seats::access(), kept);
    auto polishing = std::async(std::launch::async, [] {
        return ServedPolish::improve("so um the memo goes out friday", "keep", std::nullopt, std::nullopt);
    });
    ASSERT_EQ(polishing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto result = polishing.get();
    ASSERT_TRUE(std::holds_alternative<ServedPolish::Answer>(result));
    EXPECT_EQ(std::get<ServedPolish::Answer>(result).text, "So, the memo goes out Friday.");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/v1/polish");
    EXPECT_EQ(platform::findHeader(server.requests()[0].headers, "Authorization"), "Bearer st_LAUNCH-SECRET-3");
    for (const auto& line : platform::Log::captured()) EXPECT_EQ(line.find("st_LAUNCH-SECRET-3"), std::string::npos) << line;

    // Signing out of the plans deletes the file: the launched app has no access any more.
    Seats::save(std::nullopt);
    EXPECT_EQ(Seats::access(), std::nullopt);
    Seats::setBackend(std::nullopt);
}

}  // namespace
}  // namespace murmelo::test
