// Moving Option-Shift-W between this app and Zidor Flow on the virtual desktop and the virtual clock:
// quitting (politely, slowly, never), rewriting one entry of its settings, relaunching it, and
// switching the chord tap.
#include "input/HotkeyMonitor.h"
#include "input/ZidorKey.h"
#include "platform/Events.h"
#include "platform/Privacy.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"

#include <gtest/gtest.h>

using namespace murmelo;
using nlohmann::json;
using RA = platform::RunningApps;
using Out = ZidorKey::Outcome;

namespace {

// opened() looks for an open of this exact path in the running-apps log.
const char* kZidorPath = "/Applications/Zidor Flow.app";

class ZidorMove : public testing::Test {
protected:
    // Each test starts on the virtual clock with a fresh app list and the other app installed but
    // not running. Usage ids go into `usage`, and the settings file's chord entry holds "popo".
    void SetUp() override {
        platform::Clock::useVirtual();
        RA::reset();
        install();
        // The lambda captures this; TearDown nulls it so no later test can call into a destroyed
        // fixture.
        ZidorKey::recordUsage = [this](const std::string& id) { usage.push_back(id); };
        writeFile(fixture("popo"));
    }
    void TearDown() override {
        ZidorKey::recordUsage = nullptr;
        RA::reset();
    }
    // q sets how the launch answers a polite quit, after is the delay used for a slow quit, and
    // hung makes it survive a forced quit too.
    static RA::Launch zidor(RA::Quit q = RA::Quit::politely, double after = 0, bool hung = false) {
        RA::Launch l;
        l.bundleIdentifier = ZidorKey::bundleID;
        l.localizedName = "Zidor Flow";
        l.quit = q;
        l.quitAfter = after;
        l.survivesForce = hung;
        return l;
    }
    static void install(RA::Launch how = zidor()) { RA::install(kZidorPath, how); }
    static pid_t launch(RA::Launch how = zidor()) { return RA::launch(how); }
    // Counts running entries with the other app's bundle id, to confirm that exactly one instance
    // runs after a relaunch.
    static size_t zidorCount() {
        size_t n = 0;
        for (const auto& a : RA::list()) n += a.bundleIdentifier == std::string(ZidorKey::bundleID);
        return n;
    }
    // Counts log entries with the given action, such as terminate or forceTerminate.
    static int actions(const std::string& what) {
        int n = 0;
        for (const auto& e : RA::log()) n += e.action == what;
        return n;
    }
    // With act, the chord entry is added. With nullopt only "48+50" is left, which is what the
    // file must look like once the key has moved here.
    static json fixture(std::optional<std::string> act) {
        json shortcuts = {{"48+50", "ptt"}};
        if (act) shortcuts["13+56+58"] = *act;
        return {{"prefs", {{"user", {{"shortcuts", shortcuts}, {"x", 1}}}}}, {"other", 2}};
    }
    // Parent directories are made first, so the write works even after a test has removed the
    // file.
    static void writeFile(const json& j) {
        platform::Files::makeDirs(platform::Paths::parent(ZidorKey::settingsPath()));
        platform::Files::atomicWrite(ZidorKey::settingsPath(), j.dump(2));
    }
    // Dereferenced unchecked, so it is only called where the file must parse.
    static json fileNow() { return *ZidorKey::read(); }
    // The fake tap records every request in taps and sets listening only when switching on works.
    // Switching off always reports success, so only turning on can fail.
    ZidorKey::SetTap tapper(bool works = true) {
        return [this, works](bool on) {
            taps.push_back(on);
            listening = on && works;
            return on ? works : true;
        };
    }
    // Start a move and run the clock until it answers; `took` is how long it took.
    std::optional<Out> move(bool toMurmelo, bool tapWorks = true, double limit = 30) {
        // give answers through the callback on the virtual clock. The loop steps the clock 50 ms
        // at a time until it answers or limit seconds pass, so took is accurate to one step and
        // nullopt means no answer in time.
        std::optional<Out> out;
        const double start = platform::Clock::monotonic();
        ZidorKey::give(toMurmelo, tapper(tapWorks), [&](Out o) {
            out = o;
            took = platform::Clock::monotonic() - start;
        });
        for (double t = 0; !out && t < limit; t += 0.05) platform::Clock::advance(0.05);
        return out;
    }
    // A relaunch counts only if the app was opened without being activated or added to recents.
    bool opened() {
        const auto l = RA::openLog();
        return std::find(l.begin(), l.end(), "open /Applications/Zidor Flow.app activates=0 recents=0") != l.end();
    }
    bool owns() { return ZidorKey::murmeloOwns(); }

    // usage holds ids from recordUsage, taps every tap request in order, listening the fake tap's
    // state, and took the seconds until the last answer.
    std::vector<std::string> usage;
    std::vector<bool> taps;
    bool listening = false;
    double took = 0;
};

}  // namespace

TEST_F(ZidorMove, HereWithZidorRunningQuitsRewritesAndRelaunches) {
    launch();
    // The mode is set to 0644 so the rewrite can be shown to keep the file's permissions.
    platform::Files::setMode(ZidorKey::settingsPath(), 0644);
    const auto out = move(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (Out{Out::Kind::done, ZidorKey::Text::nowMurmelo}));
    EXPECT_EQ(platform::Files::mode(ZidorKey::settingsPath()), 0644u) << "Zidor Flow's file keeps its permissions";
    EXPECT_EQ(fileNow(), fixture(std::nullopt)) << "only the chord's entry is gone";
    EXPECT_TRUE(owns());
    // The removed action is kept in defaults under actionKey, so a later give-back can restore it.
    EXPECT_EQ(platform::Defaults::standard().string(ZidorKey::actionKey), "popo");
    EXPECT_TRUE(listening);
    EXPECT_EQ(actions("terminate"), 1);
    EXPECT_TRUE(opened());
    EXPECT_EQ(zidorCount(), 1u);
    EXPECT_EQ(usage, std::vector<std::string>{"dezaduza.murmelo"});
    EXPECT_GE(took, 6.0) << "the outcome waits for Zidor Flow's account sync";
}

TEST_F(ZidorMove, ZidorIgnoringQuitForMoreThanFourSecondsIsForced) {
    // Quit::never without hung: the app ignores the polite quit but dies when forced.
    launch(zidor(RA::Quit::never));
    const auto out = move(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, ZidorKey::Text::nowMurmelo);
    EXPECT_EQ(actions("forceTerminate"), 1);
    EXPECT_NEAR(took, 4.0 + 0.5 + 6.0, 0.06) << "40 polls of 0.1 s, half a second after the force, then the 6 s wait";
}

TEST_F(ZidorMove, SlowQuitIsWaitedForWithoutForce) {
    // The quit finishes after 2 s, inside the polling window, so no force is sent and the answer
    // comes at about 2 + 6 s.
    launch(zidor(RA::Quit::slowly, 2.0));
    const auto out = move(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, ZidorKey::Text::nowMurmelo);
    EXPECT_EQ(actions("forceTerminate"), 0);
    EXPECT_NEAR(took, 2.0 + 6.0, 0.2);
}

TEST_F(ZidorMove, ZidorThatNeverDiesKeepsTheKey) {
    // With hung set, even the forced quit fails, so the move is refused.
    launch(zidor(RA::Quit::never, 0, true));
    const auto out = move(true);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::didNotQuit}));
    EXPECT_FALSE(owns());
    // The tap goes on before the quit and off again on refusal. The file stays as it was and no
    // usage is recorded.
    EXPECT_EQ(taps, (std::vector<bool>{true, false})) << "the listener goes off again";
    EXPECT_EQ(fileNow(), fixture("popo"));
    EXPECT_TRUE(usage.empty());
}

TEST_F(ZidorMove, RefusalsWhenMovingHere) {
    // A missing file refuses before any tap request, so taps stays empty.
    platform::Files::remove(ZidorKey::settingsPath());
    auto out = move(true);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::unreadable}));
    EXPECT_TRUE(taps.empty());

    // Valid JSON, but an array, so it is refused as unreadable just like a missing file.
    platform::Files::atomicWrite(ZidorKey::settingsPath(), "[1, 2]");
    EXPECT_EQ(move(true)->text, ZidorKey::Text::unreadable) << "not a JSON object";

    writeFile(fixture("popo"));
    // The tap cannot turn on, giving noListener; the action is still stored in defaults first.
    out = move(true, false);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::noListener}));
    EXPECT_EQ(platform::Defaults::standard().string(ZidorKey::actionKey), "popo") << "saved even when the move fails";
    EXPECT_FALSE(owns());
}

TEST_F(ZidorMove, WriteFailureRelaunchesAndKeepsTheKeyThere) {
    launch();
    // Renames in the settings directory fail with EIO, so atomicWrite cannot replace the file. The
    // app was already quit, so it is reopened and keeps the key.
    platform::Files::injectFailure(platform::Paths::parent(ZidorKey::settingsPath()), platform::Files::Op::rename, EIO);
    const auto out = move(true);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::notWritten}));
    EXPECT_TRUE(opened());
    EXPECT_FALSE(listening);
    EXPECT_FALSE(owns());
    EXPECT_EQ(fileNow(), fixture("popo"));
}

TEST_F(ZidorMove, NoActionOnTheChordMeansNoQuitAndNoWrite) {
    // With no chord entry there is nothing to take. The move succeeds without a quit, an open or a
    // write, which the unchanged modification time confirms.
    writeFile(fixture(std::nullopt));
    launch();
    const auto before = platform::Files::modificationTime(ZidorKey::settingsPath());
    const auto out = move(true);
    EXPECT_EQ(out->text, ZidorKey::Text::nowMurmelo);
    EXPECT_EQ(actions("terminate"), 0) << "nothing quit";
    EXPECT_TRUE(RA::openLog().empty()) << "nothing opened";
    EXPECT_EQ(platform::Files::modificationTime(ZidorKey::settingsPath()), before);
    EXPECT_TRUE(owns());
}

TEST_F(ZidorMove, AccountSyncPuttingTheActionBackSendsTheKeyBack) {
    launch();
    // Zidor Flow, relaunched, restores its shortcut from its account within the six seconds.
    RA::onOpen(ZidorKey::bundleID, 3.0, [] { writeFile(fixture("popo")); });
    const auto out = move(true);
    EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::tookBack}));
    // One more second of clock shows that ownership and the listener stay off after the answer.
    platform::Clock::advance(1);
    EXPECT_FALSE(owns());
    EXPECT_FALSE(listening);
}

TEST_F(ZidorMove, GiveBackPutsTheSavedActionBack) {
    launch();
    ASSERT_EQ(move(true)->text, ZidorKey::Text::nowMurmelo);
    // Cleared so only the give-back's usage id is compared.
    usage.clear();
    const auto out = move(false);
    EXPECT_EQ(*out, (Out{Out::Kind::done, ZidorKey::Text::backToZidor}));
    EXPECT_EQ(fileNow(), fixture("popo"));
    EXPECT_FALSE(owns());
    EXPECT_FALSE(listening);
    EXPECT_EQ(usage, std::vector<std::string>{"dezaduza.zidor"});
    EXPECT_EQ(zidorCount(), 1u) << "relaunched";
}

TEST_F(ZidorMove, GiveBackWithoutSavedActionUsesTheDefault) {
    writeFile(fixture(std::nullopt));
    // No earlier move saved an action here, and the chord's action written back is "popo".
    const auto out = move(false);
    EXPECT_EQ(out->text, ZidorKey::Text::backToZidor);
    EXPECT_EQ(ZidorKey::action(fileNow()), "popo");
}

TEST_F(ZidorMove, GiveBackWhenZidorAlreadyHoldsItIsImmediate) {
    // ownsKey claims this app holds the key, but the file still has the chord's action. So giving
    // back needs no quit or write, answers at once, and still records usage.
    platform::Defaults::standard().setBool(ZidorKey::ownsKey, true);
    launch();
    const auto out = move(false);
    EXPECT_EQ(out->text, ZidorKey::Text::backToZidor);
    EXPECT_EQ(took, 0);
    EXPECT_EQ(actions("terminate"), 0) << "no quit";
    EXPECT_EQ(usage, std::vector<std::string>{"dezaduza.zidor"});
}

TEST_F(ZidorMove, GiveBackThatCannotTouchTheFileAsksThePersonToPressIt) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case starts with this app owning the key and the other app running, then breaks one
    // step of the give-back. Every case must end in pressInZidor, with ownership and listening
    // already dropped and no usage recorded.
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
             // Replaces the instance the loop launched with a hung one.
             RA::reset();
             install();
             launch(zidor(RA::Quit::never, 0, true));
         }},
    };
    for (const auto& c : cases) {
        RA::reset();
        install();
        launch();
        platform::Defaults::standard().setBool(ZidorKey::ownsKey, true);
        usage.clear();
        c.arrange();
        const auto out = move(false);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(*out, (Out{Out::Kind::refused, ZidorKey::Text::pressInZidor})) << c.name;
        EXPECT_TRUE(usage.empty()) << c.name << ": nothing recorded for a move that did not happen";
        EXPECT_FALSE(owns()) << c.name << ": this app let go of the key first";
        EXPECT_FALSE(listening) << c.name;
        // Cleared after each case so an injected rename failure doesn't carry into the next.
        platform::Files::clearInjectedFailures();
    }
}

// The hand-over switching the real chord tap of a hotkey monitor on the virtual keyboard.
TEST_F(ZidorMove, TheChordTapFollowsTheKey) {
    // Uses a real HotkeyMonitor. setTap switches its chord tap and reports whether the tap is on,
    // so the answer depends on the input-monitoring grant.
    platform::EventsScript::reset();
    HotkeyMonitor monitor(HoldKey::rightOption);
    int presses = 0;
    monitor.onPress = [&] { ++presses; };
    auto setTap = [&monitor](bool on) {
        monitor.setZidorChord(on);
        return monitor.zidorChordOn();
    };
    auto run = [&](bool here) {
        std::optional<Out> out;
        ZidorKey::give(here, setTap, [&](Out o) { out = o; });
        // At most 400 steps of 50 ms, so 20 s of virtual time.
        for (int i = 0; i < 400 && !out; ++i) platform::Clock::advance(0.05);
        return out;
    };
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::denied);
    EXPECT_EQ(run(true)->text, ZidorKey::Text::noListener) << "no grant, no chord tap";

    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::granted);
    EXPECT_EQ(run(true)->text, ZidorKey::Text::nowMurmelo);
    EXPECT_TRUE(monitor.zidorChordOn());
    // Once the tap is on, this key-down with option and shift reaches onPress after posted work is
    // drained, and never reaches the front app.
    platform::EventsScript::key(platform::EventType::keyDown, 13, platform::EventFlag::option | platform::EventFlag::shift);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(platform::EventsScript::frontAppLog().empty()) << "the chord no longer reaches the front app";

    // Giving the key back switches the chord tap off.
    EXPECT_EQ(run(false)->text, ZidorKey::Text::backToZidor);
    EXPECT_FALSE(monitor.zidorChordOn());
}
