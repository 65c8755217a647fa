// The snapshot taker on the virtual clock with scripted windows (the desktop's window table and the
// screen-capture stand-in) and scripted text: the pace, capture sizes and file names, the window
// choice, start, stop, remove and the fixture, every failure of a tick, a scripted call end to end,
// the judge kept in step with the files, owner-only files. Then one real reading through Tesseract.
#include "meetings/SnapshotTaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/Clock.h"
#include "platform/DomainError.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/LoginRecords.h"
#include "platform/Privacy.h"
#include "platform/ScreenCapture.h"
#include "platform/Task.h"
#include "platform/TextRecognizer.h"
#include "platform/UserAccount.h"
#include "platform/WindowList.h"
#include "tests/support/MainLoopWait.h"

namespace murmelo {
namespace {

namespace SC = platform::ScreenCapture;
namespace WL = platform::WindowList;
namespace OCR = platform::TextRecognizer;
using Kind = SnapshotTaker::State::Kind;
using platform::Privacy::State;

// 14:02:10 on 7 October 2026 in Berlin (summer time, two hours ahead of UTC).
constexpr double kStart = 1791381730.0 - 7200.0;

// Each text has well over ten words of two or more characters, so the judge reads either as a
// slide; the scripted recognizer hands back the text paired with an image.
const std::string kTextA = "Quarterly revenue review\nGrowth in every region this year\nNext steps and owners";
const std::string kTextB = "Hiring plan for spring\nThree engineers two designers\nInterviews start in March soon";

// Sorted file names in a folder; the error_code form turns a missing folder into an empty list
// instead of an exception.
std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Defined in the library's namespace, outside the anonymous one, so gtest finds it by
// argument-dependent lookup and prints a state through line() in failure messages.
void PrintTo(const SnapshotTaker::State& s, std::ostream* os) { *os << s.line(); }

namespace {

std::string name(const SnapshotTaker::Snapshot& s) { return std::filesystem::path(s.url).filename().string(); }

class SnapshotTakerTest : public testing::Test {
protected:
    // Fixes the time zone so file names carry a known local time, starts the virtual clock at
    // kStart, grants screen capture, resets every script and captures the log before building a
    // fresh taker.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedTZ = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        platform::Clock::useVirtual(kStart);
        platform::Privacy::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::screenCapture, State::granted);
        platform::LoginRecords::Script::reset();
        SC::Script::reset();
        WL::Script::reset();
        OCR::Script::useScripted();
        OCR::Script::reset();
        platform::Log::startCapture();
        // The process id and a counter give each test its own home, which is cleared first in case
        // an earlier run left it behind.
        home = std::filesystem::temp_directory_path() /
               ("snapshot-taker-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        // Only home exists; the meeting and snapshots directories below it are not created here,
        // so later checks on the folder's mode and existence see what the taker did.
        folder = (home / "meeting" / "snapshots").string();
        taker = SnapshotTaker::make(folder);
        // The hooks count every state change and record each kept snapshot for the expectations
        // that follow.
        taker->onChange = [this] { ++changes; };
        taker->onKept = [this](const SnapshotTaker::Snapshot& s) { kept.push_back(s); };
    }
    void TearDown() override {
        // Stopping before the reset, then waiting for background tasks and draining posted work,
        // keeps any pending text read or callback from reaching hooks that capture this after the
        // fixture is gone.
        if (taker) taker->stop();
        taker.reset();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        platform::Log::stopCapture();
        // SetUp switches to the scripted recognizer for every test; here it goes back to
        // Tesseract, and TZ is restored or unset to match how it was found.
        OCR::Script::useTesseract();
        if (savedTZ) setenv("TZ", savedTZ->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        std::filesystem::remove_all(home);
    }

    // Virtual time moves on in 0.1 s steps; a tick reading text is waited out before the next step,
    // as the real machine's recognition would finish long before the next tick.
    void run(double seconds) {
        // Takes one step per 0.1 s of the span; the 1e-9 slack absorbs the sum of 0.1 drifting in
        // floating point, so run(0.1) takes exactly one step and no span gains an extra one.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            platform::RunLoop::main().drainPosted();
            // Each step first lets any read in flight finish, so a tick never overlaps the
            // previous one's read; the ASSERT ends only this helper, not the test.
            ASSERT_TRUE(test::drainUntil([&] { return !taker->busy(); }, 20)) << "the text read never came back";
            platform::Clock::advance(0.1);
        }
        // One more drain after the loop lets the tick due at the final time run and finish.
        platform::RunLoop::main().drainPosted();
        ASSERT_TRUE(test::drainUntil([&] { return !taker->busy(); }, 20));
    }

    // A scripted window of 800 × 600 points; its ownerName is what the watching state reports.
    static WL::Entry zoomWindow(double width = 800, double height = 600) {
        WL::Entry e;
        e.ownerPID = 4242;
        e.ownerName = "zoom.us";
        e.bundleIdentifier = "us.zoom.xos";
        e.title = "Zoom Meeting";
        e.frame = {100, 100, width, height};
        return e;
    }
    // A drawn slide paired with the text the scripted recognizer returns for it.
    static WL::ImageSource slide(const std::string& title, double hue, const std::string& text) {
        return WL::ImageSource::fromImage(SnapshotTaker::drawSlide(title, hue), text);
    }
    // A second slide that looks nothing like the first: the test slide in negative.
    static QImage negative(const std::string& title) {
        // Inverting every pixel puts this thumbnail far from the plain slide's, so the judge does
        // not take it for a picture duplicate.
        QImage image = SnapshotTaker::drawSlide(title, 0);
        image.invertPixels();
        return image;
    }
    static size_t count(const std::vector<std::string>& log, const std::string& prefix) {
        // Counts the lines that begin with prefix: rfind anchored at position 0 can only match
        // there.
        return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    static size_t skipped(const std::string& reason = {}) {
        // With no reason given, the prefix matches every skipped line.
        return count(platform::Log::captured(), "Murmelo snapshot skipped: " + reason);
    }

    // Shared by all tests, so each home path differs within one process.
    static inline int counter = 0;
    std::optional<std::string> savedTZ;
    std::filesystem::path home;
    std::string folder;
    std::shared_ptr<SnapshotTaker> taker;
    int changes = 0;
    std::vector<SnapshotTaker::Snapshot> kept;
};

TEST_F(SnapshotTakerTest, PaceIsTheIntervalWhileWatchingAndTheLargerOneOtherwise) {
    const SnapshotTaker::State states[] = {SnapshotTaker::State::watching("Zoom"), SnapshotTaker::State::failed("x"),
                                           SnapshotTaker::State::off(), SnapshotTaker::State::needsPermission(),
                                           SnapshotTaker::State::waitingForWindow()};
    // One state of each kind; with interval 2 the pace follows it only while watching and is 10 in
    // the other kinds, while interval 15 holds in all of them.
    for (const auto& s : states) {
        taker->interval = 2;
        taker->setState(s);
        EXPECT_EQ(taker->pace(), s.kind == Kind::watching ? 2.0 : 10.0) << s.line();
        taker->interval = 15;
        EXPECT_EQ(taker->pace(), 15.0) << s.line();
    }
}

TEST_F(SnapshotTakerTest, CaptureSizeIsAtMost1920PointsAtTwoPixelsEach) {
    struct Case {
        double w, h;
        SnapshotTaker::PixelSize want;
    } cases[] = {
        {800, 600, {1600, 1200}},   {3000, 1500, {3840, 1920}}, {1920, 1080, {3840, 2160}},
        {1, 300, {2, 600}},         {0.5, 300, {1, 600}},       {10000, 5000, {3840, 1920}},
        {1921, 1081, {3840, 2160}}, {0, 0, {0, 0}},
    };
    // Points double into pixels after the longer side is cut to 1920: 3000 × 1500 becomes 1920 ×
    // 960, hence 3840 × 1920; 1921 × 1081 comes out at 3840 × 2160, and 0.5 points still give one
    // pixel.
    for (const auto& c : cases) EXPECT_EQ(SnapshotTaker::captureSize(c.w, c.h), c.want) << c.w << " x " << c.h;
}

// The number is padded to two digits and grows past them when needed, followed by the local hours,
// minutes and seconds of the time.
TEST_F(SnapshotTakerTest, FileNamesCarryTheNumberAndTheLocalClockTime) {
    EXPECT_EQ(SnapshotTaker::fileName(1, kStart), "01-140210.png");
    EXPECT_EQ(SnapshotTaker::fileName(12, kStart + 59), "12-140309.png");
    EXPECT_EQ(SnapshotTaker::fileName(100, kStart), "100-140210.png");
    EXPECT_EQ(SnapshotTaker::fileName(120, kStart + 0.9), "120-140210.png") << "seconds are cut, not rounded";
}

// A Zoom call shows slide A still, then video, then slide B, then slide A again: two slides, each kept
// once, under its number and its time, with its text; the revisit is skipped with its reason.
TEST_F(SnapshotTakerTest, AScriptedCallKeepsEachSlideOnce) {
    // Slide A from 0 s, video from 20 s, slide B in negative from 40 s, and slide A again from 60
    // s.
    WL::Script::add(zoomWindow(), WL::ImageSource::timeline({{0, slide("Revenue", 0, kTextA)},
                                                             {20, WL::ImageSource::video()},
                                                             {40, WL::ImageSource::fromImage(negative("Hiring"), kTextB)},
                                                             {60, slide("Revenue", 0, kTextA)}}));
    taker->start();
    run(90);

    ASSERT_EQ(taker->snapshots().size(), 2u);
    EXPECT_EQ(name(taker->snapshots()[0]), "01-140214.png") << "third capture of the still slide, 4 s in";
    EXPECT_EQ(taker->snapshots()[0].text, kTextA);
    EXPECT_EQ(taker->snapshots()[1].text, kTextB);
    EXPECT_EQ(name(taker->snapshots()[1]).substr(0, 3), "02-");
    // Only the two kept pictures are on disk; nothing is written for skipped or unsettled frames.
    EXPECT_EQ(files(folder), (std::vector<std::string>{name(taker->snapshots()[0]), name(taker->snapshots()[1])}));
    EXPECT_EQ(kept, taker->snapshots());
    EXPECT_EQ(skipped("looks the same as snapshot 1"), 1u) << "the revisit of slide A";
    // The watching state names the window's ownerName, while the chosen window keeps its own
    // title.
    EXPECT_EQ(taker->state(), SnapshotTaker::State::watching("zoom.us"));
    EXPECT_EQ(taker->watchedWindow->title, "Zoom Meeting");

    // Owner-only: the folder and every picture.
    EXPECT_EQ(platform::Files::mode(folder), 0700u);
    // 0700 for the folder and 0600 for each file leave group and others no access.
    for (const auto& s : taker->snapshots()) EXPECT_EQ(platform::Files::mode(s.url), 0600u) << s.url;
    // The capture as asked of the system: 800 × 600 points at 1600 × 1200, no cursor, no shadow.
    const auto captures = SC::Script::captures();
    ASSERT_FALSE(captures.empty());
    for (const auto& c : captures) {
        EXPECT_EQ(c.width, 1600u);
        EXPECT_EQ(c.height, 1200u);
        EXPECT_FALSE(c.showsCursor);
        EXPECT_TRUE(c.ignoreShadows);
    }
    // Every 2 s while watching: 46 ticks in 90 s, the first at once.
    EXPECT_EQ(captures.size(), 46u);
    // Text is read only for frames that held still, never on the main thread.
    EXPECT_EQ(OCR::Script::calls(), 3);
    // Three reads: slide A at its third capture, slide B once it held still, and slide A again
    // after 60 s, which is read and then skipped as a duplicate; the video frames never settle.
    EXPECT_EQ(OCR::Script::callsOnMainThread(), 0);
    // The PNG holds the full-size capture.
    QImage written(QString::fromStdString(taker->snapshots()[0].url));
    // The file holds the capture at 1600 × 1200, not the thumbnail the judge compares.
    EXPECT_EQ(written.size(), QSize(1600, 1200));
}

TEST_F(SnapshotTakerTest, ABuildOfTheLastSlideReplacesItsFileUnderTheSameNumber) {
    const QImage b = negative("Hiring");
    // The last reading shows the same picture as B with four more words while keeping all of B's,
    // an overlap of 13/17, which the judge treats as a build of snapshot 02.
    WL::Script::add(zoomWindow(), WL::ImageSource::timeline({{0, slide("Revenue", 0, kTextA)},
                                                             {10, WL::ImageSource::video()},
                                                             {20, WL::ImageSource::fromImage(b, kTextB)},
                                                             {30, WL::ImageSource::video()},
                                                             {40, WL::ImageSource::fromImage(b, kTextB + "\nOffers out by April")}}));
    taker->start();
    run(30);
    ASSERT_EQ(taker->snapshots().size(), 2u);
    const auto before = taker->snapshots()[1];
    run(20);
    ASSERT_EQ(taker->snapshots().size(), 2u);
    const auto after = taker->snapshots()[1];
    EXPECT_NE(after.id, before.id);
    EXPECT_EQ(name(after).substr(0, 3), "02-");
    EXPECT_NE(name(after), name(before)) << "the new time";
    EXPECT_EQ(after.text, kTextB + "\nOffers out by April");
    EXPECT_FALSE(std::filesystem::exists(before.url)) << "the old file of number 02 is gone";
    EXPECT_EQ(files(folder).size(), 2u);
    EXPECT_EQ(kept.size(), 3u) << "onKept runs for the replacement too";
}

TEST_F(SnapshotTakerTest, AReplacementOnAnEmptyListIsAppendedAsTheFirst) {
    // The judge remembers a frame the list lacks; the build of it is kept as number 01.
    const QImage b = negative("Hiring");
    // The thumbnail comes from the same function the taker uses, so the scripted picture measures
    // distance 0 from this remembered frame.
    taker->judge().kept = {SnapshotFrame{SnapshotTaker::thumbnail(b), SnapshotFrame::wordsFrom(kTextB)}};
    WL::Script::add(zoomWindow(), WL::ImageSource::fromImage(b, kTextB + "\nOffers out by April"));
    taker->start();
    run(5);
    ASSERT_EQ(taker->snapshots().size(), 1u);
    // The replacement is still named 01, at its own third capture 4 s in.
    EXPECT_EQ(name(taker->snapshots()[0]), "01-140214.png");
    EXPECT_EQ(taker->judge().kept.size(), 1u);
}

TEST_F(SnapshotTakerTest, AFailedWriteKeepsTheJudgeInStepAndRetriesOnlyAfterThePictureMoves) {
    // A file where the folder should be: nothing can be written.
    std::filesystem::create_directories(home / "meeting");
    // A plain file at the folder's path makes both creating the folder and writing into it fail.
    std::ofstream(folder) << "in the way";
    WL::Script::add(zoomWindow(), WL::ImageSource::timeline({{0, slide("Revenue", 0, kTextA)},
                                                             {30, WL::ImageSource::video()},
                                                             {40, slide("Revenue", 0, kTextA)}}));
    taker->start();
    run(10);
    EXPECT_TRUE(taker->snapshots().empty());
    EXPECT_TRUE(kept.empty()) << "no hook for a picture that was not written";
    EXPECT_TRUE(taker->judge().kept.empty()) << "the judge forgot the frame that was not written";
    const int reads = OCR::Script::calls();
    // One read at the third capture of the still slide, after which the write fails.
    EXPECT_EQ(reads, 1);

    std::filesystem::remove(folder);
    // With the folder back, the slide is still in the same still run, which the judge has already
    // answered, so nothing new is read.
    std::filesystem::create_directories(folder);
    run(19);
    EXPECT_EQ(OCR::Script::calls(), reads) << "the still slide is not read again";
    EXPECT_TRUE(taker->snapshots().empty());

    // Video from 30 s breaks the run; slide A from 40 s starts a new one, which is read and now
    // written, still numbered 01 because nothing was kept before.
    run(20);  // it moved and came back
    ASSERT_EQ(taker->snapshots().size(), 1u);
    EXPECT_EQ(name(taker->snapshots()[0]).substr(0, 3), "01-");
    EXPECT_EQ(taker->judge().kept.size(), 1u);
}

TEST_F(SnapshotTakerTest, APinnedWindowThatIsGoneLeavesTheTakerWaitingAndCapturesNothing) {
    WL::Script::add(zoomWindow(), slide("Revenue", 0, kTextA));
    // The pinned id 7 matches no scripted window, as the empty capture list below shows.
    taker->pinnedWindow = 7;
    taker->start();
    // Start tells once, and the four waiting ticks each tell again, bringing the count to five
    // although the state stays waitingForWindow.
    EXPECT_EQ(changes, 1);
    run(30);  // ticks at 0, 10, 20 and 30
    EXPECT_EQ(taker->state(), SnapshotTaker::State::waitingForWindow());
    EXPECT_EQ(changes, 5) << "every tick tells";
    EXPECT_TRUE(SC::Script::captures().empty());
    EXPECT_FALSE(taker->watchedWindow);
    // The scripted window still appears among the candidates; the pin alone keeps it from being
    // watched.
    EXPECT_EQ(taker->candidates.size(), 1u);
    EXPECT_EQ(taker->pinnedWindow, 7u) << "never unpinned by the taker";
}

TEST_F(SnapshotTakerTest, AWatchedWindowThatClosesSendsTheTakerBackToWaiting) {
    const uint32_t zoom = WL::Script::add(zoomWindow(), slide("Revenue", 0, kTextA));
    // The window closes 5 s in: the tick at 4 s still watches it, and the one at 6 s finds it
    // gone.
    WL::Script::after(5, [zoom] { WL::Script::close(zoom); });
    taker->start();
    run(4);
    EXPECT_EQ(taker->state(), SnapshotTaker::State::watching("zoom.us"));
    run(4);
    EXPECT_EQ(taker->state(), SnapshotTaker::State::waitingForWindow());
    EXPECT_FALSE(taker->watchedWindow);
}

TEST_F(SnapshotTakerTest, FailuresOfATickLeaveTheRightState) {
    struct Case {
        const char* what;
        std::function<void()> script;
        SnapshotTaker::State want;
        size_t captures;
    } cases[] = {
        {"content fails, grant held",
         [] { SC::Script::failContent(platform::DomainError(SC::kStreamErrorDomain, -3811, "The stream failed")); },
         SnapshotTaker::State::failed("The stream failed"), 0},
        {"content fails, grant gone meanwhile",
         [] {
             // The grant is gone, but the preflight still says yes to the start and to the tick's
             // first reading; the system then refuses the content and the next reading is true.
             platform::Privacy::Script::set(platform::Privacy::screenCapture, State::denied);
             platform::Privacy::Script::setScreenCapturePreflight(true, 2);
         },
         SnapshotTaker::State::needsPermission(), 0},
        {"capture fails",
         [] { SC::Script::failCapture(platform::DomainError(SC::kStreamErrorDomain, -3811, "x")); },
         SnapshotTaker::State::watching("zoom.us"), 1},
        {"window gone at the capture",
         [] { SC::Script::failCapture(platform::DomainError(SC::kStreamErrorDomain, SC::kStreamErrorNoCaptureSource, "gone")); },
         SnapshotTaker::State::watching("zoom.us"), 1},
    };
    // Each case builds a fresh taker on freshly reset scripts, sets up one failure, and checks the
    // state, the capture count and that exactly two changes are told by the first tick.
    for (const auto& c : cases) {
        SC::Script::reset();
        WL::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::screenCapture, State::granted);
        // nullopt lifts a forced preflight answer left behind by an earlier case.
        platform::Privacy::Script::setScreenCapturePreflight(std::nullopt);
        auto t = SnapshotTaker::make(folder);
        int told = 0;
        t->onChange = [&] { ++told; };
        WL::Script::add(zoomWindow(), slide("Revenue", 0, kTextA));
        c.script();
        t->start();
        run(0.1);  // the first tick
        // A failure at the content step stops before any capture, while a failure of the capture
        // itself leaves the taker watching after one capture was asked for.
        EXPECT_EQ(t->state(), c.want) << c.what;
        EXPECT_EQ(SC::Script::captures().size(), c.captures) << c.what;
        EXPECT_EQ(told, 2) << c.what << ": start and the tick";
        t->stop();
    }
    // A failed state reads as its message after a fixed prefix.
    EXPECT_EQ(SnapshotTaker::State::failed("The stream failed").line(), "Snapshots paused: The stream failed");
}

TEST_F(SnapshotTakerTest, TheGrantTakenAtTheCaptureIsQuietThenTheNextTickAsksForIt) {
    WL::Script::add(zoomWindow(), slide("Revenue", 0, kTextA));
    // The user-declined error at the capture leaves the state watching; only the next tick, seeing
    // the grant denied, moves to needsPermission.
    SC::Script::failCapture(platform::DomainError(SC::kStreamErrorDomain, SC::kStreamErrorUserDeclined, "declined"));
    taker->start();
    run(0.1);
    EXPECT_EQ(taker->state(), SnapshotTaker::State::watching("zoom.us"));
    platform::Privacy::Script::set(platform::Privacy::screenCapture, State::denied);
    const int before = changes;
    run(2);
    EXPECT_EQ(taker->state(), SnapshotTaker::State::needsPermission());
    run(20);
    EXPECT_EQ(changes, before + 1) << "needsPermission is told once, not at every tick";
}

TEST_F(SnapshotTakerTest, NothingIsCapturedInsideTheSettleTimeAfterLogin) {
    namespace LR = platform::LoginRecords;
    // A console login 60 s before the start: there is nothing by 170 s after the login, and the
    // taker is watching by 190 s.
    LR::Script::setRecords({LR::make(LR::userProcess, platform::UserAccount::loginName(), "console", int64_t(kStart) - 60)});
    WL::Script::add(zoomWindow(), slide("Revenue", 0, kTextA));
    taker->start();
    run(110);
    EXPECT_EQ(taker->state(), SnapshotTaker::State::waitingForWindow()) << "as start left it";
    EXPECT_EQ(changes, 1);
    // Each tick otherwise leaves a content entry in the screen-capture log, as the start-twice
    // test counts, so none here means the ticks did not even look.
    EXPECT_TRUE(count(SC::Script::log(), "content") == 0);
    run(20);  // 190 s after login
    EXPECT_EQ(taker->state(), SnapshotTaker::State::watching("zoom.us"));
    EXPECT_FALSE(SC::Script::captures().empty());
}

TEST_F(SnapshotTakerTest, RecognitionThatFailsSkipsTheFrameWithItsReason) {
    WL::Script::add(zoomWindow(), slide("Revenue", 0, kTextA));
    // A failed read counts as no text, so the frame falls under the word minimum and is skipped
    // once, its still run already answered.
    OCR::Script::failNext();
    taker->start();
    run(10);
    EXPECT_TRUE(taker->snapshots().empty());
    EXPECT_EQ(skipped("only 0 words, below 10: not a slide"), 1u);
}

TEST_F(SnapshotTakerTest, StopKeepsNeedsPermissionAndOtherwiseTurnsOffOnce) {
    // The same taker is started twice here, first granted and then denied; stop ends the loop
    // either way.
    for (bool granted : {true, false}) {
        platform::Privacy::Script::set(platform::Privacy::screenCapture, granted ? State::granted : State::denied);
        taker->start();
        const int before = changes;
        taker->stop();
        EXPECT_FALSE(taker->isLooping());
        if (granted) {
            EXPECT_EQ(taker->state(), SnapshotTaker::State::off());
            EXPECT_EQ(changes, before + 1);
        } else {
            EXPECT_EQ(taker->state(), SnapshotTaker::State::needsPermission());
            EXPECT_EQ(changes, before) << "no hook";
        }
    }
}

TEST_F(SnapshotTakerTest, StartTwiceRunsOneLoopAndStartAfterStopRunsANewOne) {
    // The second start is ignored: there is one state change, and each tick, even while waiting
    // for a window, leaves one content entry.
    taker->start();
    taker->start();
    EXPECT_EQ(changes, 1);
    run(10);  // ticks at 0 and 10 while waiting
    EXPECT_EQ(count(SC::Script::log(), "content"), 2u);
    taker->stop();
    run(30);
    EXPECT_EQ(count(SC::Script::log(), "content"), 2u) << "no tick after stop";
    // A new start puts the state back to waiting and ticks at once.
    taker->start();
    EXPECT_EQ(taker->state(), SnapshotTaker::State::waitingForWindow());
    run(0.1);
    EXPECT_EQ(count(SC::Script::log(), "content"), 3u);
}

TEST_F(SnapshotTakerTest, RemoveDropsTheSnapshotItsFileAndTheJudgesFrame) {
    // The fixture supplies three snapshots with files to remove, and three matching judge frames
    // are seeded by hand.
    taker->loadFixture(folder, std::nullopt);
    const auto three = taker->snapshots();
    auto frame = [](uint8_t level) { return SnapshotFrame{std::vector<uint8_t>(576, level), {"w" + std::to_string(level)}}; };
    taker->judge().kept = {frame(10), frame(20), frame(30)};

    // Not in the list: the same file but another id.
    const int before = changes;
    // Snapshot::make gives a new id, so removal matches by id rather than by file.
    taker->remove(SnapshotTaker::Snapshot::make(three[0].url, three[0].takenAt, three[0].text));
    EXPECT_EQ(taker->snapshots(), three);
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(std::filesystem::exists(three[0].url));

    taker->remove(three[0]);
    EXPECT_EQ(taker->snapshots(), (std::vector<SnapshotTaker::Snapshot>{three[1], three[2]}));
    EXPECT_FALSE(std::filesystem::exists(three[0].url));
    // The judge frame at the same index goes with the snapshot, keeping the two lists in step.
    EXPECT_EQ(taker->judge().kept, (std::vector<SnapshotFrame>{frame(20), frame(30)}));
    EXPECT_EQ(changes, before + 1);

    // A file deleted behind the taker's back: the snapshot still goes.
    std::filesystem::remove(three[2].url);
    // Removal does not depend on the file still existing.
    taker->remove(three[2]);
    EXPECT_EQ(taker->snapshots(), (std::vector<SnapshotTaker::Snapshot>{three[1]}));
}

TEST_F(SnapshotTakerTest, TheFixtureDrawsThreeSlidesWithTheirTitles) {
    for (const auto& app : {std::optional<std::string>("Zoom"), std::optional<std::string>()}) {
        const std::string in = (home / (app ? "with" : "without")).string();
        const int before = changes;
        // Loading the fixture tells twice and leaves the judge empty; with an app name the state
        // becomes watching it, and without one it is off.
        taker->loadFixture(in, app);
        ASSERT_EQ(taker->snapshots().size(), 3u);
        const char* titles[] = {"TEST: What is the sample summit?", "TEST: How it works", "TEST: Agenda at a glance"};
        for (int i = 0; i < 3; ++i) {
            const auto& s = taker->snapshots()[size_t(i)];
            // Files are named by a two-digit number and a fixed suffix inside the given folder,
            // not the taker's own.
            EXPECT_EQ(s.url, in + "/0" + std::to_string(i + 1) + "-fixture.png");
            EXPECT_EQ(s.text, titles[i]);
            EXPECT_EQ(platform::Files::mode(s.url), 0600u);
            EXPECT_EQ(QImage(QString::fromStdString(s.url)).size(), QSize(640, 360));
        }
        EXPECT_EQ(taker->state(), app ? SnapshotTaker::State::watching("Zoom") : SnapshotTaker::State::off());
        if (app) {
            EXPECT_EQ(taker->state().line(), "Taking snapshots of Zoom");
        }
        EXPECT_EQ(changes, before + 2);
        EXPECT_TRUE(taker->judge().kept.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the taker's own folder is not used";
}

TEST_F(SnapshotTakerTest, ImagesThumbnailSlideAndPNG) {
    // A null image thumbnails to all zeros and a white one to all 255, with the same 576 length
    // either way.
    EXPECT_EQ(SnapshotTaker::thumbnail(QImage()), std::vector<uint8_t>(576, 0));
    QImage white(64, 36, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(SnapshotTaker::thumbnail(white), std::vector<uint8_t>(576, 255));

    const QImage slide = SnapshotTaker::drawSlide("Title", 0);
    ASSERT_EQ(slide.size(), QSize(640, 360));
    // The band runs along the bottom edge, the boxes sit 150 points up: flipped once into rows.
    const QColor band = slide.pixelColor(320, 350);
    EXPECT_NEAR(band.hsvHueF(), 0.53, 0.01);
    EXPECT_NEAR(band.hsvSaturationF(), 0.55, 0.01);
    EXPECT_NEAR(band.valueF(), 0.45, 0.01);
    EXPECT_EQ(slide.pixelColor(320, 10), QColor(Qt::white));
    EXPECT_EQ(slide.pixelColor(100, 360 - 170), band) << "the first box";
    EXPECT_EQ(slide.pixelColor(210, 360 - 170), QColor(Qt::white)) << "between boxes";
    // The hue argument shifts the band's hue: 0.12 moves it from about 0.53 to about 0.65.
    EXPECT_NEAR(SnapshotTaker::drawSlide("Title", 0.12).pixelColor(320, 350).hsvHueF(), 0.65, 0.01);
    // The title's ink lies in the rows above its baseline at 300 points.
    bool ink = false;
    // Searches the title's area for any pixel darker than half value.
    for (int y = 30; y < 62 && !ink; ++y)
        for (int x = 40; x < 120 && !ink; ++x) ink = slide.pixelColor(x, y).value() < 128;
    EXPECT_TRUE(ink);

    const std::string path = (home / "one.png").string();
    ASSERT_TRUE(SnapshotTaker::writePNG(slide, path));
    EXPECT_EQ(platform::Files::mode(path), 0600u);
    // Converting the read-back image to the original format makes the pixel comparison exact.
    EXPECT_EQ(QImage(QString::fromStdString(path)).convertToFormat(slide.format()), slide);
    // Writing fails into a missing directory and for a null image.
    EXPECT_FALSE(SnapshotTaker::writePNG(slide, (home / "missing" / "two.png").string()));
    EXPECT_FALSE(SnapshotTaker::writePNG(QImage(), (home / "three.png").string()));
}

TEST_F(SnapshotTakerTest, ReadTextJoinsLinesAndIsEmptyOnFailure) {
    const QImage slide = SnapshotTaker::drawSlide("Title", 0);
    // The scripted recognizer returns these lines for this exact image, and readText joins them
    // with newlines.
    OCR::Script::linesForContent(slide, {"one", "two"});
    EXPECT_EQ(SnapshotTaker::readText(slide), "one\ntwo");
    OCR::Script::failNext();
    EXPECT_EQ(SnapshotTaker::readText(slide), "");
}

// The real recognizer on a drawn slide. The words it finds are not asserted; how many it read and how
// long it took are printed for the record.
TEST_F(SnapshotTakerTest, TesseractReadsAtLeastOneWordOfADrawnSlide) {
    // SetUp chose the scripted recognizer, so this test switches to the real one.
    OCR::Script::useTesseract();
    const QImage slide = SnapshotTaker::drawSlide("TEST: What is the sample summit?", 0);
    const auto began = std::chrono::steady_clock::now();
    const std::string text = SnapshotTaker::readText(slide);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const auto words = SnapshotFrame::wordsFrom(text);
    std::printf("tesseract read %zu words in %.2f s: %s\n", words.size(), seconds, text.c_str());
    // Only a lower bound is checked, since the real engine's exact reading can vary.
    EXPECT_GE(words.size(), 1u);
}

}  // namespace
}  // namespace murmelo
