// Browser sign-in end to end against the loopback hub and a fake browser: the URL-scheme return, the web
// sign-in sheet with each ending, and the loopback listener with the hub's preflight allowed, refused
// and unknown; the return filter, the route rule, the build checks and the self-tests.
#include "account/NorvaneLoopbackReturn.h"
#include "platform/AppWindow.h"
#include "platform/Crypto.h"
#include "platform/URLComponents.h"
#include "platform/URLOpener.h"
#include "platform/WebAuthSession.h"
#include "tests/account/hub/HubTestSupport.h"
#include "tests/support/FakeBrowser.h"

namespace murmelo::test {
namespace {

using platform::WebAuthSession;

// Returns the first value of the named query item in url, or an empty string when the URL does not
// parse, the item is absent or it has no value, so callers cannot tell a missing item from an
// empty one.
std::string item(const std::string& url, const std::string& name) {
    const auto parts = platform::URLComponents::parse(url);
    if (!parts) return "";
    const auto* i = parts->first(name);
    return i && i->value ? *i->value : "";
}

// Fixture that scripts the hub's authorize and token routes and a fake browser; each test starts
// with the scheme return wired, the loopback switch off, no remembered loopback permission and a
// fresh token.
class BrowserSignIn : public HubTest {
protected:
    // Every completion the code under test delivers lands here through record(), so tests can
    // count calls with expectExactly.
    Answers<SignIn> answers;
    FakeBrowser browser;
    std::string token;
    // The code the hub puts in every authorize redirect; expectThePairMatched checks that it
    // reaches the exchange body and never a log line.
    std::string code = "code-from-hub";

    void SetUp() override {
        HubTest::SetUp();
        // The opener, the sheet script and NorvanePro's switches are global, so they are reset
        // before each test to keep one test's settings out of the next.
        platform::URLOpener::reset();
        WebAuthSession::Script::reset();
        NorvanePro::setBrowserReturnWired(true);
        NorvanePro::setLoopbackReturn(false);
        NorvanePro::forgetLoopbackAllowed();
        // The token must be set before the token route below, because that answer serialises its
        // value once, at this point.
        token = freshToken();
        // The hub's authorize page sends the browser straight back to the callback with a code.
        hub.onHead("/native/authorize", [this](const LoopbackServer::Request& r) {
            // hub.url turns the request target back into a full URL so item can read its query.
            const std::string url = hub.url(r.target);
            const std::string back =
                item(url, "callback") + "?state=" + item(url, "state") + "&code=" + code;
            return Answer::withStatus(302, "", {{"Location", back}});
        });
        // Every exchange gets this same body, whichever attempt sends it.
        hub.on("/native/token", Answer::ok(nlohmann::json{{"account_token", token}, {"email", "ada@example.com"},
                                                          {"sync_token", "sync-1"}}
                                               .dump()));
        browser.install();
        // Each app-scheme link the fake browser reaches goes to handleBrowserCallback, which is
        // how the URL-scheme route gets its return; tests that set this to null offer returns by
        // hand.
        browser.setHandOff([](const std::string& link) { NorvanePro::handleBrowserCallback(link); });
    }
    void TearDown() override {
        // Pending attempts and hooks are cleared, and the browser is allowed to go idle, before
        // the shared stubs are reset, so late work does not meet half-reset state.
        NorvanePro::retireBrowserAttempt();
        NorvanePro::setLoopbackReturn(false);
        NorvanePro::loopbackOpenHook = nullptr;
        NorvanePro::loopbackPreflightHook = nullptr;
        NorvanePro::callbackStateMatches = nullptr;
        pump([&] { return browser.idle(); });
        NorvaneLoopbackReturn::settleForTests();
        platform::URLOpener::reset();
        WebAuthSession::Script::reset();
        HubTest::TearDown();
    }
    // The completion notes each (token, error) pair it receives, in order, so one test can tell a
    // first answer from a second.
    NorvanePro::SignInCompletion record() {
        return [this](std::optional<std::string> t, std::optional<std::string> e) { answers.note({t, e}); };
    }
    // The hub saw one authorize and one exchange, and the verifier it got matches the challenge.
    void expectThePairMatched() {
        std::string challenge, verifier;
        // When several attempts ran, the last authorize and the last exchange in the request list
        // are the ones compared.
        for (const auto& r : hub.requests()) {
            if (r.path == "/native/authorize") challenge = item(hub.url(r.target), "code_challenge");
            if (r.path == "/native/token") {
                const auto body = nlohmann::json::parse(r.body);
                EXPECT_EQ(body.value("code", ""), code);
                verifier = body.value("code_verifier", "");
            }
        }
        // Asserting a verifier was sent makes a missing exchange fail here instead of comparing
        // two empty strings.
        ASSERT_FALSE(verifier.empty());
        // The verifier sent at the exchange must hash to the challenge sent at authorize, which
        // ties both requests to one attempt.
        EXPECT_EQ(NorvanePro::pkceChallenge(verifier), challenge);
        expectNoSecretOutside({verifier, token});
        // No captured log line may contain the authorization code.
        for (const auto& l : platform::Log::captured()) EXPECT_EQ(l.find(code), std::string::npos) << l;
    }
    void expectSignedIn() {
        EXPECT_EQ(storedAccountItem("token"), token);
        EXPECT_EQ(storedAccountItem("email"), "ada@example.com");
        EXPECT_EQ(storedAccountItem("sync"), "sync-1");
        // pump waits until an announcement has arrived, and the equality after it rules out a
        // second one.
        pump([&] { return announced >= 1; });
        EXPECT_EQ(announced, 1);
    }
    size_t count(const std::string& path) {
        size_t n = 0;
        // Adding the bool counts the requests to exactly this path.
        for (const auto& r : hub.requests()) n += r.path == path;
        return n;
    }
};

TEST_F(BrowserSignIn, TheURLSchemeRouteSignsInThroughTheAppsReturnLink) {
    // With the scheme wired and no window, signIn takes the URL-scheme route: the system opener
    // gets the hub URL and the fake browser hands back the app link.
    answers.call([&] { NorvanePro::signIn(nullptr, record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
    expectSignedIn();
    expectThePairMatched();
    ASSERT_EQ(platform::URLOpener::opened().size(), 1u);
    // The opened URL names the app's auth link as its callback.
    EXPECT_EQ(item(platform::URLOpener::opened()[0], "callback"), "murmelo://auth");
    ASSERT_EQ(browser.handedOff().size(), 1u);
    // rfind with position 0 tests for a prefix: the hand-off must start with the auth link and its
    // state.
    EXPECT_EQ(browser.handedOff()[0].rfind("murmelo://auth?state=", 0), 0u);
    EXPECT_TRUE(WebAuthSession::Script::calls().empty()) << "no sheet";
    // A finished attempt leaves no pending state.
    EXPECT_FALSE(NorvanePro::pendingBrowserState());
}

TEST_F(BrowserSignIn, TheReturnFilterClaimsOnlyTheAppsAuthLinksAndOnlyItsOwnStateFinishes) {
    browser.setHandOff(nullptr);  // returns are offered by hand
    struct Case {
        const char* what;
        std::string link;  // "S" stands for the pending state
        bool claimed;
        bool finishes;
    };
    // Links that are not the app's auth link go unclaimed; claimed ones with a wrong or missing
    // state, or an empty or missing code, are swallowed and leave the attempt waiting; scheme and
    // host match regardless of case, and only the first state item counts.
    const Case cases[] = {
        {"an https address", "https://norvane.app/auth?state=S&code=c", false, false},
        {"an app link of another host", "murmelo://open?path=/x", false, false},
        {"another scheme", "zidor://auth?state=S&code=c", false, false},
        {"no host", "murmelo:auth?state=S&code=c", false, false},
        {"a wrong state", "murmelo://auth?state=WRONG&code=c", true, false},
        {"no state", "murmelo://auth?code=c", true, false},
        {"an empty code", "murmelo://auth?state=S&code=", true, false},
        {"no code", "murmelo://auth?state=S", true, false},
        {"two states, the first wrong", "murmelo://auth?state=WRONG&state=S&code=c", true, false},
        {"capital scheme and host", "MURMELO://AUTH?state=S&code=c", true, true},
        {"two states, the first right", "murmelo://auth?state=S&state=WRONG&code=c", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a new attempt with an empty keychain, a cleared answer list and the
        // token route set again.
        clearKeychain();
        answers = {};
        hub.on("/native/token", Answer::ok(nlohmann::json{{"account_token", token}}.dump()));
        // With the hand-off off, the attempt waits with a pending state until a link is offered
        // below.
        answers.call([&] { NorvanePro::signInInBrowser(record()); });
        const auto state = NorvanePro::pendingBrowserState();
        ASSERT_TRUE(state);
        std::string link = c.link;
        // Only a bare S, one followed by & or by the end of the link, is swapped for the real
        // pending state: at + 6 is the S after state= and at + 7 the character after it, so
        // state=S&code=c becomes state=<pending>&code=c while longer values are left alone.
        for (size_t at = link.find("state=S"); at != std::string::npos; at = link.find("state=S", at + 1))
            if (at + 7 == link.size() || link[at + 7] == '&') link.replace(at + 6, 1, *state);
        EXPECT_EQ(NorvanePro::handleBrowserCallback(link), c.claimed);
        if (c.finishes) {
            answers.expectExactly(1);
            EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
            EXPECT_FALSE(NorvanePro::pendingBrowserState());
        } else {
            // Draining the main loop gives any late answer the chance to arrive before the check
            // that none did.
            pump([] { return !platform::RunLoop::main().hasPosted(); });
            EXPECT_TRUE(answers.got.empty()) << "the caller is not answered";
            EXPECT_EQ(NorvanePro::pendingBrowserState(), state) << "the attempt waits on";
        }
        // Retiring between cases means the next case's attempt never meets this one's state.
        NorvanePro::retireBrowserAttempt();
        pump([] { return !platform::RunLoop::main().hasPosted(); });
    }
    NorvanePro::retireBrowserAttempt();
    pump([] { return !platform::RunLoop::main().hasPosted(); });
    // With nothing pending, a link to the app's auth path is still claimed, and claiming it starts
    // nothing.
    EXPECT_TRUE(NorvanePro::handleBrowserCallback("murmelo://auth?state=S1&code=c")) << "a stale return is swallowed";
    EXPECT_FALSE(NorvanePro::pendingBrowserState());
}

TEST_F(BrowserSignIn, ANewSignInRetiresThePendingOneQuietly) {
    browser.setHandOff(nullptr);
    Answers<SignIn> first;
    first.call([&] {
        // The first attempt reports to its own list so its ending can be told apart from the newer
        // one's.
        NorvanePro::signInInBrowser([&](std::optional<std::string> t, std::optional<std::string> e) { first.note({t, e}); });
    });
    const auto firstState = NorvanePro::pendingBrowserState();
    // The ledger's current value is read before the newer sign-in to show that it moves by exactly
    // one.
    const auto before = NorvanePro::authLedger().current;
    answers.call([&] { NorvanePro::signInInBrowser(record()); });
    first.expectExactly(1);
    // The retired attempt is answered with neither token nor error, the quiet ending a caller
    // reads as no sign-in and no failure.
    EXPECT_EQ(first.got[0], SignIn(std::nullopt, std::nullopt));
    EXPECT_EQ(NorvanePro::authLedger().current, before + 1);
    EXPECT_NE(NorvanePro::pendingBrowserState(), firstState);
    EXPECT_TRUE(NorvanePro::handleBrowserCallback("murmelo://auth?state=" + *firstState + "&code=c"));
    pump([] { return !platform::RunLoop::main().hasPosted(); });
    EXPECT_EQ(count("/native/token"), 0u) << "the old state no longer finishes anything";
    EXPECT_TRUE(answers.got.empty());
}

TEST_F(BrowserSignIn, ABrowserThatCannotBeOpenedAnswersAndLeavesNoAttempt) {
    // The opener now reports failure, so the attempt ends at once with browserNotOpenedText and
    // leaves no state to match a later return.
    platform::URLOpener::setAnswer(false);
    answers.call([&] { NorvanePro::signInInBrowserByScheme(std::nullopt, record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::browserNotOpenedText));
    EXPECT_FALSE(NorvanePro::pendingBrowserState());
}

TEST_F(BrowserSignIn, WithoutAHubTheAddressCannotBeBuilt) {
    // Without the hub address no sign-in URL can be built; the caller is answered and the opener
    // is never used.
    platform::HttpConfig::reset();
    answers.call([&] { NorvanePro::signInInBrowser(record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::noSignInURLText));
    EXPECT_TRUE(platform::URLOpener::opened().empty());
}

// ---- the web sign-in sheet ----

TEST_F(BrowserSignIn, TheSheetRouteIsTakenWhenTheReturnCannotComeThroughTheScheme) {
    // For each case, wired is the return switch, schemes are the bundle's claimed URL schemes,
    // registered is what callbackSchemeRegistered should report, and sheet says whether the web
    // sheet is used instead of the opener.
    struct Case {
        const char* what;
        bool wired;
        std::vector<std::string> schemes;
        bool registered;
        bool sheet;
    };
    // The sheet is used when the return is not wired or the bundle claims no matching scheme; the
    // match ignores case.
    const Case cases[] = {
        {"wired and claimed", true, {"murmelo"}, true, false},
        {"claimed in capitals", true, {"Other", "MURMELO"}, true, false},
        {"not wired", false, {"murmelo"}, true, true},
        {"not claimed", true, {"other"}, false, true},
    };
    // Every sheet ends at once as cancelled, so sheet cases are answered within the call.
    WebAuthSession::Script::setResponder([](const WebAuthSession::Call&) { return WebAuthSession::Ending::cancelled(); });
    browser.setHandOff(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NorvanePro::setBrowserReturnWired(c.wired);
        platform::Bundle::setURLSchemes(c.schemes);
        EXPECT_EQ(NorvanePro::callbackSchemeRegistered(), c.registered);
        // The script and opener are not reset inside the loop, so counts taken before each case
        // let the checks compare only the change this case made.
        const size_t sheets = WebAuthSession::Script::calls().size();
        const size_t opened = platform::URLOpener::opened().size();
        answers = {};
        answers.call([&] { NorvanePro::signIn(nullptr, record()); });
        // Only sheet cases are answered at once; scheme cases wait for a hand-off that is switched
        // off.
        if (c.sheet) answers.expectExactly(1);
        EXPECT_EQ(WebAuthSession::Script::calls().size(), sheets + (c.sheet ? 1 : 0));
        EXPECT_EQ(platform::URLOpener::opened().size(), opened + (c.sheet ? 0 : 1));
        // Ending the waiting attempt keeps the next case from seeing this one's state.
        NorvanePro::retireBrowserAttempt();
        pump([] { return !platform::RunLoop::main().hasPosted(); });
    }
}

TEST_F(BrowserSignIn, TheSheetEndsEachWayWithItsOwnAnswer) {
    // With the return not wired, signIn always uses the sheet.
    NorvanePro::setBrowserReturnWired(false);
    // The window is passed to signIn and must come back as the sheet's anchor.
    platform::AppWindow window(platform::Rect{}, platform::WindowStyle::titled);
    // The sheet plays the browser: it follows the hub's redirect and returns where it was sent.
    const auto followHub = [](const WebAuthSession::Call& call) {
        platform::HttpSession session({"test.sheet", true, false});
        platform::HttpRequest request;
        request.url = call.url;
        request.timeout = 10;
        const auto result = session.sendAndWait(request);
        // The sheet's ending URL is the Location of the hub's redirect, or empty if there was
        // none.
        return FakeBrowser::redirectOf(result, "").value_or("");
    };
    struct Case {
        const char* what;
        std::function<std::optional<WebAuthSession::Ending>(const WebAuthSession::Call&)> ending;
        SignIn want;
        bool signedIn;
    };
    // Each case pairs a scripted ending with the answer the caller must get and whether the
    // account is stored.
    const Case cases[] = {
        {"a return with the code",
         [&](const WebAuthSession::Call& c) { return WebAuthSession::Ending::withURL(followHub(c)); }, {token, std::nullopt}, true},
        {"a return with another state",
         [&](const WebAuthSession::Call& c) {
             auto url = followHub(c);
             // The four characters after state= are overwritten, so the state no longer matches
             // and the return is refused with notVerifiedText.
             return WebAuthSession::Ending::withURL(url.replace(url.find("state=") + 6, 4, "XXXX"));
         },
         {std::nullopt, NorvanePro::notVerifiedText}, false},
        {"a return with an empty code",
         [&](const WebAuthSession::Call& c) {
             // The state is right but the code is empty, which also gets notVerifiedText.
             return WebAuthSession::Ending::withURL("murmelo://auth?state=" + item(c.url, "state") + "&code=");
         },
         {std::nullopt, NorvanePro::notVerifiedText}, false},
        {"a cancel", [](const WebAuthSession::Call&) { return WebAuthSession::Ending::cancelled(); }, {std::nullopt, std::nullopt}, false},
        {"another error",
         [](const WebAuthSession::Call&) { return WebAuthSession::Ending::failed("The network connection was lost."); },
         {std::nullopt, "The network connection was lost."}, false},
        {"neither URL nor error", [](const WebAuthSession::Call&) { return WebAuthSession::Ending::none(); },
         {std::nullopt, NorvanePro::notCompletedText}, false},
        {"an unreadable URL", [](const WebAuthSession::Call&) { return WebAuthSession::Ending::withURL("::not a url"); },
         {std::nullopt, NorvanePro::notCompletedText}, false},
    };
    // Each case clears the keychain, the announcement count and the script, so calls() holds only
    // this case's sheet.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        announced = 0;
        answers = {};
        WebAuthSession::Script::reset();
        WebAuthSession::Script::setResponder(c.ending);
        answers.call([&] { NorvanePro::signIn(&window, record()); });
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], c.want);
        // Whatever the ending, no sheet stays live and no state stays pending.
        EXPECT_FALSE(NorvanePro::sheetLive());
        EXPECT_FALSE(NorvanePro::pendingBrowserState());
        const auto calls = WebAuthSession::Script::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].callbackScheme, "murmelo");
        // The sheet is asked for the app's scheme, an ephemeral session, the given window as
        // anchor and the auth link as callback.
        EXPECT_TRUE(calls[0].ephemeral);
        EXPECT_EQ(calls[0].anchor, &window);
        EXPECT_EQ(item(calls[0].url, "callback"), "murmelo://auth");
        if (c.signedIn) {
            expectSignedIn();
            expectThePairMatched();
        } else {
            // Failed endings store no token.
            EXPECT_EQ(storedAccountItem("token"), std::nullopt);
        }
    }
}

TEST_F(BrowserSignIn, ASheetThatCannotStartAnswersAndLeavesNothingBehind) {
    NorvanePro::setBrowserReturnWired(false);
    // The sheet's start fails, so the attempt must answer sheetNotOpenedText and clean up both the
    // sheet and the pending state.
    WebAuthSession::Script::failNextStart();
    answers.call([&] { NorvanePro::signIn(nullptr, NorvaneSignInMethod::link, record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::sheetNotOpenedText));
    EXPECT_FALSE(NorvanePro::sheetLive());
    EXPECT_FALSE(NorvanePro::pendingBrowserState());
}

TEST_F(BrowserSignIn, AnEmailedLinkReturningThroughTheSchemeClosesTheSheetAndAnswersOnce) {
    NorvanePro::setBrowserReturnWired(false);
    browser.setHandOff(nullptr);
    // The emailed-link method opens a sheet that stays live, since the hand-off is off and the
    // script does not end it.
    answers.call([&] { NorvanePro::signIn(nullptr, NorvaneSignInMethod::link, record()); });
    ASSERT_TRUE(NorvanePro::sheetLive());
    const auto calls = WebAuthSession::Script::calls();
    ASSERT_EQ(calls.size(), 1u);
    // The sheet URL carries door=link for this method.
    EXPECT_EQ(item(calls[0].url, "door"), "link");
    const auto state = NorvanePro::pendingBrowserState();
    ASSERT_TRUE(state);
    // The pending state equals the one in the sheet URL, so a return through the scheme can finish
    // this same attempt.
    EXPECT_EQ(*state, item(calls[0].url, "state"));
    // The person opens the emailed link in the default browser; its return comes through the scheme.
    browser.setHandOff([](const std::string& link) { NorvanePro::handleBrowserCallback(link); });
    // The fake browser follows the hub redirect, and the hand-off passes the app link to
    // handleBrowserCallback.
    browser.open(calls[0].url);
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
    // Closing the sheet can finish after the answer, so the check waits until the script reports
    // no live sheet.
    pump([] { return WebAuthSession::Script::liveCount() == 0; });
    EXPECT_EQ(WebAuthSession::Script::liveCount(), 0u) << "the sheet was closed";
    EXPECT_FALSE(NorvanePro::sheetLive());
    // The closed sheet's own cancel reaches nobody.
    pump([] { return !platform::RunLoop::main().hasPosted(); });
    // Still one answer after the loop is drained.
    EXPECT_EQ(answers.got.size(), 1u);
    expectSignedIn();
}

TEST_F(BrowserSignIn, ANewerSignInRetiresASheetsLinkAttemptAndTheSheetAnswersItsCaller) {
    NorvanePro::setBrowserReturnWired(false);
    browser.setHandOff(nullptr);
    answers.call([&] { NorvanePro::signIn(nullptr, NorvaneSignInMethod::link, record()); });
    ASSERT_TRUE(NorvanePro::pendingBrowserState());
    // Retiring the attempt directly stands in for a newer sign-in; the sheet's caller is answered
    // quietly and the sheet is closed.
    NorvanePro::retireBrowserAttempt();
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, std::nullopt));
    EXPECT_FALSE(NorvanePro::sheetLive());
}

// ---- the loopback return ----

TEST_F(BrowserSignIn, TheLoopbackRouteSignsInWhenThePreflightAllowsAndRemembersTheHub) {
    // With the loopback switch on and nothing remembered, signIn first preflights the hub.
    NorvanePro::setLoopbackReturn(true);
    answers.call([&] { NorvanePro::signIn(nullptr, record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
    expectSignedIn();
    expectThePairMatched();
    // Waiting for the browser to go idle lets its visit to the listener, and the page it got, be
    // recorded.
    pump([&] { return browser.idle(); });
    // The preflight asked the hub, the browser went there and then to the listener, which answered the
    // signed-in page only after the exchange.
    EXPECT_EQ(count("/native/authorize"), 2u);
    const auto visits = browser.visits();
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[1].url.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_NE(visits[1].url.find("/norvane-auth?state="), std::string::npos);
    EXPECT_EQ(visits[1].status, 200);
    EXPECT_NE(visits[1].body.find("You\u2019re signed in to"), std::string::npos);
    // An allowed preflight is remembered for this hub and scheme.
    EXPECT_TRUE(NorvanePro::loopbackHubAllows(NorvanePro::hub(), "murmelo"));

    // Remembered: the next sign-in opens the browser without asking first.
    clearKeychain();
    answers = {};
    answers.call([&] { NorvanePro::signIn(nullptr, record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0].first, token);
    // One more authorize request, the browser's, and no preflight: 2 + 1 = 3.
    EXPECT_EQ(count("/native/authorize"), 3u);
    NorvanePro::forgetLoopbackAllowed();
    clearKeychain();
    answers = {};
    answers.call([&] { NorvanePro::signIn(nullptr, record()); });
    answers.expectExactly(1);
    // Two more after forgetting, a preflight and a visit: 3 + 2 = 5.
    EXPECT_EQ(count("/native/authorize"), 5u) << "forgotten: the preflight asks again";
}

TEST_F(BrowserSignIn, ARefusedOrUnknownPreflightFallsBackToTheOtherRouteAndIsNotRemembered) {
    NorvanePro::setLoopbackReturn(true);
    struct Case {
        const char* what;
        Answer authorize;
    };
    // A 400 is refused; an outage, a redirect off the hub's origin or to its account page, and a
    // 302 without Location are unknown.
    const Case cases[] = {
        {"refused", Answer::withStatus(400)},
        {"unknown: an outage", Answer::withStatus(503)},
        {"unknown: another origin", Answer::withStatus(302, "", {{"Location", "https://elsewhere.invalid/login"}})},
        {"unknown: the account page", Answer::withStatus(302, "", {{"Location", "/account"}})},
        {"unknown: no Location", Answer::withStatus(302)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the preflight meets the refusing hub; the browser of the fallback meets the real one.
        std::atomic<int> preflights{0};
        // The hook takes the place of the real preflight: it checks that the URL names the
        // loopback callback, asks the refusing route without following redirects and feeds the
        // status and Location, or 0 and none when nothing answered, to loopbackPreflightVerdict.
        NorvanePro::loopbackPreflightHook = [&](const std::string& url, const std::string& cb,
                                                std::function<void(NorvanePro::LoopbackPreflight)> done) {
            ++preflights;
            EXPECT_EQ(item(url, "callback"), cb);
            EXPECT_EQ(cb.rfind("http://127.0.0.1:", 0), 0u);
            platform::HttpRequest request;
            request.url = hub.url("/refusing");
            request.timeout = 4;
            hub.on("/refusing", c.authorize);
            NorvanePro::noRedirects().send(request, [done, cb](platform::HttpResult r) {
                done(NorvanePro::loopbackPreflightVerdict(r.answered() ? r.response.status : 0,
                                                          r.answered() ? r.response.header("Location") : std::nullopt,
                                                          NorvanePro::hub(), cb));
            });
        };
        clearKeychain();
        answers = {};
        answers.call([&] { NorvanePro::signIn(nullptr, record()); });
        answers.expectExactly(1);
        // In every case the fallback through the scheme still finishes the sign-in.
        EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt)) << "the URL-scheme route finished it";
        EXPECT_EQ(preflights.load(), 1);
        // A refused or unknown preflight is never remembered.
        EXPECT_FALSE(NorvanePro::loopbackHubAllows(NorvanePro::hub(), "murmelo"));
        pump([&] { return browser.idle(); });
        // Hand-offs build up across cases; &c - cases + 1 is this case's 1-based position, so each
        // case adds one hand-off through the scheme.
        EXPECT_EQ(browser.handedOff().size(), static_cast<size_t>(&c - cases + 1));
    }
}

TEST_F(BrowserSignIn, TheRealPreflightAsksTheHubWithoutFollowingItsRedirect) {
    // The loopback callback that the preflight checks a redirect against.
    const std::string callbackText = "http://127.0.0.1:50123/norvane-auth";
    struct Case {
        Answer answer;
        NorvanePro::LoopbackPreflight want;
    };
    // A relative redirect to the login page or a redirect to the callback itself is allowed; one
    // to the account page or a 200 page is unknown; a 400 is refused.
    const Case cases[] = {
        {Answer::withStatus(302, "", {{"Location", "/login?next=x"}}), NorvanePro::LoopbackPreflight::allowed},
        {Answer::withStatus(302, "", {{"Location", callbackText + "?code=c&state=S"}}), NorvanePro::LoopbackPreflight::allowed},
        {Answer::withStatus(302, "", {{"Location", "/account"}}), NorvanePro::LoopbackPreflight::unknown},
        {Answer::withStatus(400), NorvanePro::LoopbackPreflight::refused},
        {Answer::ok("<html>sign in</html>"), NorvanePro::LoopbackPreflight::unknown},
    };
    for (const auto& c : cases) {
        hub.on("/preflight", c.answer);
        std::optional<NorvanePro::LoopbackPreflight> got;
        // The verdict may come on another thread, so it is posted to the main loop, where pump
        // reads it.
        NorvanePro::loopbackPreflight(hub.url("/preflight?state=S"), callbackText,
                                      [&](NorvanePro::LoopbackPreflight v) { platform::RunLoop::main().post([&got, v] { got = v; }); });
        ASSERT_TRUE(pump([&] { return got.has_value(); }));
        EXPECT_EQ(*got, c.want);
    }
    // No request reached /login, so the preflight did not follow the redirect.
    for (const auto& r : hub.requests()) EXPECT_NE(r.path, "/login") << "the redirect was followed";
    hub.on("/preflight", Answer::neverAnswers());
    // Against a route that never answers, the virtual clock decides when the preflight gives up.
    platform::Clock::useVirtual();
    std::optional<NorvanePro::LoopbackPreflight> got;
    const size_t asked = hub.requests().size();
    NorvanePro::loopbackPreflight(hub.url("/preflight"), callbackText,
                                  [&](NorvanePro::LoopbackPreflight v) { platform::RunLoop::main().post([&got, v] { got = v; }); });
    // The clock is advanced only after the request is in flight, so the timeout counts from a real
    // request.
    ASSERT_TRUE(hub.waitForRequests(asked + 1));
    // 3.9 s is still under the 4 s limit, so no verdict may come yet.
    platform::Clock::advance(3.9);
    pump([&] { return true; });
    EXPECT_FALSE(got) << "still within its 4 s";
    // Up to 50 steps of 0.1 s, 5 s more in all, with short real sleeps that let the timer's thread
    // run.
    for (int i = 0; i < 50 && !got; ++i) {
        platform::Clock::advance(0.1);
        pump([&] { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(got, NorvanePro::LoopbackPreflight::unknown) << "4 s without an answer";
    platform::Clock::useReal();
    // Releasing lets the hub drop the request it was holding open.
    hub.release();
}

TEST_F(BrowserSignIn, TheLoopbackRouteWithABrowserThatCannotOpenOrAListenerThatCannotStart) {
    NorvanePro::setLoopbackReturn(true);
    // With the hub remembered, no preflight runs and the browser is opened at once.
    NorvanePro::rememberLoopbackAllowed(NorvanePro::hub(), "murmelo");
    // The browser cannot be opened, and the caller gets browserNotOpenedText instead of a
    // fallback.
    NorvanePro::loopbackOpenHook = [](const std::string&) { return false; };
    answers.call([&] { NorvanePro::signIn(nullptr, record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, NorvanePro::browserNotOpenedText));

    // No listener: the other route runs instead, and only it answers.
    NorvanePro::loopbackOpenHook = nullptr;
    // Now the listener cannot start, so the scheme route runs instead and is the only one to
    // answer.
    NorvaneLoopbackReturn::failNextStartForTests();
    answers = {};
    answers.call([&] { NorvanePro::signIn(nullptr, record()); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
    EXPECT_EQ(browser.handedOff().size(), 1u) << "through the scheme";
}

TEST_F(BrowserSignIn, ANewerSignInEndsAWaitingLoopbackSignInQuietly) {
    NorvanePro::setLoopbackReturn(true);
    NorvanePro::rememberLoopbackAllowed(NorvanePro::hub(), "murmelo");
    std::vector<std::string> opened;
    // The hook records each opened URL and reports success without a visit, so the loopback
    // attempt keeps waiting.
    NorvanePro::loopbackOpenHook = [&](const std::string& url) {
        opened.push_back(url);
        return true;  // the browser shows the hub page and waits
    };
    int fellBack = 0;
    Answers<SignIn> first;
    first.call([&] {
        // The third callback runs if the loopback route falls back; it is counted to show that a
        // newer sign-in does not cause that.
        NorvanePro::signInViaLoopback(
            std::nullopt, [&](std::optional<std::string> t, std::optional<std::string> e) { first.note({t, e}); },
            [&] { ++fellBack; });
    });
    // The newer sign-in starts only once the loopback one has opened its page.
    ASSERT_TRUE(pump([&] { return opened.size() == 1; }));
    // The newer sign-in by scheme answers the loopback caller quietly, does not run its fallback,
    // and signs in itself.
    answers.call([&] { NorvanePro::signInInBrowserByScheme(std::nullopt, record()); });
    first.expectExactly(1);
    EXPECT_EQ(first.got[0], SignIn(std::nullopt, std::nullopt));
    EXPECT_EQ(fellBack, 0);
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], SignIn(token, std::nullopt));
    // The old callback no longer listens.
    browser.open(item(opened[0], "callback") + "?state=" + item(opened[0], "state") + "&code=c");
    pump([&] { return browser.idle(); });
    EXPECT_EQ(count("/native/token"), 1u) << "only the newer sign-in's exchange";
}

TEST_F(BrowserSignIn, WithTheSwitchOffNoListenerStarts) {
    // The loopback switch is off after SetUp, so every opened URL uses the app's auth link as
    // callback.
    answers.call([&] { NorvanePro::signIn(nullptr, record()); });
    answers.expectExactly(1);
    for (const auto& url : platform::URLOpener::opened()) EXPECT_EQ(item(url, "callback"), "murmelo://auth");
}

TEST_F(BrowserSignIn, AHubErrorOnTheLoopbackReturnReachesTheCaller) {
    NorvanePro::setLoopbackReturn(true);
    NorvanePro::rememberLoopbackAllowed(NorvanePro::hub(), "murmelo");
    // Everything from &code= onward in the hub's redirect is replaced with an error and a
    // description.
    browser.setAlter([](const std::string& back) {
        return back.substr(0, back.find("&code=")) + "&error=access_denied&error_description=You+declined";
    });
    answers.call([&] { NorvanePro::signIn(nullptr, record()); });
    answers.expectExactly(1);
    // The caller gets the description with + read as a space.
    EXPECT_EQ(answers.got[0], SignIn(std::nullopt, "You declined"));
    pump([&] { return browser.idle(); });
    const auto visits = browser.visits();
    ASSERT_FALSE(visits.empty());
    // The listener answers the browser's last visit with 400.
    EXPECT_EQ(visits.back().status, 400);
}

// ---- the build checks and self-tests ----

TEST_F(BrowserSignIn, OneClickProblemsNameWhatThisBuildLacks) {
    // With the keyring access group in the signature and the scheme claimed, the build has no
    // problems.
    platform::Bundle::setEntitlement("keychain-access-groups", std::vector<std::string>{"ABCDE12345.app.norvane.keyring"});
    EXPECT_TRUE(NorvanePro::macOneClickProblems().empty());
    // Asked about an unclaimed scheme, one problem is named, with the scheme in lower case.
    EXPECT_EQ(NorvanePro::macOneClickProblems("Other"),
              std::vector<std::string>{"Info.plist does not claim other://, so the browser cannot hand the code back"});
    NorvanePro::setBrowserReturnWired(false);
    platform::Bundle::setEntitlement("keychain-access-groups", std::nullopt);
    // An unwired return, an empty scheme and a missing access group give three problems, in this
    // order.
    EXPECT_EQ(NorvanePro::macOneClickProblems(""),
              (std::vector<std::string>{
                  "browserReturnWired is false: Continue with Norvane opens Apple's signed-out sheet",
                  "no callback scheme: call configure(...) first or pass scheme:",
                  "the signature lacks the app.norvane.keyring access group: no zero-click sign-in from the keyring"}));
}

TEST_F(BrowserSignIn, TheSelfTestsPassAndTheReturnFilterOneFailsWithoutTheStateCheck) {
    EXPECT_EQ(NorvanePro::browserCallbackSelftest(), std::vector<std::string>{});
    EXPECT_EQ(NorvanePro::loopbackReturnSelftest(), std::vector<std::string>{});
    // Each self-test returns its failures, and none may fail in this setup.
    EXPECT_EQ(NorvanePro::loopbackLiveSelftest(5), std::vector<std::string>{});
    // Decoy: any state accepted.
    NorvanePro::callbackStateMatches = [](const std::string&, const std::string&) { return true; };
    const auto failures = NorvanePro::browserCallbackSelftest();
    // The hook is cleared at once so no other check runs with it.
    NorvanePro::callbackStateMatches = nullptr;
    EXPECT_NE(std::find(failures.begin(), failures.end(), "a wrong-state callback ended the real attempt"), failures.end());
    // The self-test's leftover posted work is drained before TearDown.
    pump([] { return !platform::RunLoop::main().hasPosted(); });
}

TEST_F(BrowserSignIn, BorrowingTheProductRestoresTheConfigurationEvenAfterAThrow) {
    // withBorrowedProduct switches the product and scheme while its function runs and restores
    // them even when that function throws.
    EXPECT_THROW(NorvanePro::withBorrowedProduct("selftest",
                                                 []() -> int {
                                                     EXPECT_EQ(NorvanePro::urlScheme(), "selftest");
                                                     throw std::runtime_error("x");
                                                 }),
                 std::runtime_error);
    EXPECT_EQ(NorvanePro::product(), "murmelo");
    EXPECT_EQ(NorvanePro::urlScheme(), "murmelo");
    // It also returns the function's result.
    EXPECT_EQ(NorvanePro::withBorrowedProduct("p", [] { return NorvanePro::product(); }), "p");
}

}  // namespace
}  // namespace murmelo::test
