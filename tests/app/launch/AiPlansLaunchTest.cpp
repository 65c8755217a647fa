// The launched app reaches the person's AI plans through the link the launch puts in place: with a
// sign-in in the keychain and an access linked for it, the launch's refresh confirms the access, the
// polish route picks the plans, and a proofread sentence finds the one before it through the hook.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "app/EntryPoint.h"
#include "app/LaunchNeighbours.h"
#include "platform/HttpConfig.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "polish/PolishServe.h"
#include "speech/DirUvoreVovi.h"
#include "speech/Seats.h"
#include "tests/app/launch/LaunchFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MainLoopWait.h"

namespace murmelo::test {
namespace {

TEST_F(Launch, TheAiPlansLinkIsConfirmedAtLaunch) {
    LoopbackServer plans;
    plans.on("/v1/whoami", LoopbackServer::Answer::ok(R"({"ok":true,"email":"ada@example.com"})"));
    EntryPoint::configureAccount();
    NorvaneAccountGate::openForTheRunningApp();
    platform::Keychain::Item item;
    item.service = NorvanePro::service();
    item.account = "token";
    item.value = "nv-plans-token";
    platform::Keychain::Script::seed(item);
    Seats::save(SeatsAccess{plans.url(), "st_launch", "ada@example.com", platform::Clock::now(),
                            DirUvoreVovi::fingerprint("nv-plans-token")});
    DirUvoreVovi::setBackend(std::nullopt);
    LaunchNeighbours::aiPlansRefresh = nullptr;
    MacSeatsCall::sentenceEnds = nullptr;

    launch();

    ASSERT_TRUE(drainUntil([] { return DirUvoreVovi::shared().isConnected(); }, 10))
        << DirUvoreVovi::shared().line();
    EXPECT_EQ(DirUvoreVovi::shared().line(), "Connected to your AI plans, signed in with ada@example.com.");
    EXPECT_EQ(PolishServe::route(), PolishServe::Route::seats);
    EXPECT_EQ(MacSeatsCall::before("Their going.", "Hi Sam. I sent it. Their going.", "mail"),
              std::optional<std::string>("I sent it."));
}

}  // namespace
}  // namespace murmelo::test
