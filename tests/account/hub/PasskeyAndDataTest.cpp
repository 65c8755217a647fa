// Passkey sign-in against the loopback hub and the passkey stand-in: the options and token requests,
// every ceremony outcome with and without the browser fallback, the hub's answers and a sign-out in
// between; and the account data links: their addresses, the sheet and the deleted-account answer.
#include "platform/AppWindow.h"
#include "platform/Crypto.h"
#include "platform/PasskeyController.h"
#include "platform/URLComponents.h"
#include "platform/URLOpener.h"
#include "platform/WebAuthSession.h"
#include "tests/account/hub/HubTestSupport.h"

namespace murmelo::test {
namespace {

using platform::PasskeyController;

// The explicit length 15 keeps the NUL byte and everything after it. Without it, std::string would
// stop at the \x00 and hold only 2 bytes. The NUL and the bytes above 0x7F check that the
// challenge survives base64url decoding as raw bytes.
const std::string kChallengeBytes = std::string("\xfb\xff\x00\x01 challenge?", 15);

// Each test starts with the ceremony, web-session and URL-opener scripts cleared, a computer name
// set and the browser return wired. The options answer names rpId "norvane.app", the base64url
// challenge and the relay challenge "relay-secret-7". The token endpoint answers with a fresh
// token and an email.
class Passkey : public HubTest {
protected:
    Answers<SignIn> answers;
    std::string token;

    void SetUp() override {
        HubTest::SetUp();
        PasskeyController::Script::reset();
        platform::WebAuthSession::Script::reset();
        platform::URLOpener::reset();
        platform::System::setComputerName("Ada's MacBook");
        NorvanePro::setBrowserReturnWired(true);
        token = freshToken();
        options(R"({"options":{"rpId":"norvane.app","challenge":")" + platform::Crypto::base64url(kChallengeBytes) +
                R"("},"challenge":"relay-secret-7"})");
        hub.on("/native/passkey/token", Answer::ok(nlohmann::json{{"account_token", token}, {"email", "ada@example.com"}}.dump()));
    }
    // Clears the same scripts and settings, so no test inherits a responder, an opener answer or a
    // computer name.
    void TearDown() override {
        PasskeyController::Script::reset();
        platform::WebAuthSession::Script::reset();
        platform::URLOpener::reset();
        platform::System::setComputerName(std::nullopt);
        NorvanePro::setBrowserReturnWired(false);
        HubTest::TearDown();
    }
    void options(const std::string& body) { hub.on("/native/passkey/options", Answer::ok(body)); }
    // The fields are, in order: the credential id, client data JSON, authenticator data, signature
    // and an optional user handle. The expected token body below shows where each one goes.
    static platform::PasskeyAssertion assertion(std::optional<std::string> user = std::string("user-1")) {
        return {"cred-id", R"({"type":"webauthn.get"})", std::string("auth-data"), std::string("sig-bytes"), std::move(user)};
    }
    NorvanePro::SignInCompletion record() {
        // Each completion is noted as one (token, error) pair, so expectExactly can count the
        // answers.
        return [this](std::optional<std::string> t, std::optional<std::string> e) { answers.note({t, e}); };
    }
    // The first request to the token endpoint, or nullopt when the flow stopped before asking for
    // a token.
    std::optional<LoopbackServer::Request> tokenRequest() {
        for (const auto& r : hub.requests())
            if (r.path == "/native/passkey/token") return r;
        return std::nullopt;
    }
};

// One ceremony gets the rpId, the decoded challenge bytes and the window as its anchor. The hub
// sees exactly two JSON requests with no Authorization header: options, then token. The token and
// email are stored, the sign-in is announced once and no passkey ceremony is left live.
TEST_F(Passkey, AnAssertionSignsInWithTheBodiesTheHubExpects) {
    platform::AppWindow window(platform::Rect{}, platform::WindowStyle::titled);
    PasskeyController::Script::setResponder([](const PasskeyController::Call&) { return PasskeyController::assertion(assertion()); });
    answers.call([&] { NorvanePro::signInWithPasskey(&window, record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
    EXPECT_EQ(storedAccountItem("token"), token);
    EXPECT_EQ(storedAccountItem("email"), "ada@example.com");
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(NorvanePro::passkeyLive());

    const auto calls = PasskeyController::Script::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].relyingParty, "norvane.app");
    EXPECT_EQ(calls[0].challenge, kChallengeBytes);
    EXPECT_EQ(calls[0].anchor, &window);

    const auto requests = hub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/native/passkey/options");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"app", "murmelo"}}));
    // Each assertion field goes out base64url-encoded; id and rawId both come from the credential
    // id. The relay challenge from the options answer is sent back unchanged.
    const auto b64 = [](const std::string& s) { return platform::Crypto::base64url(s); };
    const nlohmann::json want = {
        {"app", "murmelo"},
        {"challenge", "relay-secret-7"},
        {"response",
         {{"id", b64("cred-id")},
          {"rawId", b64("cred-id")},
          {"type", "public-key"},
          {"response",
           {{"clientDataJSON", b64(R"({"type":"webauthn.get"})")},
            {"authenticatorData", b64("auth-data")},
            {"signature", b64("sig-bytes")},
            {"userHandle", b64("user-1")}}}}},
        {"platform", "macos"},
        {"device_label", "Ada's MacBook"},
    };
    EXPECT_EQ(nlohmann::json::parse(requests[1].body), want);
    for (const auto& r : requests) {
        EXPECT_EQ(platform::findHeader(r.headers, "Content-Type"), "application/json");
        EXPECT_FALSE(platform::findHeader(r.headers, "Authorization"));
    }
    expectNoSecretOutside({"relay-secret-7", token});
}

// Both a missing and an empty user handle leave userHandle out of the body. An empty computer name
// makes the device label "Mac". Each round starts with an empty keychain and no recorded answers.
TEST_F(Passkey, TheUserHandleGoesOnlyWhenThereIsOneAndAComputerWithoutANameIsAMac) {
    platform::System::setComputerName("");
    for (const auto& user : {std::optional<std::string>(), std::optional<std::string>("")}) {
        clearKeychain();
        answers = {};
        PasskeyController::Script::setResponder(
            [user](const PasskeyController::Call&) { return PasskeyController::assertion(assertion(user)); });
        answers.call([&] { NorvanePro::signInWithPasskey(nullptr, record()); });
        answers.expectExactly(1);
        const auto r = tokenRequest();
        ASSERT_TRUE(r);
        const auto body = nlohmann::json::parse(r->body);
        EXPECT_FALSE(body["response"]["response"].contains("userHandle"));
        EXPECT_EQ(body["device_label"], "Mac");
    }
}

// A cancel answers (no token, no error) and never falls back. A failure answers its own message. A
// credential of another kind answers unexpectedCredentialText. When the passkey is only preferred,
// those two failures open the browser sign-in, while a cancel answers as before. No token is
// stored in any case.
TEST_F(Passkey, EachCeremonyOutcomeAnswersAndOnlyAFailureFallsBackToTheBrowser) {
    struct Case {
        const char* what;
        platform::PasskeyOutcome outcome;
        SignIn alone;      // signInWithPasskey
        bool fallsBack;    // signInPreferringPasskey opens the browser
    };
    const Case cases[] = {
        {"a cancel", PasskeyController::cancel(), {std::nullopt, std::nullopt}, false},
        {"another error", PasskeyController::failure("No passkey for this account."), {std::nullopt, "No passkey for this account."}, true},
        {"a credential of another kind", PasskeyController::otherCredential(), {std::nullopt, NorvanePro::unexpectedCredentialText}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PasskeyController::Script::setResponder([&](const PasskeyController::Call&) { return c.outcome; });
        answers = {};
        answers.call([&] { NorvanePro::signInWithPasskey(nullptr, record()); });
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], c.alone);
        EXPECT_FALSE(NorvanePro::passkeyLive());

        // Preferring the passkey: a failure hands the same caller to the browser sign-in.
        platform::URLOpener::reset();
        // The opener is told to report failure, so the fallback ends at once with
        // browserNotOpenedText instead of waiting on a browser.
        platform::URLOpener::setAnswer(false);
        answers = {};
        answers.call([&] { NorvanePro::signInPreferringPasskey(nullptr, record()); });
        answers.expectExactly(1);
        EXPECT_EQ(platform::URLOpener::opened().size(), c.fallsBack ? 1u : 0u);
        EXPECT_EQ(answers.got[0], c.fallsBack ? SignIn(std::nullopt, NorvanePro::browserNotOpenedText) : c.alone);
    }
    EXPECT_EQ(storedAccountItem("token"), std::nullopt);
}

// Each of these options bodies makes the sign-in answer passkeyStartText, without running a
// ceremony or asking for a token. "abcde" is five characters, and 5 mod 4 = 1; base64 never leaves
// one character over, because one character carries only 6 bits.
TEST_F(Passkey, OptionsThatCannotStartACeremony) {
    const auto challenge = platform::Crypto::base64url(kChallengeBytes);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no options", R"({"challenge":"r"})"},
        {"options not an object", R"({"options":"x","challenge":"r"})"},
        {"no rpId", R"({"options":{"challenge":")" + challenge + R"("},"challenge":"r"})"},
        {"a number as rpId", R"({"options":{"rpId":5,"challenge":")" + challenge + R"("},"challenge":"r"})"},
        {"no relay challenge", R"({"options":{"rpId":"n","challenge":")" + challenge + R"("}})"},
        {"a challenge that is not base64url", R"({"options":{"rpId":"n","challenge":"a*b"},"challenge":"r"})"},
        {"a challenge of an impossible length", R"({"options":{"rpId":"n","challenge":"abcde"},"challenge":"r"})"},
        {"not JSON", "<html>"},
        {"no body", ""},
    };
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        options(body);
        answers = {};
        answers.call([&] { NorvanePro::signInWithPasskey(nullptr, record()); });
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::passkeyStartText));
    }
    EXPECT_TRUE(PasskeyController::Script::calls().empty());
    EXPECT_FALSE(tokenRequest());
}

// The token endpoint's body decides the outcome, whatever the HTTP status. A token at 500 signs
// in, and an error string at 200 refuses with that text. An error that is not a string gives
// passkeyRefusedText. A list or an empty body gives unreadableAnswerText.
TEST_F(Passkey, TheHubsTokenAnswersDecideWhateverTheStatus) {
    PasskeyController::Script::setResponder([](const PasskeyController::Call&) { return PasskeyController::assertion(assertion()); });
    struct Case {
        const char* what;
        Answer answer;
        SignIn want;
    };
    const std::vector<Case> cases = {
        {"a token at an error status", Answer::withStatus(500, nlohmann::json{{"account_token", token}}.dump()), {token, std::nullopt}},
        {"an error at 200", Answer::ok(R"({"error":"This passkey was removed."})"), {std::nullopt, "This passkey was removed."}},
        {"no token and no error", Answer::ok(R"({"error":3})"), {std::nullopt, NorvanePro::passkeyRefusedText}},
        {"a list", Answer::ok("[]"), {std::nullopt, NorvanePro::unreadableAnswerText}},
        {"no body", Answer::withStatus(502), {std::nullopt, NorvanePro::unreadableAnswerText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        hub.on("/native/passkey/token", c.answer);
        answers = {};
        answers.call([&] { NorvanePro::signInWithPasskey(nullptr, record()); });
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], c.want);
        // The stored token follows the answer: it is the token on success and nothing on any
        // refusal.
        EXPECT_EQ(storedAccountItem("token"), c.want.first);
    }
}

// No responder is set here, so the ceremony stays live until endLive ends it. The sign-out comes
// first, so even a good assertion then ends quietly with (no token, no error) and stores nothing.
TEST_F(Passkey, ASignOutDuringTheCeremonyStoresNothingAndEndsQuietly) {
    answers.call([&] { NorvanePro::signInWithPasskey(nullptr, record()); });
    ASSERT_TRUE(pump([] { return NorvanePro::passkeyLive(); }));
    NorvanePro::signOut();
    ASSERT_TRUE(PasskeyController::Script::endLive(PasskeyController::assertion(assertion())));
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, std::nullopt));
    EXPECT_EQ(storedAccountItem("token"), std::nullopt);
}

// A waiting browser sign-in by scheme is answered (no token, no error) once a passkey sign-in
// begins, even though the passkey is cancelled. Each caller gets exactly one answer.
TEST_F(Passkey, APasskeySignInRetiresAWaitingBrowserSignIn) {
    Answers<SignIn> browser;
    browser.call([&] {
        NorvanePro::signInInBrowserByScheme(std::nullopt, [&](std::optional<std::string> t, std::optional<std::string> e) {
            browser.note({t, e});
        });
    });
    ASSERT_TRUE(NorvanePro::pendingBrowserState());
    PasskeyController::Script::setResponder([](const PasskeyController::Call&) { return PasskeyController::cancel(); });
    answers.call([&] { NorvanePro::signInWithPasskey(nullptr, record()); });
    browser.expectExactly(1);
    EXPECT_EQ(browser.got[0], SignIn(std::nullopt, std::nullopt));
    answers.expectExactly(1);
}

// ---- the account data links ----

using DataLinks = Passkey;

// The sheet address carries the app query and the browser address does not. openDownloadMyData
// opens the browser address and returns the opener's answer. With the HTTP configuration reset,
// there is no address and opening fails.
TEST_F(DataLinks, TheAddressesAndTitles) {
    EXPECT_EQ(NorvanePro::yourDataURL(), hub.url("/account?app=murmelo#data"));
    EXPECT_EQ(NorvanePro::yourDataBrowserURL(), hub.url("/account#data"));
    EXPECT_STREQ(NorvanePro::accountLinkTitle, "Open your Norvane account");
    EXPECT_STREQ(NorvanePro::downloadMyDataTitle, "Download my data");
    EXPECT_STREQ(NorvanePro::deleteMyAccountTitle, "Delete my account");
    EXPECT_TRUE(NorvanePro::openDownloadMyData());
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{hub.url("/account#data")});
    platform::URLOpener::setAnswer(false);
    EXPECT_FALSE(NorvanePro::openDownloadMyData());
    platform::HttpConfig::reset();
    EXPECT_EQ(NorvanePro::yourDataURL(), std::nullopt);
    EXPECT_FALSE(NorvanePro::openDownloadMyData());
}

// Each sheet is cancelled. A renewal is sent only when a token is stored. Only a 401 with reason
// account_deleted reports deletion, and that also signs out. Another 401 or a good renewal reports
// false.
TEST_F(DataLinks, TheDataSheetAnswersWhetherTheAccountWasDeleted) {
    using platform::WebAuthSession;
    WebAuthSession::Script::setResponder([](const WebAuthSession::Call&) { return WebAuthSession::Ending::cancelled(); });
    struct Case {
        const char* what;
        bool signedIn;
        std::optional<Answer> renewal;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {"deleted", true, Answer::withStatus(401, R"({"reason":"account_deleted"})"), true},
        {"still there", true, Answer::ok(nlohmann::json{{"account_token", freshToken()}}.dump()), false},
        {"another refusal", true, Answer::withStatus(401, R"({"reason":"revoked"})"), false},
        {"signed out", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        if (c.signedIn) seedAccountItem("token", freshToken());
        if (c.renewal) hub.on("/native/renew", *c.renewal);
        // The hub's request log keeps growing across rows, so the count from before this row
        // isolates the one renewal.
        const size_t renewalsBefore = hub.requests().size();
        std::vector<bool> got;
        NorvanePro::openYourData(nullptr, [&](bool deleted) { got.push_back(deleted); });
        ASSERT_TRUE(pump([&] { return !got.empty(); }));
        EXPECT_EQ(got, std::vector<bool>{c.deleted});
        EXPECT_EQ(hub.requests().size() - renewalsBefore, c.signedIn ? 1u : 0u) << "a renewal only when signed in";
        EXPECT_FALSE(NorvanePro::sheetLive());
        if (c.deleted) {
            EXPECT_FALSE(NorvanePro::signedIn());
        }
    }
    // The first sheet opened the in-app data address with the murmelo callback scheme in an
    // ephemeral session.
    const auto calls = WebAuthSession::Script::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].url, hub.url("/account?app=murmelo#data"));
    EXPECT_EQ(calls[0].callbackScheme, "murmelo");
    EXPECT_TRUE(calls[0].ephemeral);
}

// With the browser return unwired, signIn puts up a sheet. While it is up, openYourData answers
// false and opens no second sheet. A sheet that fails to start also answers false. No renewal is
// sent in either case, even with a token stored.
TEST_F(DataLinks, ASheetAlreadyUpOrOneThatCannotStartAnswersFalse) {
    using platform::WebAuthSession;
    NorvanePro::setBrowserReturnWired(false);
    seedAccountItem("token", freshToken());
    // A sign-in sheet on screen.
    NorvanePro::signIn(nullptr, record());
    ASSERT_TRUE(NorvanePro::sheetLive());
    std::vector<bool> got;
    NorvanePro::openYourData(nullptr, [&](bool deleted) { got.push_back(deleted); });
    ASSERT_TRUE(pump([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<bool>{false});
    EXPECT_EQ(WebAuthSession::Script::calls().size(), 1u) << "no second sheet";
    ASSERT_TRUE(WebAuthSession::Script::endLive(WebAuthSession::Ending::cancelled()));
    answers.expectExactly(1);

    WebAuthSession::Script::failNextStart();
    got.clear();
    NorvanePro::openYourData(nullptr, [&](bool deleted) { got.push_back(deleted); });
    ASSERT_TRUE(pump([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<bool>{false});
    EXPECT_FALSE(NorvanePro::sheetLive());
    for (const auto& r : hub.requests()) EXPECT_NE(r.path, "/native/renew");
}

}  // namespace
}  // namespace murmelo::test
