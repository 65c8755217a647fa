// Every sign-in route on a shut gate: answered with the gate's message, and nothing moves: no attempt
// is begun or retired, no browser, sheet or listener opens and the hub hears nothing.
#include "account/NorvaneAccountGate.h"
#include "account/NorvaneLoopbackReturn.h"
#include "account/NorvanePro.h"
#include "platform/Http.h"
#include "platform/PasskeyController.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"
#include "platform/WebAuthSession.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/MainLoopWait.h"

#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

// Starts every sign-in route on a shut gate in a child process. Each completion must arrive once,
// only after the caller returns, with no token and the gate's closedMessage as the error. The two
// data links are checked the same way. The test then requires that no sheet, auth attempt, passkey
// request, pending browser state, opened URL, web auth session or HTTP request came about.
TEST(SignInGate, EveryRouteAnswersTheGatesMessageAndMovesNothing) {
    EXPECT_TRUE(passesInChild([] {
        // Configuring and wiring the browser return gives the routes the setup they have in the
        // app. Draining runs the work that this setup posted before any route is started.
        NorvanePro::configure("murmelo", "murmelo");
        NorvanePro::setBrowserReturnWired(true);
        platform::RunLoop::main().drainPosted();
        using Start = std::function<void(NorvanePro::SignInCompletion)>;
        const std::pair<const char*, Start> routes[] = {
            {"signIn", [](auto c) { NorvanePro::signIn(nullptr, c); }},
            {"signInInBrowserByScheme", [](auto c) { NorvanePro::signInInBrowserByScheme(std::nullopt, c); }},
            {"signInShared",
             [](auto c) { NorvanePro::signInShared(std::make_shared<NorvanePro::Anchor>(), NorvaneSignInMethod::link, c); }},
            {"signInViaLoopback", [](auto c) { NorvanePro::signInViaLoopback(std::nullopt, c, [] { ADD_FAILURE(); }); }},
            {"signInWithDeviceCode",
             [](auto c) { NorvanePro::signInWithDeviceCode("Mac", [](NorvanePro::DeviceCode) { ADD_FAILURE(); }, c); }},
            {"signInWithPasskey", [](auto c) { NorvanePro::signInWithPasskey(nullptr, c); }},
            {"signInPreferringPasskey", [](auto c) { NorvanePro::signInPreferringPasskey(nullptr, c); }},
        };
        for (const auto& [what, start] : routes) {
            SCOPED_TRACE(what);
            const long before = NorvaneAccountGate::refusals();
            std::vector<std::optional<std::string>> errors;
            start([&](std::optional<std::string> token, std::optional<std::string> error) {
                EXPECT_FALSE(token);
                errors.push_back(error);
            });
            EXPECT_TRUE(errors.empty()) << "answered before its caller returned";
            // Pumps the main loop until the completion arrives, with a bound of 5.
            EXPECT_TRUE(drainUntil([&] { return !errors.empty(); }, 5));
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], std::string(NorvaneAccountGate::closedMessage));
            // Preferring a passkey asks twice: the passkey's refusal moves on to the browser's, refused too.
            EXPECT_EQ(NorvaneAccountGate::refusals(), before + (std::string(what) == "signInPreferringPasskey" ? 2 : 1));
        }
        // The data links open nothing either.
        EXPECT_FALSE(NorvanePro::openDownloadMyData());
        std::vector<bool> deleted;
        // openYourData must answer false exactly once, and only after it returns.
        NorvanePro::openYourData(nullptr, [&](bool d) { deleted.push_back(d); });
        EXPECT_TRUE(deleted.empty()) << "answered before its caller returned";
        EXPECT_TRUE(drainUntil([&] { return !deleted.empty(); }, 5));
        EXPECT_EQ(deleted, std::vector<bool>{false});
        EXPECT_FALSE(NorvanePro::sheetLive());
        // A current value of 0 in the ledger means no sign-in attempt was begun.
        EXPECT_EQ(NorvanePro::authLedger().current, 0u) << "no attempt begun";
        EXPECT_TRUE(platform::PasskeyController::Script::calls().empty());
        EXPECT_FALSE(NorvanePro::pendingBrowserState());
        EXPECT_TRUE(platform::URLOpener::opened().empty());
        EXPECT_TRUE(platform::WebAuthSession::Script::calls().empty());
        EXPECT_TRUE(platform::Http::log().empty());
    }));
}

}  // namespace
}  // namespace murmelo::test
