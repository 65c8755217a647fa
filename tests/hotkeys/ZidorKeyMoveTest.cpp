// Moving Option-Shift-W between this app and Zidor Flow on the virtual desktop and the virtual clock:
// quitting (politely, slowly, never), rewriting one entry of its settings, relaunching it, and
// switching the chord tap.
#include "input/ZidorKey.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"

#include <gtest/gtest.h>

using namespace murmelo;
using nlohmann::json;
namespace WS = platform::WorkspaceScript;
using Out = ZidorKey::Outcome;

namespace {

// Must match the installed app's path, since the relaunch log line names it.
const char* kZidorPath = "/Applications/Zidor Flow.app";

// Runs on the virtual clock and a scripted workspace; each test starts from a settings file whose
// chord entry holds "popo".
class ZidorMove : public testing::Test {
protected:
    void SetUp() override {
        // The virtual clock comes first, so the waits inside give run only as move advances the
        // clock.
        platform::Clock::useVirtual();
        WS::reset();
        WS::install(ZidorKey::bundleID, kZidorPath, "Zidor Flow");
        // The hook captures this, which is why TearDown clears it before the fixture goes.
        ZidorKey::recordUsage = [this](const std::string& id) { usage.push_back(id); };
        writeFile(fixture("popo"));
    }
    void TearDown() override {
        // Clearing the hook and the workspace keeps this test's state out of the next one.
        ZidorKey::recordUsage = nullptr;
        WS::reset();
    }
    // The other keys stay fixed in every variant, so comparing whole files proves only the chord
    // entry changed; nullopt leaves the chord entry out.
    static json fixture(std::optional<std::string> act) {
        json shortcuts = {{"48+50", "ptt"}};
        if (act) shortcuts["13+56+58"] = *act;
        return {{"prefs", {{"user", {{"shortcuts", shortcuts}, {"x", 1}}}}}, {"other", 2}};
    }
    static void writeFile(const json& j) {
        platform::Files::makeDirs(platform::Paths::parent(ZidorKey::settingsPath()));
        platform::Files::atomicWrite(ZidorKey::settingsPath(), j.dump(2));
    }
    // Dereferences read() unchecked, so callers must leave a readable file.
    static json fileNow() { return *ZidorKey::read(); }
    // Turning on reports works and sets listening only if works; turning off always reports
    // success. Every request is kept in taps.
    ZidorKey::SetTap tapper(bool works = true) {
        return [this, works](bool on) {
            taps.push_back(on);
            listening = on && works;
            return on ? works : true;
        };
    }
    // Start a move and run the clock until it answers; `took` is how long it took.
    std::optional<Out> move(bool toMurmelo, bool tapWorks = true, double limit = 30) {
        std::optional<Out> out;
        const double start = platform::Clock::monotonic();
        ZidorKey::give(toMurmelo, tapper(tapWorks), [&](Out o) {
            out = o;
            took = platform::Clock::monotonic() - start;
        });
        for (double t = 0; !out && t < limit; t += 0.05) platform::Clock::advance(0.05);
        return out;
    }
    // Matches a whole log line exactly, not a prefix.
    bool logHas(const std::string& line) {
        const auto l = WS::log();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool owns() { return ZidorKey::murmeloOwns(); }

    // Ids passed to recordUsage, in order.
    std::vector<std::string> usage;
    // Each on or off request the tap got.
    std::vector<bool> taps;
    // Mirrors the tap's state: true only after a working tap was turned on.
    bool listening = false;
    // Virtual seconds from the call of give to its outcome.
    double took = 0;
};

}  // namespace

TEST_F(ZidorMove, HereWithZidorRunningQuitsRewritesAndRelaunches) {
    // Zidor Flow runs, so the move must quit it, rewrite the file and relaunch it.
    WS::launch(ZidorKey::bundleID);
    const auto out = move(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (Out{Out::Kind::done, ZidorKey::Text::nowMurmelo}));
    EXPECT_EQ(fileNow(), fixture(std::nullopt)) << "only the chord's entry is gone";
    EXPECT_TRUE(owns());
    EXPECT_EQ(platform::Defaults::standard().string(ZidorKey::actionKey), "popo");
    EXPECT_TRUE(listening);
    EXPECT_TRUE(logHas("terminate com.electron.zidor-flow"));
    EXPECT_TRUE(logHas("open /Applications/Zidor Flow.app activates=0 recents=0"));
    EXPECT_EQ(platform::Workspace::runningApplications(ZidorKey::bundleID).size(), 1u);
    EXPECT_EQ(usage, std::vector<std::string>{"dezaduza.murmelo"});
    // The six-second wait after relaunch comes before any outcome.
    EXPECT_GE(took, 6.0) << "the outcome waits for Zidor Flow's account sync";
}

TEST_F(ZidorMove, ZidorIgnoringQuitForMoreThanFourSecondsIsForced) {
    WS::launch(ZidorKey::bundleID);
    WS::setBehaviour(ZidorKey::bundleID, {WS::Quit::never});
    const auto out = move(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, ZidorKey::Text::nowMurmelo);
    EXPECT_TRUE(logHas("force com.electron.zidor-flow"));
    // Worked total: 40 polls of 0.1 s give 4.0, plus 0.5 after the force, plus 6 = 10.5 s, within
    // one 0.05 s step.
    EXPECT_NEAR(took, 4.0 + 0.5 + 6.0, 0.06) << "40 polls of 0.1 s, half a second after the force, then the 6 s wait";
}

TEST_F(ZidorMove, SlowQuitIsWaitedForWithoutForce) {
    WS::launch(ZidorKey::bundleID);
    WS::setBehaviour(ZidorKey::bundleID, {WS::Quit::afterDelay, 2.0});
    const auto out = move(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, ZidorKey::Text::nowMurmelo);
    EXPECT_FALSE(logHas("force com.electron.zidor-flow"));
    // 2 s for the slow quit, then the 6 s wait: about 8 s.
    EXPECT_NEAR(took, 2.0 + 6.0, 0.2);
}

TEST_F(ZidorMove, ZidorThatNeverDiesKeepsTheKey) {
    WS::launch(ZidorKey::bundleID);
    // Here even the force leaves it running.
    WS::setBehaviour(ZidorKey::bundleID, {WS::Quit::never, 0, true});
    const auto out = move(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::didNotQuit}));
    EXPECT_FALSE(owns());
    // The tap was turned on before the quit and goes off after the refusal.
    EXPECT_EQ(taps, (std::vector<bool>{true, false})) << "the listener goes off again";
    EXPECT_EQ(fileNow(), fixture("popo"));
    EXPECT_TRUE(usage.empty());
}

TEST_F(ZidorMove, RefusalsWhenMovingHere) {
    // With no file there is nothing to read, so the move is refused before any tap is requested.
    platform::Files::remove(ZidorKey::settingsPath());
    auto out = move(true);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::unreadable}));
    EXPECT_TRUE(taps.empty());

    // Valid JSON that is not an object is refused the same way.
    platform::Files::atomicWrite(ZidorKey::settingsPath(), "[1, 2]");
    EXPECT_EQ(move(true)->text, ZidorKey::Text::unreadable) << "not a JSON object";

    writeFile(fixture("popo"));
    // A tap that will not turn on gives noListener, yet the chord's action was already saved.
    out = move(true, false);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::noListener}));
    EXPECT_EQ(platform::Defaults::standard().string(ZidorKey::actionKey), "popo") << "saved even when the move fails";
    EXPECT_FALSE(owns());
}

TEST_F(ZidorMove, WriteFailureRelaunchesAndKeepsTheKeyThere) {
    WS::launch(ZidorKey::bundleID);
    // The injected rename failure makes the atomic write of the settings fail.
    platform::Files::injectFailure(platform::Paths::parent(ZidorKey::settingsPath()), platform::Files::Op::rename, EIO);
    const auto out = move(true);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::notWritten}));
    // A failed write still relaunches the Zidor Flow that was quit.
    EXPECT_TRUE(logHas("open /Applications/Zidor Flow.app activates=0 recents=0"));
    EXPECT_FALSE(listening);
    EXPECT_FALSE(owns());
    EXPECT_EQ(fileNow(), fixture("popo"));
}

TEST_F(ZidorMove, NoActionOnTheChordMeansNoQuitAndNoWrite) {
    // Without a chord entry there is nothing to take, so nothing is quit and the file is not
    // written.
    writeFile(fixture(std::nullopt));
    WS::launch(ZidorKey::bundleID);
    // Comparing modification times proves the file was not rewritten, not just rewritten
    // unchanged.
    const auto before = platform::Files::modificationTime(ZidorKey::settingsPath());
    const auto out = move(true);
    EXPECT_EQ(out->text, ZidorKey::Text::nowMurmelo);
    EXPECT_TRUE(WS::log().empty()) << "nothing quit, nothing opened";
    EXPECT_EQ(platform::Files::modificationTime(ZidorKey::settingsPath()), before);
    EXPECT_TRUE(owns());
}

TEST_F(ZidorMove, AccountSyncPuttingTheActionBackSendsTheKeyBack) {
    WS::launch(ZidorKey::bundleID);
    // Zidor Flow, relaunched, restores its shortcut from its account within the six seconds.
    WS::onLaunch(ZidorKey::bundleID, 3.0, [] { writeFile(fixture("popo")); });
    const auto out = move(true);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::tookBack}));
    // One more second lets work after the outcome finish before ownership and the tap are read.
    platform::Clock::advance(1);
    EXPECT_FALSE(owns());
    EXPECT_FALSE(listening);
}

TEST_F(ZidorMove, GiveBackPutsTheSavedActionBack) {
    WS::launch(ZidorKey::bundleID);
    ASSERT_EQ(move(true)->text, ZidorKey::Text::nowMurmelo);
    // Clearing usage keeps only the give-back's record.
    usage.clear();
    const auto out = move(false);
    EXPECT_EQ(*out, (Out{Out::Kind::done, ZidorKey::Text::backToZidor}));
    // The action saved by the first move goes back into the chord entry.
    EXPECT_EQ(fileNow(), fixture("popo"));
    EXPECT_FALSE(owns());
    EXPECT_FALSE(listening);
    EXPECT_EQ(usage, std::vector<std::string>{"dezaduza.zidor"});
    EXPECT_EQ(platform::Workspace::runningApplications(ZidorKey::bundleID).size(), 1u) << "relaunched";
}

TEST_F(ZidorMove, GiveBackWithoutSavedActionUsesTheDefault) {
    writeFile(fixture(std::nullopt));
    const auto out = move(false);
    EXPECT_EQ(out->text, ZidorKey::Text::backToZidor);
    // The file here had no chord entry and the give-back writes "popo" into it.
    EXPECT_EQ(ZidorKey::action(fileNow()), "popo");
}

TEST_F(ZidorMove, GiveBackWhenZidorAlreadyHoldsItIsImmediate) {
    // With ownsKey set and the chord entry still in the file, the give-back finishes at once.
    platform::Defaults::standard().setBool(ZidorKey::ownsKey, true);
    WS::launch(ZidorKey::bundleID);
    const auto out = move(false);
    EXPECT_EQ(out->text, ZidorKey::Text::backToZidor);
    // Zero virtual time: no quit, no wait.
    EXPECT_EQ(took, 0);
    EXPECT_TRUE(WS::log().empty()) << "no quit";
    EXPECT_EQ(usage, std::vector<std::string>{"dezaduza.zidor"});
}

TEST_F(ZidorMove, GiveBackThatCannotTouchTheFileAsksThePersonToPressIt) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case makes the give-back unable to change the file, or Zidor Flow unable to quit.
    const std::vector<Case> cases{
        {"unreadable file", [] { platform::Files::atomicWrite(ZidorKey::settingsPath(), "{not json"); }},
        {"missing file", [] { platform::Files::remove(ZidorKey::settingsPath()); }},
        {"write fails",
         [] {
             writeFile(fixture(std::nullopt));
             platform::Files::injectFailure(platform::Paths::parent(ZidorKey::settingsPath()), platform::Files::Op::rename, EIO);
         }},
        {"no shortcut table", [] { writeFile(json{{"prefs", json::object()}}); }},
        {"Zidor Flow never quits",
         [] {
             writeFile(fixture(std::nullopt));
             WS::setBehaviour(ZidorKey::bundleID, {WS::Quit::never, 0, true});
         }},
    };
    for (const auto& c : cases) {
        // Every case rebuilds the workspace and ownership, since a previous case may have quit
        // Zidor Flow or changed ownership.
        WS::reset();
        WS::install(ZidorKey::bundleID, kZidorPath, "Zidor Flow");
        WS::launch(ZidorKey::bundleID);
        platform::Defaults::standard().setBool(ZidorKey::ownsKey, true);
        usage.clear();
        c.arrange();
        const auto out = move(false);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::pressInZidor})) << c.name;
        EXPECT_TRUE(usage.empty()) << c.name << ": nothing recorded for a move that did not happen";
        EXPECT_FALSE(owns()) << c.name << ": this app let go of the key first";
        EXPECT_FALSE(listening) << c.name;
        // Clearing the injected failure lets later cases and tests write the file again.
        platform::Files::clearInjectedFailures();
    }
}
