// The sign-in routes' shared end against the loopback hub: PKCE, the authorize address, the code
// exchange with every kind of answer, storing a sign-in under the attempt ledger, and a keychain that
// will not keep the token.
#include "account/NorvaneHub.h"
#include "platform/AppWindow.h"
#include "platform/Crypto.h"
#include "platform/URLComponents.h"
#include "tests/account/hub/HubTestSupport.h"

#include <set>

namespace murmelo::test {
namespace {

using platform::Keychain;

// Fixture whose answers are (token, error) pairs, one per exchange callback.
class SignInExchange : public HubTest {
protected:
    Answers<SignIn> answers;
    // attempt ties the exchange to the attempt ledger. The verifier defaults to "v" when a test
    // does not care about it.
    void exchange(const std::string& code, uint64_t attempt, std::optional<std::string> verifier = "v") {
        answers.call([&] {
            NorvanePro::exchange(code, verifier, attempt, [this](std::optional<std::string> t, std::optional<std::string> e) {
                answers.note({t, e});
            });
        });
    }
};

// One known pair is checked first. Then 200 verifiers are drawn: each must be 43 URL-safe
// characters with no padding, each challenge must have the same shape, and no verifier may repeat.
TEST(Pkce, TheKnownAnswerAndTheShapeOfEveryVerifier) {
    EXPECT_EQ(NorvanePro::pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    std::set<std::string> seen;
    const auto urlSafe = [](const std::string& s) {
        return s.size() == 43 && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
                                     std::string::npos;
    };
    for (int i = 0; i < 200; ++i) {
        const auto v = NorvanePro::pkceVerifier();
        EXPECT_TRUE(urlSafe(v)) << v;
        EXPECT_TRUE(urlSafe(NorvanePro::pkceChallenge(v)));
        seen.insert(v);
    }
    // A repeat would leave fewer than 200 entries in the set.
    EXPECT_EQ(seen.size(), 200u) << "verifiers repeat";
}

TEST_F(SignInExchange, TheAuthorizeAddressCarriesTheItemsInOrderAndNeverTheVerifier) {
    const std::string verifier = NorvanePro::pkceVerifier();
    struct Case {
        std::optional<NorvaneSignInMethod> method;
        std::optional<std::string> callback;
        std::vector<std::string> tail;  // the items after the fixed five
    };
    // With no method, the five fixed items only. google adds provider, link adds door=link and
    // uses the given callback, and passkey adds nothing.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {}},
        {NorvaneSignInMethod::google, std::nullopt, {"provider=google"}},
        {NorvaneSignInMethod::link, "http://127.0.0.1:5555/norvane-auth", {"door=link"}},
        {NorvaneSignInMethod::passkey, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // The state holds & and =. Reading it back whole after parsing shows it is encoded as one
        // item, not split.
        const auto url = NorvanePro::authorizeURL("st&te=1", verifier, c.method, c.callback);
        ASSERT_TRUE(url);
        // rfind at position 0 checks that the address starts with the hub's authorize path.
        EXPECT_EQ(url->rfind(hub.url("/native/authorize?"), 0), 0u) << *url;
        EXPECT_EQ(url->find(verifier), std::string::npos) << "the verifier never rides in the address";
        const auto parts = platform::URLComponents::parse(*url);
        ASSERT_TRUE(parts && parts->queryItems);
        std::vector<std::string> items;
        // value_or("") lets an item without a value still compare.
        for (const auto& i : *parts->queryItems) items.push_back(i.name + "=" + i.value.value_or(""));
        std::vector<std::string> want = {"app=murmelo", "callback=" + c.callback.value_or("murmelo://auth"),
                                         "state=st&te=1", "code_challenge=" + NorvanePro::pkceChallenge(verifier),
                                         "code_challenge_method=S256"};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(items, want);
    }
    // reset removes the hub configuration, and authorizeURL then yields nullopt.
    platform::HttpConfig::reset();
    EXPECT_EQ(NorvanePro::authorizeURL("s", verifier, std::nullopt), std::nullopt) << "no hub, no address";
}

TEST_F(SignInExchange, SendsTheCodeAndVerifierInTheBodyAndTheHubCanCheckThePair) {
    const std::string verifier = NorvanePro::pkceVerifier();
    const auto challenge = platform::URLComponents::parse(*NorvanePro::authorizeURL("s", verifier, std::nullopt))
                               ->first("code_challenge")->value;
    const std::string token = freshToken();
    hub.on("/native/token", Answer::ok(nlohmann::json{{"account_token", token}}.dump()));
    answers.call([&] {
        NorvanePro::exchange("code-123", verifier, NorvanePro::beginAuthAttempt(),
                             [this](std::optional<std::string> t, std::optional<std::string> e) { answers.note({t, e}); });
    });
    answers.expectExactly(1);
    ASSERT_EQ(hub.requests().size(), 1u);
    const auto r = hub.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/native/token");
    EXPECT_EQ(platform::findHeader(r.headers, "Content-Type"), "application/json");
    // The exchange sends no bearer header; code and verifier travel only in the body.
    EXPECT_FALSE(platform::findHeader(r.headers, "Authorization"));
    const auto body = nlohmann::json::parse(r.body);
    EXPECT_EQ(body, (nlohmann::json{{"code", "code-123"}, {"app", "murmelo"}, {"code_verifier", verifier}}));
    EXPECT_EQ(challenge, NorvanePro::pkceChallenge(body["code_verifier"].get<std::string>()))
        << "the pair the hub received belongs together";
    EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
    expectNoSecretOutside({verifier, "code-123", token});
}

// Only the body decides: a 500 carrying a token signs in. A 200 without a usable token is a
// refusal. The hub's error string is shown, while a reason alone is ignored. Non-JSON, a list, no
// body or a redirect read as unreadable.
TEST_F(SignInExchange, TheBodyDecidesWhateverTheStatus) {
    const std::string token = freshToken();
    struct Case {
        const char* what;
        Answer answer;
        SignIn want;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"500 with a token", Answer::withStatus(500, nlohmann::json{{"account_token", token}}.dump()), {token, std::nullopt}, true},
        {"200 with the hub's reason", Answer::ok(R"({"error":"The code has expired."})"), {std::nullopt, "The code has expired."}, false},
        {"200 without token", Answer::ok("{}"), {std::nullopt, NorvanePro::refusedSignInText}, false},
        {"400 with a reason only", Answer::withStatus(400, R"({"reason":"bad_code"})"), {std::nullopt, NorvanePro::refusedSignInText}, false},
        {"a number as token", Answer::ok(R"({"account_token":42,"error":7})"), {std::nullopt, NorvanePro::refusedSignInText}, false},
        {"an empty token", Answer::ok(R"({"account_token":""})"), {std::nullopt, NorvanePro::refusedSignInText}, false},
        {"not JSON", Answer::ok("<html>busy</html>"), {std::nullopt, NorvanePro::unreadableAnswerText}, false},
        {"a list", Answer::ok(R"([{"account_token":"x"}])"), {std::nullopt, NorvanePro::unreadableAnswerText}, false},
        {"no body", Answer::withStatus(502), {std::nullopt, NorvanePro::unreadableAnswerText}, false},
        {"a redirect", Answer::withStatus(307, "", {{"Location", hub.url("/elsewhere")}}), {std::nullopt, NorvanePro::unreadableAnswerText}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        seedAccountItem("token", "earlier");
        hub.on("/native/token", c.answer);
        answers = {};
        exchange("c", NorvanePro::beginAuthAttempt());
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], c.want);
        EXPECT_EQ(storedAccountItem("token"), c.stored ? token : "earlier") << "a failure stores nothing";
    }
    // The redirect points at the same hub, so no request for /elsewhere shows it was not followed.
    for (const auto& r : hub.requests()) EXPECT_NE(r.path, "/elsewhere") << "a redirect is never followed";
}

TEST_F(SignInExchange, TransportFailuresAnswerTheirDescription) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"nobody listens", [] { ASSERT_TRUE(NorvanePro::setHub("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()))); },
         "Could not connect to the server."},
        {"cut mid-answer", [this] { hub.on("/native/token", Answer::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n{\"acc")); },
         "The server returned an invalid response."},
        {"reset while sending", [this] { hub.on("/native/token", Answer::resetAfterBody(1)); }, "The network connection was lost."},
        {"a huge body", [this] { hub.on("/native/token", Answer::hugeBody(3u << 20)); }, "The server returned an invalid response."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // setHub is restored each round because the first case points the hub at a closed port.
        ASSERT_TRUE(NorvanePro::setHub(hub.url()));
        c.arrange();
        answers = {};
        exchange("c", NorvanePro::beginAuthAttempt());
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], SignIn(std::nullopt, c.want));
        EXPECT_EQ(storedAccountItem("token"), std::nullopt);
    }
}

TEST_F(SignInExchange, AnAnswerAfterTheTimeLimitIsATimeOut) {
    platform::Clock::useVirtual();
    hub.on("/native/token", Answer::neverAnswers());
    exchange("c", NorvanePro::beginAuthAttempt());
    ASSERT_TRUE(hub.waitForRequests(1));
    platform::Clock::advance(29);
    // Runs whatever was posted to the main loop, so a timeout raised too early would show up here.
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(answers.got.empty()) << "still within 30 s";
    // Two more seconds, 31 in all, pass the limit and the timeout is answered.
    platform::Clock::advance(2);
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, "The request timed out."));
}

TEST_F(SignInExchange, AnAnswerWithoutAddressOrSyncTokenRemovesWhatAnEarlierSignInLeft) {
    seedAccountItem("token", "earlier");
    seedAccountItem("email", "old@example.test");
    seedAccountItem("sync", "old-sync");
    const std::string token = freshToken();
    // An email that is a list counts as no address, and the answer carries no sync token either.
    hub.on("/native/token", Answer::ok(nlohmann::json{{"account_token", token}, {"email", {"a", "list"}}}.dump()));
    platform::Defaults::standard().setBool(NorvanePro::handoffDeclinedKey, true);
    exchange("c", NorvanePro::beginAuthAttempt());
    answers.expectExactly(1);
    EXPECT_EQ(storedAccountItem("token"), token);
    EXPECT_EQ(storedAccountItem("email"), std::nullopt);
    EXPECT_EQ(storedAccountItem("sync"), std::nullopt);
    // A successful sign-in removes the declined flag, publishes no address and announces once.
    EXPECT_FALSE(platform::Defaults::standard().object(NorvanePro::handoffDeclinedKey)) << "a sign-in allows hand-offs again";
    EXPECT_EQ(platform::Defaults::standard().string(NorvanePro::publishedEmailKey), std::nullopt);
    EXPECT_EQ(announced, 1);
}

// When the attempt is outdated before its answer arrives, the callback gets neither token nor
// error, so nothing is shown, and late-token is never stored.
TEST_F(SignInExchange, AnAttemptOutdatedBeforeItsAnswerEndsQuietlyAndStoresNothing) {
    struct Case {
        const char* what;
        std::function<void()> between;
        std::optional<std::string> tokenAfter;
    };
    const std::vector<Case> cases = {
        {"a sign-out", [] { NorvanePro::signOut(); }, std::nullopt},
        {"a newer attempt", [] { (void)NorvanePro::beginAuthAttempt(); }, std::nullopt},
        {"another sign-in stored", [] { ASSERT_TRUE(NorvanePro::storeSignIn({{"account_token", "browser-token"}}, std::nullopt)); },
         "browser-token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        for (const char* n : {"token", "email", "sync"}) (void)NorvanePro::kcSave(n, "");
        LoopbackServer hub;  // a held answer waits for this case's own release
        ASSERT_TRUE(NorvanePro::setHub(hub.url()));
        hub.on("/native/token", Answer::ok(nlohmann::json{{"account_token", "late-token"}, {"email", "late@x.test"}}.dump())
                                    .heldUntilReleased());
        answers = {};
        exchange("c", NorvanePro::beginAuthAttempt());
        ASSERT_TRUE(hub.waitForHeld(1));
        c.between();
        hub.release();
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], SignIn(std::nullopt, std::nullopt));
        EXPECT_EQ(storedAccountItem("token"), c.tokenAfter);
        EXPECT_EQ(storedAccountItem("email"), std::nullopt);
    }
}

TEST_F(SignInExchange, AKeychainThatWillNotKeepTheTokenIsAnErrorAndTheEarlierSignInStays) {
    seedAccountItem("token", "earlier");
    seedAccountItem("email", "old@example.test");
    hub.on("/native/token", Answer::ok(nlohmann::json{{"account_token", freshToken()}, {"email", "new@x.test"}}.dump()));
    for (const int32_t status : {platform::KeychainStatus::interactionNotAllowed, platform::KeychainStatus::missingEntitlement}) {
        Keychain::Script::failNext(Keychain::Op::update, status);
        answers = {};
        // A fresh attempt each round keeps the exchange current, so it reaches the store step and
        // meets the scripted failure.
        const uint64_t attempt = NorvanePro::beginAuthAttempt();
        exchange("c", attempt);
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], SignIn(std::nullopt, std::string(NorvanePro::notKeptText)));
        EXPECT_EQ(storedAccountItem("token"), "earlier");
        EXPECT_EQ(storedAccountItem("email"), "old@example.test");
        EXPECT_EQ(announced, 0);
    }
    // Locked: nothing written, and the address write that would follow never happens.
    Keychain::Script::setLocked(true);
    // Calling storeSignInOutcome directly on a locked keychain returns notKept and leaves the
    // earlier token.
    EXPECT_EQ(NorvanePro::storeSignInOutcome({{"account_token", "t2"}, {"email", "e"}}, std::nullopt), NorvanePro::Stored::notKept);
    Keychain::Script::setLocked(false);
    EXPECT_EQ(storedAccountItem("token"), "earlier");
}

TEST_F(SignInExchange, ATokenKeptWithoutItsAddressLeavesNoMixedSignIn) {
    // The token's write holds (in place); the address must be added, and that add is refused.
    seedAccountItem("token", "earlier");
    seedAccountItem("sync", "old-sync");
    // The token write, an update of an existing item, succeeds; the address must be added, and
    // that add fails. The outcome is notKept.
    Keychain::Script::failNext(Keychain::Op::add, platform::KeychainStatus::missingEntitlement);
    EXPECT_EQ(NorvanePro::storeSignInOutcome({{"account_token", freshToken()}, {"email", "new@x.test"}}, std::nullopt),
              NorvanePro::Stored::notKept);
    // Rather than mixing the new token with the old sync token, all three items are removed.
    for (const char* n : {"token", "email", "sync"}) EXPECT_EQ(storedAccountItem(n), std::nullopt) << n;
    pump([this] { return announced == 1; });
    EXPECT_EQ(announced, 1) << "the sign-in that was there is gone, and that is announced";
}

TEST(Anchor, ResolvesTheHeldWindowThenTheKeyThenTheFirstThenANewOne) {
    NorvanePro::Anchor empty;
    // With no window held and none present, resolve creates one. The second call returns that same
    // window.
    auto* made = empty.resolve();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(empty.resolve(), made) << "the new window is kept";
    {
        platform::AppWindow first({0, 0, 10, 10}, platform::WindowStyle::titled);
        platform::AppWindow key({0, 0, 10, 10}, platform::WindowStyle::titled);
        // With no key window, the first of all windows is answered.
        EXPECT_EQ(NorvanePro::Anchor().resolve(), platform::AppWindows::all().front());
        key.makeKeyWindow();
        EXPECT_EQ(NorvanePro::Anchor().resolve(), &key);
        NorvanePro::Anchor held(&first);
        EXPECT_EQ(held.resolve(), &first);
        auto* gone = new platform::AppWindow({0, 0, 10, 10}, platform::WindowStyle::titled);
        // The held window is deleted before resolve; the answer falls back to the key window.
        NorvanePro::Anchor late(gone);
        delete gone;
        EXPECT_EQ(late.resolve(), &key) << "a window that is gone is not answered";
    }
}

}  // namespace
}  // namespace murmelo::test
