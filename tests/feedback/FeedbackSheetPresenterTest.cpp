// The sheet presenters over a host widget (offscreen Qt, virtual clock): the snapshot before the sheet
// when the settings call for one, the sheet at once when they do not, the caller's value set back on
// dismissal, the value turned off closing the sheet, and the banner's start when its host shows.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/FeedbackReporter.h"
#include "feedback/FeedbackSheetPresenter.h"
#include "feedback/FeedbackView.h"
#include "feedback/FeedbackViewState.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/ScreenCaptureQuery.h"
#include "platform/WidgetWindows.h"

#include <QPushButton>
#include <QWidget>

using namespace murmelo;
using Kind = FeedbackIntent::Kind;

namespace {

// Qt runs offscreen and the clock is virtual. The host widget is attached to a titled window that
// is made key, so presenters find that window as their sheet parent.
class SheetPresenter : public ::testing::Test {
protected:
    void SetUp() override {
        platform::QtApp::ensure(true);
        platform::Clock::useVirtual();
        Feedback::reset();
        window.setTitle("Host");
        platform::WidgetWindows::attach(&host, &window);
        window.makeKeyAndOrderFront();
    }
    void TearDown() override {
        platform::WidgetWindows::detach(&host);
        // A banner's host showing starts the shared reporter's watch; it must not hear later cases.
        FeedbackReporter::shared().resetForTesting();
        Feedback::reset();
    }
    // Binding changes take effect only when posted main-loop work runs, which is why each test
    // calls turn() after set().
    static void turn() { platform::RunLoop::main().drainPosted(); }
    platform::AppWindow window{{0, 0, 600, 400}, platform::WindowStyle::titled};
    QWidget host;
};

// With both snapshot settings off, the provider is never called and the sheet opens in the same
// turn.
TEST_F(SheetPresenter, WithBothSnapshotSettingsOffTheSheetOpensAtOnceAndDismissingResetsTheFlag) {
    Feedback::snapshotAttachedByDefault = false;
    Feedback::snapshotOfferedWhenOff = false;
    int asked = 0;
    Feedback::snapshotProvider = [&](Feedback::SnapshotAnswer answer) {
        ++asked;
        answer("shot");
    };
    FeedbackBinding<bool> flag(false);
    auto* presenter = feedbackSheet(&host, flag, Kind::bug);
    EXPECT_FALSE(presenter->sheet().isOpen());
    // set() alone opens nothing; the sheet appears only after turn().
    flag.set(true);
    turn();
    ASSERT_TRUE(presenter->sheet().isOpen());
    EXPECT_TRUE(presenter->shown());
    EXPECT_EQ(asked, 0) << "no snapshot taken";
    EXPECT_EQ(presenter->sheet().window()->sheetParent(), &window);
    EXPECT_EQ(presenter->sheet().view()->state().intent, FeedbackIntent(Kind::bug));
    EXPECT_FALSE(presenter->sheet().view()->state().screenshot);
    // The composer's own close ends the sheet and turns the caller's flag back.
    presenter->sheet().view()->findChild<QPushButton*>("close")->click();
    turn();
    EXPECT_FALSE(presenter->sheet().isOpen());
    EXPECT_FALSE(flag.get());
    EXPECT_FALSE(presenter->shown());
}

// After Feedback::reset(), the settings call for a snapshot. The sheet stays closed until the
// provider's answer arrives, and the answer opens it with no turn in between.
TEST_F(SheetPresenter, TheSnapshotIsTakenWhileTheSheetIsClosedAndTurningTheFlagOffClosesIt) {
    Feedback::SnapshotAnswer pending;
    Feedback::snapshotProvider = [&](Feedback::SnapshotAnswer answer) { pending = std::move(answer); };
    FeedbackBinding<bool> flag(false);
    auto* presenter = feedbackSheet(&host, flag, Kind::idea);
    flag.set(true);
    turn();
    ASSERT_TRUE(pending);
    EXPECT_FALSE(presenter->sheet().isOpen()) << "the sheet waits for its snapshot";
    pending("provided");
    ASSERT_TRUE(presenter->sheet().isOpen());
    EXPECT_EQ(presenter->snapshot(), "provided");
    EXPECT_EQ(presenter->sheet().view()->state().screenshot, "provided");
    // Turning the flag off closes the sheet, but the snapshot stays with the presenter.
    flag.set(false);
    turn();
    EXPECT_FALSE(presenter->sheet().isOpen());
    EXPECT_EQ(presenter->snapshot(), "provided") << "kept until a new capture replaces it";
}

// When the provider answers nullopt, the presenter grabs the key window itself. The host is
// resized so the grab has content. A JPEG begins with the FF D8 start-of-image marker.
TEST_F(SheetPresenter, AProviderWithNothingLeadsToTheKeyWindowsPicture) {
    Feedback::snapshotProvider = [](Feedback::SnapshotAnswer answer) { answer(std::nullopt); };
    host.resize(600, 400);
    // Here the optional intent is the value: setting it opens the sheet with that intent, and
    // closing the sheet sets it back to nullopt.
    FeedbackBinding<std::optional<FeedbackIntent>> item;
    auto* presenter = feedbackSheet(&host, item);
    item.set(FeedbackIntent(Kind::praise));
    turn();
    ASSERT_TRUE(presenter->sheet().isOpen());
    EXPECT_EQ(presenter->shown(), std::optional<FeedbackIntent>(Kind::praise));
    EXPECT_EQ(presenter->sheet().view()->state().intent, FeedbackIntent(Kind::praise));
    ASSERT_TRUE(presenter->snapshot());
    EXPECT_EQ(presenter->snapshot()->substr(0, 2), "\xFF\xD8") << "a JPEG of the key window";
    presenter->sheet().view()->findChild<QPushButton*>("close")->click();
    turn();
    EXPECT_FALSE(item.get()) << "the caller's intent goes back to none";
    EXPECT_FALSE(presenter->shown());
}

// A flag already true opens nothing while the host is hidden. The sheet opens once the host is
// shown and a turn has run.
TEST_F(SheetPresenter, AValueAlreadySetWhenTheHostShowsOpensTheSheetWithoutAChange) {
    Feedback::snapshotAttachedByDefault = false;
    FeedbackBinding<bool> flag(true);
    auto* presenter = feedbackSheet(&host, flag, Kind::idea);
    turn();
    EXPECT_FALSE(presenter->sheet().isOpen());
    host.show();
    turn();
    EXPECT_TRUE(presenter->sheet().isOpen());
    host.hide();
}

TEST_F(SheetPresenter, TheBannerModifierStartsTheOfferWhenItsHostShows) {
    QWidget other;
    feedbackBanner(&other);
    const int before = platform::ScreenCaptureQuery::startedCount();
    // The shared reporter can outlive a test, so its watch may already be running. In that case no
    // new query starts, and the count is checked only when the watch was not already started.
    const bool wasStarted = FeedbackReporter::shared().watcher().started();
    other.show();
    EXPECT_TRUE(FeedbackReporter::shared().watcher().started());
    if (!wasStarted) {
        EXPECT_EQ(platform::ScreenCaptureQuery::startedCount(), before + 1);
    }
    other.hide();
}

}  // namespace
