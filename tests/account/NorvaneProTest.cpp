// The account client with the gate open: configuration and its misuse lines, the signed-in reads,
// sign-out, the published address, the hub, the attempt ledger and the sign-in methods.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "account/NorvaneSignInMethod.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/HttpConfig.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "tests/account/AccountTestSupport.h"

#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

using platform::Keychain;

class NorvaneProTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The gate is opened before the drain, so anything posted while opening it runs before the
        // test body.
        NorvaneAccountGate::openForTheRunningApp();
        platform::RunLoop::main().drainPosted();
        Keychain::Script::reset();
        platform::Bundle::resetToDefaults();
        platform::HttpConfig::reset();
        platform::Log::startCapture();
    }
    void TearDown() override {
        platform::Log::stopCapture();
        platform::RunLoop::main().drainPosted();
        platform::HttpConfig::reset();
        platform::Bundle::resetToDefaults();
        Keychain::Script::reset();
    }
};

// Runs in a forked child so the unconfigured state and its log lines start fresh for this process
// only.
TEST_F(NorvaneProTest, ReadsBeforeConfigureAreLoggedEachTimeAndAnswerPlaceholders) {
    EXPECT_TRUE(passesInChild([] {
        platform::Log::startCapture();
        EXPECT_FALSE(NorvanePro::isConfigured());
        EXPECT_EQ(NorvanePro::product(), "UNCONFIGURED-com.norvane.murmelo");
        // Without a bundle identifier the placeholder product is UNCONFIGURED-unknown.
        platform::Bundle::setInfo("CFBundleIdentifier", std::nullopt);
        EXPECT_EQ(NorvanePro::product(), "UNCONFIGURED-unknown");
        EXPECT_EQ(NorvanePro::urlScheme(), "unconfigured");
        // Two product reads log the same misuse line twice, and the urlScheme read adds its own
        // shorter line.
        const std::string misuse =
            "NorvaneAccount: product read before configure(). Call NorvanePro.configure(product:urlScheme:) at launch.";
        EXPECT_EQ(platform::Log::captured(),
                  (std::vector<std::string>{misuse, misuse, "NorvaneAccount: urlScheme read before configure()."}));
        // Setting the product alone is not enough; isConfigured needs both product and scheme.
        NorvanePro::setProduct("murmelo");
        EXPECT_FALSE(NorvanePro::isConfigured()) << "both values are needed";
        NorvanePro::configure("murmelo", "murmelo");
        NorvanePro::configure("other", "otherscheme");  // a second call replaces both
        EXPECT_TRUE(NorvanePro::isConfigured());
        EXPECT_EQ(NorvanePro::product(), "other");
        EXPECT_EQ(NorvanePro::urlScheme(), "otherscheme");
        // Reads after configure log nothing, so the count stays at the three earlier lines.
        EXPECT_EQ(platform::Log::captured().size(), 3u);
    }));
}

// The keychain service name is the bundle identifier plus .account.
TEST_F(NorvaneProTest, TheServiceFollowsTheBundleIdentifier) {
    EXPECT_EQ(NorvanePro::service(), "com.norvane.murmelo.account");
    platform::Bundle::setInfo("CFBundleIdentifier", std::nullopt);
    EXPECT_EQ(NorvanePro::service(), "com.norvane.app.account");
    // A missing identifier and an empty one fall back to the same name.
    platform::Bundle::setInfo("CFBundleIdentifier", "");
    EXPECT_EQ(NorvanePro::service(), "com.norvane.app.account");
}

// The line depends on whether a usable token is stored, and adds the email address when one is
// present.
TEST_F(NorvaneProTest, TheSignedInLineNamesTheAddressWhenThereIsOne) {
    EXPECT_EQ(NorvanePro::signedInLine(), NorvanePro::notSignedInLine);
    // A plain string that is not a claims token still counts as signed in here.
    seedAccountItem("token", "tok-1");
    EXPECT_EQ(NorvanePro::signedInLine(), "Signed into your Norvane account.");
    seedAccountItem("email", "ada@example.test");
    EXPECT_EQ(NorvanePro::email(), "ada@example.test");
    EXPECT_EQ(NorvanePro::signedInLine(), "Signed into your Norvane account with ada@example.test.");
    // An address without a usable token is still signed out.
    seedAccountItem("token", tokenWith({{"exp", 1.0}}));
    // A token with an exp claim of 1.0 is rejected, so the stored email no longer counts as signed
    // in.
    EXPECT_EQ(NorvanePro::signedInLine(), NorvanePro::notSignedInLine);
}

// Sign-out must remove the three account items in order, clear the published address, set the
// declined flag, outdate the running auth attempt and post one change notification later on the
// main loop.
TEST_F(NorvaneProTest, SignOutRemovesTheItemsInOrderAndPostsOnce) {
    seedAccountItem("token", "tok-1");
    seedAccountItem("email", "ada@example.test");
    seedAccountItem("sync", "sync-1");
    // This synchronizable item belongs to another service, and sign-out must leave it in place.
    Keychain::Item keyring;
    keyring.service = "app.norvane.keyring";
    keyring.account = "app.norvane.keyring";
    keyring.synchronizable = true;
    keyring.value = "kr-1";
    Keychain::Script::seed(keyring);
    auto& d = platform::Defaults::standard();
    d.setString(NorvanePro::publishedEmailKey, "ada@example.test");
    // Starting an attempt before sign-out lets the test confirm that sign-out makes it no longer
    // current.
    const uint64_t attempt = NorvanePro::beginAuthAttempt();
    int posted = 0;
    bool onMain = false;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NorvanePro::accountDidChange, [&](const platform::Notification&) {
            ++posted;
            onMain = platform::RunLoop::isMainThread();
        });
    Keychain::Script::reset();

    // The notification is not delivered during the call; it arrives only when the main loop
    // drains.
    NorvanePro::signOut();
    EXPECT_EQ(posted, 0) << "posted later, on the main loop";
    platform::RunLoop::main().drainPosted();
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(NorvanePro::token());
    EXPECT_EQ(NorvanePro::email(), "");
    EXPECT_FALSE(NorvanePro::syncToken());
    std::vector<std::string> removed;
    // Only remove calls are collected, in log order, so the expected vector checks their order
    // too.
    for (const auto& c : Keychain::Script::log())
        if (c.op == Keychain::Op::remove) removed.push_back(c.account);
    EXPECT_EQ(removed, (std::vector<std::string>{"token", "email", "sync"}));
    EXPECT_FALSE(d.object(NorvanePro::publishedEmailKey));
    // Sign-out also sets the handoff-declined flag to true.
    EXPECT_EQ(d.boolean(NorvanePro::handoffDeclinedKey), true);
    EXPECT_FALSE(NorvanePro::authLedger().isCurrent(attempt)) << "a sign-in under way is outdated";
    const auto items = Keychain::Script::items();
    ASSERT_TRUE(items);
    // After sign-out only the keyring item is left.
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front(), keyring) << "the shared keyring item stays";
}

// Publishing copies the stored email into defaults and counts writes through the defaults change
// notification, which shows that republishing an unchanged value, present or absent, writes
// nothing.
TEST_F(NorvaneProTest, ThePublishedAddressFollowsTheEmailItemAndAnUnchangedOneWritesNothing) {
    auto& d = platform::Defaults::standard();
    int writes = 0;
    // Only notifications whose userInfo key is a string equal to the published-email key are
    // counted.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Defaults::changedNotification, [&](const platform::Notification& n) {
            if (n.userInfo.is_object() && n.userInfo.contains("key") && n.userInfo["key"].is_string() &&
                n.userInfo["key"] == NorvanePro::publishedEmailKey)
                ++writes;
        });
    seedAccountItem("email", "ada@example.test");
    NorvanePro::publishSignedInAddress();
    EXPECT_EQ(d.string(NorvanePro::publishedEmailKey), "ada@example.test");
    EXPECT_EQ(writes, 1);
    NorvanePro::publishSignedInAddress();
    EXPECT_EQ(writes, 1);
    // Saving an empty email makes publishing remove the key; that removal counts as one write.
    NorvanePro::kcSave("email", "");
    NorvanePro::publishSignedInAddress();
    EXPECT_FALSE(d.object(NorvanePro::publishedEmailKey));
    EXPECT_EQ(writes, 2);
    NorvanePro::publishSignedInAddress();
    EXPECT_EQ(writes, 2);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// With no hub set the hub is empty and there is no account URL; once set, the account URL is the
// hub plus /account.
TEST_F(NorvaneProTest, TheHubComesFromItsOwnAddressAndTheAccountPageIsBuiltOnIt) {
    EXPECT_EQ(NorvanePro::hub(), "");
    EXPECT_EQ(NorvanePro::accountURL(), std::nullopt);
    EXPECT_EQ(platform::HttpConfig::variable(platform::HttpConfig::Service::hub), "MURMELO_NORVANE_HUB_URL");
    // setHub drops the trailing slash before storing the hub.
    EXPECT_TRUE(NorvanePro::setHub("https://hub.example.test/"));
    EXPECT_EQ(NorvanePro::hub(), "https://hub.example.test");
    EXPECT_EQ(NorvanePro::accountURL(), "https://hub.example.test/account");
    EXPECT_FALSE(NorvanePro::setHub("http://hub.example.test"));
    EXPECT_TRUE(NorvanePro::setHub("http://127.0.0.1:4321"));
    EXPECT_EQ(NorvanePro::accountURL(), "http://127.0.0.1:4321/account");
}

// Each begin returns the previous number plus one, and only the newest number is current.
TEST_F(NorvaneProTest, TheLedgerKnowsOnlyTheNewestAttemptCurrent) {
    const uint64_t first = NorvanePro::beginAuthAttempt();
    const uint64_t second = NorvanePro::beginAuthAttempt();
    EXPECT_EQ(second, first + 1);
    EXPECT_FALSE(NorvanePro::authLedger().isCurrent(first));
    EXPECT_TRUE(NorvanePro::authLedger().isCurrent(second));
    NorvaneAuthLedger l;
    // end advances the counter too: on a fresh ledger 0 stops being current after end, and the
    // next begin returns 2.
    l.end();
    EXPECT_FALSE(l.isCurrent(0));
    EXPECT_EQ(l.begin(), 2u);
}

// ordered puts the last method first when it is available, keeps allCases order for the rest
// whatever the order of available, and drops duplicates.
TEST_F(NorvaneProTest, SignInMethodsOrderTheLastOneFirstOnlyWhenItIsOffered) {
    using M = NorvaneSignInMethod;
    struct Case {
        std::optional<M> last;
        std::vector<M> available;
        std::vector<M> expected;
    };
    // allCases fixes the base order that every expected list follows.
    const std::vector<M> all = SignInMethods::allCases();
    EXPECT_EQ(all, (std::vector<M>{M::link, M::google, M::apple, M::passkey, M::password}));
    // Apple is not offered, so its case keeps the base order; the repeated password appears once.
    const Case cases[] = {
        {std::nullopt, all, {M::link, M::google, M::apple, M::passkey, M::password}},
        {M::passkey, all, {M::passkey, M::link, M::google, M::apple, M::password}},
        {M::apple, {M::password, M::google}, {M::google, M::password}},
        {M::google, {M::password, M::google, M::link}, {M::google, M::link, M::password}},
        {std::nullopt, {M::password, M::password, M::link}, {M::link, M::password}},
        {M::link, {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SignInMethods::ordered(c.last, c.available), c.expected);
    // Passkey gets no hub hint, while google gets one pair, provider=google.
    EXPECT_TRUE(SignInMethods::hubHint(M::passkey).empty());
    const auto hint = SignInMethods::hubHint(M::google);
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_EQ(hint[0].name, "provider");
    EXPECT_EQ(hint[0].value, "google");
    EXPECT_EQ(SignInMethods::title(M::link), "Email me a sign-in link");
}

// Each method is stored under its raw value and read back; any other stored value reads as
// nullopt.
TEST_F(NorvaneProTest, TheLastMethodIsKeptByItsExactRawValue) {
    using M = NorvaneSignInMethod;
    auto& d = platform::Defaults::standard();
    for (M m : SignInMethods::allCases()) {
        NorvanePro::setLastSignInMethod(m);
        EXPECT_EQ(d.string(NorvanePro::lastSignInMethodKey), rawValue(m));
        EXPECT_EQ(NorvanePro::lastSignInMethod(), m);
    }
    EXPECT_EQ(rawValue(M::passkey), "passkey");
    // A raw value in the wrong case does not parse.
    d.setString(NorvanePro::lastSignInMethodKey, "Passkey");
    EXPECT_EQ(NorvanePro::lastSignInMethod(), std::nullopt);
    // An integer stored under the key reads as nullopt too.
    d.setInteger(NorvanePro::lastSignInMethodKey, 3);
    EXPECT_EQ(NorvanePro::lastSignInMethod(), std::nullopt);
    // Setting nullopt removes the key from defaults.
    NorvanePro::setLastSignInMethod(std::nullopt);
    EXPECT_FALSE(d.object(NorvanePro::lastSignInMethodKey));
}

}  // namespace
}  // namespace murmelo::test
