// The launch sequence: its steps in order, where it stops, what a refused tap or a missing grant
// changes, and the one-time steps and hooks it hands out.
#include "app/MurmeloPermissionWizard.h"
#include "tests/app/launch/LaunchFixture.h"

#include "app/FeedbackKey.h"
#include "core/AppPresence.h"
#include "core/Transcript.h"
#include "format/Formatter.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "speech/Refiner.h"
#include "tests/support/TestHome.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include "update/QMUpdate.h"
#include "update/QMUpdateExperience.h"

namespace murmelo::test {
namespace {

TEST_F(Launch, StepsRunOnceEachInOrderAndARefusedTapDoesNotStopThem) {
    launch();
    std::vector<int> all(43);
    for (int i = 0; i < 43; ++i) all[i] = i + 1;
    EXPECT_EQ(steps, all);
    EXPECT_FALSE(app->launchStopped());
    // No input-monitoring grant: the tap is refused, said once, and the rest still ran.
    EXPECT_EQ(consoleWith("Murmelo: hold key "),
              std::vector<std::string>{"Murmelo: hold key Right Option (⌥) REFUSED: no event tap (Accessibility)"});
    ASSERT_TRUE(app->statusItem());
    EXPECT_TRUE(app->statusItem()->menu());
    ASSERT_TRUE(app->mainMenu());
    EXPECT_TRUE(VoiceTaught::shared().watching());
}

TEST_F(Launch, WithTheInputMonitoringGrantTheHoldKeyListens) {
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::granted);
    launch();
    EXPECT_EQ(consoleWith("Murmelo: hold key "), std::vector<std::string>{"Murmelo: hold key Right Option (⌥) listening"});
    EXPECT_TRUE(app->hotkey()->running());
}

TEST_F(Launch, ABundleUnderAnEarlierNameStopsTheLaunchAtTheRename) {
    const std::string apps = test::home() + "/Apps";
    std::filesystem::create_directories(apps + "/Amblet.app/Contents/MacOS");
    platform::Bundle::setBundlePath(apps + "/Amblet.app");
    const size_t timers = platform::RunLoop::main().scheduledTimerCount();  // earlier tests' one-shots
    launch();
    platform::Bundle::resetToDefaults();
    EXPECT_TRUE(app->launchStopped());
    EXPECT_EQ(steps.back(), 6);
    EXPECT_FALSE(app->statusItem());
    EXPECT_FALSE(app->hotkey());
    EXPECT_TRUE(consoleWith("Murmelo: hold key").empty());
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timers) << "the stopped launch started a timer";
    EXPECT_TRUE(std::filesystem::exists(apps + "/Murmelo.app"));
}

TEST_F(Launch, HistoryIsLockedDownToItsOwner) {
    std::filesystem::create_directories(test::home() + "/.murmelo");
    const std::string file = Transcript::url();
    std::ofstream(file) << "";
    chmod(file.c_str(), 0644);
    chmod(std::filesystem::path(file).parent_path().c_str(), 0755);
    launch();
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(std::filesystem::path(file).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Launch, TheEngineHasTheDictionaryBeforeTheKeyCanStartATake) {
    FormatterConfig c;
    c.vocabulary = {"Zidor", "Pellora"};
    Formatter::save(c);
    Prefs::setTranscriber(TranscriberKind::general);
    launch();
    EXPECT_EQ(engine->vocabulary.get(), (std::vector<std::string>{"Zidor", "Pellora"}));
    EXPECT_EQ(engine->kind.get(), TranscriberKind::general);
    // The model load and warm-up run as a task after the launch.
    ASSERT_TRUE(turnUntil([&] { return engine->warmups.load() == 1; }));
    EXPECT_EQ(engine->models.load(), 1);
    EXPECT_EQ(engine->warmups.load(), 1);
}

TEST_F(Launch, AFailingModelLoadStillWarmsUpAndStartsTheNameCheck) {
    engine->modelFails = true;
    LaunchNeighbours::nameCheckStart = [this] { calls.push_back("nameCheckStart"); };
    launch();
    ASSERT_TRUE(turnUntil([&] { return std::find(calls.begin(), calls.end(), "nameCheckStart") != calls.end(); }));
    LaunchNeighbours::nameCheckStart = nullptr;
    EXPECT_EQ(engine->warmups.load(), 1);
}

TEST_F(Launch, TheAccuracyHelperStartsOnlyWithTheAccuracyPassOn) {
    launch();
    EXPECT_EQ(Refiner::shared().state().kind, RefinerState::Kind::off);
}

TEST_F(Launch, TheReconnectWindowTakesThePlaceOfThePermissionWizardButTheMissingGrantIsCounted) {
    LaunchNeighbours::reconnectPresentIfMoved = [] { return true; };
    launch();
    LaunchNeighbours::reconnectPresentIfMoved = nullptr;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "reconnectConfigure"), calls.end());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("permissionWizard", 0) == 0; }), 0);
    EXPECT_EQ(statCount("wizard.shown"), 1);
}

TEST_F(Launch, WithoutTheReconnectWindowThePermissionWizardDecidesAfterItsSettle) {
    launch();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "permissionWizard 1.5"), calls.end());
}

TEST_F(Launch, TheLoginItemIsOfferedOnceAndItsMarkersAreKeptForTheInstalledCopy) {
    const std::string installed = "/Applications/Murmelo.app";
    platform::Bundle::setBundlePath(installed);
    launch();
    auto& d = platform::Defaults::standard();
    EXPECT_EQ(d.boolean("murmeloLoginItemOffered"), std::optional<bool>(true));
    const auto first = consoleWith("Murmelo: open at login").size();
    endApp();
    launch();  // a second launch of the same installed build says nothing again
    platform::Bundle::resetToDefaults();
    EXPECT_EQ(consoleWith("Murmelo: open at login").size(), first);
}

TEST_F(Launch, TheReHearingIdleHookIsFalseWhileATakeIsBeingDelivered) {
    platform::Defaults::standard().setBool(AppDelegate::hasShownReadyKey, true);
    std::function<bool()> idle;
    std::function<std::vector<std::string>()> vocabulary;
    LaunchNeighbours::rehearHooks = [&](auto v, auto, auto i) {
        vocabulary = std::move(v);
        idle = std::move(i);
    };
    FormatterConfig c;
    c.vocabulary = {"Norvane"};
    Formatter::save(c);
    launch();
    LaunchNeighbours::rehearHooks = nullptr;
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle());
    EXPECT_EQ(vocabulary(), std::vector<std::string>{"Norvane"});
    app->session()->delivering = 1;  // the key is up, the text is still on its way
    EXPECT_FALSE(idle());
    app->session()->delivering = 0;
    app->session()->busy = true;
    EXPECT_FALSE(idle());
    app.reset();  // the hooks hold the delegate weakly
    EXPECT_FALSE(idle());
    EXPECT_TRUE(vocabulary().empty());
}

TEST_F(Launch, TheDelegateIsHeldWeaklyByTheTimersAndObservers) {
    platform::Defaults::standard().setBool(AppDelegate::hasShownReadyKey, true);  // the readiness poll holds it
    launch();
    std::weak_ptr<AppDelegate> gone = app;
    app.reset();
    platform::Clock::advance(5);  // timers and observers fire with nothing to call
    platform::NotificationCenter::defaultCenter().post("murmelo.configChanged");
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(gone.expired());
}

TEST_F(Launch, QuittingEndsTheReadinessPollAndEveryTimerAndObserverWithTheDelegate) {
    auto& loop = platform::RunLoop::main();
    MurmeloPermissionWizard::stopPollForTesting();
    const size_t idle = loop.scheduledTimerCount();
    auto launchAndQuit = [&] {
        launch();  // nothing granted: the readiness poll waits, holding the delegate
        EXPECT_TRUE(app->readinessWaiting());
        std::weak_ptr<AppDelegate> gone = app;
        app->applicationWillTerminate();
        EXPECT_FALSE(app->readinessWaiting());
        app.reset();
        EXPECT_TRUE(gone.expired()) << "the readiness poll kept the ended delegate";
        platform::Clock::advance(130);  // one-shot work of the launch itself runs out
        // The updater's check timer and its in-use refresh belong to the process (the updater is adopted
        // once), not to the delegate: they are left out.
        QMUpdate::resetForTesting();
        QMUpdateExperience::resetForTesting();
        MurmeloPermissionWizard::stopPollForTesting();  // the stale-grant poll, likewise
        return loop.scheduledTimerCount();
    };
    const size_t first = launchAndQuit();
    EXPECT_EQ(first, idle) << "timers of the ended delegate are still scheduled";
    EXPECT_FALSE(SessionHooks::hudUpdate) << "the ended display's hooks are still set";
    EXPECT_FALSE(SessionHooks::polishChipGeneration);
    EXPECT_EQ(launchAndQuit(), first) << "a second launch and quit in one process left more behind";
    // What the ended app watched for no longer reaches it: grants, a configuration change, an import.
    grantAll();
    const auto before = calls.size();
    platform::NotificationCenter::defaultCenter().post("murmelo.configChanged");
    platform::NotificationCenter::defaultCenter().post(AppDelegate::importRequested);
    platform::Clock::advance(130);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(calls.size(), before) << testing::PrintToString(calls);
    EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);
    EXPECT_FALSE(platform::Defaults::standard().boolean(AppDelegate::hasShownReadyKey).has_value());
}

// Each launch waits briefly for the person to bring the app forward before opening its window. A quit
// ends that wait: otherwise the person's activation after a relaunch in this process would answer the
// quit launches' waits too, and the window would open once for each of them.
TEST_F(Launch, AnActivationAfterARelaunchOpensTheWindowOnceForTheLaunchInUse) {
    platform::Application::shared().resignActive();
    launch();
    endApp();
    launch();  // a launch after the first always waits for the person
    endApp();
    launch();
    std::vector<std::string> shown;
    LaunchNeighbours::mainWindowShow = [&](const std::string& pane) { shown.push_back(pane); };
    platform::Application::shared().becomeActive();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(shown, std::vector<std::string>{"dictations"});
    platform::Clock::advance(5);  // the windows have ended: nothing more opens
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(shown.size(), 1u);
    LaunchNeighbours::mainWindowShow = nullptr;
    platform::Application::shared().resignActive();
}

TEST(FeedbackKeyTest, OnlyFortyLowercaseHexCharactersAreAKey) {
    struct Case {
        std::string key;
        bool ok;
    };
    for (const Case& c : {Case{std::string(40, 'a'), true}, Case{"0123456789abcdef0123456789abcdef01234567", true},
                          Case{std::string(39, 'a'), false}, Case{std::string(41, 'a'), false},
                          Case{std::string(40, 'A'), false}, Case{std::string(39, 'a') + "g", false}, Case{"", false}})
        EXPECT_EQ(FeedbackKey::wellFormed(c.key), c.ok) << c.key;
    // The source carries no key: a build without one configured has none.
    EXPECT_FALSE(FeedbackKey::ingestKey().has_value());
}

}  // namespace
}  // namespace murmelo::test
