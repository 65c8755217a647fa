// The launched app reads the person's sign-in through the account client: the status menu's account
// row and the name check's account both follow the token kept in the keychain.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "app/EntryPoint.h"
#include "app/probes/SignedInGate.h"
#include "platform/Keychain.h"
#include "platform/Menu.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/HttpConfig.h"
#include "platform/URLComponents.h"
#include "platform/URLOpener.h"
#include "speech/NameCheck.h"
#include "tests/support/FakeBrowser.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <thread>
#include "tests/app/launch/LaunchFixture.h"

namespace murmelo::test {
namespace {

using murmelo::test::LoopbackServer;

// Searches the menu tree depth-first and returns true once any row, at any depth, carries the
// sign-in action. A null menu, such as the submenu of a plain row, ends that branch with false.
// For example, a top-level row whose submenu holds the sign-in row returns true through the
// recursive call.
bool offersSignIn(const std::shared_ptr<platform::Menu>& menu) {
    if (!menu) return false;
    for (const auto& item : menu->items())
        if (item && (item->action == "signInToNorvane" || offersSignIn(item->submenu))) return true;
    return false;
}

// The test runs two launches in one process. The first has an empty keychain, and the second has a
// token seeded before it starts, so only the seeded token can explain the change to signed in.
TEST_F(Launch, ASignInKeptInTheKeychainReadsSignedInInTheMenuAndForTheNameCheck) {
    // What the entry point does before the app's own launch: step 3 and the gate of step 12.
    EntryPoint::configureAccount();
    NorvaneAccountGate::openForTheRunningApp();

    launch();
    ASSERT_TRUE(app->statusItem());
    EXPECT_TRUE(offersSignIn(app->statusItem()->menu())) << "signed out: the menu offers the sign-in";
    // No token has been seeded yet, so the name check has no account.
    EXPECT_EQ(NameCheck::account(), std::nullopt);
    // Dropping the first app and draining the main loop makes work it posted run now rather than
    // during the second launch.
    app.reset();
    platform::RunLoop::main().drainPosted();

    // The token is stored under the account service with the account name "token", which is where
    // the second launch reads it. Its value is what the name check must then return.
    platform::Keychain::Item token;
    token.service = NorvanePro::service();
    token.account = "token";
    token.value = "nv-launch-token";
    platform::Keychain::Script::seed(token);
    launch();
    ASSERT_TRUE(app->statusItem());
    EXPECT_FALSE(offersSignIn(app->statusItem()->menu()));
    EXPECT_EQ(NameCheck::account(), std::optional<std::string>("nv-launch-token"));
    // The token's text must not reach any captured log line. A failure prints the offending line.
    for (const auto& l : platform::Log::captured()) EXPECT_EQ(l.find("nv-launch-token"), std::string::npos) << l;
}

TEST_F(Launch, TheAccountProbesSignedInFlagOpensTheGateOfTheInstalledApp) {
    // Clearing the hook first shows that the next call installs it, rather than an earlier test.
    SignedInGate::openAccountGate = nullptr;
    EntryPoint::configureAccount();
    ASSERT_TRUE(SignedInGate::openAccountGate) << "\"--signed-in\" would read signed out";
    // With the bundle path set to the installed copy's path, the probe's open acts as it would for
    // the installed app.
    platform::Bundle::setBundlePath(SignedInGate::installedPath);
    EXPECT_TRUE(SignedInGate::open());
    EXPECT_TRUE(NorvaneAccountGate::isOpen());
    platform::Bundle::resetToDefaults();
}

TEST_F(Launch, OpeningTheGateRunsTheKeyringLaunchCheckThenActivationsRunItsTick) {
    // Signed out here, signed in elsewhere: the shared keyring item holds a token.
    const std::string group = "ABCDE12345.app.norvane.keyring";
    // The group is declared in the bundle info and granted as an entitlement. The seeded item
    // carries the same group, sync and data-protection flags, so a lookup in that group finds it.
    platform::Bundle::setInfo(NorvanePro::keyringGroupInfoKey, group);
    platform::Keychain::Script::entitle(group, true);
    platform::Keychain::Item keyring;
    keyring.service = NorvanePro::keyringService;
    keyring.account = NorvanePro::keyringAccount;
    keyring.accessGroup = group;
    keyring.synchronizable = true;
    keyring.dataProtection = true;
    keyring.value = std::string(NorvanePro::keyringTokenPrefix) + "launch";
    platform::Keychain::Script::seed(keyring);
    LoopbackServer hub;
    // A 503 refuses the hand-off, so the app stays signed out and a later activation runs it
    // again.
    hub.on("/native/handoff", LoopbackServer::Answer::withStatus(503));
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hub, hub.url()));
    // Clearing keyring state keeps an earlier test's launch check from counting as already done.
    NorvanePro::resetKeyringForTests();

    // Step 3: configuring queues the check, but the gate is still shut then.
    EntryPoint::configureAccount();
    ASSERT_TRUE(NorvaneAccountGate::afterOpening) << "the gate's follow-up is the launch check";
    // Draining the main loop runs whatever the configuration queued. With the gate still shut, no
    // request may reach the hub.
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(hub.requests().empty());
    // Step 12: the gate opens; its follow-up runs the check.
    NorvaneAccountGate::openForTheRunningApp();
    launch();
    ASSERT_TRUE(hub.waitForRequests(1));
    EXPECT_EQ(hub.requests()[0].path, "/native/handoff");
    // The hand-off authenticates with the shared keyring token itself, sent as a bearer token.
    EXPECT_EQ(platform::findHeader(hub.requests()[0].headers, "Authorization"), "Bearer " + keyring.value);
    // The hand-off ends refused; the next activation tries again.
    const auto settled = [&](size_t n) {
        for (int i = 0; i < 2000 && hub.requests().size() < n; ++i) {
            platform::RunLoop::main().drainPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (hub.requests().size() < n)
                platform::NotificationCenter::defaultCenter().post(platform::Application::didBecomeActiveNotification);
        }
        return hub.requests().size() >= n;
    };
    EXPECT_TRUE(settled(2)) << "an activation runs the hand-off again";
    // Dropping the app before resetting the keyring, HTTP and bundle settings means no last tick
    // runs against the restored defaults.
    app.reset();
    platform::RunLoop::main().drainPosted();
    NorvanePro::resetKeyringForTests();
    platform::HttpConfig::reset();
    platform::Bundle::resetToDefaults();
}

TEST_F(Launch, TheStatusMenusSignInFinishesThroughTheURLHandlerAndOtherLinksStillReachTheCommands) {
    EntryPoint::configureAccount();
    NorvaneAccountGate::openForTheRunningApp();
    // Clearing the URL opener before the fake browser installs itself keeps an earlier test's
    // state out of this one.
    platform::URLOpener::reset();
    LoopbackServer hub;
    // The hub's page sends the browser back through the app's scheme with a code.
    hub.onHead("/native/authorize", [&hub](const LoopbackServer::Request& r) {
        const auto parts = platform::URLComponents::parse(hub.url(r.target));
        const auto value = [&](const char* name) {
            const auto* i = parts ? parts->first(name) : nullptr;
            return i && i->value ? *i->value : std::string();
        };
        return LoopbackServer::Answer::withStatus(
            302, "", {{"Location", value("callback") + "?state=" + value("state") + "&code=menu-code"}});
    });
    // The token exchange answers with the account token that the app must end up storing.
    hub.on("/native/token", LoopbackServer::Answer::ok(R"({"account_token":"nv-menu-token","email":"ada@example.com"})"));
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hub, hub.url()));
    FakeBrowser browser;
    browser.install();
    // Links the fake browser would open in the app are passed to the app's URL handler, as the
    // system would pass them.
    browser.setHandOff([this](const std::string& link) { app->application(platform::Application::shared(), {link}); });

    launch();
    app->signInToNorvane();
    // Returns the stored sign-in token, or an empty string while there is none.
    const auto stored = [] {
        const auto items = platform::Keychain::Script::items();
        if (items)
            for (const auto& i : *items)
                if (i.service == NorvanePro::service() && i.account == "token") return i.value;
        return std::string();
    };
    // Waits up to 10000 rounds of draining plus 1 ms for the token exchange to finish.
    for (int i = 0; i < 10000 && stored().empty(); ++i) {
        platform::RunLoop::main().drainPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stored(), "nv-menu-token") << "the menu's sign-in came back through the URL handler";
    // Exactly one link came back through the app's scheme, and it carries the state.
    ASSERT_EQ(browser.handedOff().size(), 1u);
    EXPECT_EQ(browser.handedOff()[0].rfind("murmelo://auth?state=", 0), 0u);
    for (int i = 0; i < 200; ++i) platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(notices.empty()) << notices.front();

    // A link that is no sign-in return still reaches the URL commands (which refuse it without a key).
    app->application(platform::Application::shared(), {"murmelo://start-dictation"});
    bool refused = false;
    for (const auto& l : platform::Log::captured()) refused |= l.find("refused a start-dictation link") != std::string::npos;
    EXPECT_TRUE(refused);
    // The one-time code from the redirect must not appear in any log line.
    for (const auto& l : platform::Log::captured()) EXPECT_EQ(l.find("menu-code"), std::string::npos) << l;
    // The hand-off callback dereferences app. Waiting for the browser to go idle before resetting
    // app keeps a late hand-off from reaching a destroyed app.
    for (int i = 0; i < 1000 && !browser.idle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app.reset();
    platform::RunLoop::main().drainPosted();
    platform::URLOpener::reset();
    platform::HttpConfig::reset();
}

}  // namespace
}  // namespace murmelo::test
