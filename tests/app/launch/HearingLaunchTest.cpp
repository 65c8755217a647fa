// The launched app reaches the hearing server through the client the launch puts in place: a forget
// left pending goes out after launch, a cloud take's key-down warms the server, the session's give-up
// counts against it, the seam answers signed in for a sign-in kept in the keychain, and the session's
// race rules and wait come from the race.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "app/EntryPoint.h"
#include "app/LaunchNeighbours.h"
#include "platform/Defaults.h"
#include "platform/HttpConfig.h"
#include "platform/Keychain.h"
#include "platform/Task.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"
#include "speech/RazodiZedurid.h"
#include "speech/StudioFirst.h"
#include "tests/app/launch/LaunchFixture.h"
#include "tests/support/LoopbackServer.h"

#include <nlohmann/json.hpp>

namespace murmelo::test {
namespace {

TEST_F(Launch, TheHearingClientIsWiredAtLaunch) {
    LoopbackServer studio;
    studio.on("/v1/forget", LoopbackServer::Answer::ok(R"({"ok":true})"));
    studio.on("/", LoopbackServer::Answer::ok());
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hearing, studio.url()));
    EntryPoint::configureAccount();
    NorvaneAccountGate::openForTheRunningApp();
    platform::Keychain::Item item;
    item.service = NorvanePro::service();
    item.account = "token";
    item.value = "nv-hearing-token";
    platform::Keychain::Script::seed(item);
    RazodiZedurid::save(RazodiZedurid::Access{studio.url(), "rz_launch", platform::Clock::now(),
                                              RazodiZedurid::fingerprint("nv-hearing-token")});
    platform::Defaults::standard().set(RazodiZedurid::pendingKey,
                                       platform::DefaultsValue::dictionary({{"murmelo-mac", 2}}));
    RazodiZedurid::setBackend(std::nullopt);
    LaunchNeighbours::retryPendingForget = nullptr;
    SessionHooks::serverGaveUp = nullptr;
    SessionHooks::studioWaitLeft = nullptr;
    SessionHooks::studioSettles = nullptr;
    SessionHooks::studioLateLimit = nullptr;

    launch();

    // Launch step 10: the pending forget reaches the server and, confirmed, leaves nothing pending.
    ASSERT_TRUE(studio.waitForRequests(1));
    platform::Task::waitAll();
    std::vector<LoopbackServer::Request> forgets;
    for (const auto& r : studio.requests())
        if (r.path == "/v1/forget") forgets.push_back(r);
    ASSERT_EQ(forgets.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(forgets[0].body)["upto"], 2);
    EXPECT_TRUE(RazodiZedurid::pendingMap().empty());

    // The seam answers through the client.
    EXPECT_TRUE(RazodiZedurid::signedIn());

    // A cloud take's key-down warms the hearing server's connection.
    ASSERT_TRUE(TakeHooks::cloudPrewarm);
    TakeHooks::cloudPrewarm();
    EXPECT_TRUE(studio.waitForRequests(2));
    bool warmed = false;
    for (const auto& r : studio.requests()) warmed = warmed || (r.method == "HEAD" && r.path == "/");
    EXPECT_TRUE(warmed);

    // The session's give-up is a miss of the shared client.
    ASSERT_TRUE(SessionHooks::serverGaveUp);
    SessionHooks::serverGaveUp();
    EXPECT_EQ(RazodiZedurid::shared().lastNote().rfind("Studio missed (too slow, this Mac read it)", 0), 0u)
        << RazodiZedurid::shared().lastNote();

    // The race's wait: after three fast answers a short take waits its budget; after slow ones, not.
    ASSERT_TRUE(SessionHooks::studioWaitLeft);
    StudioFirst::resetRecent();
    for (int i = 0; i < 3; ++i) StudioFirst::note(0.2, 2);
    EXPECT_DOUBLE_EQ(SessionHooks::studioWaitLeft(0.1, 2), 0.35);
    for (int i = 0; i < 9; ++i) StudioFirst::note(1.5, 2);
    EXPECT_EQ(SessionHooks::studioWaitLeft(0.1, 2), 0);
    StudioFirst::resetRecent();
    ASSERT_TRUE(SessionHooks::studioSettles);
    EXPECT_TRUE(SessionHooks::studioSettles("overlap", "Send it."));
    ASSERT_TRUE(SessionHooks::studioLateLimit);
    EXPECT_NEAR(SessionHooks::studioLateLimit(90), 3.9, 1e-9);

    RazodiZedurid::setBackend(std::nullopt);
    platform::HttpConfig::reset();
}

}  // namespace
}  // namespace murmelo::test
