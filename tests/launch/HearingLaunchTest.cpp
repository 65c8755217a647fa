// The launched app reaches the hearing server through the client the launch puts in place: a forget
// left pending goes out after launch, a cloud take's key-down warms the server, the session's give-up
// counts against it, and the seam answers signed in for a sign-in kept in the keychain.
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
#include "tests/launch/LaunchFixture.h"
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
    RazodiZedurid::setBackend(std::nullopt);
    platform::HttpConfig::reset();
}

}  // namespace
}  // namespace murmelo::test
