/*
 * Tests the static QMUpdate facade: how its policy switches read stored defaults, its pure install
 * decisions, how it reads the version from a bundle's Info.plist, the hand-off of a staged build,
 * its log file, its hooks and its configured feed base. Every test runs in the fixture, which
 * resets QMUpdate's static state, removes each stored key and drains posted main-loop work before
 * the test. Log output goes to a file through QMUpdate's log queue, and the same text also goes to
 * the console capture. So any check of the file flushes that queue first. Hooks and policy-change
 * callbacks run only when the main run loop is drained, which is why several tests drain before
 * they assert.
 */
#include "update/QMUpdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "tests/support/TestHome.h"

using namespace murmelo;

namespace {

using platform::DefaultsValue;

// The nine keys QMUpdate stores. SetUp removes each one, so a test starts with every switch at its
// built-in default and no stored dates or failure counts.
const char* const kAllKeys[] = {QMUpdate::kAutoCheck,      QMUpdate::kAutoDownload,  QMUpdate::kAutoInstall,
                                QMUpdate::kSilentWhenActive, QMUpdate::kLastCheck,   QMUpdate::kJustUpdatedTo,
                                QMUpdate::kJustUpdatedAt,  QMUpdate::kSwapFailVersion, QMUpdate::kSwapFailCount};

class QMUpdateTest : public ::testing::Test {
protected:
    // The order matters: static state is reset first, then the keys are cleared, then leftover
    // posted work is drained so a hook from an earlier test cannot fire here, and capture starts
    // last so it holds only this test's console lines.
    void SetUp() override {
        QMUpdate::resetForTesting();
        for (const char* k : kAllKeys) QMUpdate::defaults().remove(k);
        platform::RunLoop::main().drainPosted();
        platform::Log::startCapture();
    }
    // The log queue is flushed before capture stops, so lines the test queued are written while
    // capture still runs. Bundle info and the bundle path changed by some tests are restored
    // before the final reset.
    void TearDown() override {
        QMUpdate::logQ().flush();
        platform::Log::stopCapture();
        platform::RunLoop::main().drainPosted();
        platform::Bundle::resetToDefaults();
        QMUpdate::resetForTesting();
    }
    // A trace is written on the log queue, so the flush is needed before reading. A log file that
    // does not exist reads as an empty string.
    static std::string logText() {
        QMUpdate::logQ().flush();
        return platform::Files::read(QMUpdate::logPath()).value_or("");
    }
    // Splitting with getline gives no empty last element for the trailing newline, so the count
    // equals the number of traced lines.
    static std::vector<std::string> logLines() {
        std::vector<std::string> out;
        std::istringstream in(logText());
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

// With no keys stored, the three auto switches read true and silent reads false. So fullyAutomatic
// is true and installsWithoutAsking is false. The interval is 21600 seconds, six hours; for teamID
// only the length is checked.
TEST_F(QMUpdateTest, WithNoKeysEverySwitchReadsItsDefault) {
    EXPECT_TRUE(QMUpdate::autoCheck());
    EXPECT_TRUE(QMUpdate::autoDownload());
    EXPECT_TRUE(QMUpdate::autoInstall());
    EXPECT_FALSE(QMUpdate::silentWhenActive());
    EXPECT_TRUE(QMUpdate::fullyAutomatic());
    EXPECT_FALSE(QMUpdate::installsWithoutAsking());
    EXPECT_FALSE(QMUpdate::lastCheckDate());
    EXPECT_EQ(QMUpdate::appKey(), "");
    EXPECT_EQ(QMUpdate::checkInterval(), 21600);
    EXPECT_EQ(QMUpdate::teamID().size(), 10u);
    EXPECT_EQ(QMUpdate::maxHeldInstallFailures, 3);
}

// A value of any kind other than boolean is ignored rather than converted, even the string "false"
// or the integer 0, so each switch keeps its default.
TEST_F(QMUpdateTest, ASwitchHoldingAnotherKindReadsAsAbsent) {
    for (const auto& value : {DefaultsValue::string("false"), DefaultsValue::integer(0), DefaultsValue::real(0),
                              DefaultsValue::date(0)}) {
        for (const char* k : {QMUpdate::kAutoCheck, QMUpdate::kAutoDownload, QMUpdate::kAutoInstall,
                              QMUpdate::kSilentWhenActive})
            QMUpdate::defaults().set(k, value);
        EXPECT_TRUE(QMUpdate::autoCheck() && QMUpdate::autoDownload() && QMUpdate::autoInstall());
        EXPECT_FALSE(QMUpdate::silentWhenActive());
    }
}

// AutoInstall is still at its default of true, so setting silent alone turns installsWithoutAsking
// on. Clearing autoInstall turns it off and also ends fullyAutomatic, which needs all three auto
// switches.
TEST_F(QMUpdateTest, InstallingWithoutAskingNeedsBothSilentAndAutoInstall) {
    QMUpdate::defaults().setBool(QMUpdate::kSilentWhenActive, true);
    EXPECT_TRUE(QMUpdate::installsWithoutAsking());
    QMUpdate::defaults().setBool(QMUpdate::kAutoInstall, false);
    EXPECT_FALSE(QMUpdate::installsWithoutAsking());
    EXPECT_FALSE(QMUpdate::fullyAutomatic());
}

// Real and integer values above zero are accepted, and the integer comes back as a double. Zero,
// negative, NaN, infinity and a numeric string all read as no last check. The streamed dump names
// the failing case.
TEST_F(QMUpdateTest, OnlyAStoredTimeAboveZeroIsALastCheck) {
    struct Case {
        DefaultsValue stored;
        std::optional<double> want;
    };
    const Case cases[] = {
        {DefaultsValue::real(1'800'000'000.5), 1'800'000'000.5},
        {DefaultsValue::integer(1'800'000'000), 1'800'000'000.0},
        {DefaultsValue::real(0), std::nullopt},
        {DefaultsValue::real(-5), std::nullopt},
        {DefaultsValue::real(std::nan("")), std::nullopt},
        {DefaultsValue::real(std::numeric_limits<double>::infinity()), std::nullopt},
        {DefaultsValue::string("1800000000"), std::nullopt},
    };
    for (const auto& c : cases) {
        QMUpdate::defaults().set(QMUpdate::kLastCheck, c.stored);
        EXPECT_EQ(QMUpdate::lastCheckDate(), c.want) << c.stored.toStored().dump();
    }
}

// Truth table over the three inputs. asks is true only when interactive is set and silent and
// autoInstall are not both set. relaunchesInFront matches asks in every row, and gate is its
// negation in every row. announces is false only in the two rows where silent and autoInstall are
// both set.
TEST_F(QMUpdateTest, DecisionsOverEveryCombination) {
    struct Row {
        bool interactive, silent, autoInstall;
        bool asks, gate, announces;
    };
    const Row rows[] = {
        {false, false, false, false, true, true}, {false, false, true, false, true, true},
        {false, true, false, false, true, true},  {false, true, true, false, true, false},
        {true, false, false, true, false, true},  {true, false, true, true, false, true},
        {true, true, false, true, false, true},   {true, true, true, false, true, false},
    };
    for (const auto& r : rows) {
        // Prints the inputs as three digits, for example "101", so a failing row can be
        // identified.
        SCOPED_TRACE(::testing::Message() << r.interactive << r.silent << r.autoInstall);
        EXPECT_EQ(QMUpdate::asksBeforeInstall(r.interactive, r.silent, r.autoInstall), r.asks);
        EXPECT_EQ(QMUpdate::relaunchesInFront(r.interactive, r.silent, r.autoInstall), r.asks);
        EXPECT_EQ(QMUpdate::liveWorkGateApplies(r.interactive, r.silent, r.autoInstall), r.gate);
        EXPECT_EQ(QMUpdate::announcesHeldUpdate(r.silent, r.autoInstall), r.announces);
    }
}

TEST_F(QMUpdateTest, FullyAutomaticWritesTheThreeKeysInOrderEachWithAPolicyChange) {
    std::vector<std::string> writes;
    auto& center = platform::NotificationCenter::defaultCenter();
    // This observer runs inside each defaults write, so it records the order of the writes.
    // Notifications without a string "key" in userInfo are skipped.
    const auto token = center.addObserver(platform::Defaults::changedNotification, [&](const platform::Notification& n) {
        if (n.userInfo.is_object() && n.userInfo.contains("key") && n.userInfo["key"].is_string())
            writes.push_back(n.userInfo["key"].get<std::string>());
    });
    int changes = 0;
    QMUpdate::onPolicyChanged.set([&] { ++changes; });
    QMUpdate::setFullyAutomatic(false);
    // The observer is removed before draining, so it records only the writes made inside the
    // setter.
    center.removeObserver(token);
    EXPECT_EQ(changes, 0) << "the hook runs on the main loop, never inside the setter";
    platform::RunLoop::main().drainPosted();
    // One posted policy change per key written gives 3. The silent setter below adds one more,
    // making 4.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(writes, (std::vector<std::string>{QMUpdate::kAutoCheck, QMUpdate::kAutoDownload, QMUpdate::kAutoInstall}));
    for (const char* k : {QMUpdate::kAutoCheck, QMUpdate::kAutoDownload, QMUpdate::kAutoInstall})
        EXPECT_EQ(QMUpdate::defaults().boolean(k), false) << k;
    EXPECT_FALSE(QMUpdate::fullyAutomatic());
    QMUpdate::setSilentWhenActive(true);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(QMUpdate::silentWhenActive());
}

// An Info.plist at a target bundle, as a test fixture.
std::string writeBundle(const std::string& path, const nlohmann::json& info) {
    // Creates Contents first so the atomic write of Info.plist has a folder. The path is returned
    // to the caller unchanged.
    platform::Files::makeDirs(path + "/Contents");
    platform::Files::atomicWrite(path + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
    return path;
}

// Only an optional sign followed by digits that fit in int64 is accepted. Trailing letters, a
// leading space, an empty string, a lone sign, a 20-digit value beyond int64, a JSON number and a
// missing key each give build 0 and exactly one warning. The warning quotes the text, or nothing
// when the value is not a string.
TEST_F(QMUpdateTest, TheBuildIsASignedIntegerOrZeroWithAWarning) {
    struct Case {
        nlohmann::json build;  // null: missing
        int64_t want;
        bool warns;
    };
    const Case cases[] = {
        {"57", 57, false},
        {"+57", 57, false},
        {"-3", -3, false},
        {"57a", 0, true},
        {" 57", 0, true},
        {"", 0, true},
        {"12345678901234567890", 0, true},
        {"+", 0, true},
        {57, 0, true},  // a number, not text
        {nullptr, 0, true},
    };
    const std::string path = murmelo::test::home() + "/Target.app";
    // Once a target path is set, currentVersion reads that Info.plist instead of the running
    // bundle's info.
    QMUpdate::setTargetBundlePath(path);
    for (const auto& c : cases) {
        nlohmann::json info = {{"CFBundleShortVersionString", "1.4.2"}};
        if (!c.build.is_null()) info["CFBundleVersion"] = c.build;
        writeBundle(path, info);
        // Capture restarts for each case, so captured() holds only the lines logged while reading
        // that case.
        platform::Log::startCapture();
        const auto [version, build] = QMUpdate::currentVersion();
        EXPECT_EQ(version, "1.4.2");
        EXPECT_EQ(build, c.want) << c.build.dump();
        const std::string text = c.build.is_string() ? c.build.get<std::string>() : "";
        const std::string warning =
            "[QMUpdate] warning: CFBundleVersion is '" + text + "' (not an integer); comparing as build 0";
        EXPECT_EQ(platform::Log::captured(), c.warns ? std::vector<std::string>{warning} : std::vector<std::string>{})
            << c.build.dump();
    }
}

// With no target set, the running bundle's info is used, and a missing short version string reads
// as "0". A missing target bundle gives ("0", 0) and logs its path. A file that does not parse as
// a property list gives the same pair.
TEST_F(QMUpdateTest, TheRunningBundleOrAnUnreadableTargetGiveTheirVersion) {
    platform::Bundle::setInfo("CFBundleShortVersionString", "2.0.1");
    platform::Bundle::setInfo("CFBundleVersion", "204");
    EXPECT_EQ(QMUpdate::currentVersion(), (std::pair<std::string, int64_t>{"2.0.1", 204}));
    platform::Bundle::setInfo("CFBundleShortVersionString", std::nullopt);
    EXPECT_EQ(QMUpdate::currentVersion().first, "0");

    const std::string missing = murmelo::test::home() + "/Gone.app";
    QMUpdate::setTargetBundlePath(missing);
    platform::Log::startCapture();
    EXPECT_EQ(QMUpdate::currentVersion(), (std::pair<std::string, int64_t>{"0", 0}));
    EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{"[QMUpdate] target bundle unreadable at " + missing});
    // Not a property list at all reads the same.
    platform::Files::makeDirs(missing + "/Contents");
    platform::Files::atomicWrite(missing + "/Contents/Info.plist", "not a plist");
    EXPECT_EQ(QMUpdate::currentVersion(), (std::pair<std::string, int64_t>{"0", 0}));
}

// hold stores the staged path together with the appcast entry. claimPending hands it out once and
// then returns empty. The notes, the critical flag and the version stay readable after the claim.
// returnPending puts the path back so the next claim succeeds.
TEST_F(QMUpdateTest, AStagedBuildIsClaimedOnceAndCanBeGivenBack) {
    EXPECT_FALSE(QMUpdate::claimPending());
    QMUpdate::Appcast entry;
    entry.version = "1.5.0";
    entry.notes = "Faster.";
    entry.critical = true;
    QMUpdate::hold("/tmp/QMUpdate-murmelo-1.5.0-60/Murmelo.app", entry);
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
    EXPECT_EQ(QMUpdate::pendingUpdateNotes(), "Faster.");
    EXPECT_TRUE(QMUpdate::pendingUpdateIsCritical());
    const auto first = QMUpdate::claimPending();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->staged, "/tmp/QMUpdate-murmelo-1.5.0-60/Murmelo.app");
    EXPECT_EQ(first->version, "1.5.0");
    EXPECT_FALSE(QMUpdate::claimPending());
    EXPECT_FALSE(QMUpdate::hasPendingUpdate());
    EXPECT_EQ(QMUpdate::pendingUpdateVersion(), "1.5.0") << "the metadata stays after a claim";
    QMUpdate::returnPending(first->staged);
    EXPECT_TRUE(QMUpdate::claimPending());
}

TEST_F(QMUpdateTest, TheLogLineHasItsExactFormInLocalTimeAndTheFileIs0644) {
    // TZ is saved here and restored below, so the fixed zone used for the expected string does not
    // leak into later tests.
    const char* before = std::getenv("TZ");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TZ", "America/New_York", 1);
    // The .75 fraction and the virtual clock's whole second print the same time. Rounding would
    // have moved .75 to the next second, so the fraction is dropped.
    EXPECT_EQ(QMUpdate::logLine("checking", 1'800'000'000.75), "2027-01-15 03:00:00 app: checking\n");
    platform::Clock::useVirtual(1'800'000'000.0);
    QMUpdate::trace("sha256 matches the manifest");
    platform::Clock::useReal();
    EXPECT_EQ(logText(), "2027-01-15 03:00:00 app: sha256 matches the manifest\n");
    if (saved) ::setenv("TZ", saved->c_str(), 1); else ::unsetenv("TZ");
    // The log lives under the home folder at Library/Logs/<bundle name>/updater.log with mode
    // 0644. The console copy carries a "[QMUpdate] " prefix and no timestamp.
    EXPECT_EQ(QMUpdate::logPath(), murmelo::test::home() + "/Library/Logs/Murmelo/updater.log");
    EXPECT_EQ(platform::Files::mode(QMUpdate::logPath()), static_cast<mode_t>(0644));
    EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{"[QMUpdate] sha256 matches the manifest"});
}

// With no CFBundleName, the folder takes the bundle file's last path component without ".app",
// spaces kept.
TEST_F(QMUpdateTest, TheLogIsNamedAfterTheBundleFileWhenTheBundleHasNoName) {
    platform::Bundle::setInfo("CFBundleName", std::nullopt);
    platform::Bundle::setBundlePath("/Applications/Murmelo Beta.app");
    EXPECT_EQ(QMUpdate::logPath(), murmelo::test::home() + "/Library/Logs/Murmelo Beta/updater.log");
}

// 200 lines from 100 threads must arrive whole. Lines from different threads may interleave, but
// each thread's "first" must come before its "second". Offset 20 skips the 19-character timestamp
// and its space. The %15s fits the 16-byte buffer.
TEST_F(QMUpdateTest, TracesFromManyThreadsGiveWholeLinesInEachThreadsOrder) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 100; ++t)
        threads.emplace_back([t] {
            QMUpdate::trace("thread " + std::to_string(t) + " first");
            QMUpdate::trace("thread " + std::to_string(t) + " second");
        });
    for (auto& th : threads) th.join();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 200u);
    std::vector<int> seen(100, 0);
    for (const auto& l : lines) {
        int t = -1;
        char which[16] = "";
        ASSERT_EQ(std::sscanf(l.c_str() + 20, "app: thread %d %15s", &t, which), 2) << l;
        ASSERT_TRUE(t >= 0 && t < 100) << l;
        EXPECT_EQ(std::string(which), seen[t] == 0 ? "first" : "second") << l;
        ++seen[t];
    }
    EXPECT_EQ(platform::Log::captured().size(), 200u);
}

TEST_F(QMUpdateTest, ALogThatCannotBeWrittenLosesTheLineButNotTheConsoleLine) {
    // The log's folder is a file.
    const std::string logs = murmelo::test::home() + "/Library/Logs";
    platform::Files::makeDirs(logs);
    platform::Files::atomicWrite(logs + "/Murmelo", "a file where the folder goes");
    QMUpdate::trace("lost");
    EXPECT_EQ(logText(), "");
    platform::Files::remove(logs + "/Murmelo");

    // The log cannot be opened once; the next line lands.
    platform::Files::injectFailure(QMUpdate::logPath(), platform::Files::Op::open, EACCES);
    QMUpdate::trace("also lost");
    QMUpdate::trace("kept");
    QMUpdate::logQ().flush();  // the lines are written on the log queue, while the failure is injected
    platform::Files::clearInjectedFailures();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" app: kept"), std::string::npos);
    // The console copy is written even when the file write fails, so capture holds all three
    // lines.
    EXPECT_EQ(platform::Log::captured(),
              (std::vector<std::string>{"[QMUpdate] lost", "[QMUpdate] also lost", "[QMUpdate] kept"}));
}

// The default hooks: autoEnabled follows the auto-check switch, and both deferral hooks return
// false. Both dialog hooks are unset, and calling the unset confirm returns false.
TEST_F(QMUpdateTest, HooksHaveTheirDefaultsAndChainInOrderOnTheMainLoop) {
    EXPECT_TRUE(QMUpdate::autoEnabled());
    QMUpdate::defaults().setBool(QMUpdate::kAutoCheck, false);
    EXPECT_FALSE(QMUpdate::autoEnabled()) << "the default follows the switch";
    EXPECT_FALSE(QMUpdate::shouldDeferInstall());
    EXPECT_FALSE(QMUpdate::mustNotInstallNow());
    EXPECT_FALSE(QMUpdate::presentNotice.get());
    EXPECT_FALSE(QMUpdate::presentConfirm.get());
    EXPECT_FALSE(QMUpdate::presentConfirm("t", "m", "Install", "Later")) << "no dialog reads as declined";

    std::vector<std::string> heard;
    for (const char* who : {"menu", "controls"}) {
        // Each new hook captures the previous one and calls it first, so a status reaches "menu"
        // before "controls". The first captured hook is the default, and it is callable.
        const auto earlier = QMUpdate::onStatus.get();
        QMUpdate::onStatus.set([earlier, who, &heard](const std::string& s) {
            earlier(s);
            heard.push_back(std::string(who) + ": " + s);
        });
    }
    // status posts the hooks to the main loop, so nothing is heard until the drain. It also writes
    // the text to the log file.
    QMUpdate::status("up to date");
    EXPECT_TRUE(heard.empty());
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(heard, (std::vector<std::string>{"menu: up to date", "controls: up to date"}));
    EXPECT_NE(logText().find(" app: up to date\n"), std::string::npos);
}

// Either the mustNotInstallNow hook or the holds-no-live-work flag declares live work. The reset
// in between clears the hook, and the flag alone leaves mustNotInstallNow false.
TEST_F(QMUpdateTest, DeclaringLiveWorkTakesTheHookOrTheFlag) {
    EXPECT_FALSE(QMUpdate::liveWorkDeclared());
    QMUpdate::mustNotInstallNow.set([] { return true; });
    EXPECT_TRUE(QMUpdate::liveWorkDeclared());
    EXPECT_TRUE(QMUpdate::mustNotInstallNow());
    QMUpdate::resetForTesting();
    QMUpdate::setHoldsNoLiveWork(true);
    EXPECT_TRUE(QMUpdate::liveWorkDeclared());
    EXPECT_TRUE(QMUpdate::holdsNoLiveWork());
    EXPECT_FALSE(QMUpdate::mustNotInstallNow());
}

// 16 threads each set the hook, call it and set the app key 200 times. Afterwards the hook is set
// and the key is one of the written values; rfind at 0 tests for the "key" prefix.
TEST_F(QMUpdateTest, HooksSetFromManyThreadsLeaveOneWholeHook) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                QMUpdate::shouldDeferInstall.set([t] { return t % 2 == 0; });
                (void)QMUpdate::shouldDeferInstall();
                QMUpdate::setAppKey("key" + std::to_string(t));
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(QMUpdate::shouldDeferInstall.isSet());
    EXPECT_EQ(QMUpdate::appKey().rfind("key", 0), 0u);
}

TEST_F(QMUpdateTest, TheFeedBaseAndTheCheckNotificationComeFromConfiguration) {
    EXPECT_EQ(QMUpdate::feedBase(), "") << "this build holds no real address";
    // The configured base address loses its trailing slash, and setFeedBase overrides the
    // configuration with the same trimming.
    ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::update, "https://updates.example.com/"));
    EXPECT_EQ(QMUpdate::feedBase(), "https://updates.example.com");
    QMUpdate::setFeedBase("https://other.example.com/");
    EXPECT_EQ(QMUpdate::feedBase(), "https://other.example.com");
    platform::HttpConfig::reset();
    QMUpdate::setAppKey("murmelo");
    // The notification name is "qmupdate." followed by the app key and ".checkForUpdates".
    EXPECT_EQ(QMUpdate::backgroundCheckNotification(), "qmupdate.murmelo.checkForUpdates");
}

}  // namespace
