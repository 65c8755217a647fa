// The loss notice: the set arithmetic, one notice per episode with its decision lines, title, body
// and user info, authorization, the mark kept when notices are denied, removal with the last loss,
// clicks, the delegate, and a bare executable.
#include "PermissionsFixture.h"

#include "permissions/QMDecisionFile.h"
#include "permissions/QMLossNotice.h"
#include "permissions/QMPermissionProbes.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"
#include "platform/UserNotifications.h"

#include <nlohmann/json.hpp>

using namespace murmelo;
using Centre = platform::UserNotifications;
using Ids = std::set<std::string>;

namespace {

class LossNotice : public murmelo::test::PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        Centre::Script::reset();
        QMLossNotice::resetForTests();
        platform::Bundle::setBundlePath("/Applications/Murmelo.app");
        // The notice's own logic, not the decision file, is under test here.
        QMPermissionState::fileURLOverride() = "/nonexistent/permissions.json";
        // The permissions are configured in the order screen, accessibility, microphone. Titles
        // name losses in this order, while the stored ids are sorted.
        QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"),
                                          {permission("screen", "Screen Recording"), permission("accessibility", "Accessibility"),
                                           permission("microphone", "Microphone")});
        // The stored episode is removed, so each test starts with nothing surfaced.
        qmStore().remove(QMLossNotice::surfacedKey());
        QMPermissionWizard::onDecision = [this](const std::string& d) { decisions.push_back(d); };
    }
    // Drains the centre and the main loop before resetting, so queued answers and posted work run
    // against this test's state.
    void TearDown() override {
        Centre::Script::drain();
        platform::RunLoop::main().drainPosted();
        QMLossNotice::resetForTests();
        Centre::Script::reset();
        PermissionsTest::TearDown();
    }
    static QMPermission permission(const std::string& id, const std::string& title) {
        // Only the id and title matter to the notice; the probe always reads off.
        return QMPermission(id, title, "b", {"1", "2", "3"}, "never", QMPermissionProbes::Pane::microphone(),
                            [] { return false; });
    }
    // The centre answers on its own thread, a request's answer possibly after a settings answer.
    static std::vector<Centre::Request> delivered() {
        // Three drains let a request's answer that arrives after a settings answer be delivered
        // too.
        for (int i = 0; i < 3; ++i) Centre::Script::drain();
        return Centre::current().deliveredNotifications();
    }
    std::vector<std::string> decisions;
};

TEST(LossNoticeSets, NotifyAndRecover) {
    struct Case {
        Ids a, b, notify, recover;
    };
    const std::vector<Case> cases = {
        {{"accessibility"}, {}, {"accessibility"}, {"accessibility"}},
        {{"accessibility"}, {"accessibility"}, {}, {}},
        {{"accessibility", "screen"}, {"accessibility"}, {"screen"}, {"screen"}},
        {{"accessibility"}, {"screen"}, {"accessibility"}, {"accessibility"}},
        {{}, {"screen"}, {}, {}},
    };
    for (const auto& c : cases) {
        // In every row, both functions give the elements of a that are not in b. For example,
        // {accessibility, screen} minus {accessibility} gives {screen}.
        EXPECT_EQ(QMLossNotice::toNotify(c.a, c.b), c.notify);
        EXPECT_EQ(QMLossNotice::afterRecovery(c.a, c.b), c.recover);
    }
}

TEST_F(LossNotice, SurfacedIsStoredSortedAndReadAfreshEachTime) {
    EXPECT_EQ(QMLossNotice::surfacedKey(), "QMPermissionWizard.lossSurfaced.murmelo");
    QMLossNotice::setSurfaced({"screen", "accessibility"});
    // The set is stored as a sorted JSON array under the product's key.
    EXPECT_EQ(qmStore().array(QMLossNotice::surfacedKey()), nlohmann::json({"accessibility", "screen"}));
    qmStore().set(QMLossNotice::surfacedKey(), platform::DefaultsValue::array({"microphone"}));  // another writer
    EXPECT_EQ(QMLossNotice::surfaced(), Ids{"microphone"});
    QMLossNotice::setSurfaced({});
    EXPECT_EQ(qmStore().array(QMLossNotice::surfacedKey()), nlohmann::json::array());
    // A value of the wrong shape, a string, an integer or an array holding a non-string, reads as
    // an empty set, never as a partial one.
    for (const auto& bad : {platform::DefaultsValue::string("screen"), platform::DefaultsValue::integer(3),
                            platform::DefaultsValue::array(nlohmann::json::array({"screen", 2}))}) {
        qmStore().set(QMLossNotice::surfacedKey(), bad);
        EXPECT_EQ(QMLossNotice::surfaced(), Ids{});
    }
}

TEST_F(LossNotice, ALossIsNotifiedOncePerEpisode) {
    Centre::Script::setStatus(Centre::AuthorizationStatus::authorized);
    std::vector<Ids> marks;
    // The callback receives the whole lost set each time the mark changes.
    QMLossNotice::onLossMarkChanged = [&](const Ids& lost) { marks.push_back(lost); };

    QMLossNotice::surface({"screen", "accessibility"});
    auto shown = delivered();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].identifier, "qm-permission-loss");
    EXPECT_EQ(shown[0].title, "Murmelo lost Screen Recording and Accessibility");  // catalogue order
    EXPECT_EQ(shown[0].body, "Click to turn it back on.");
    // userInfo carries the lost ids sorted, while the title follows catalogue order.
    EXPECT_EQ(shown[0].userInfo, nlohmann::json({{"qmPermissionLoss", {"accessibility", "screen"}}}));
    EXPECT_EQ(decisions, std::vector<std::string>{"wizard: surfacing loss of accessibility,screen (mark and notice)"});
    EXPECT_EQ(QMLossNotice::surfaced(), (Ids{"accessibility", "screen"}));

    // Seen again in this process, and after a relaunch (the marks start empty): mark only.
    QMLossNotice::surface({"screen"});
    // Clearing lostIDs stands for a relaunch, but the stored surfaced set still ends the episode's
    // notices.
    QMLossNotice::lostIDs().clear();
    QMLossNotice::surface({"screen", "accessibility"});
    EXPECT_EQ(decisions.size(), 3u);
    EXPECT_EQ(decisions[1], "wizard: loss of screen already surfaced this episode; mark only");
    EXPECT_EQ(decisions[2], "wizard: loss of accessibility,screen already surfaced this episode; mark only");
    // Across three surface calls, the settings were queried once and one notice was added.
    EXPECT_EQ(Centre::Script::log(), (std::vector<std::string>{"settings", "add qm-permission-loss"}));

    // A second permission lost later gets its own notice, replacing the first.
    QMLossNotice::surface({"microphone", "screen"});
    shown = delivered();
    ASSERT_EQ(shown.size(), 1u);
    // The title names only the newly lost permission, while the mark holds the union.
    EXPECT_EQ(shown[0].title, "Murmelo lost Microphone");
    EXPECT_EQ(decisions.back(), "wizard: surfacing loss of microphone (mark and notice)");
    EXPECT_EQ(marks.back(), (Ids{"accessibility", "microphone", "screen"}));

    // Nothing given, nothing done.
    const size_t before = decisions.size();
    // An empty set writes no decision line.
    QMLossNotice::surface({});
    EXPECT_EQ(decisions.size(), before);
}

TEST_F(LossNotice, TheNoticeGoesOnlyWithTheLastMarkedLoss) {
    // A provisional status still delivers the notice.
    Centre::Script::setStatus(Centre::AuthorizationStatus::provisional);
    std::vector<Ids> marks;
    QMLossNotice::onLossMarkChanged = [&](const Ids& lost) { marks.push_back(lost); };
    QMLossNotice::surface({"screen", "accessibility"});
    ASSERT_EQ(delivered().size(), 1u);
    marks.clear();

    QMLossNotice::clear({"microphone"});  // never lost: nothing changes
    EXPECT_TRUE(marks.empty());
    QMLossNotice::clear({"screen"});
    EXPECT_EQ(marks, std::vector<Ids>{{"accessibility"}});
    EXPECT_EQ(QMLossNotice::surfaced(), Ids{"accessibility"});
    EXPECT_EQ(delivered().size(), 1u);  // another loss is still marked
    // Clearing the remaining loss ends the episode. The notice is removed and the stored set is
    // emptied.
    QMLossNotice::clear({"accessibility", "screen"});
    EXPECT_EQ(marks.back(), Ids{});
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(Centre::Script::log().back(), "remove qm-permission-loss");
    EXPECT_EQ(QMLossNotice::surfaced(), Ids{});

    // The episode ended: the same loss is notified again.
    QMLossNotice::surface({"screen"});
    EXPECT_EQ(delivered().size(), 1u);
    EXPECT_EQ(decisions.back(), "wizard: surfacing loss of screen (mark and notice)");
}

TEST_F(LossNotice, ClearAfterARelaunchEndsTheStoredEpisodeWithoutTouchingNotices) {
    QMLossNotice::setSurfaced({"screen", "accessibility"});
    QMLossNotice::clear({"screen"});
    EXPECT_EQ(QMLossNotice::surfaced(), Ids{"accessibility"});
    EXPECT_TRUE(Centre::Script::log().empty());  // nothing was marked in this process
}

TEST_F(LossNotice, AuthorizationIsAskedFirstAndADenialKeepsTheMark) {
    struct Case {
        const char* name;
        Centre::AuthorizationStatus status;
        std::optional<bool> answer;  // what the person answers when asked
        std::vector<std::string> log;
        size_t shown;
    };
    // notDetermined asks with options 9 and then adds the notice whatever the answer. denied adds
    // nothing. ephemeral adds without asking. In every case the mark and the stored set are kept.
    const std::vector<Case> cases = {
        {"not determined, allowed", Centre::AuthorizationStatus::notDetermined, true,
         {"settings", "requestAuthorization 9", "add qm-permission-loss"}, 1},
        {"not determined, refused", Centre::AuthorizationStatus::notDetermined, false,
         {"settings", "requestAuthorization 9", "add qm-permission-loss"}, 1},  // delivered whatever the answer
        {"denied", Centre::AuthorizationStatus::denied, std::nullopt, {"settings"}, 0},
        {"ephemeral", Centre::AuthorizationStatus::ephemeral, std::nullopt, {"settings", "add qm-permission-loss"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The centre and the notice state are reset for each case, so the logs do not carry over.
        Centre::Script::reset();
        QMLossNotice::resetForTests();
        QMLossNotice::setSurfaced({});
        Centre::Script::setStatus(c.status);
        if (c.answer) Centre::Script::setAuthorizationAnswer(*c.answer);
        QMLossNotice::surface({"screen"});
        EXPECT_EQ(delivered().size(), c.shown);
        EXPECT_EQ(Centre::Script::log(), c.log);
        EXPECT_EQ(QMLossNotice::surfaced(), Ids{"screen"});
        EXPECT_EQ(QMLossNotice::lostIDs(), Ids{"screen"});
    }
    // This pins the 9 in the request log as alert | provisional.
    EXPECT_EQ(Centre::alert | Centre::provisional, 9u);
}

TEST_F(LossNotice, ASettingsAnswerThatNeverComesPostsNothingAndBlocksNothing) {
    // While settings answers are held back, surface still returns and still records the loss.
    Centre::Script::holdSettingsAnswers(true);
    QMLossNotice::surface({"screen"});
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(QMLossNotice::surfaced(), Ids{"screen"});
}

TEST_F(LossNotice, AClickOnTheNoticeOpensTheWizardWithActivation) {
    Centre::Script::setStatus(Centre::AuthorizationStatus::authorized);
    std::vector<bool> presented;
    QMLossNotice::presentWizard = [&](bool activate) { presented.push_back(activate); };
    // The click handler becomes the centre's delegate, because none is set yet.
    QMLossNotice::installClickHandlerIfNone();
    EXPECT_EQ(Centre::current().delegate(), &QMLossNotice::ClickHandler::shared());
    QMLossNotice::surface({"screen"});
    ASSERT_EQ(delivered().size(), 1u);

    // A click on another notice calls its completion but does not open the wizard.
    ASSERT_TRUE(Centre::Script::click("some-other-notice"));
    Centre::Script::drain();
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(presented.empty());
    EXPECT_EQ(Centre::Script::completionsCalled(), 1);

    ASSERT_TRUE(Centre::Script::click("qm-permission-loss"));
    Centre::Script::drain();
    EXPECT_TRUE(presented.empty());  // opened on the main loop, not the centre's thread
    platform::RunLoop::main().drainPosted();
    // The wizard is asked to activate the app.
    EXPECT_EQ(presented, std::vector<bool>{true});
    EXPECT_EQ(Centre::Script::completionsCalled(), 2);

    // Notices show while the app is in front.
    EXPECT_EQ(Centre::Script::present("anything"), Centre::banner | Centre::list);
}

TEST_F(LossNotice, AnExistingDelegateStays) {
    struct Other : Centre::Delegate {
        void didReceive(const Centre::Response&, std::function<void()> done) override { done(); }
        void willPresent(const Centre::Request&, std::function<void(unsigned)> done) override { done(0); }
    } other;
    // A delegate that is already set is left in place.
    Centre::current().setDelegate(&other);
    QMLossNotice::installClickHandlerIfNone();
    EXPECT_EQ(Centre::current().delegate(), &other);
    Centre::current().setDelegate(nullptr);
    QMLossNotice::installClickHandlerIfNone();
    QMLossNotice::installClickHandlerIfNone();
    EXPECT_EQ(Centre::current().delegate(), &QMLossNotice::ClickHandler::shared());
    // The log shows the test's two setDelegate calls and only one from install; the second install
    // saw its own handler and did nothing.
    EXPECT_EQ(Centre::Script::log(), (std::vector<std::string>{"setDelegate", "setDelegate", "setDelegate"}));
}

TEST_F(LossNotice, OutsideAnAppBundleNothingIsPostedInstalledOrRemoved) {
    struct Case {
        std::string path;
        std::optional<std::string> identifier;
        bool bundled;
    };
    // Only a path ending in lowercase ".app", with a non-empty name before it and a bundle
    // identifier, counts as a bundled app.
    const std::vector<Case> cases = {
        {"/Applications/Murmelo.app", "com.norvane.murmelo", true},
        {"/usr/local/bin/murmelo", "com.norvane.murmelo", false},
        {"/Applications/Murmelo.app", std::nullopt, false},
        {"/Applications/Murmelo.application", "com.norvane.murmelo", false},
        {"/Applications/Murmelo.APP", "com.norvane.murmelo", false},
        {"/Applications/.app", "com.norvane.murmelo", false},
    };
    for (const auto& c : cases) {
        platform::Bundle::setBundlePath(c.path);
        platform::Bundle::setInfo("CFBundleIdentifier", c.identifier);
        EXPECT_EQ(QMLossNotice::isBundledApp(), c.bundled) << c.path;
    }
    // As a bare executable, nothing touches the centre: no delegate, no notice, no removal.
    platform::Bundle::setBundlePath("/usr/local/bin/murmelo");
    platform::Bundle::setInfo("CFBundleIdentifier", "com.norvane.murmelo");
    Centre::Script::setStatus(Centre::AuthorizationStatus::authorized);
    QMLossNotice::installClickHandlerIfNone();
    QMLossNotice::surface({"screen"});
    QMLossNotice::clear({"screen"});
    EXPECT_TRUE(delivered().empty());
    EXPECT_TRUE(Centre::Script::log().empty());
    EXPECT_EQ(Centre::current().delegate(), nullptr);
    // The sets are kept as usual.
    EXPECT_EQ(decisions, std::vector<std::string>{"wizard: surfacing loss of screen (mark and notice)"});
    // The set is empty because the clear call above ended the episode, just as it would inside a
    // bundle.
    EXPECT_EQ(QMLossNotice::surfaced(), Ids{});
}

}  // namespace
