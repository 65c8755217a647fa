// The launched app reads the person's sign-in through the account client: the status menu's account
// row and the name check's account both follow the token kept in the keychain.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "app/EntryPoint.h"
#include "platform/Keychain.h"
#include "platform/Menu.h"
#include "speech/NameCheck.h"
#include "tests/launch/LaunchFixture.h"

namespace murmelo::test {
namespace {

bool offersSignIn(const std::shared_ptr<platform::Menu>& menu) {
    if (!menu) return false;
    for (const auto& item : menu->items())
        if (item && (item->action == "signInToNorvane" || offersSignIn(item->submenu))) return true;
    return false;
}

TEST_F(Launch, ASignInKeptInTheKeychainReadsSignedInInTheMenuAndForTheNameCheck) {
    // What the entry point does before the app's own launch: step 3 and the gate of step 12.
    EntryPoint::configureAccount();
    NorvaneAccountGate::openForTheRunningApp();

    launch();
    ASSERT_TRUE(app->statusItem());
    EXPECT_TRUE(offersSignIn(app->statusItem()->menu())) << "signed out: the menu offers the sign-in";
    EXPECT_EQ(NameCheck::account(), std::nullopt);
    app.reset();
    platform::RunLoop::main().drainPosted();

    platform::Keychain::Item token;
    token.service = NorvanePro::service();
    token.account = "token";
    token.value = "nv-launch-token";
    platform::Keychain::Script::seed(token);
    launch();
    ASSERT_TRUE(app->statusItem());
    EXPECT_FALSE(offersSignIn(app->statusItem()->menu()));
    EXPECT_EQ(NameCheck::account(), std::optional<std::string>("nv-launch-token"));
    for (const auto& l : platform::Log::captured()) EXPECT_EQ(l.find("nv-launch-token"), std::string::npos) << l;
}

}  // namespace
}  // namespace murmelo::test
