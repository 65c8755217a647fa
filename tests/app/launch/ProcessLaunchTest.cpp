// The application as a process: `murmelo` with no verb, offscreen, in the test's scratch HOME, watched
// from outside through its console, its files and its exit status.
#include "core/Transcript.h"
#include "dictionary/QMVoiceDictionary.h"
#include "format/Formatter.h"
#include "input/AudioKeep.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Privacy.h"
#include "session/DictationTiming.h"
#include "tests/app/launch/AppProcess.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace murmelo::test {
namespace {

namespace fs = std::filesystem;

const char* holdLine = "Murmelo: hold key ";

mode_t modeOf(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(AppProcessTest, ASecondCopyEndsTheFirstWhichEndsCleanly) {
    AppProcess first("first");
    ASSERT_TRUE(first.waitFor(holdLine));
    AppProcess second("second");
    ASSERT_TRUE(second.waitFor(holdLine));
    // Asked to quit, it ends on its own; under a heavy load it may outlast the polite wait and be
    // forced, as the system would.
    EXPECT_NE(first.waitExit(), -2);
    EXPECT_EQ(second.count("Murmelo: stopped a stale instance (com.norvane.murmelo)\n"), 1);
    EXPECT_EQ(first.count("stopped a stale instance"), 0);
    EXPECT_EQ(second.terminate(), 0);
}

TEST(AppProcessTest, ABundleUnderAnEarlierNameIsRenamedAndTheProcessGoesNoFurther) {
    const std::string apps = test::home() + "/Applications";
    fs::create_directories(apps + "/Amblet.app/Contents/MacOS");
    AppProcess app("relocated", {"MURMELO_BUNDLE_PATH=" + apps + "/Amblet.app"});
    EXPECT_EQ(app.waitExit(), 0);
    EXPECT_TRUE(fs::exists(apps + "/Murmelo.app"));
    EXPECT_FALSE(fs::exists(apps + "/Amblet.app"));
    EXPECT_EQ(app.count(holdLine), 0);  // the hold key was never wired
    EXPECT_FALSE(platform::Defaults::standard().object("murmeloLoginItemOffered").has_value());
}

TEST(AppProcessTest, TheLaunchLocksHistoryPurgesOldRecordingsAndOffersTheLoginItemOnce) {
    // History left readable by others, two kept recordings: one past the retention, one fresh.
    fs::create_directories(test::home() + "/.murmelo");
    const std::string history = Transcript::url();
    std::ofstream(history) << "";
    chmod(history.c_str(), 0644);
    chmod(fs::path(history).parent_path().c_str(), 0755);
    fs::create_directories(AudioKeep::dir());
    const double now = platform::Clock::now();
    const std::string old = AudioKeep::dir() + "/" + AudioKeep::name(now - 40 * 86400);
    const std::string fresh = AudioKeep::dir() + "/" + AudioKeep::name(now - 3600);
    std::ofstream(old) << "flac";
    std::ofstream(fresh) << "flac";
    struct utimbuf t{static_cast<time_t>(now - 40 * 86400), static_cast<time_t>(now - 40 * 86400)};
    utime(old.c_str(), &t);

    const std::string installed = "MURMELO_BUNDLE_PATH=/Applications/Murmelo.app";
    {
        AppProcess app("first", {installed});
        ASSERT_TRUE(app.waitFor(holdLine));
        EXPECT_EQ(app.count("REFUSED: no event tap (Accessibility)"), 1);  // no input-monitoring grant
        EXPECT_EQ(app.count("Murmelo: open at login: "), 1);
        EXPECT_EQ(app.count("Murmelo: open at login healed: "), 1);
        EXPECT_EQ(app.terminate(), 0);
    }
    EXPECT_EQ(modeOf(history), 0600u);
    EXPECT_EQ(modeOf(fs::path(history).parent_path().string()), 0700u);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));
    auto& d = platform::Defaults::standard();
    EXPECT_EQ(d.boolean("murmeloLoginItemOffered"), std::optional<bool>(true));
    EXPECT_TRUE(d.string("loginItemHealedForBuild").has_value());
    EXPECT_TRUE(fs::exists(test::home() + "/.config/autostart/murmelo.desktop"));
    bool retired = false;
    for (const auto& [key, value] : d.all()) retired = retired || key.rfind("draftFirstRetired", 0) == 0;
    EXPECT_TRUE(retired);

    // The second launch says nothing about the login item.
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::granted);
    AppProcess again("second", {installed});
    ASSERT_TRUE(again.waitFor(holdLine));
    EXPECT_EQ(again.count("Murmelo: hold key Right Option (⌥) listening\n"), 1);
    EXPECT_EQ(again.count("open at login"), 0);
    EXPECT_EQ(again.terminate(), 0);
}

TEST(AppProcessTest, ATaughtWordReachesTheFileAndTheNameUseRefreshLeavesItsStamp) {
    FormatterConfig c;
    c.vocabulary = {"Quillon"};
    Formatter::save(c);
    ASSERT_TRUE(Transcript::append("Quillon called about Quillon", std::string("com.apple.TextEdit"), 2.0, true));
    AppProcess app("taught");
    ASSERT_TRUE(app.waitFor(holdLine));
    const auto taken = QMVoiceDictionary::teach({"jorinda", "Jorinde"}, "hollo-mac", true, QMVoiceDictionary::inboxURL(),
                                                "t-1", platform::Clock::now());
    ASSERT_EQ(taken, QMVoiceDictionary::Taken::sure);
    bool reached = false;
    for (int i = 0; i < 1200 && !reached; ++i) {
        const auto words = Formatter::load().vocabulary;
        reached = std::find(words.begin(), words.end(), "Jorinde") != words.end();
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(reached);
    bool stamped = false;
    for (int i = 0; i < 1200 && !stamped; ++i) {
        stamped = platform::Defaults::standard().date("nameUseCountsAt").has_value();
        if (!stamped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(stamped);
    EXPECT_EQ(app.terminate(), 0);
}

// PocketSphinx types its reading at key-up and the accuracy pass finishes the take a moment later.
// A desktop that ends the app the moment the field changes must still find the take's history row
// and timing line: the app tells the desktop its take is under way until both are kept.
TEST(AppProcessTest, ADesktopEndingTheAppAtTheFirstTypedWordStillFindsTheTakesRowAndTimingLine) {
    nlohmann::json scenario = nlohmann::json::parse(R"({
        "app": {"name": "TextEdit", "bundleId": "com.apple.TextEdit", "bundlePath": "/System/Applications/TextEdit.app", "field": ""},
        "grants": ["ListenEvent", "Accessibility", "Microphone", "SpeechRecognition"],
        "microphone": {"startsAt": "keyDown"},
        "speech": {"backend": "pocketsphinx"},
        "holdKey": "rightOption",
        "schedule": {"from": "ready", "press": 1.0, "release": 4.5, "waitForField": 60, "settle": 0}
    })");
    scenario["microphone"]["file"] = std::string(MURMELO_SOURCE_DIR) + "/tests/fixtures/speech/open-the-window.wav";
    const std::string path = test::home() + "/dictate.json";
    std::ofstream(path) << scenario.dump(2);
    AppProcess app("settle0", {"MURMELO_DESKTOP_SCENARIO=" + path});
    ASSERT_EQ(app.waitExit(180), 0) << app.output();
    EXPECT_NE(app.output().find("desktop: typed "), std::string::npos) << app.output();
    std::ifstream history(Transcript::url());
    std::string row;
    EXPECT_TRUE(std::getline(history, row) && row.find("\"app\":\"com.apple.TextEdit\"") != std::string::npos)
        << "no history row: " << row << "\n" << app.output();
    std::ifstream timing(DictationTiming::logPath());
    std::string line;
    EXPECT_TRUE(std::getline(timing, line) && line.find(" app=com.apple.TextEdit") != std::string::npos)
        << "no timing line: " << line << "\n" << app.output();
}

}  // namespace
}  // namespace murmelo::test
