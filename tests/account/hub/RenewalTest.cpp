// Token renewal against the loopback hub: joined callers, each refusal and who declines the hand-off,
// every other answer, a sign-in or sign-out between request and answer, the renewal policies on the
// virtual clock, and a keychain that will not keep the new token.
#include "account/NorvaneHub.h"
#include "tests/account/hub/HubTestSupport.h"

namespace murmelo::test {
namespace {

using platform::Keychain;
using Result = NorvanePro::RenewResult;

// Fixture for the renewal tests. Each test first arranges the hub route, then calls renew, then
// blocks in expectExactly until the expected number of results has arrived.
class Renewal : public HubTest {
protected:
    // Holds results in the order their callbacks ran. Looped tests reset it with answers = {} so
    // each case counts from zero.
    Answers<Result> answers;
    // Runs renewToken inside answers.call, so the callback's note is recorded in got and
    // expectExactly can wait for it.
    void renew() {
        answers.call([&] { NorvanePro::renewToken([this](Result r) { answers.note(r); }); });
    }
    // Seeds the three keychain items a complete sign-in leaves and returns the token, so a test
    // can compare it with the Authorization header or with what is stored afterwards.
    std::string signedInWith(const std::string& token) {
        seedAccountItem("token", token);
        seedAccountItem("email", "ada@example.test");
        seedAccountItem("sync", "sync-1");
        return token;
    }
};

TEST_F(Renewal, SendsTheTokenOnlyInItsHeaderAndStoresTheNewOne) {
    const std::string old = signedInWith(freshToken());
    const std::string renewed = freshToken(0, 30 * 86400.0, "ada2");
    hub.on("/native/renew", Answer::ok(nlohmann::json{{"account_token", renewed}, {"email", "Ada@New.test"}}.dump()));
    renew();
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], Result::renewed());
    ASSERT_EQ(hub.requests().size(), 1u);
    const auto r = hub.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/native/renew");
    // The old token travels only as a bearer header. The body, compared whole at 41, carries
    // nothing but the app name.
    EXPECT_EQ(platform::findHeader(r.headers, "Authorization"), "Bearer " + old);
    EXPECT_EQ(platform::findHeader(r.headers, "Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"app", "murmelo"}}));
    EXPECT_EQ(storedAccountItem("token"), renewed);
    EXPECT_EQ(storedAccountItem("email"), "Ada@New.test");
    EXPECT_EQ(storedAccountItem("sync"), "sync-1") << "renewal leaves the sync token";
    EXPECT_EQ(platform::Defaults::standard().string(NorvanePro::publishedEmailKey), "Ada@New.test");
    EXPECT_EQ(announced, 0) << "a renewal is no account change";
    // Both the token sent and the token received count as secrets for this check.
    expectNoSecretOutside({old, renewed});
}

// Three calls made while the first request's answer is held share that one request, and their
// callbacks run in call order.
TEST_F(Renewal, CallsForTheSameTokenJoinOneRequestAndAreAnsweredInCallOrder) {
    signedInWith(freshToken());
    // heldUntilReleased keeps the answer back, so the second and third calls arrive while the
    // first request is still open.
    hub.on("/native/renew", Answer::ok(nlohmann::json{{"account_token", freshToken(0)}}.dump()).heldUntilReleased());
    std::vector<std::string> order;
    for (const char* who : {"first", "second", "third"})
        answers.call([&, who] {
            NorvanePro::renewToken([&, who](Result r) {
                order.push_back(who);
                answers.note(r);
            });
        });
    // Waits until the hub holds the single request before releasing it, so the answer cannot come
    // back before all three calls have joined.
    ASSERT_TRUE(hub.waitForHeld(1));
    hub.release();
    answers.expectExactly(3);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    for (const auto& r : answers.got) EXPECT_EQ(r, Result::renewed());
    // Three results from one request shows the calls were joined.
    EXPECT_EQ(hub.requests().size(), 1u);
    renew();  // the first renewal has finished: a new one asks again
    answers.expectExactly(4);
    EXPECT_EQ(hub.requests().size(), 2u);
}

// Every refusal clears all three items, removes the published address and announces once. Only
// session_revoked and account_deleted also set the hand-off-declined flag.
TEST_F(Renewal, ARefusalClearsTheSignInAndOnlyTwoReasonsDeclineTheHandOff) {
    struct Case {
        int status;
        std::string body;
        std::string reason;
        bool declines;
    };
    // The refusal text is the reason string if present, else the error string, else "refused". Row
    // five shows that a number as reason and a list as error both count as absent. Row six shows
    // that any other reason string is kept but does not decline.
    const std::vector<Case> cases = {
        {401, R"({"reason":"session_revoked"})", "session_revoked", true},
        {400, R"({"reason":"account_deleted","error":"gone"})", "account_deleted", true},
        {400, R"({"error":"Token malformed."})", "Token malformed.", false},
        {401, "", "refused", false},
        {401, R"({"reason":7,"error":["x"]})", "refused", false},
        {401, R"({"reason":"expired"})", "expired", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Clearing the flag each round keeps a true from an earlier case from passing the next
        // check.
        platform::Defaults::standard().remove(NorvanePro::handoffDeclinedKey);
        signedInWith(freshToken());
        hub.on("/native/renew", Answer::withStatus(c.status, c.body));
        // Both counters are reset, so the checks at 95 and 100 count this case alone.
        answers = {};
        announced = 0;
        renew();
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], Result::refused(c.reason));
        for (const char* n : {"token", "email", "sync"}) EXPECT_EQ(storedAccountItem(n), std::nullopt) << n;
        EXPECT_EQ(declined(), c.declines);
        // The announcement can come after the callback, so the test pumps until it shows before
        // checking it.
        pump([this] { return announced == 1; });
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(platform::Defaults::standard().object(NorvanePro::publishedEmailKey), std::nullopt);
    }
}

// Non-refusal answers fail with a message and leave the sign-in untouched. A 200 with an error
// string shows that string. A 200 whose token is missing, empty or not a string, and the statuses
// 500 and 403 even with a reason, report the status. Transport faults report their own
// description.
TEST_F(Renewal, EveryOtherAnswerFailsAndKeepsTheSignIn) {
    struct Case {
        Answer answer;
        std::string message;
    };
    const std::vector<Case> cases = {
        {Answer::ok("{}"), "The account service answered 200"},
        {Answer::ok(R"({"error":"Try later."})"), "Try later."},
        {Answer::ok(R"({"account_token":""})"), "The account service answered 200"},
        {Answer::ok(R"({"account_token":12})"), "The account service answered 200"},
        {Answer::withStatus(500, "oops"), "The account service answered 500"},
        {Answer::withStatus(403, R"({"reason":"nope"})"), "The account service answered 403"},
        {Answer::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{"), "The server returned an invalid response."},
        {Answer::resetAfterBody(1), "The network connection was lost."},
        {Answer::hugeBody(3u << 20), "The server returned an invalid response."},
    };
    // The sign-in is seeded once, before the loop. Every case must therefore leave it intact for
    // the next one.
    const std::string token = signedInWith(freshToken());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        hub.on("/native/renew", c.answer);
        answers = {};
        renew();
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], Result::failed(c.message));
        EXPECT_EQ(storedAccountItem("token"), token);
        EXPECT_EQ(storedAccountItem("email"), "ada@example.test");
    }
    // A port nobody listens on yields the connection failure, with no answer at all.
    ASSERT_TRUE(NorvanePro::setHub("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort())));
    answers = {};
    renew();
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], Result::failed("Could not connect to the server."));
    // announced is never reset in this test, so zero covers all ten failures.
    EXPECT_EQ(announced, 0);
}

// An accepted answer with an empty email still renews and stores the token, but keeps the stored
// address.
TEST_F(Renewal, AnEmptyAddressLeavesTheStoredOne) {
    signedInWith(freshToken());
    hub.on("/native/renew", Answer::ok(nlohmann::json{{"account_token", "nt"}, {"email", ""}}.dump()));
    renew();
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], Result::renewed());
    EXPECT_EQ(storedAccountItem("email"), "ada@example.test");
}

// A sign-out, a newly stored sign-in or a new auth attempt, made while the renewal's answer is
// held, decides the outcome in place of that answer.
TEST_F(Renewal, ASignInChangeBetweenRequestAndAnswerWinsOverTheAnswer) {
    struct Case {
        const char* what;
        Answer answer;
        std::function<void()> between;
        Result want;
        std::optional<std::string> tokenAfter;
    };
    // A late 200 after a sign-out or a new attempt fails with changedNothingSavedText. A 401 after
    // a new sign-in fails with changedWhileRenewingText, and the new sign-in survives the refusal.
    const std::vector<Case> cases = {
        {"sign-out, then 200", Answer::ok(R"({"account_token":"late"})"), [] { NorvanePro::signOut(); },
         Result::failed(NorvanePro::changedNothingSavedText), std::nullopt},
        {"new sign-in, then 401", Answer::withStatus(401, R"({"reason":"session_revoked"})"),
         [] { ASSERT_TRUE(NorvanePro::storeSignIn({{"account_token", "browser"}}, std::nullopt)); },
         Result::failed(NorvanePro::changedWhileRenewingText), "browser"},
        {"new attempt, then 200", Answer::ok(R"({"account_token":"late"})"), [] { (void)NorvanePro::beginAuthAttempt(); },
         Result::failed(NorvanePro::changedNothingSavedText), "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own server, shadowing the fixture's hub. A held answer is then
        // released only by its own case.
        LoopbackServer hub;
        ASSERT_TRUE(NorvanePro::setHub(hub.url()));
        // The "kept" case seeds that literal token, so tokenAfter can name what must survive a new
        // attempt.
        signedInWith(c.tokenAfter == "kept" ? "kept" : freshToken());
        hub.on("/native/renew", c.answer.heldUntilReleased());
        answers = {};
        renew();
        ASSERT_TRUE(hub.waitForHeld(1));
        c.between();
        const bool declinedBefore = declined();
        hub.release();
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], c.want);
        EXPECT_EQ(storedAccountItem("token"), c.tokenAfter);
        EXPECT_EQ(declined(), declinedBefore) << "a refusal of an older sign-in declines nothing";
    }
}

// With no token, or with one that is 30 s from expiry, both calls answer notSignedIn and the hub
// receives nothing.
TEST_F(Renewal, NoUsableTokenMeansNotSignedInWithoutARequest) {
    answers = {};
    renew();  // nothing stored
    seedAccountItem("token", freshToken(3600, 3600 + 30));  // 30 s from its expiry
    renew();
    answers.expectExactly(2);
    EXPECT_EQ(answers.got, (std::vector<Result>{Result::notSignedIn(), Result::notSignedIn()}));
    EXPECT_TRUE(hub.requests().empty());
}

// failNext makes the next keychain update fail. The renewal then reports renewedNotKeptText, and
// neither the new token nor the new address is written.
TEST_F(Renewal, AKeychainThatRefusesTheNewTokenFailsTheRenewal) {
    const std::string old = signedInWith(freshToken());
    hub.on("/native/renew", Answer::ok(R"({"account_token":"new-token","email":"n@x.test"})"));
    Keychain::Script::failNext(Keychain::Op::update, platform::KeychainStatus::interactionNotAllowed);
    renew();
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], Result::failed(NorvanePro::renewedNotKeptText));
    EXPECT_EQ(storedAccountItem("token"), old);
    EXPECT_EQ(storedAccountItem("email"), "ada@example.test") << "nothing of the answer is half-stored";
}

// Judging by the two calls, the seeded token's age lies between 300 and 3600 s. renewIfOlder asks
// the hub only when the age reaches the limit.
TEST_F(Renewal, RenewIfOlderAsksOnlyForAnOldEnoughToken) {
    signedInWith(freshToken(600));
    hub.on("/native/renew", Answer::ok(R"({"account_token":"nt"})"));
    // Too young for 3600 s: the result is still renewed, but no request is sent.
    answers.call([&] { NorvanePro::renewIfOlder(3600, [this](Result r) { answers.note(r); }); });
    answers.expectExactly(1);
    EXPECT_EQ(answers.got[0], Result::renewed());
    EXPECT_TRUE(hub.requests().empty());
    answers.call([&] { NorvanePro::renewIfOlder(300, [this](Result r) { answers.note(r); }); });
    answers.expectExactly(2);
    EXPECT_EQ(hub.requests().size(), 1u);
    // Without iat, renewIfOlder treats the token as old enough, even against a limit of 1e9 s.
    seedAccountItem("token", tokenWith({{"exp", platform::Clock::now() + 86400}}));  // no "iat"
    answers.call([&] { NorvanePro::renewIfOlder(1e9, [this](Result r) { answers.note(r); }); });
    answers.expectExactly(3);
    EXPECT_EQ(hub.requests().size(), 2u) << "a token without \"iat\" is renewed";
}

// On the virtual clock the auto-renew age is seven days, 604800 s. At 6 d 23 h, that is 601200 s,
// nothing starts. One hour later the age equals the limit exactly and a renewal starts.
TEST_F(Renewal, TheSevenDayRuleOnTheVirtualClock) {
    platform::Clock::useVirtual();
    EXPECT_EQ(NorvanePro::autoRenewAge, std::optional<double>(604800));
    hub.on("/native/renew", Answer::ok(R"({"account_token":"nt"})").heldUntilReleased());
    const double issued = platform::Clock::now();
    seedAccountItem("token", tokenWith({{"iat", issued}, {"exp", issued + 30 * 86400.0}}));
    platform::Clock::advance(6 * 86400 + 23 * 3600);
    NorvanePro::keepSignInFresh();
    EXPECT_FALSE(NorvanePro::autoRenewInFlight());
    platform::Clock::advance(3600);
    NorvanePro::keepSignInFresh();
    EXPECT_TRUE(NorvanePro::autoRenewInFlight());
    NorvanePro::keepSignInFresh();  // one is under way
    ASSERT_TRUE(hub.waitForHeld(1));
    hub.release();
    EXPECT_TRUE(pump([] { return !NorvanePro::autoRenewInFlight(); }));
    EXPECT_EQ(hub.requests().size(), 1u);
    EXPECT_EQ(storedAccountItem("token"), "nt");

    // Unlike renewIfOlder, keepSignInFresh leaves a token without iat alone, even a year later.
    seedAccountItem("token", tokenWith({{"exp", platform::Clock::now() + 30 * 86400.0}}));  // no "iat"
    platform::Clock::advance(365 * 86400.0);
    NorvanePro::keepSignInFresh();
    EXPECT_FALSE(NorvanePro::autoRenewInFlight());

    struct Due {
        std::optional<double> iat;
        double now;
        std::optional<double> age;
        bool due;
    };
    // renewDue holds only when iat and age are both present and now minus iat reaches age. With
    // 604799 the age is one second short. With iat 100 and now 50 the difference is -50, which is
    // below an age of 0, so the result is false.
    for (const auto& d : std::vector<Due>{{0, 604799, 604800, false}, {0, 604800, 604800, true}, {std::nullopt, 1e9, 604800, false},
                                          {0, 1e9, std::nullopt, false}, {100, 50, 0, false}})
        EXPECT_EQ(NorvanePro::renewDue(d.iat, d.now, d.age), d.due) << d.now;
}

}  // namespace
}  // namespace murmelo::test

namespace murmelo::test {
namespace {

// With no status set the answer reads as status 0. Even a token in the body then gives kind other,
// with the status in the text.
TEST(RenewalAnswer, AnAnswerWithoutAStatusIsReadAsStatusZero) {
    platform::HttpResult result;  // answered, no status: what a transport may hand back
    result.response.body = R"({"account_token":"t"})";
    const auto read = NorvaneHub::readRenewal(result);
    EXPECT_EQ(read.kind, NorvaneHub::Renewal::Kind::other);
    EXPECT_EQ(read.text, "The account service answered 0");
}

// The hub's empty texts count as none: the line the person reads falls back, never blank.
TEST(RenewalAnswer, AnEmptyReasonOrErrorFallsBackToTheNextText) {
    // Empty strings count as absent. For renewal, 400 or 401 use reason, then error, then
    // "refused", while 500 reports the status. For exchange, the error text is used, else the
    // refused-sign-in text; the reason is never read.
    struct Case {
        int status;
        const char* body;
        std::string renewal;
        std::string exchange;
    };
    const Case cases[] = {
        {401, R"({"reason":""})", "refused", "The account service refused the sign-in"},
        {400, R"({"reason":"","error":"bad_grant"})", "bad_grant", "bad_grant"},
        {401, R"({"reason":"","error":""})", "refused", "The account service refused the sign-in"},
        {500, R"({"error":""})", "The account service answered 500", "The account service refused the sign-in"},
        {401, R"({"reason":"session_revoked","error":""})", "session_revoked", "The account service refused the sign-in"},
    };
    for (const auto& c : cases) {
        platform::HttpResult result;
        result.response.status = c.status;
        result.response.body = c.body;
        EXPECT_EQ(NorvaneHub::readRenewal(result).text, c.renewal) << c.body;
        EXPECT_EQ(NorvaneHub::readExchange(result).error, std::optional<std::string>(c.exchange)) << c.body;
    }
}

}  // namespace
}  // namespace murmelo::test
