// The screenshot offer and its banner panel on the virtual clock (offscreen Qt): the QA switches, the
// 2 s and 8 s rules, dismissal and acceptance with their log lines, the handler's registration, a
// provider's late answer; and where the panel goes: on an anchor window, on the screen, over an
// external host's owner.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/FeedbackBannerPanel.h"
#include "feedback/FeedbackBannerView.h"
#include "feedback/FeedbackComposerWindow.h"
#include "feedback/FeedbackExternalHost.h"
#include "feedback/FeedbackReporter.h"
#include "feedback/FeedbackView.h"
#include "feedback/FeedbackViewState.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/ProcessInfo.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/WindowList.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

using namespace murmelo;
using Trigger = FeedbackReporter::Trigger;

namespace {

// Each test starts from offscreen Qt, the virtual clock, default screens, cleared feedback state,
// no QA environment switches and a command line holding only the program name. Every feedback log
// line is collected in `lines` so tests can compare exact text and order.
class Offer : public ::testing::Test {
protected:
    void SetUp() override {
        platform::QtApp::ensure(true);
        platform::Clock::useVirtual();
        platform::Screens::reset();
        Feedback::reset();
        Feedback::logHandler = [this](const std::string& line) { lines.push_back(line); };
        unsetenv("FEEDBACK_QA_MUTE");
        unsetenv("FEEDBACK_QA_OFFER");
        platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"murmelo"});
        // The switches are reloaded only after the environment and arguments are set, so the
        // reporter starts each test with both QA switches off.
        FeedbackReporter::reloadSwitchesForTesting();
        reporter().resetForTesting();
        reporter().setHandler("test", nullptr);
    }
    // TearDown undoes SetUp in roughly reverse order, after first shutting the composer and the
    // external host so nothing from one test carries into the next.
    void TearDown() override {
        reporter().resetForTesting();
        reporter().setHandler("test", nullptr);
        // Several tests leave the composer open; if it stayed open, the next test's offer would be
        // refused with "composer already open".
        if (FeedbackComposerWindow::isOpen()) FeedbackComposerWindow::window()->close();
        // Closing posts work to the main loop, and draining runs it now instead of inside a later
        // test.
        platform::RunLoop::main().drainPosted();
        FeedbackExternalHost::resetForTesting();
        unsetenv("FEEDBACK_QA_MUTE");
        unsetenv("FEEDBACK_QA_OFFER");
        // Passing nullopt drops the scripted command line, the counterpart of the one set in
        // SetUp.
        platform::ProcessInfo::Script::setArguments(std::nullopt);
        FeedbackReporter::reloadSwitchesForTesting();
        Feedback::reset();
        platform::Screens::reset();
        platform::WindowList::Script::reset();
    }
    static FeedbackReporter& reporter() { return FeedbackReporter::shared(); }
    static FeedbackBannerPanel& panel() { return FeedbackBannerPanel::shared(); }
    // False both before the shared panel has ever been built (null `panel()`) and while it exists
    // but is hidden.
    bool bannerShown() const { return panel().panel() && panel().panel()->isVisible(); }
    int count(const std::string& line) const { return int(std::count(lines.begin(), lines.end(), line)); }
    std::vector<std::string> lines;
};

TEST_F(Offer, TheQAOfferSwitchShowsABanner2SecondsAfterActivationOnlyForExactlyOne) {
    // Only "1" turns the offer on; "true" and "yes" leave it off. "1" must stay last, because the
    // banner checks after the loop read the banner from the final round.
    for (const char* value : {"true", "yes", "1"}) {
        setenv("FEEDBACK_QA_OFFER", value, 1);
        // Resetting between values keeps one round's activation or offer from reaching the next.
        reporter().resetForTesting();
        FeedbackReporter::activate();
        // Together with the 0.2 s below, this straddles the 2 s rule: nothing at 1.9 s, and an
        // offer at 2.1 s only when the switch is on.
        platform::Clock::advance(1.9);
        EXPECT_FALSE(reporter().offering()) << value;
        platform::Clock::advance(0.2);
        EXPECT_EQ(reporter().offering(), std::string(value) == "1") << value;
    }
    ASSERT_TRUE(bannerShown());
    EXPECT_EQ(panel().view()->titleLabel()->text().toStdString(), "Screenshot taken");
    EXPECT_EQ(panel().view()->symbolName(), "camera.viewfinder");
    // Activation also leaves the reporter's watcher running, which the banner round relies on.
    EXPECT_TRUE(FeedbackReporter::shared().watcher().started());
    // The argument asks the same.
    unsetenv("FEEDBACK_QA_OFFER");
    reporter().resetForTesting();
    // With the environment variable gone, the "-FeedbackQAOffer" argument alone turns the offer
    // on.
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"murmelo", "-FeedbackQAOffer"});
    FeedbackReporter::activate();
    platform::Clock::advance(2.1);
    EXPECT_TRUE(reporter().offering());
}

TEST_F(Offer, TheMuteSwitchHoldsOffersUnlessTheHostSaysOtherwise) {
    // The mute switch is read on reload, so the reload after setenv is what makes it take effect.
    setenv("FEEDBACK_QA_MUTE", "1", 1);
    FeedbackReporter::reloadSwitchesForTesting();
    reporter().offer(Trigger::screenshot);
    EXPECT_FALSE(reporter().offering());
    EXPECT_EQ(lines, std::vector<std::string>{"screenshot: feedback banner MUTED"});
    // An explicit false from the host lets the offer through even with the mute switch on.
    Feedback::suppressPrompts = false;
    reporter().offer(Trigger::screenshot);
    EXPECT_TRUE(reporter().offering());
    reporter().resetForTesting();
    // An explicit true mutes by itself, with the switch cleared; the MUTED line names the trigger
    // that was held.
    Feedback::suppressPrompts = true;
    unsetenv("FEEDBACK_QA_MUTE");
    FeedbackReporter::reloadSwitchesForTesting();
    reporter().offer(Trigger::shake);
    EXPECT_FALSE(reporter().offering());
    EXPECT_EQ(lines.back(), "shake: feedback banner MUTED");
}

TEST_F(Offer, OffersWithinTwoSecondsShowOneBannerLaterOnesReplaceItAndRestartTheEightSeconds) {
    // The first offer logs one line and opens the banner.
    reporter().offer(Trigger::screenshot);
    EXPECT_EQ(lines, std::vector<std::string>{"screenshot: taken, feedback offered"});
    platform::Clock::advance(1.5);
    // At 1.5 s the shake falls inside the first offer's 2 s, so the phase stays on the screenshot
    // and no line is added.
    reporter().offer(Trigger::shake);
    EXPECT_EQ(reporter().phase(), FeedbackReporter::Phase::offering(Trigger::screenshot));
    EXPECT_EQ(lines.size(), 1u);
    platform::Clock::advance(1.0);  // 2.5 s after the first
    // At 2.5 s the shake replaces the screenshot offer: new phase, new title, and a fresh 8 s
    // timer.
    reporter().offer(Trigger::shake);
    EXPECT_EQ(reporter().phase(), FeedbackReporter::Phase::offering(Trigger::shake));
    EXPECT_EQ(panel().view()->titleLabel()->text().toStdString(), "Shake detected");
    // Worked timing: the shake came at 2.5 s, so 2.5 + 7.9 = 10.4 s is 7.9 s into its timer and
    // still offering. The extra 0.2 s reaches 8.1 s, which dismisses it.
    platform::Clock::advance(7.9);  // 10.4 s after the first: the first's 8 s would have passed
    EXPECT_TRUE(reporter().offering());
    platform::Clock::advance(0.2);
    EXPECT_FALSE(reporter().offering());
    // Exactly one timed-out line shows that the replaced offer's timer did not also fire.
    EXPECT_EQ(count("feedback: banner dismissed (timed out)"), 1);
    EXPECT_FALSE(bannerShown());
}

TEST_F(Offer, TheCloseButtonDismissesForTheUserAndClearsTheSnapshot) {
    platform::AppWindow window({100, 100, 800, 500}, platform::WindowStyle::titled);
    // A key, titled window gives the banner an anchor, as in a normal app session.
    window.makeKeyAndOrderFront();
    reporter().offer(Trigger::screenshot);
    ASSERT_TRUE(bannerShown());
    auto* view = panel().view();
    EXPECT_EQ(view->acceptButton()->text().toStdString(), "Tell us");
    EXPECT_EQ(view->acceptButton()->accessibleName().toStdString(), "Share an idea or report a problem");
    EXPECT_EQ(view->closeButton()->accessibleName().toStdString(), "Dismiss");
    EXPECT_EQ(view->subtitleLabel()->text().toStdString(), "Ideas we build and bugs we confirm earn $10.");
    // The close button dismisses with reason "user", ends the offer and drops the snapshot.
    view->closeButton()->click();
    EXPECT_FALSE(reporter().offering());
    EXPECT_FALSE(reporter().snapshot());
    EXPECT_EQ(lines.back(), "feedback: banner dismissed (user)");
    EXPECT_FALSE(bannerShown());
    // Nothing to dismiss or accept now: no effect and no line.
    const auto before = lines.size();
    // With no offer in progress, dismiss and act each do nothing and log nothing.
    reporter().dismiss("user");
    reporter().act();
    EXPECT_EQ(lines.size(), before);
    // Nine seconds is past the 8 s limit, so a still-pending automatic dismissal would have logged
    // a line here.
    platform::Clock::advance(9);
    EXPECT_EQ(lines.size(), before) << "the automatic dismissal went with the banner";
}

TEST_F(Offer, TellUsOpensTheComposerForAnIdeaWithTheSnapshotAlsoForAShake) {
    for (Trigger trigger : {Trigger::screenshot, Trigger::shake}) {
        reporter().resetForTesting();
        // The provider answers at once, so the snapshot is already set when `offer` returns.
        Feedback::snapshotProvider = [](Feedback::SnapshotAnswer answer) { answer("provided picture"); };
        std::optional<std::string> diagnosticsReason;
        // The uploader also answers at once, with a code, so its log line lands right after the
        // "opening the sheet" line.
        Feedback::diagnosticsUploader = [&](const std::string& reason, std::function<void(std::optional<std::string>)> done) {
            diagnosticsReason = reason;
            done("D-42");
        };
        reporter().offer(trigger);
        EXPECT_EQ(reporter().snapshot(), "provided picture");
        // Accepting opens the composer with the idea intent for either trigger and moves the
        // snapshot into it, leaving the reporter's snapshot empty.
        panel().view()->acceptButton()->click();
        ASSERT_TRUE(FeedbackComposerWindow::isOpen());
        EXPECT_EQ(FeedbackComposerWindow::view()->state().intent, FeedbackIntent(FeedbackIntent::Kind::idea));
        EXPECT_EQ(FeedbackComposerWindow::view()->state().screenshot, "provided picture");
        EXPECT_FALSE(reporter().snapshot());
        EXPECT_FALSE(bannerShown());
        // The composer asks the uploader for a bundle with reason "user-report" and keeps the
        // returned code in `composerDiagCode`.
        EXPECT_EQ(diagnosticsReason, "user-report");
        EXPECT_EQ(Feedback::composerDiagCode, "D-42");
        EXPECT_EQ(count("feedback: opening the sheet (comment + optional diagnostics)"), 1);
        EXPECT_EQ(lines.back(), "feedback: diagnostics bundle uploaded, code=D-42");
        // With the composer open no banner comes.
        platform::Clock::advance(3);
        reporter().offer(Trigger::screenshot);
        EXPECT_FALSE(reporter().offering());
        EXPECT_EQ(lines.back(), "screenshot: composer already open, no banner");
        FeedbackComposerWindow::window()->close();
        // Draining finishes the composer's close before the next round's offer.
        platform::RunLoop::main().drainPosted();
        platform::Clock::advance(3);
        // Clearing keeps the count of the opening line to this round alone.
        lines.clear();
    }
}

TEST_F(Offer, AFailedDiagnosticsUploadLeavesTheComposerOpen) {
    Feedback::diagnosticsUploader = [](const std::string&, std::function<void(std::optional<std::string>)> done) {
        // A nullopt answer means the upload failed.
        done(std::nullopt);
    };
    reporter().offer(Trigger::screenshot);
    // `act` takes the same path as pressing "Tell us".
    reporter().act();
    EXPECT_TRUE(FeedbackComposerWindow::isOpen());
    EXPECT_FALSE(Feedback::composerDiagCode);
    EXPECT_EQ(lines.back(), "feedback: diagnostics bundle upload FAILED (sheet unaffected)");
}

TEST_F(Offer, ARegisteredHandlerTakesTellUsAndOnlyItsOwnKeyRemovesIt) {
    int handled = 0;
    // The handler is registered under the key "host".
    reporter().setHandler("host", [&] { ++handled; });
    // A null handler under a different key does not remove the "host" handler.
    reporter().setHandler("someone else", nullptr);
    EXPECT_TRUE(reporter().hasHandler());
    Feedback::snapshotProvider = [](Feedback::SnapshotAnswer answer) { answer("kept"); };
    reporter().offer(Trigger::screenshot);
    // With a handler present, acting calls it once instead of opening the composer.
    reporter().act();
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(FeedbackComposerWindow::isOpen());
    EXPECT_EQ(reporter().snapshot(), "kept") << "the snapshot stays for the host's sheet";
    EXPECT_EQ(lines.back(), "feedback: handing off to the surface's own reporting sheet");
    // Only a null handler under the same key removes it.
    reporter().setHandler("host", nullptr);
    EXPECT_FALSE(reporter().hasHandler());
    // Moving past the 2 s rule allows a new offer.
    platform::Clock::advance(3);
    reporter().offer(Trigger::screenshot);
    reporter().act();
    EXPECT_TRUE(FeedbackComposerWindow::isOpen());
}

TEST_F(Offer, AProvidersAnswerAfterTheDismissalLeavesTheSnapshotEmpty) {
    Feedback::SnapshotAnswer late;
    // The provider keeps its answer callback so the test can answer later, after the state has
    // changed.
    Feedback::snapshotProvider = [&](Feedback::SnapshotAnswer answer) { late = std::move(answer); };
    reporter().offer(Trigger::screenshot);
    ASSERT_TRUE(late);
    // Once dismissed, the late answer is ignored and the snapshot stays empty.
    reporter().dismiss("user");
    late("too late");
    EXPECT_FALSE(reporter().snapshot());
    // While offering, a later answer replaces the snapshot; an empty one changes nothing.
    platform::Clock::advance(3);
    // The new offer calls the provider again, so `late` now holds this offer's answer.
    reporter().offer(Trigger::screenshot);
    late(std::string());
    EXPECT_FALSE(reporter().snapshot());
    late("in time");
    EXPECT_EQ(reporter().snapshot(), "in time");
}

// ---- the panel ----

TEST(BannerPanelRules, TheWidthRule) {
    // Worked cases: 320 and 304 each expect 44 more (364 and 348). 300 expects the same 348 as
    // 304, and 800 expects 528.
    EXPECT_EQ(FeedbackBannerPanel::panelWidth(800), 528);
    EXPECT_EQ(FeedbackBannerPanel::panelWidth(320), 364);
    EXPECT_EQ(FeedbackBannerPanel::panelWidth(304), 348);
    EXPECT_EQ(FeedbackBannerPanel::panelWidth(300), 348);
}

TEST_F(Offer, OnAnAnchorThePanelIsCentredBelowTheTitleBarAndRidesAlong) {
    for (double width : {800.0, 320.0, 300.0}) {
        // Anchor windows share x = 200, bottom y = 100 and a 500-point height, with the widths of
        // the width rule above.
        platform::AppWindow window({200, 100, width, 500}, platform::WindowStyle::titled);
        // The panel must match this level, as the check below shows.
        window.setLevel(3);
        window.makeKeyAndOrderFront();
        panel().show();
        auto* p = panel().panel();
        ASSERT_TRUE(p);
        const platform::Rect f = p->frame();
        const double expected = width == 800 ? 528 : width == 320 ? 364 : 348;
        EXPECT_EQ(f.width, expected);
        EXPECT_EQ(f.height, 108);
        // The banner is centred on the anchor. For width 800: 200 + 400 − 264 gives a panel x of
        // 336.
        EXPECT_DOUBLE_EQ(f.x + f.width / 2, 200 + width / 2);
        // The banner's top edge 6 below the content's top (the window's top less its 28-point bar).
        EXPECT_DOUBLE_EQ(f.y + 108 - 12, 100 + 500 - 28 - 6);
        EXPECT_EQ(p->level(), 3);
        EXPECT_EQ(p->parentWindow(), &window);
        EXPECT_EQ(panel().anchor(), &window);
        // Showing again on the same anchor adds no second child; moving the anchor moves the banner.
        panel().show();
        EXPECT_EQ(std::count(window.effects.begin(), window.effects.end(),
                             "addChildWindow " + std::to_string(p->windowNumber())),
                  1);
        // The anchor moves by +60 in x and −60 in y, and the child panel must follow by the same
        // amounts.
        window.setFrame({260, 40, width, 500});
        EXPECT_DOUBLE_EQ(p->frame().x, f.x + 60);
        EXPECT_DOUBLE_EQ(p->frame().y, f.y - 60);
        panel().hide();
        // Hiding both hides the panel and detaches it from the anchor.
        EXPECT_FALSE(p->isVisible());
        EXPECT_EQ(p->parentWindow(), nullptr);
    }
}

TEST_F(Offer, ThePanelIsANonActivatingPanelThatNeverTakesKeyOrMain) {
    // The panel is built lazily on first show, so `panel()` is checked only after this call.
    panel().show();
    auto* p = panel().panel();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->nonActivating());
    EXPECT_TRUE(p->isPanel());
    EXPECT_FALSE(p->canBecomeKey());
    EXPECT_FALSE(p->canBecomeMain());
    EXPECT_FALSE(p->hasShadow);
    EXPECT_FALSE(p->opaque);
    EXPECT_FALSE(p->hidesOnDeactivate);
    EXPECT_FALSE(p->isReleasedWhenClosed());
    EXPECT_EQ(p->collectionBehavior, 328u);
    EXPECT_EQ(p->title(), "Corbel Feedback");
    panel().hide();
}

TEST_F(Offer, WithoutAnAnchorTheBannerSitsAtTheTopRightOfTheVisibleFrameAtTheStatusLevel) {
    platform::Screen screen;
    screen.frame = {0, 0, 1440, 900};
    screen.visibleFrame = {0, 0, 1440, 900};
    platform::Screens::set({screen});
    // Windows that never anchor: too narrow, too low, floating above level 3, and the composer.
    platform::AppWindow narrow({0, 0, 279, 500}, platform::WindowStyle::titled);
    platform::AppWindow low({0, 0, 600, 119}, platform::WindowStyle::titled);
    platform::AppWindow high({0, 0, 600, 500}, platform::WindowStyle::titled);
    high.setLevel(4);
    for (auto* w : {&narrow, &low, &high}) w->orderFront();
    // The composer is itself a window, but it is never taken as the anchor.
    FeedbackComposerWindow::present(FeedbackIntent::Kind::bug, std::nullopt);
    EXPECT_EQ(FeedbackBannerPanel::anchorWindow(), nullptr);
    panel().show();
    auto* p = panel().panel();
    const platform::Rect f = p->frame();
    EXPECT_EQ(f.width, 528);
    // Worked: 900 − 8 = 892 is the banner's top, so f.y = 796.
    EXPECT_DOUBLE_EQ(f.y + 108 - 12, 900 - 8);           // the banner's top 8 below the visible top
    // The banner's right edge sits 34 inside the panel's, so 1428 − 528 + 34 puts f.x at 934.
    EXPECT_DOUBLE_EQ(f.x + f.width - 34, 1440 - 12);     // its right edge 12 from the right
    // With no anchor the panel takes level 25 instead of an anchor's level.
    EXPECT_EQ(p->level(), 25);
    EXPECT_EQ(p->parentWindow(), nullptr);
    EXPECT_EQ(panel().anchor(), nullptr);
    panel().hide();
}

TEST_F(Offer, ForAnExternalHostThePanelSitsOverTheOwnersFrontWindowElseAsUsual) {
    platform::Screen screen;
    screen.frame = {0, 0, 1440, 1000};
    screen.visibleFrame = {0, 0, 1440, 1000};
    platform::Screens::set({screen});
    platform::AppWindow mine({0, 0, 800, 500}, platform::WindowStyle::titled);
    mine.makeKeyAndOrderFront();
    // This matches the owner PID of the window-list entry added below.
    FeedbackExternalHost::ownerPID = 4'321'000;
    // No window of the owner yet: the normal placement.
    panel().show();
    // With no listed window for the owner yet, the banner anchors to this app's key window.
    EXPECT_EQ(panel().panel()->parentWindow(), &mine);
    platform::WindowList::Entry owner;
    owner.ownerPID = 4'321'000;
    owner.ownerName = "Owner";
    owner.frame = {100, 350, 800, 600};  // top at 950
    // The scripted window list now reports a window whose owner PID matches the external host's.
    platform::WindowList::Script::add(owner);
    panel().show();
    auto* p = panel().panel();
    // Over the owner's window the panel is not a child window, since that window belongs to
    // another process, but it takes level 3.
    EXPECT_EQ(p->parentWindow(), nullptr);
    EXPECT_EQ(p->level(), 3);
    EXPECT_EQ(p->frame().width, 528);
    // Centred on the owner's window: 100 + 800 / 2 = 500, so f.x = 236.
    EXPECT_DOUBLE_EQ(p->frame().x + 264, 500);
    // Worked: 950 − 34 = 916 is the banner's top, so f.y = 820.
    EXPECT_DOUBLE_EQ(p->frame().y + 108 - 12, 950 - 34);  // the banner's top 34 below the window's top
    panel().hide();
}

}  // namespace
