// The launched app starts the feedback hub: its product key, the build's ingest key, success tracking
// and the account's token, read on the main loop for a report sent from a worker.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "app/EntryPoint.h"
#include "app/FeedbackKey.h"
#include "app/LaunchNeighbours.h"
#include "app/MenuNeighbours.h"
#include "feedback/FailureRecords.h"
#include "feedback/Feedback.h"
#include "feedback/FeedbackBannerPanel.h"
#include "feedback/FeedbackReporter.h"
#include "input/DictationError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Keychain.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/AppWindow.h"
#include "platform/ScreenCaptureQuery.h"

#include <ctime>
#include <fstream>
#include "tests/app/launch/LaunchFixture.h"

#include <chrono>
#include <future>

namespace murmelo::test {
namespace {

TEST_F(Launch, TheFeedbackHubIsStartedWithItsKeysAndTheAccountsToken) {
    Feedback::reset();
    LaunchNeighbours::feedbackStart = nullptr;
    EntryPoint::configureAccount();
    NorvaneAccountGate::openForTheRunningApp();
    platform::Keychain::Item token;
    token.service = NorvanePro::service();
    token.account = "token";
    token.value = "nv-feedback-token";
    platform::Keychain::Script::seed(token);

    launch();
    ASSERT_TRUE(LaunchNeighbours::feedbackStart);
    EXPECT_EQ(Feedback::appKey, "murmelo");
    EXPECT_EQ(Feedback::ingestKey, FeedbackKey::ingestKey().value_or(""));
    EXPECT_TRUE(Feedback::tracksSuccess);
    ASSERT_TRUE(Feedback::accountToken);

    // From a worker, the token is read on the main loop.
    auto reading = std::async(std::launch::async, [] { return Feedback::currentAccountToken(); });
    for (int i = 0; i < 2000 && reading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready; ++i)
        platform::RunLoop::main().drainPosted();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(reading.get(), std::optional<std::string>("nv-feedback-token"));
    Feedback::reset();
}

TEST_F(Launch, AScreenshotTakenWhileTheAppIsInFrontBringsUpTheOfferBanner) {
    Feedback::reset();
    LaunchNeighbours::feedbackReporterActivate = nullptr;
    // The virtual wall clock at the real time, so the new file's creation date is fresh on it; the
    // screenshot folder exists before the watch starts.
    platform::Clock::setWallTime(static_cast<double>(std::time(nullptr)));
    const std::string desktop = platform::Paths::join(platform::Paths::home(), "Desktop");
    platform::Files::ensureOwnerOnlyDir(desktop);
    std::vector<std::string> lines;
    launch();
    ASSERT_TRUE(LaunchNeighbours::feedbackReporterActivate) << "launch step 4 starts the screenshot offer";
    ASSERT_TRUE(FeedbackReporter::shared().watcher().started());
    Feedback::logHandler = [&](const std::string& line) { lines.push_back(line); };
    platform::AppWindow window({100, 100, 800, 500}, platform::WindowStyle::titled);
    window.makeKeyAndOrderFront();
    platform::Application::shared().becomeActive();

    std::ofstream(platform::Paths::join(desktop, "Screenshot 2026-12-15 at 10.00.00.png")) << "png";
    // The file system's notice arrives on the main loop from the watch's thread; the query's batch
    // follows 0.3 s later on the clock.
    ASSERT_TRUE(turnUntil([] { return platform::ScreenCaptureQuery::pendingItems() > 0; }));
    ASSERT_TRUE(advanceUntil([] { return FeedbackReporter::shared().offering(); }, 1.0));
    EXPECT_EQ(FeedbackReporter::shared().phase(), FeedbackReporter::Phase::offering(FeedbackReporter::Trigger::screenshot));
    auto* panel = FeedbackBannerPanel::shared().panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "screenshot detected (file)"), lines.end());
    FeedbackReporter::shared().resetForTesting();
    platform::Application::shared().resignActive();
    Feedback::reset();
}

// An engine whose start is refused the microphone.
class RefusedEngine : public QuietEngine {
public:
    void start(const DictationSource&) override { throw DictationError(DictationError::Case::micDenied); }
};

TEST_F(Launch, ATakeFeedsTheFailureAndJourneyRecords) {
    FailureRecords::resetForTests();
    auto refused = std::make_shared<RefusedEngine>();
    DictationSession::makeEngine = [refused](const std::string&) { return refused; };
    grantAll();
    launch();
    ASSERT_TRUE(MenuNeighbours::feedbackFailed);

    app->session()->beginDictation();
    ASSERT_TRUE(turnUntil([] { return !FailureRecords::snapshot().pending.empty(); }));
    const auto state = FailureRecords::snapshot();
    ASSERT_EQ(state.pending.size(), 1u);
    EXPECT_EQ(state.pending[0].event, "permission_denied");
    EXPECT_EQ(state.pending[0].feature, "permission");
    EXPECT_EQ(state.pending[0].code, "mic_denied");
    EXPECT_EQ(state.journey.at("first_action").feature, "capture") << "the take was tried before its engine failed";
    EXPECT_TRUE(state.journey.count("opened")) << "the records start at launch";
    EXPECT_TRUE(platform::Files::exists(platform::Paths::join(platform::Paths::applicationSupport(),
                                                              "com.norvane.murmelo/FeedbackHub/records.json")));

    // A failed sign-in from the status menu lands in the same records.
    MenuNeighbours::feedbackFailed("signin", "signin_error", "signin_failed");
    EXPECT_EQ(FailureRecords::snapshot().pending.back().event, "signin_failed");
    FailureRecords::resetForTests();
    Feedback::reset();
}

}  // namespace
}  // namespace murmelo::test
