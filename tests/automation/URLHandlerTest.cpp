// The URL handler on a launched delegate: sign-in returns first, keyed start and stop links with their
// guards and usage events, the refusal line, Option-Shift-W links, a key file that cannot be written.
#include "tests/app/launch/LaunchFixture.h"

#include "app/DisplayWiring.h"

#include "app/Automation.h"
#include "app/MenuNeighbours.h"
#include "input/ZidorKey.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace murmelo::test {
namespace {

// Launches the app with every permission granted and reads the automation key that the launch
// wrote. It then swaps in recording hooks for sign-in checks, Option-Shift-W notices and take
// starts. TearDown puts back the two saved take hooks, drops the account callback and the
// observer, and clears injected file failures.
class URLHandler : public Launch {
protected:
    // This holds 64 characters once SetUp passes, and every keyed link below embeds it.
    std::string key;
    std::vector<std::string> signIns;  // links the account was asked about
    std::vector<std::string> changes;  // Option-Shift-W outcomes posted
    std::vector<std::string> begun;    // each take as it began: its source tag and silent flag
    // These are the hooks as they were before this fixture replaced them. A test may replace
    // noteCapturing too, and TearDown restores both.
    decltype(TakeHooks::tried) triedBefore;
    decltype(TakeHooks::noteCapturing) capturingBefore;
    platform::NotificationCenter::Token changedToken = 0;

    void SetUp() override {
        Launch::SetUp();
        grantAll();
        launch();
        // A missing file reads as empty, so it fails the size check instead of throwing.
        key = platform::Files::read(Automation::keyFile()).value_or("");
        ASSERT_EQ(key.size(), 64u) << "the launch writes the key file";
        // A link counts as a sign-in return only when it has the auth prefix (rfind at 0 is a
        // prefix test) and carries a state parameter. For example, the auth link with key, state
        // and code returns true, and a start link returns false.
        MenuNeighbours::accountHandleCallback = [this](const std::string& url) {
            signIns.push_back(url);
            return url.rfind("murmelo://auth?", 0) == 0 && url.find("state=") != std::string::npos;
        };
        changedToken = platform::NotificationCenter::defaultCenter().addObserver(
            ZidorKey::changed, [this](const platform::Notification& n) {
                changes.push_back(n.objectText().value_or("(none)"));
            });
        // This clears any Return arm left over from the launch, so checks on returnArmedAt start
        // from nothing.
        Automation::disarmReturn();
        triedBefore = TakeHooks::tried;
        capturingBefore = TakeHooks::noteCapturing;
        // Only the capture step is recorded. Each entry is the session's source ("-" if none),
        // with " silent" added when the take is silent. For example,
        // source=corvinet-ab&insert=none gives "corvinet-ab silent".
        TakeHooks::tried = [this](const std::string& what) {
            if (what != "capture") return;
            begun.push_back(session().utteranceSource.value_or("-") + (session().utteranceSilent ? " silent" : ""));
        };
    }
    void TearDown() override {
        TakeHooks::tried = triedBefore;
        TakeHooks::noteCapturing = capturingBefore;
        platform::NotificationCenter::defaultCenter().removeObserver(changedToken);
        MenuNeighbours::accountHandleCallback = nullptr;
        Automation::disarmReturn();
        platform::Files::clearInjectedFailures();
        unwireDisplay();  // the display a take showed goes before the application does
        Launch::TearDown();
    }
    // All links go in one call, so a start and a stop passed together are handled in their given
    // order.
    void open(const std::vector<std::string>& urls) {
        app->application(platform::Application::shared(), urls);
    }
    // The extra text is appended after the key, so it must begin with "&".
    std::string start(const std::string& extra = "") const { return "murmelo://start-dictation?key=" + key + extra; }
    std::string stop(const std::string& extra = "") const { return "murmelo://stop-dictation?key=" + key + extra; }
    DictationSession& session() { return *app->session(); }
    // The take's end runs partly off the main thread: real time passes as well as the clock's.
    bool ended() {
        // Each round drains main-loop work, moves the clock 0.05 s and sleeps 1 ms. The 20000
        // rounds give up to 1000 s of clock time and at least 20 s of real time before this
        // reports false.
        for (int i = 0; i < 20000; ++i) {
            platform::RunLoop::main().drainPosted();
            if (!session().busy) return true;
            platform::Clock::advance(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void expectNoLineHoldsTheKey() {
        for (const auto& line : platform::Log::captured()) EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
};

// A start with a source and insert=none begins one silent take tagged with that source. The stop
// in the same call ends it. With no then parameter, neither the return event nor an arm appears.
TEST_F(URLHandler, AStartThenAStopInOneCallBeginAndEndOneDictation) {
    open({start("&source=corvinet-ab&insert=none"), stop()});
    EXPECT_EQ(begun, std::vector<std::string>{"corvinet-ab silent"});
    EXPECT_EQ(session().nextSource, std::nullopt) << "taken over by the dictation";
    EXPECT_TRUE(ended());
    EXPECT_EQ(begun.size(), 1u);
    EXPECT_EQ(statCount("automation.start"), 1);
    EXPECT_EQ(statCount("automation.stop"), 1);
    EXPECT_EQ(statCount("automation.stop.return"), 0);
    EXPECT_EQ(Automation::returnArmedAt(), std::nullopt);
    expectNoLineHoldsTheKey();
}

// The upper-case then=RETURN still arms a return and counts both stop events.
TEST_F(URLHandler, AStopThatAsksForReturnArmsItAndCountsBothEvents) {
    open({start()});
    ASSERT_TRUE(session().busy);
    open({stop("&then=RETURN")});
    EXPECT_EQ(statCount("automation.stop"), 1);
    EXPECT_EQ(statCount("automation.stop.return"), 1);
    EXPECT_TRUE(ended());
}

// An idle stop arms nothing and counts nothing. A start while busy neither queues its source or
// silent flag for a later take nor counts as a start.
TEST_F(URLHandler, AStartWhileBusyAndAStopWhileIdleChangeNothing) {
    open({stop("&then=return")});
    EXPECT_EQ(Automation::returnArmedAt(), std::nullopt) << "nothing is armed while idle";
    EXPECT_EQ(statCount("automation.stop"), 0);
    open({start("&source=first")});
    ASSERT_TRUE(session().busy);
    open({start("&source=second&insert=none")});
    EXPECT_EQ(session().nextSource, std::nullopt);
    EXPECT_FALSE(session().nextSilent);
    EXPECT_EQ(begun, std::vector<std::string>{"first"});
    EXPECT_EQ(statCount("automation.start"), 1);
    open({stop()});
    EXPECT_TRUE(ended());
}

// The start is still counted. Even so, nothing is left queued for the next take, and the earlier
// arm is cleared.
TEST_F(URLHandler, AStartTheSessionRefusesLeavesNothingBehind) {
    // The session gives the take up at once, as it does when it cannot begin.
    TakeHooks::noteCapturing = [this](bool on) {
        if (on) session().busy = false;
    };
    Automation::armReturn();
    open({start("&source=corvinet-ab&insert=none")});
    EXPECT_FALSE(session().busy);
    EXPECT_EQ(session().nextSource, std::nullopt);
    EXPECT_FALSE(session().nextSilent);
    EXPECT_EQ(Automation::returnArmedAt(), std::nullopt) << "a start link clears an earlier arm";
    EXPECT_EQ(statCount("automation.start"), 1);
}

TEST_F(URLHandler, OnlyRefusedDictationLinksAreLoggedWithTheirHostAsGiven) {
    std::string wrong = key;
    // Flipping the first character between 'a' and 'b' always yields a key that differs from the
    // real one.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    open({start("&source=x")});
    ASSERT_TRUE(session().busy);
    // The start above also went to the account, so the list is emptied to count only the six links
    // below.
    signIns.clear();
    open({"murmelo://stop-dictation?key=" + wrong, "murmelo://Stop-Dictation?key=" + wrong,
          "murmelo://option-shift-w?owner=murmelo&key=" + wrong, "murmelo://start-dictation",
          "murmelo://something-else?key=" + wrong, "murmelo://auth?key=" + key + "&state=s&code=c"});
    EXPECT_TRUE(session().busy) << "the running dictation is left alone";
    // Only the lower-case stop link and the keyless start link log a refusal. The mixed-case host,
    // the Option-Shift-W link, the unknown host and the sign-in return log nothing.
    EXPECT_EQ(consoleWith("refused"),
              (std::vector<std::string>{"Murmelo: refused a stop-dictation link without the right key",
                                        "Murmelo: refused a start-dictation link without the right key"}));
    EXPECT_FALSE(app->zidorKeyMoving());
    EXPECT_EQ(signIns.size(), 6u) << "the account is asked first, about every link";
    expectNoLineHoldsTheKey();
    open({stop()});
    EXPECT_TRUE(ended());
}

// The account claims an auth link before any command check, so the key inside it starts nothing.
TEST_F(URLHandler, ASignInReturnIsNeverACommandEvenWithAKey) {
    open({"murmelo://auth?state=s&code=c&key=" + key});
    EXPECT_FALSE(session().busy);
    // The account claims no other link: a keyed one still runs.
    open({start()});
    EXPECT_TRUE(session().busy);
    open({stop()});
    EXPECT_TRUE(ended());
}

TEST_F(URLHandler, AKeyFileThatCannotBeWrittenFailsClosed) {
    // The file holds no usable key and cannot be replaced.
    ASSERT_TRUE(platform::Files::atomicWrite(Automation::keyFile(), "short"));
    // Renames under Application Support fail with EACCES, so the short key cannot be replaced by a
    // fresh one.
    platform::Files::injectFailure(platform::Paths::applicationSupport(), platform::Files::Op::rename, EACCES, 10);
    open({"murmelo://start-dictation?key=short", start(), "murmelo://auth?state=s&code=c"});
    EXPECT_FALSE(session().busy);
    // Three links arrive but the write failure is reported once. Both start links are refused, and
    // the account still sees all three.
    EXPECT_EQ(consoleWith("could not write the automation key").size(), 1u);
    EXPECT_EQ(consoleWith("refused").size(), 2u);
    EXPECT_EQ(signIns.size(), 3u) << "sign-in returns are still handled";
    EXPECT_EQ(statCount("automation.start"), 0);
}

TEST_F(URLHandler, AnOptionShiftWLinkMovesOnlyToAnotherOwnerWhenIdleAndNotMoving) {
    const std::string toZidor = "murmelo://option-shift-w?owner=zidor&key=" + key;
    const std::string toMurmelo = "murmelo://option-shift-w?owner=murmelo&key=" + key;
    // The app does not own the key at first, so the link naming the other owner asks for no
    // change.
    ASSERT_FALSE(ZidorKey::murmeloOwns());
    open({toZidor});  // the current owner
    EXPECT_FALSE(app->zidorKeyMoving());
    open({start()});
    open({toMurmelo});  // during a dictation
    EXPECT_FALSE(app->zidorKeyMoving());
    open({stop()});
    ASSERT_TRUE(ended());
    EXPECT_TRUE(changes.empty()) << "nothing posted";
    // Only the first link starts a move and shows the note. The second arrives while moving and is
    // ignored, so one change is posted.
    open({toMurmelo, toMurmelo});  // the second arrives during the move
    EXPECT_EQ(app->zidorKeyNote(), std::optional<std::string>("Moving Option-Shift-W to Murmelo…"));
    ASSERT_TRUE(advanceUntil([&] { return !app->zidorKeyMoving(); }, 30));
    EXPECT_EQ(changes.size(), 1u);
}

}  // namespace
}  // namespace murmelo::test
