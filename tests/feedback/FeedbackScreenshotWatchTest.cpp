// The screenshot watch on the virtual clock: which files count, the front test with the screenshot
// helper's grace, one detection per batch and per 4 s, the pause hook; and the screen-capture query
// stand-in behind it, reporting a real file written to the screenshot folder.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/FeedbackScreenshotWatcher.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/ScreenCaptureQuery.h"
#include "platform/Workspace.h"

#include <chrono>
#include <fstream>
#include <thread>

using namespace murmelo;
using platform::ScreenCaptureQuery;

namespace {

// The virtual clock makes every advance exact. This process is made regular and active, so the
// front test passes until a test resigns. Detections are counted in fired, and log lines are
// collected in lines.
class ScreenshotWatch : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        ScreenCaptureQuery::Script::reset();
        Feedback::reset();
        Feedback::logHandler = [this](const std::string& line) { lines.push_back(line); };
        platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
        platform::Application::shared().becomeActive();
        // The folder is read once from the screenshot settings. shot() builds its paths on it, so
        // shots pass the folder test by default.
        folder = FeedbackScreenshotWatcher::screenshotFolder();
        watcher.onScreenshot = [this] { ++fired; };
    }
    void TearDown() override {
        Feedback::reset();
        platform::Application::shared().resignActive();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
    }
    // One batch as the query reports it: items added now, delivered 0.3 s later.
    void batch(std::vector<ScreenCaptureQuery::Item> items) {
        for (auto& item : items) ScreenCaptureQuery::Script::add(item);
        // Items become visible only after the clock moves one batching interval and posted
        // main-loop work is drained. Each batch() therefore moves time forward by that interval,
        // and the spacing tests subtract it.
        platform::Clock::advance(FeedbackScreenshotWatcher::queryBatchingInterval);
        platform::RunLoop::main().drainPosted();
    }
    ScreenCaptureQuery::Item shot(const std::string& name = "Screenshot.png") {
        // created is the current virtual time (an age of 0), and the types are those of a PNG, so
        // the item counts as a still capture.
        return {folder + "/" + name, platform::Clock::now(), std::vector<std::string>{"public.png", "public.image"}};
    }
    FeedbackScreenshotWatcher watcher;
    std::string folder;
    int fired = 0;
    std::vector<std::string> lines;
};

TEST(ScreenshotRules, FreshnessIsTheFolderAndAnAgeFromMinusTwoToFifteenSeconds) {
    // The bounds are inclusive: 15 s old and 2 s ahead are fresh, while 15.5 s old and 2.5 s ahead
    // are not.
    const double now = 1'800'000'000;
    const std::string folder = "/Users/p/Desktop";
    struct Case {
        std::optional<std::string> path;
        std::optional<double> created;
        bool fresh;
    } cases[] = {
        {"/Users/p/Desktop/a.png", now - 15, true},
        {"/Users/p/Desktop/a.png", now - 15.5, false},
        {"/Users/p/Desktop/a.png", now + 2, true},
        {"/Users/p/Desktop/a.png", now + 2.5, false},
        {"/Users/p/Desktop/a.png", now, true},
        {"/Users/p/Desktop/sub/a.png", now, false},      // a subfolder never counts
        {"/Users/p/desktop/a.png", now, false},          // compared as text, case and all
        {"/Users/p/Desktop/./x/../a.png", now, true},    // the parent is standardised
        {std::nullopt, now, false},
        {"/Users/p/Desktop/a.png", std::nullopt, false},
    };
    // Each failure prints the path and the offset of created from now.
    for (const auto& c : cases)
        EXPECT_EQ(FeedbackScreenshotWatcher::isFresh(c.path, c.created, folder, now), c.fresh)
            << c.path.value_or("(none)") << " " << (c.created ? *c.created - now : 0.0);
}

TEST(ScreenshotRules, OnlyRecordingsAreNotStillCaptures) {
    using Types = std::optional<std::vector<std::string>>;
    // A missing or empty type list counts as a still capture, the same as PNG types. Only the
    // movie and audiovisual lists below do not.
    EXPECT_TRUE(FeedbackScreenshotWatcher::isStillCapture(std::nullopt));
    EXPECT_TRUE(FeedbackScreenshotWatcher::isStillCapture(Types(std::vector<std::string>{})));
    EXPECT_TRUE(FeedbackScreenshotWatcher::isStillCapture(Types({"public.png", "public.image"})));
    EXPECT_FALSE(FeedbackScreenshotWatcher::isStillCapture(Types({"com.apple.quicktime-movie", "public.movie"})));
    EXPECT_FALSE(FeedbackScreenshotWatcher::isStillCapture(Types({"public.audiovisual-content"})));
}

// "location-screenshot" wins over "location"; with neither, the folder is home/Desktop. A leading
// "~" becomes home, a trailing slash is dropped, and "." and ".." are resolved, so
// "/Volumes/x/../Pics/." gives "/Volumes/Pics".
TEST(ScreenshotRules, TheFolderComesFromTheScreenshotSettingsElseTheDesktop) {
    using platform::DefaultsValue;
    const std::string home = platform::Paths::home();
    EXPECT_EQ(FeedbackScreenshotWatcher::screenshotFolder(), home + "/Desktop");
    platform::Defaults::setPersistentDomain("com.apple.screencapture", {{"location", DefaultsValue::string("~/Shots/")}});
    EXPECT_EQ(FeedbackScreenshotWatcher::screenshotFolder(), home + "/Shots");
    platform::Defaults::setPersistentDomain("com.apple.screencapture",
                                            {{"location", DefaultsValue::string("~/Shots")},
                                             {"location-screenshot", DefaultsValue::string("/Volumes/x/../Pics/.")}});
    EXPECT_EQ(FeedbackScreenshotWatcher::screenshotFolder(), "/Volumes/Pics");
    // A folder setting that is a number counts as none.
    platform::Defaults::setPersistentDomain("com.apple.screencapture", {{"location", DefaultsValue::integer(7)}});
    EXPECT_EQ(FeedbackScreenshotWatcher::screenshotFolder(), home + "/Desktop");
}

// A second start adds no query. Three fresh shots delivered in one batch give one detection and
// one "screenshot detected (file)" line.
TEST_F(ScreenshotWatch, StartingTwiceMakesOneQueryAndABatchFiresAtMostOnce) {
    const int before = ScreenCaptureQuery::startedCount();
    watcher.start();
    watcher.start();
    EXPECT_TRUE(watcher.started());
    EXPECT_EQ(ScreenCaptureQuery::startedCount(), before + 1);
    batch({shot("a.png"), shot("b.png"), shot("c.png")});
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(lines.front(), "screenshot detected (file)");
}

// A stopped watch holds no query, so nothing reaches it; started again it is a new watch whose first
// screenshot counts, however soon after the last one of the old watch it comes.
TEST_F(ScreenshotWatch, AStoppedWatchHearsNothingAndARestartedOneFiresAtOnce) {
    // Counts are taken as a baseline, because queries from other tests may still be running. A
    // stop brings runningCount back to it, and so does a second stop.
    const int running = ScreenCaptureQuery::runningCount();
    const int before = ScreenCaptureQuery::startedCount();
    watcher.start();
    batch({shot("1.png")});
    ASSERT_EQ(fired, 1);
    watcher.stop();
    EXPECT_FALSE(watcher.started());
    EXPECT_EQ(ScreenCaptureQuery::runningCount(), running);
    batch({shot("2.png")});
    EXPECT_EQ(fired, 1) << "a stopped watch fired";
    watcher.start();
    EXPECT_EQ(ScreenCaptureQuery::startedCount(), before + 2);
    // 3.png comes only a few batching intervals after the old watch's detection, well under 4 s,
    // and still fires: a new start brings no spacing with it.
    batch({shot("3.png")});
    EXPECT_EQ(fired, 2) << "the new watch kept the old one's spacing";
    watcher.stop();
    watcher.stop();
    EXPECT_EQ(ScreenCaptureQuery::runningCount(), running);
}

// Each item fails exactly one rule: no path, no date, 15.5 s old, 2.5 s ahead, in a subfolder, or
// a recording. None of them writes a log line.
TEST_F(ScreenshotWatch, BadItemsAndRecordingsNeverFireButAnUntypedFreshOneDoes) {
    watcher.start();
    auto noPath = shot();
    noPath.path.reset();
    auto noDate = shot();
    noDate.created.reset();
    auto old = shot();
    *old.created -= 15.5;
    auto future = shot();
    *future.created += 2.5;
    auto recording = shot("Recording.mov");
    recording.contentTypeTree = std::vector<std::string>{"com.apple.quicktime-movie", "public.movie"};
    batch({noPath, noDate, old, future, shot("sub/in-a-subfolder.png"), recording});
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(lines.empty());
    // With its types removed, a fresh item still counts as a still capture and fires.
    auto untyped = shot();
    untyped.contentTypeTree.reset();
    batch({untyped});
    EXPECT_EQ(fired, 1);
}

// created times are T, T+3 and T+8, because each advance adds back the interval that batch() also
// adds. The shot at T+3 falls inside the 4 s and is dropped; the one at T+8 fires.
TEST_F(ScreenshotWatch, ScreenshotsThreeSecondsApartFireOnceFiveSecondsApartTwice) {
    watcher.start();
    batch({shot("1.png")});
    platform::Clock::advance(3 - FeedbackScreenshotWatcher::queryBatchingInterval);
    batch({shot("2.png")});
    EXPECT_EQ(fired, 1);
    platform::Clock::advance(5 - FeedbackScreenshotWatcher::queryBatchingInterval);
    batch({shot("3.png")});
    EXPECT_EQ(fired, 2);
}

TEST_F(ScreenshotWatch, APausedDetectionLogsTheReasonCallsNothingAndStillSpacesTheNext) {
    // Any non-empty optional pauses the offer, even an empty reason. The reason is appended after
    // ": " in the line, and onScreenshot is not called.
    Feedback::screenshotOffersPaused = [] { return std::optional<std::string>(""); };
    watcher.start();
    batch({shot("1.png")});
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(lines, std::vector<std::string>{"screenshot detected (file), offer paused: "});
    platform::Clock::advance(2);
    batch({shot("2.png")});
    EXPECT_EQ(lines.size(), 1u) << "a second screenshot within 4 s writes no line at all";
    Feedback::screenshotOffersPaused = [] { return std::optional<std::string>(); };
    // 3.png comes about 3.3 s after 2.png but over 5 s after 1.png. So the 4 s run from the last
    // detection, the paused one included, and 2.png did not restart them.
    platform::Clock::advance(3);
    batch({shot("3.png")});
    EXPECT_EQ(fired, 1);
}

TEST_F(ScreenshotWatch, ATakenWhileAnotherAppIsInFrontDoesNotFire) {
    watcher.start();
    // With no owner and no helper running, this process's own active state decides, and it is no
    // longer active.
    platform::Application::shared().resignActive();
    batch({shot()});
    EXPECT_EQ(fired, 0);
}

// The helper is seen while this app is active. From then on, the helper carries the front state
// even after this app resigns, and for 3 s after the helper quits.
TEST_F(ScreenshotWatch, TheHelperAppearingWhileActiveCarriesTheFrontStateForThreeSecondsAfterItQuits) {
    watcher.start();
    platform::RunningApps::Launch helper;
    helper.bundleIdentifier = FeedbackScreenshotWatcher::helperBundleID;
    const pid_t pid = platform::RunningApps::launch(helper);
    platform::RunLoop::main().drainPosted();  // the running-apps change reaches the watch
    platform::RunLoop::main().drainPosted();
    // Another app comes to the front while the person frames the shot, and the helper quits mid-capture.
    platform::Application::shared().resignActive();
    batch({shot("while-running.png")});
    EXPECT_EQ(fired, 1) << "the helper is still running";
    // These 5 s keep the next shot more than 4 s past the last detection. They also make the grace
    // run from the quit, not from the launch.
    platform::Clock::advance(5);
    platform::RunningApps::terminate(pid);
    platform::RunLoop::main().drainPosted();
    platform::RunLoop::main().drainPosted();
    // within-grace is 2 s after the quit and fires; after-grace is 7 s after it, when only the
    // app's own inactive state counts.
    platform::Clock::advance(2);
    batch({shot("within-grace.png")});
    EXPECT_EQ(fired, 2) << "the helper quit less than 3 s ago";
    platform::Clock::advance(5);
    batch({shot("after-grace.png")});
    EXPECT_EQ(fired, 2) << "after the grace the app's own front state decides";
}

// With ownerPID set, the front app given by Workspace decides, not this process. onOwnerResigned
// runs when another app comes to the front, not when the owner does.
TEST_F(ScreenshotWatch, WithAnOwnerItsFrontStateCountsAndAnotherAppComingForwardResigns) {
    int resigned = 0;
    platform::RunningApps::Launch app;
    app.bundleIdentifier = "com.norvane.owner";
    const pid_t owner = platform::RunningApps::launch(app);
    app.bundleIdentifier = "com.example.other";
    const pid_t other = platform::RunningApps::launch(app);
    platform::Workspace::Script::setFront(owner);
    watcher.ownerPID = owner;
    watcher.onOwnerResigned = [&] { ++resigned; };
    watcher.start();
    platform::Application::shared().resignActive();  // this process is not what counts
    EXPECT_TRUE(watcher.ownerIsActive());
    batch({shot()});
    EXPECT_EQ(fired, 1);
    platform::Workspace::Script::setFront(other);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(resigned, 1);
    platform::Workspace::Script::setFront(owner);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(resigned, 1) << "the owner coming forward is no resignation";
}

// This test uses real files and the real run loop. The query's start date is 60 s in the past, and
// its batching interval is 0.3 s.
TEST(ScreenCaptureQueryStandIn, AnImageWrittenToTheScreenshotFolderIsReportedOnceWithItsFacts) {
    const std::string folder = platform::Paths::join(platform::Paths::home(), "Desktop");
    // Makes sure home/Desktop exists before files are written there.
    platform::Files::ensureOwnerOnlyDir(folder);
    std::vector<std::vector<ScreenCaptureQuery::Item>> batches;
    const int running = ScreenCaptureQuery::runningCount();
    auto query = ScreenCaptureQuery::start(platform::Clock::now() - 60, 0.3,
                                           [&](const std::vector<ScreenCaptureQuery::Item>& added) { batches.push_back(added); });
    ASSERT_TRUE(query);
    for (const char* name : {"Screenshot 1.png", "notes.txt", "Recording.mov"}) {
        std::ofstream(folder + "/" + name) << "x";
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t reported = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Each turn pumps the loop for up to 0.05 s, then recounts items over all batches. The
        // loop stops at 2 items or after 30 s of real time.
        platform::RunLoop::main().runOnce(0.05);
        reported = 0;
        for (const auto& b : batches) reported += b.size();
        if (reported >= 2) break;
    }
    // Exactly two: notes.txt is not reported, while the PNG and the movie are.
    ASSERT_EQ(reported, 2u);
    std::vector<ScreenCaptureQuery::Item> all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    // Batch order is not fixed, so items are sorted by path; "Recording.mov" comes before
    // "Screenshot 1.png".
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return *a.path < *b.path; });
    EXPECT_EQ(*all[0].path, folder + "/Recording.mov");
    EXPECT_EQ(all[0].contentTypeTree->at(1), "public.movie");
    EXPECT_EQ(*all[1].path, folder + "/Screenshot 1.png");
    EXPECT_EQ(all[1].contentTypeTree->front(), "public.png");
    ASSERT_TRUE(all[1].created);
    EXPECT_NEAR(*all[1].created, platform::Clock::now(), 60);
    EXPECT_EQ(ScreenCaptureQuery::runningCount(), running + 1);
    // Destroying the query handle is what brings runningCount back to its baseline.
    query.reset();
    EXPECT_EQ(ScreenCaptureQuery::runningCount(), running);
}

}  // namespace
