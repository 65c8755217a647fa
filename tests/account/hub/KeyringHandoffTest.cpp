// The shared keyring item and its hand-off against the loopback hub: the access group from the Info
// value or the team probe in each state, the item's save and load, the hand-off's conditions, which
// answers delete the keyring token, a sign-in meanwhile, the launch check's ticks, and forgetting.
#include "platform/Application.h"
#include "tests/account/hub/HubTestSupport.h"

namespace murmelo::test {
namespace {

using platform::Keychain;
namespace KS = platform::KeychainStatus;

class Keyring : public HubTest {
protected:
    Answers<bool> answers;
    // Wraps the start in answers.call so that a completion run synchronously inside
    // signInFromKeyring is flagged as on the caller's stack, which expectExactly then reports as a
    // failure.
    void handoff() {
        answers.call([&] { NorvanePro::signInFromKeyring([this](bool stored) { answers.note(stored); }); });
    }
    // Seeds an item under the team probe service, so keyringAccessGroup finds an existing probe
    // and reads its access group instead of adding one; a nullopt group seeds a probe with no
    // group at all.
    void seedProbe(std::optional<std::string> group) {
        Keychain::Item probe;
        probe.service = NorvanePro::teamProbeService;
        probe.account = "probe";
        probe.dataProtection = true;
        probe.accessGroup = std::move(group);
        probe.value = "probe";
        Keychain::Script::seed(probe);
    }
    // Builds a hub sign-in body; keyring_token is added only for a non-empty keyring value, so by
    // default the answer carries no replacement keyring token.
    std::string signInAnswer(const std::string& token, const std::string& keyring = "") {
        nlohmann::json j = {{"account_token", token}, {"email", "ada@example.test"}, {"sync_token", "s"}};
        if (!keyring.empty()) j["keyring_token"] = keyring;
        return j.dump();
    }
};

// A literal Info value is returned as it is, with no keychain copy, and the result is cached:
// changing the Info value later has no effect until resetKeyringForTests.
TEST_F(Keyring, TheGroupComesFromTheInfoValueUnlessItHoldsAnUnexpandedSetting) {
    platform::Bundle::setInfo(NorvanePro::keyringGroupInfoKey, std::string("anything-goes"));
    EXPECT_EQ(NorvanePro::keyringAccessGroup(), "anything-goes") << "used unchecked";
    EXPECT_EQ(Keychain::Script::calls(Keychain::Op::copy), 0) << "no probe needed";
    platform::Bundle::setInfo(NorvanePro::keyringGroupInfoKey, std::string("other"));
    EXPECT_EQ(NorvanePro::keyringAccessGroup(), "anything-goes") << "found once per process";

    NorvanePro::resetKeyringForTests();
    // An Info value still holding the unexpanded team prefix setting forces the probe; the prefix
    // is the part of the entitled group before its first dot, here ABCDE12345, joined to the rest
    // of the value.
    platform::Bundle::setInfo(NorvanePro::keyringGroupInfoKey, std::string("$(TeamIdentifierPrefix)app.norvane.keyring"));
    Keychain::Script::entitle("ABCDE12345.com.norvane.murmelo", true);
    EXPECT_EQ(NorvanePro::keyringAccessGroup(), "ABCDE12345.app.norvane.keyring") << "the probe item was added, then read";
    const auto items = Keychain::Script::items();
    ASSERT_TRUE(items);
    bool probeMade = false;
    // The loop keeps the last probe item it meets, so with two probe items only the last decides
    // probeMade.
    for (const auto& i : *items)
        if (i.service == NorvanePro::teamProbeService)
            probeMade = i.account == "probe" && i.accessible == "cku" && i.dataProtection && i.value == "probe";
    EXPECT_TRUE(probeMade);
}

TEST_F(Keyring, TheProbeInEachState) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::optional<std::string> group;
        std::optional<std::string> line;
    };
    // Shared start of the log line for a failed probe; each failing case appends its own status
    // and the same ending.
    const std::string off = "Norvane keyring off in this build (keychain OSStatus ";
    const std::vector<Case> cases = {
        {"a team prefix", [this] { seedProbe("TEAM99.com.norvane.murmelo"); Keychain::Script::entitle("TEAM99.com.norvane.murmelo", true); },
         "TEAM99.app.norvane.keyring", std::nullopt},
        {"no dot", [this] { seedProbe("nodot"); Keychain::Script::entitle("nodot", true); }, std::nullopt, std::nullopt},
        {"a leading dot", [this] { seedProbe(".com.norvane"); Keychain::Script::entitle(".com.norvane", true); }, std::nullopt, std::nullopt},
        {"no group at all", [this] { seedProbe(std::nullopt); }, std::nullopt, std::nullopt},
        {"locked", [] { Keychain::Script::setLocked(true); }, std::nullopt, off + "-25308): the app signs in on its own."},
        {"no entitlement", [] { Keychain::Script::failNext(Keychain::Op::copy, KS::missingEntitlement); }, std::nullopt,
         off + "-34018): the app signs in on its own."},
    };
    // Each case starts from an empty keychain, default Info values and a cleared keyring cache,
    // and restarts log capture so that only its own lines are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        platform::Bundle::resetToDefaults();
        NorvanePro::resetKeyringForTests();
        platform::Log::startCapture();
        c.arrange();
        EXPECT_EQ(NorvanePro::keyringAccessGroup(), c.group);
        // Unlocking before the second call shows the outcome is cached: the group is the same and
        // a failure is not retried, so exactly one log line is expected.
        Keychain::Script::setLocked(false);
        EXPECT_EQ(NorvanePro::keyringAccessGroup(), c.group) << "the outcome is kept, a failure too";
        std::vector<std::string> lines;
        // Only lines starting with the keyring prefix are compared, so the successful case and the
        // malformed-group cases must log none.
        for (const auto& l : platform::Log::captured())
            if (l.rfind("Norvane keyring", 0) == 0) lines.push_back(l);
        EXPECT_EQ(lines, c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
    }
    // Without a group every keyring operation does nothing.
    seedKeyring("nvk_x");
    // After the loop the cached outcome is the last case's failure, so there is no group; the sum
    // of copy and update calls must stay the same across load, save and delete.
    const int before = Keychain::Script::calls(Keychain::Op::copy) + Keychain::Script::calls(Keychain::Op::update);
    EXPECT_EQ(NorvanePro::keyringLoad(), std::nullopt);
    NorvanePro::keyringSave("nvk_y");
    NorvanePro::keyringDelete();
    EXPECT_EQ(Keychain::Script::calls(Keychain::Op::copy) + Keychain::Script::calls(Keychain::Op::update), before);
}

TEST_F(Keyring, SaveAddsUpdatesAndMeetsADuplicateOnceMore) {
    keyringOn();
    NorvanePro::keyringSave("nvk_first");
    auto item = keyringItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value, "nvk_first");
    EXPECT_EQ(item->accessGroup, kKeyringGroup);
    EXPECT_TRUE(item->synchronizable);
    EXPECT_TRUE(item->dataProtection);
    // The accessibility value and label are fixed attributes that the save sets on the item.
    EXPECT_EQ(item->accessible, "ck");
    EXPECT_EQ(item->label, "Norvane account");
    EXPECT_EQ(NorvanePro::keyringLoad(), "nvk_first");
    EXPECT_TRUE(NorvanePro::keyringAvailable());

    // Another app adds the item between our update and our add: updated once more.
    Keychain::Script::failNext(Keychain::Op::update, KS::itemNotFound);
    // With the injected not-found on the first update, the save falls through to an add, which
    // meets the existing item as a duplicate, and one more update writes the new value.
    NorvanePro::keyringSave("nvk_second");
    EXPECT_EQ(keyringItem()->value, "nvk_second");

    // A locked keychain makes the save fail; the stored value stays the earlier one and a single
    // log line reports the status without the token.
    Keychain::Script::setLocked(true);
    NorvanePro::keyringSave("nvk_third");
    Keychain::Script::setLocked(false);
    EXPECT_EQ(keyringItem()->value, "nvk_second");
    EXPECT_EQ(platform::Log::captured().back(),
              "Norvane keyring not saved (OSStatus -25308); other apps will ask for a sign-in.");
    // None of the three tokens may appear in a request target, the HTTP log or the captured
    // console lines.
    expectNoSecretOutside({"nvk_first", "nvk_second", "nvk_third"});

    // A value without the keyring prefix loads as nullopt even though the item exists.
    seedKeyring("abcd-no-prefix");
    EXPECT_EQ(NorvanePro::keyringLoad(), std::nullopt) << "a text without the prefix is no keyring token";
    // Delete removes the item even when load rejected its value.
    NorvanePro::keyringDelete();
    EXPECT_FALSE(keyringItem());
}

TEST_F(Keyring, AHandOffSignsInWithTheKeyringTokenInItsHeaderOnly) {
    keyringOn();
    seedKeyring("nvk_shared");
    // The declined flag is set to false explicitly, which does not block the hand-off.
    platform::Defaults::standard().setBool(NorvanePro::handoffDeclinedKey, false);
    const std::string token = freshToken();
    struct Case {
        std::optional<std::string> name;
        std::string label;
    };
    // A named computer sends its name as device_label; an empty name falls back to "Mac".
    for (const auto& c : std::vector<Case>{{"Ada's MacBook", "Ada's MacBook"}, {"", "Mac"}}) {
        // Saving empty strings signs the client out before each case, because a signed-in client
        // skips the hand-off.
        for (const char* n : {"token", "email", "sync"}) (void)NorvanePro::kcSave(n, "");
        platform::System::setComputerName(c.name);
        hub.on("/native/handoff", Answer::ok(signInAnswer(token, "nvk_renewed")));
        answers = {};
        handoff();
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], true);
        const auto r = hub.requests().back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/native/handoff");
        EXPECT_EQ(platform::findHeader(r.headers, "Authorization"), "Bearer nvk_shared");
        // The body carries only app, platform and device label; the keyring token travels in the
        // Authorization header alone.
        EXPECT_EQ(nlohmann::json::parse(r.body),
                  (nlohmann::json{{"app", "murmelo"}, {"platform", "macos"}, {"device_label", c.label}}));
        EXPECT_EQ(storedAccountItem("token"), token);
        EXPECT_EQ(storedAccountItem("sync"), "s");
        EXPECT_EQ(keyringItem()->value, "nvk_renewed") << "the answer's keyring token is kept";
        // Reseeds the original keyring token, since this hand-off replaced it with the renewed one
        // and the next case's header check expects nvk_shared.
        seedKeyring("nvk_shared");
    }
    expectNoSecretOutside({"nvk_shared", "nvk_renewed", token});
}

TEST_F(Keyring, NoHandOffWhenSignedInDeclinedOrWithoutAKeyringToken) {
    keyringOn();
    hub.on("/native/handoff", Answer::ok(signInAnswer(freshToken())));
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"signed in", [this] { seedKeyring("nvk_k"); seedAccountItem("token", freshToken()); }},
        {"declined", [this] { seedKeyring("nvk_k"); platform::Defaults::standard().setBool(NorvanePro::handoffDeclinedKey, true); }},
        {"no prefix", [this] { seedKeyring("xyz_k"); }},
        {"no item", [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        // Removing the declined flag between cases leaves it set only in the "declined" case.
        platform::Defaults::standard().remove(NorvanePro::handoffDeclinedKey);
        keyringOn();
        c.arrange();
        answers = {};
        handoff();
        answers.expectExactly(1);
        // Each refused hand-off still completes once with false, on the main loop after handoff
        // returns.
        EXPECT_EQ(answers.got[0], false);
    }
    // No case reached the hub, so all four refusals were decided without a request.
    EXPECT_TRUE(hub.requests().empty());
    // After the next stored sign-in, hand-offs are allowed again.
    clearKeychain();
    keyringOn();
    seedKeyring("nvk_k");
    platform::Defaults::standard().setBool(NorvanePro::handoffDeclinedKey, true);
    // storeSignIn clears the declined flag; signOut sets it again, and the second storeSignIn
    // clears it once more.
    ASSERT_TRUE(NorvanePro::storeSignIn({{"account_token", "browser"}}, std::nullopt));
    NorvanePro::signOut();  // declines again...
    ASSERT_TRUE(NorvanePro::storeSignIn({{"account_token", "browser"}}, std::nullopt));
    (void)NorvanePro::kcSave("token", "");  // ...and a stored sign-in allowed it; now signed out once more
    answers = {};
    handoff();
    answers.expectExactly(1);
    EXPECT_EQ(hub.requests().size(), 1u);
}

TEST_F(Keyring, OnlyTheListedReasonsDeleteTheSentToken) {
    struct Case {
        int status;
        std::string body;
        bool deletes;
    };
    // Only a 401 whose reason is revoked, max_session_age or unknown deletes the item; another
    // reason, an error field in place of reason, another status, an empty or unparseable success
    // and a server error all keep it.
    const std::vector<Case> cases = {
        {401, R"({"reason":"revoked"})", true},         {401, R"({"reason":"max_session_age"})", true},
        {401, R"({"reason":"unknown"})", true},         {401, R"({"reason":"session_revoked"})", false},
        {401, R"({"error":"revoked"})", false},         {403, R"({"reason":"revoked"})", false},
        {200, R"({"account_token":""})", false},        {200, "not json", false},
        {500, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body + " " + std::to_string(c.status));
        clearKeychain();
        keyringOn();
        seedKeyring("nvk_dead");
        hub.on("/native/handoff", Answer::withStatus(c.status, c.body));
        answers = {};
        handoff();
        answers.expectExactly(1);
        // Every case fails the hand-off, the 200 with an empty account token too, and none stores
        // an account token.
        EXPECT_EQ(answers.got[0], false);
        EXPECT_EQ(keyringItem().has_value(), !c.deletes);
        EXPECT_EQ(storedAccountItem("token"), std::nullopt);
    }
}

TEST_F(Keyring, ANewerKeyringTokenOrABrowserSignInMeanwhileSurvivesTheLateAnswer) {
    struct Case {
        const char* what;
        Answer answer;
        std::function<void()> between;
        std::optional<std::string> keyringAfter;
        std::optional<std::string> tokenAfter;
    };
    const std::vector<Case> cases = {
        {"another app wrote a new keyring token", Answer::withStatus(401, R"({"reason":"revoked"})"),
         [this] { seedKeyring("nvk_newer"); }, "nvk_newer", std::nullopt},
        {"a browser sign-in finished", Answer::ok(signInAnswer("handed")),
         [] { ASSERT_TRUE(NorvanePro::storeSignIn({{"account_token", "browser"}}, std::nullopt)); }, "nvk_old", "browser"},
        {"a newer attempt began", Answer::ok(signInAnswer("handed")), [] { (void)NorvanePro::beginAuthAttempt(); }, "nvk_old",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearKeychain();
        for (const char* n : {"token", "email", "sync"}) (void)NorvanePro::kcSave(n, "");
        keyringOn();
        seedKeyring("nvk_old");
        // This local server shadows the fixture's hub, so each case gets a fresh server and
        // handler; setHub points the client at it.
        LoopbackServer hub;
        ASSERT_TRUE(NorvanePro::setHub(hub.url()));
        // The answer is held until release, leaving a window in which `between` changes state
        // while the hand-off is under way.
        hub.on("/native/handoff", c.answer.heldUntilReleased());
        answers = {};
        handoff();
        // Waits until the request has arrived and is held, so `between` runs only after the
        // keyring token was sent.
        ASSERT_TRUE(hub.waitForHeld(1));
        c.between();
        hub.release();
        answers.expectExactly(1);
        EXPECT_EQ(answers.got[0], false);
        // A keyring token rewritten meanwhile survives the late 401; after a browser sign-in or a
        // newer auth attempt the late success is dropped, so the old keyring item stays and the
        // handed token is never stored.
        EXPECT_EQ(keyringItem() ? std::optional<std::string>(keyringItem()->value) : std::nullopt, c.keyringAfter);
        EXPECT_EQ(storedAccountItem("token"), c.tokenAfter);
    }
}

TEST_F(Keyring, TheLaunchCheckRunsOnceThenOnActivationsAndEveryHour) {
    // On the virtual clock the hourly tick fires only when the test advances the clock.
    platform::Clock::useVirtual();
    keyringOn();
    seedKeyring("nvk_k");
    // The held 503 keeps the first hand-off under way while the second launch check and two
    // activations run.
    hub.on("/native/handoff", Answer::withStatus(503).heldUntilReleased());
    NorvanePro::keyringLaunchCheck();
    NorvanePro::keyringLaunchCheck();  // the second queued run does nothing
    ASSERT_TRUE(hub.waitForHeld(1));
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::Application::didBecomeActiveNotification);
    center.post(platform::Application::didBecomeActiveNotification);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(hub.requests().size(), 1u) << "no second hand-off while one is under way";
    hub.release();
    // Waits for the held 503 to end, so the in-flight flag is clear before the next activation.
    ASSERT_TRUE(pump([] { return !NorvanePro::keyringHandoffInFlight(); }));
    // The first hand-off has ended (false); the next activation tries again.
    center.post(platform::Application::didBecomeActiveNotification);
    ASSERT_TRUE(pump([this] { return hub.requests().size() == 2 && !NorvanePro::keyringHandoffInFlight(); }));
    // An hour later on the virtual clock: the hourly tick.
    platform::Clock::advance(NorvanePro::keyringTickInterval - 1);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(hub.requests().size(), 2u);
    platform::Clock::advance(1);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(hub.waitForRequests(3));
}

TEST_F(Keyring, TheLaunchCheckWaitsForTheGateAndRenewsAnOldToken) {
    platform::Clock::useVirtual();
    // Signed in with a week-old token: no hand-off, one renewal.
    seedAccountItem("token", tokenWith({{"iat", platform::Clock::now() - 604800}, {"exp", platform::Clock::now() + 86400}}));
    hub.on("/native/renew", Answer::ok(R"({"account_token":"renewed"})"));
    NorvanePro::keyringLaunchCheck();
    ASSERT_TRUE(hub.waitForRequests(1));
    EXPECT_EQ(hub.requests()[0].path, "/native/renew");
    // Waits for the renewal to finish, so the test ends with none in flight.
    EXPECT_TRUE(pump([] { return !NorvanePro::autoRenewInFlight(); }));
}

TEST_F(Keyring, ForgettingDeletesTheItemAndRevokesItsToken) {
    keyringOn();
    int called = 0;
    bool offMain = false;
    // With no keyring item the completion runs synchronously inside forgetKeyring and no request
    // is made.
    NorvanePro::forgetKeyring([&] { ++called; });
    EXPECT_EQ(called, 1) << "without a keyring token: at once";
    EXPECT_TRUE(hub.requests().empty());

    seedKeyring("nvk_forget");
    hub.on("/native/keyring/revoke", Answer::withStatus(500));
    // With an item, it is deleted at once and the revoke request then carries its token; the
    // completion runs later on the main loop even though the hub answers 500.
    NorvanePro::forgetKeyring([&] {
        ++called;
        offMain = offMain || !platform::RunLoop::isMainThread();
    });
    EXPECT_FALSE(keyringItem()) << "deleted before the request";
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(pump([&] { return called == 2; }));
    EXPECT_FALSE(offMain);
    ASSERT_EQ(hub.requests().size(), 1u);
    const auto r = hub.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/native/keyring/revoke");
    EXPECT_EQ(platform::findHeader(r.headers, "Authorization"), "Bearer nvk_forget");
    EXPECT_TRUE(r.body.empty());
    // The item is already gone, so this call takes the no-token path with the default completion.
    NorvanePro::forgetKeyring();  // no completion: nothing to call
}

}  // namespace
}  // namespace murmelo::test
