// The app's own permission list and its wizard configuration: the entries' texts, the list's shape
// per engine and system, the one-time screen-row skip on upgrades, opening the wizard for a
// permission never asked about, and the 3-second stale-grant poll. What is fixed once per process
// (the list, the capture suite, the application object) is checked in a fresh child process.
#include "tests/permissions/PermissionsFixture.h"

#include "core/CaptureDefaults.h"
#include "app/MurmeloPermissionWizard.h"
#include "permissions/QMPermissionProbes.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <filesystem>
#include <thread>

namespace murmelo::test {
namespace {

namespace MPW = MurmeloPermissionWizard;

// The texts one entry must carry; the fields every entry shares are checked by mismatch instead.
struct Golden {
    std::string id, title, benefit;
    std::vector<std::string> bullets;
    std::string boundary, settingsURL;
    bool isOptional;
    std::optional<std::string> costOfSkipping;
    std::vector<std::string> rowsToTick;
};

// Required, with no cost of skipping and no settings rows to tick.
const Golden kMicrophone{
    "microphone", "Microphone", "So Murmelo can hear you when you start a dictation.",
    {"Hold one key, speak, and let go", "Transcribes while you are still talking, so the text is ready when you stop",
     "Works with no internet connection at all"},
    "Your voice is transcribed on this Mac, and the microphone is only open while you are holding the key.",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", false, std::nullopt, {}};
const Golden kAccessibility{
    "accessibility", "Accessibility",
    "So Murmelo can notice your hold key and place the text where you were typing.",
    {"Start dictating from any app without switching to Murmelo first",
     "Text lands at your cursor, in the app you were already in", "Leaves your clipboard exactly as you left it"},
    "Murmelo only watches for the one key you choose to hold. To place text correctly it looks at up to 12 characters "
    "immediately before your cursor, only at the moment it inserts, and only to decide spacing and capitalization. It "
    "keeps nothing it reads, records no keystrokes, and never reads anything else in any window. Turning off Smart "
    "spacing stops that read entirely.",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", false, std::nullopt, {}};
const Golden kSpeech{
    "speech-recognition", "Speech Recognition",
    "So the speech model built into your Mac can turn what you say into text.",
    {"Words appear while you are still talking", "Your names are what it listens for first",
     "Works with no internet connection at all"},
    "Murmelo only asks the model on this Mac, and never uses Apple's servers for recognition: if this Mac has no "
    "on-device model for your language, dictation says so instead.",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition", false, std::nullopt, {}};
// The only optional one of the four, and so the only one with a cost of skipping and a settings
// row to tick.
const Golden kScreen{
    "screen", "Screen & System Audio Recording",
    "So meeting notes can hear the other side of the call and keep the slides that were shared.",
    {"Transcribes the people on the call, not only you", "Keeps a snapshot each time the shared screen changes",
     "Used only while a meeting note is running"},
    "Murmelo only captures while you have a meeting note running, never during dictation, and the call's sound is "
    "transcribed on this Mac.",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture", true,
    "Dictation works the same. Meeting notes transcribe your side only, with no snapshots.", {"Murmelo"}};

// Empty when `p` carries exactly the golden texts and the fields every entry shares; else what differs.
std::string mismatch(const QMPermission& p, const Golden& g) {
    // Adds one "id.field " token per failed check, so empty means a match; a wrong title with two
    // bullets gives "microphone.title microphone.bullets microphone.three bullets ".
    std::string out;
    const auto differs = [&out, &g](bool bad, const char* field) {
        if (bad) out += g.id + "." + field + " ";
    };
    differs(p.id != g.id, "id");
    differs(p.title != g.title, "title");
    differs(p.benefit != g.benefit, "benefit");
    differs(p.bullets != g.bullets, "bullets");
    // Three bullets are demanded of every entry, whatever its golden holds.
    differs(p.bullets.size() != 3, "three bullets");
    differs(p.boundary != g.boundary, "boundary");
    differs(p.settingsURL != g.settingsURL, "settingsURL");
    differs(p.isOptional != g.isOptional, "isOptional");
    differs(p.costOfSkipping != g.costOfSkipping, "costOfSkipping");
    differs(p.rowsToTick != g.rowsToTick, "rowsToTick");
    // From here the checks are the same for every entry: no checkbox probe, row note or dialog
    // image, all rows required, no manual drag, a restart on a stale grant, and a request and a
    // hero present.
    differs(p.checkboxProbe.has_value(), "checkboxProbe");
    differs(p.rowNote.has_value(), "rowNote");
    differs(!p.rowsAreAllRequired, "rowsAreAllRequired");
    differs(p.dialogImageName.has_value(), "dialogImageName");
    differs(p.requiresManualDrag, "requiresManualDrag");
    differs(!p.restartsOnStaleGrant, "restartsOnStaleGrant");
    differs(!p.request.has_value(), "request");
    differs(!p.hero.has_value(), "hero");
    return out;
}

// Keeps list order, so comparing with a vector checks order as well as membership.
std::vector<std::string> ids(const std::vector<QMPermission>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
}

// Runs `body` in a fresh copy of this test program; the child's answer is its exit status.
#define IN_FRESH_PROCESS(body)                                                       \
    do {                                                                             \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                             \
        EXPECT_EXIT(std::_Exit((body) ? 0 : 1), testing::ExitedWithCode(0), "");    \
    } while (0)

// The child's only answer is its exit status, so each failed check writes its reason to stderr;
// the value passes through so checks chain.
bool say(bool ok, const std::string& what) {
    if (!ok) std::cerr << "child check failed: " << what << std::endl;
    return ok;
}

// Gives these cases the permissions fixture under their own suite name.
class AppPermissionList : public PermissionsTest {};

TEST_F(AppPermissionList, WithTheSpeechAnalyzerTheListIsMicrophoneAccessibilityScreen) {
    IN_FRESH_PROCESS(([] {
        ::unsetenv("MURMELO_ENGINE");
        // No engine variable on system 26 gives the three-entry list without speech recognition.
        platform::System::setOSVersion({26, 0, 0});
        const auto& list = MPW::permissions();
        bool ok = say(ids(list) == std::vector<std::string>{"microphone", "accessibility", "screen"}, "ids");
        // say(...) && ok runs and reports every check even after one has failed.
        ok = say(mismatch(list[0], kMicrophone).empty(), mismatch(list[0], kMicrophone)) && ok;
        ok = say(mismatch(list[1], kAccessibility).empty(), mismatch(list[1], kAccessibility)) && ok;
        ok = say(mismatch(list[2], kScreen).empty(), mismatch(list[2], kScreen)) && ok;
        ok = say(mismatch(MPW::screenRecording(), kScreen).empty(), "screenRecording") && ok;
        ok = say(QMPermissionSpecLint::check(list).empty(), "lint") && ok;
        // Switching the engine afterwards does not change the list of this process.
        ::setenv("MURMELO_ENGINE", "legacy", 1);
        platform::System::setOSVersion({15, 0, 0});
        ok = say(MPW::permissions().size() == 3, "first reading holds") && ok;
        return ok;
    }()));
}

TEST_F(AppPermissionList, WithoutTheSpeechAnalyzerSpeechRecognitionIsThird) {
    // The legacy engine asked for, and an older system.
    for (const bool legacyByVariable : {true, false}) {
        // Either the variable asks for the legacy engine on 26, or no variable on 15.4; both must
        // put speech recognition third and screen last.
        IN_FRESH_PROCESS(([legacyByVariable] {
            if (legacyByVariable) {
                ::setenv("MURMELO_ENGINE", "legacy", 1);
                platform::System::setOSVersion({26, 0, 0});
            } else {
                ::unsetenv("MURMELO_ENGINE");
                platform::System::setOSVersion({15, 4, 0});
            }
            const auto& list = MPW::permissions();
            bool ok = say(ids(list) == std::vector<std::string>{"microphone", "accessibility", "speech-recognition",
                                                                 "screen"},
                          "ids");
            // Here ok && say stops at the first failure, so later checks in this child go
            // unreported once one fails.
            ok = ok && say(mismatch(list[2], kSpeech).empty(), mismatch(list[2], kSpeech));
            ok = ok && say(QMPermissionSpecLint::check(list).empty(), "lint");
            return ok;
        }()));
    }
}

TEST_F(AppPermissionList, OnTwentySevenTheAccessibilityEntryUsesTheNewListName) {
    IN_FRESH_PROCESS(([] {
        platform::System::setOSVersion({27, 0, 0});
        const auto& list = MPW::permissions();
        // On system 27 the expected accessibility entry differs from the golden only in its title.
        Golden g = kAccessibility;
        g.title = "Device Control and Data Access";
        bool ok = say(list.size() == 3 && mismatch(list[1], g).empty(), mismatch(list[1], g));
        // A later system change does not rename the entry of this process.
        platform::System::setOSVersion({26, 0, 0});
        ok = say(MPW::permissions()[1].title == "Device Control and Data Access", "title held") && ok;
        return ok;
    }()));
}

TEST_F(AppPermissionList, TheProductIsMurmelo) {
    const auto& p = MPW::product();
    EXPECT_EQ(p.name, "Murmelo");
    EXPECT_EQ(p.slug, "murmelo");
    EXPECT_EQ(p.headline, std::optional<std::string>("Type as easy as you speak."));
    EXPECT_EQ(p.reopenHint, std::nullopt);
    EXPECT_EQ(p.summaryLead, std::nullopt);
    EXPECT_TRUE(p.legacyBundleIdentifiers.empty());
    EXPECT_TRUE(p.ownedBundleFolders.empty());
}

TEST_F(AppPermissionList, HeroesAreDrawnInBothAppearances) {
    for (const auto& p : MPW::permissions())
        for (const bool dark : {false, true}) {
            // Each hero factory is called for light and dark and the unique_ptr deletes the view;
            // dereferencing hero relies on every entry having one, which mismatch also demands.
            std::unique_ptr<QWidget> view((*p.hero)(dark));
            EXPECT_NE(view, nullptr) << p.id << " dark " << dark;
        }
}

// ---- configure ----

class AppConfigure : public PermissionsTest {
protected:
    // The store flag saying an installed copy launched before; with screen capture denied it makes
    // configure treat this launch as an upgrade.
    const std::string launchedKey = "QMPermissionWizard.launchedInstalled.murmelo";
    // Clears the marker, launch flag, skip list and record file, denies screen capture and clears
    // both hooks, so each case shows only what configure sets.
    void SetUp() override {
        PermissionsTest::SetUp();
        platform::Defaults::standard().remove(MPW::screenRowIntroducedKey);
        qmStore().remove(launchedKey);
        qmStore().remove("QMPermissionWizard.skipped.murmelo");
        removeRecord();
        platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied);
        QMPermissionWizard::freshProcessGrants.reset();
        QMPermissionWizard::restartThisProcess.reset();
    }
    void TearDown() override {
        removeRecord();
        platform::Privacy::Script::reset();
        QMPermissionWizard::freshProcessGrants.reset();
        QMPermissionWizard::restartThisProcess.reset();
        PermissionsTest::TearDown();
    }
    static std::string record() { return platform::Paths::home() + "/.murmelo/permissions.json"; }
    // Gives the owner read and write back before removing, undoing the unreadable record one case
    // leaves.
    static void removeRecord() {
        ::chmod(record().c_str(), 0600);
        std::filesystem::remove_all(record());
    }
    // An absent marker reads as false.
    static bool marker() {
        return platform::Defaults::standard().boolean(MPW::screenRowIntroducedKey).value_or(false);
    }
    static bool screenSkipped() { return QMPermissionWizard::skippedIDs().count("screen") == 1; }
};

TEST_F(AppConfigure, AnUpgradeWithScreenOffSkipsTheScreenRowOnce) {
    // Launched before with screen denied: the screen row is skipped, the marker set, and the full
    // list, product and fresh-process hook configured.
    qmStore().setBool(launchedKey, true);
    MPW::configure();
    EXPECT_TRUE(marker());
    EXPECT_TRUE(screenSkipped());
    EXPECT_EQ(ids(QMPermissionWizard::configuredPermissions()), ids(MPW::permissions()));
    EXPECT_EQ(QMPermissionWizard::product().slug, "murmelo");
    EXPECT_TRUE(QMPermissionWizard::freshProcessGrants.has_value());
    // The person takes the row up again: a later launch never skips it anew.
    QMPermissionWizard::clearSkipped("screen");
    MPW::configure();
    EXPECT_FALSE(screenSkipped());
    EXPECT_TRUE(marker());
}

TEST_F(AppConfigure, APermissionRecordThatExistsInAnyFormMarksAnUpgrade) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases{
        {"empty file", [] { platform::Files::atomicWrite(record(), ""); }},
        {"unreadable file",
         [] {
             platform::Files::atomicWrite(record(), "{}");
             ::chmod(record().c_str(), 0);
         }},
        {"folder", [] { std::filesystem::create_directories(record()); }},
    };
    for (const auto& c : cases) {
        // The fixture ran SetUp once; each case calls it again so the previous case's marker and
        // skip are gone.
        SetUp();
        // The folder must exist for the record file or folder to be made inside it.
        std::filesystem::create_directories(platform::Paths::home() + "/.murmelo");
        c.make();
        // No launch flag is set here, so the record alone marks the upgrade.
        MPW::configure();
        EXPECT_TRUE(screenSkipped()) << c.name;
        EXPECT_TRUE(marker()) << c.name;
        removeRecord();
    }
}

TEST_F(AppConfigure, AMarkOfAnotherKindIsNoUpgrade) {
    const std::vector<platform::DefaultsValue> values{platform::DefaultsValue::string("YES"),
                                                      platform::DefaultsValue::integer(1),
                                                      platform::DefaultsValue::data({1})};
    for (const auto& v : values) {
        SetUp();
        // A launch flag stored as a string, integer or data is not a boolean true, so nothing is
        // skipped, yet configure still sets the marker.
        qmStore().set(launchedKey, v);
        MPW::configure();
        EXPECT_FALSE(screenSkipped());
        EXPECT_TRUE(marker());
    }
}

TEST_F(AppConfigure, AnUpgradeWithScreenGrantedSkipsNothing) {
    qmStore().setBool(launchedKey, true);
    // With screen capture granted there is nothing to skip, though the marker is still set.
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
    MPW::configure();
    EXPECT_TRUE(marker());
    EXPECT_FALSE(screenSkipped());
}

TEST_F(AppConfigure, AFreshSetupSetsTheMarkerAndSkipsNothing) {
    // No launch flag and no record read as a fresh setup: the marker is set and nothing is
    // skipped.
    MPW::configure(true);
    EXPECT_TRUE(marker());
    EXPECT_FALSE(screenSkipped());
    // Even once it has launched before, the row is never skipped later.
    qmStore().setBool(launchedKey, true);
    // The marker written by the first call keeps this one from skipping, even with the launch flag
    // now true.
    MPW::configure(true);
    EXPECT_FALSE(screenSkipped());
}

TEST_F(AppConfigure, WithoutWritingStateOnlyTheFreshProcessCheckIsEnabled) {
    qmStore().setBool(launchedKey, true);
    // configure(false) writes neither marker nor skip, yet sets both hooks and the full configured
    // list.
    MPW::configure(false);
    EXPECT_FALSE(marker());
    EXPECT_FALSE(screenSkipped());
    EXPECT_TRUE(QMPermissionWizard::freshProcessGrants.has_value());
    EXPECT_TRUE(QMPermissionWizard::restartThisProcess.has_value());
    EXPECT_EQ(QMPermissionWizard::configuredPermissions().size(), MPW::permissions().size());
}

// The capture suite is chosen once per process, from the environment the process starts with.
TEST(AppConfigureCaptureSuite, AnUpgradeIsReadFromTheStoreTheControllerWrites) {
    ::setenv("DROVEMARK_CAPTURE_DEFAULTS_SUITE", "com.norvane.murmelo.capture-test", 1);
    // The suite variable is set before the child starts, since the suite is read once from the
    // starting environment.
    IN_FRESH_PROCESS(([] {
        const std::string launchedKey = "QMPermissionWizard.launchedInstalled.murmelo";
        platform::System::setOSVersion({26, 0, 0});
        platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied);
        std::filesystem::remove_all(platform::Paths::home() + "/.murmelo/permissions.json");
        auto& standard = platform::Defaults::standard();
        standard.remove(MPW::screenRowIntroducedKey);
        standard.remove(launchedKey);
        qmStore().remove("QMPermissionWizard.skipped.murmelo");
        // Only the suite says an installed copy launched before.
        qmStore().setBool(launchedKey, true);
        // The suite must be a store other than the standard one, or this case proves nothing.
        bool ok = say(&qmStore() != &standard, "suite in use");
        MPW::configure();
        ok = say(QMPermissionWizard::skippedIDs().count("screen") == 1, "skipped") && ok;
        // The marker is read from the standard store, while the skip came from the suite's flag.
        ok = say(standard.boolean(MPW::screenRowIntroducedKey).value_or(false), "marker") && ok;
        // Removes what the child wrote, so both stores and the home are left as found.
        qmStore().remove(launchedKey);
        qmStore().remove("QMPermissionWizard.skipped.murmelo");
        standard.remove(MPW::screenRowIntroducedKey);
        std::filesystem::remove_all(platform::Paths::home() + "/.murmelo/permissions.json");
        return ok;
    }()));
    ::unsetenv("DROVEMARK_CAPTURE_DEFAULTS_SUITE");
}

// ---- openForUndecided ----

class OpenForUndecided : public AppConfigure {
protected:
    // Drains work left by earlier cases, then swaps presentWizard for a recorder of the activate
    // flag it receives; TearDown puts the saved one back.
    void SetUp() override {
        AppConfigure::SetUp();
        platform::RunLoop::main().drainPosted();
        saved = QMPermissionWizard::presentWizard;
        QMPermissionWizard::presentWizard = [this](bool activate) { presented.push_back(activate); };
    }
    void TearDown() override {
        QMPermissionWizard::presentWizard = saved;
        // The cases make the one application object active; the next case finds it in the background,
        // as a process starts.
        if (platform::Application::exists()) platform::Application::shared().resignActive();
        AppConfigure::TearDown();
    }
    std::function<void(bool)> saved;
    std::vector<bool> presented;
};

TEST_F(OpenForUndecided, InACommandLineRunNothingOpens) {
    // In a fresh process with no application object, configure(false) and an open request present
    // nothing and create no application.
    IN_FRESH_PROCESS(([this] {
        MPW::configure(false);
        MPW::openForUndecided(std::string("microphone"));
        platform::RunLoop::main().drainPosted();
        return say(presented.empty(), "presented") && say(!platform::Application::exists(), "app made");
    }()));
}

TEST_F(OpenForUndecided, BeforeConfigureNothingOpens) {
    // The application exists here, yet without configure nothing is presented.
    platform::Application::shared();
    MPW::openForUndecided(std::nullopt);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(presented.empty());
}

TEST_F(OpenForUndecided, TheScreenRowSkippedEarlierIsOfferedAgain) {
    auto& app = platform::Application::shared();
    app.activate();
    qmStore().setBool(launchedKey, true);
    MPW::configure();
    ASSERT_TRUE(screenSkipped());
    // The request is queued on the main loop; running it clears the screen skip and presents with
    // activation, as the app is active.
    MPW::openForUndecided(std::string("screen"));
    EXPECT_TRUE(presented.empty()) << "queued, not run in the caller";
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(screenSkipped());
    EXPECT_EQ(presented, std::vector<bool>{true});
}

TEST_F(OpenForUndecided, NoIdOrAnUnknownOneClearsNoSkip) {
    platform::Application::shared().activate();
    qmStore().setBool(launchedKey, true);
    MPW::configure();
    // No id, an empty id and an unknown one each present the wizard but leave the screen skip in
    // place, giving three presentations.
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>("camera")}) {
        MPW::openForUndecided(id);
        platform::RunLoop::main().drainPosted();
        EXPECT_TRUE(screenSkipped());
    }
    EXPECT_EQ(presented.size(), 3u);
}

TEST_F(OpenForUndecided, AnotherAppInFrontGetsNoFocusTaken) {
    auto& app = platform::Application::shared();
    app.activate();
    // Active once, then in the background: the wizard is presented with activate false.
    app.resignActive();
    MPW::configure(false);
    MPW::openForUndecided(std::string("microphone"));
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(presented, std::vector<bool>{false});
}

TEST_F(OpenForUndecided, ManyWorkerThreadsAtOnceEachOpenOnTheMainLoop) {
    platform::Application::shared().activate();
    MPW::configure(false);
    std::mutex m;
    std::vector<std::thread::id> presentedOn;
    QMPermissionWizard::presentWizard = [&](bool) {
        std::lock_guard<std::mutex> g(m);
        presentedOn.push_back(std::this_thread::get_id());
    };
    std::vector<std::thread> workers;
    // Eight threads ask at once; each request is queued, and draining on this thread runs all
    // eight here.
    for (int i = 0; i < 8; ++i) workers.emplace_back([] { MPW::openForUndecided(std::string("microphone")); });
    for (auto& t : workers) t.join();
    platform::RunLoop::main().drainPosted();
    ASSERT_EQ(presentedOn.size(), 8u);
    for (const auto& id : presentedOn) EXPECT_EQ(id, std::this_thread::get_id());
}

// ---- the stale-grant poll ----

TEST(StaleRecheckPoll, TicksEveryThreeSecondsOnTheMainLoopWithTheProbeOffIt) {
    IN_FRESH_PROCESS(([] {
        // A virtual clock lets the test place each three-second interval exactly.
        platform::Clock::useVirtual();
        auto& loop = platform::RunLoop::main();
        const auto mainThread = std::this_thread::get_id();
        std::atomic<int> probes{0};
        std::atomic<bool> probeOnMain{false};
        std::atomic<bool> answer{false};
        // The probe counts its calls and notes whether any ran on the main thread; answer sets
        // what it reports.
        MPW::pollProbe = [&] {
            if (std::this_thread::get_id() == mainThread) probeOnMain = true;
            ++probes;
            return answer.load();
        };
        std::vector<std::pair<bool, bool>> ticks;  // (capable, on the main thread)
        // Each tick records whether it reported capable and whether it ran on the main thread.
        MPW::pollTick = [&](bool capable, double) {
            ticks.emplace_back(capable, std::this_thread::get_id() == mainThread);
        };
        // Before configure it starts as well; twice leaves one timer.
        const size_t before = loop.scheduledTimerCount();
        // A second start adds no timer, and the poll starts even before configure.
        MPW::startStaleRecheckPoll();
        MPW::startStaleRecheckPoll();
        bool ok = say(loop.scheduledTimerCount() == before + 1, "one timer") && say(MPW::pollStarted(), "started");
        // Advances the clock, drains to fire the timer, waits for the probe's task, then drains
        // again to deliver the tick.
        const auto step = [&](double seconds) {
            platform::Clock::advance(seconds);
            loop.drainPosted();
            platform::Task::waitAll();
            loop.drainPosted();
        };
        // At 2.9 seconds nothing has run; a tenth more reaches 3.0 and the first tick, reporting
        // false.
        step(2.9);
        ok = say(ticks.empty() && probes == 0, "early tick") && ok;
        step(0.1);
        ok = say(ticks == std::vector<std::pair<bool, bool>>{{false, true}}, "first tick") && ok;
        answer = true;
        // With the probe now true, three seconds later the second tick reports capable on the main
        // thread.
        step(3.0);
        ok = say(ticks.size() == 2 && ticks[1] == std::make_pair(true, true), "second tick") && ok;
        // Two probes for two ticks, none of them on the main thread.
        ok = say(probes == 2 && !probeOnMain, "probe off main") && ok;
        return ok;
    }()));
}

}  // namespace
}  // namespace murmelo::test
