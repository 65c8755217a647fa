// The composer as the person sees it (offscreen Qt): the form's widgets for an intent, the snapshot
// row, the success screen, nothing cut off in light or dark at 460×580; the composer's window, one at a
// time; the "Send Feedback…" item and its action; and the anchor rule a snapshot follows.
#include <gtest/gtest.h>

#include "feedback/Feedback.h"
#include "feedback/FeedbackBannerPanel.h"
#include "feedback/FeedbackComposerWindow.h"
#include "feedback/FeedbackContactUsRow.h"
#include "feedback/FeedbackExternalHost.h"
#include "feedback/FeedbackFirstMouseHost.h"
#include "feedback/FeedbackMenu.h"
#include "feedback/FeedbackSettingsSection.h"
#include "feedback/FeedbackView.h"
#include "feedback/IdeaNudge.h"
#include "feedback/IdeaNudgeModifier.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/RunningApplication.h"
#include "platform/Task.h"
#include "platform/WidgetWindows.h"
#include "tests/support/LoopbackServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace murmelo;
using murmelo::test::LoopbackServer;
using Answer = LoopbackServer::Answer;
using Kind = FeedbackIntent::Kind;

namespace {

// Encodes a solid w×h image as PNG bytes, a snapshot that will decode.
std::string png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Finds a child by its object name; when none exists, it fails an expectation naming it and
// returns null.
template <class T = QWidget>
T* part(QWidget& root, const char* name) {
    auto* found = root.findChild<T*>(name);
    EXPECT_TRUE(found) << name;
    return found;
}

// Checks visibility relative to the widget's own window, so it works for views never shown on
// screen; a null widget counts as not shown.
bool shown(QWidget* w) { return w && w->isVisibleTo(w->window()); }

// Each test starts with an offscreen Qt application, the virtual clock, the feedback service on
// the loopback server and the product name "Murmelo", which the form's title uses; rememberContact
// is a no-op so typed contacts are not saved.
class FeedbackComposer : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application must exist before any widget is built.
        platform::QtApp::ensure(true);
        platform::Clock::useVirtual();
        platform::Http::reset();
        platform::HttpConfig::reset();
        Feedback::reset();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, server.url()));
        Feedback::appKey = "murmelo";
        Feedback::ingestKey = "0123456789abcdef0123456789abcdef01234567";
        Feedback::setProductName("Murmelo");
        Feedback::setContactEmail("");
        FeedbackViewState::rememberContact = [](const std::string&) {};
    }
    void TearDown() override {
        // Held answers are released, then tasks and posted close handlers are run, so the next
        // test starts with no composer open.
        server.release();
        platform::Task::waitAll();
        if (auto* w = FeedbackComposerWindow::window()) w->close();
        platform::RunLoop::main().drainPosted();
        FeedbackViewState::rememberContact = nullptr;
        FeedbackExternalHost::ownerPID.reset();
        Feedback::reset();
        platform::HttpConfig::reset();
    }
    // Waits for background tasks, then runs the main loop until the view stops sending, giving up
    // at a limit of 20; it returns whether sending ended.
    static bool settle(FeedbackView& view) {
        platform::Task::waitAll();
        return platform::RunLoop::main().runUntil([&] { return !view.state().sending; }, 20);
    }
    // Clears shown times, counters and the off switch, so whether the nudge appears depends only
    // on the firstSeen and sessions values a test sets.
    static void freshNudge() {
        Feedback::appKey = "murmelo";
        IdeaNudge::setShownAt({});
        for (const char* key : {"lastDismissAt", "dismissals", "lastSubmitAt"}) IdeaNudge::set(key, 0);
        platform::Defaults::standard().remove(IdeaNudge::prefix() + "off");
    }
    LoopbackServer server;
};

TEST_F(FeedbackComposer, ThePraiseFormShowsItsTextsAndNoRewardLine) {
    FeedbackView view(Kind::praise, std::nullopt);
    view.resize(460, 580);
    EXPECT_EQ(part<QLabel>(view, "title")->text(), "Make Murmelo better");
    EXPECT_EQ(part<QLineEdit>(view, "contact")->placeholderText(), "Email (optional, if you'd like a reply)");
    EXPECT_EQ(part<QLabel>(view, "hint")->text(), "Add a line, then Send.");
    // The accessible name spells out why Send is unavailable.
    EXPECT_EQ(part<QLabel>(view, "hint")->accessibleName(), "Send is unavailable. Add a line, then Send.");
    // Praise shows no reward line, and with no snapshot there is no snapshot row.
    EXPECT_FALSE(shown(part(view, "rewardLine")));
    EXPECT_FALSE(shown(part(view, "snapshotRow")));
    EXPECT_FALSE(shown(part(view, "errorBanner")));
    EXPECT_FALSE(part<QPushButton>(view, "send")->isEnabled());
    // The card for the current intent carries the "chosen" property.
    EXPECT_EQ(part(view, "card.praise")->property("chosen").toBool(), true);
    EXPECT_EQ(part(view, "card.idea")->accessibleName(), "Share an idea");

    // A card switches the texts at once; typing hides the placeholder, spaces alone keep Send off.
    part(view, "card.bug")->setFocus();
    // Choosing bug shows the reward line and the bug placeholder at once.
    view.choose(Kind::bug);
    EXPECT_TRUE(shown(part(view, "rewardLine")));
    EXPECT_EQ(part<QLabel>(view, "placeholder")->text(), "What went wrong? What did you expect to happen instead?");
    // Any text hides the placeholder, but whitespace alone keeps Send disabled and the hint shown.
    part<QPlainTextEdit>(view, "message")->setPlainText(" \n ");
    EXPECT_FALSE(shown(part(view, "placeholder")));
    EXPECT_FALSE(part<QPushButton>(view, "send")->isEnabled());
    EXPECT_TRUE(shown(part(view, "hint")));
    part<QPlainTextEdit>(view, "message")->setPlainText("It froze");
    EXPECT_TRUE(part<QPushButton>(view, "send")->isEnabled());
    EXPECT_FALSE(shown(part(view, "hint")));
}

TEST_F(FeedbackComposer, TheSnapshotRowShowsAThumbnailOnlyForBytesThatDecode) {
    FeedbackView picture(Kind::bug, png(300, 200));
    EXPECT_TRUE(shown(part(picture, "snapshotRow")));
    EXPECT_TRUE(shown(part(picture, "thumbnail")));
    // Bytes that decode produce a thumbnail pixmap.
    EXPECT_FALSE(part<QLabel>(picture, "thumbnail")->pixmap().isNull());
    EXPECT_EQ(part<QCheckBox>(picture, "attach")->accessibleName(), "Attach snapshot");

    // The row still shows for bytes that do not decode, but without a thumbnail.
    FeedbackView broken(Kind::bug, std::string("not a picture"));
    EXPECT_TRUE(shown(part(broken, "snapshotRow")));
    EXPECT_FALSE(shown(part(broken, "thumbnail")));
    // Unchecking attach updates the state straight away.
    part<QCheckBox>(broken, "attach")->setChecked(false);
    EXPECT_FALSE(broken.state().attachScreenshot);
}

TEST_F(FeedbackComposer, ADeliveredReportBringsTheSuccessScreenWithItsCodeAndNote) {
    // The screenshot upload fails while the report itself succeeds with a code.
    server.on("/screenshot", Answer::withStatus(404));
    server.on("/report", Answer::ok(R"({"code":"FB-77"})"));
    FeedbackView view(Kind::idea, std::string("bytes"));
    part<QPlainTextEdit>(view, "message")->setPlainText("More themes");
    part<QPushButton>(view, "send")->click();
    // Before anything settles, the button reads "Sending…" and the spinner shows.
    EXPECT_EQ(part<QPushButton>(view, "send")->text(), "Sending\u2026");
    EXPECT_TRUE(shown(part(view, "spinner")));
    ASSERT_TRUE(settle(view));
    EXPECT_TRUE(shown(part(view, "success")));
    EXPECT_FALSE(shown(part(view, "form")));
    EXPECT_EQ(part<QLabel>(view, "thanksLine")->text(), "Your idea is in.");
    EXPECT_EQ(part<QPushButton>(view, "copyCode")->accessibleName(), "Copy reference code FB-77");
    // A failed screenshot still ends on the success screen, with this note added.
    EXPECT_EQ(part<QLabel>(view, "note")->text(), "Screenshot didn't upload; your words were sent.");
    EXPECT_TRUE(view.state().sealShown);
    // The seal starts small and grows to full size over two virtual seconds.
    EXPECT_LT(view.sealScale(), 0.5);
    platform::Clock::advance(2.0);
    EXPECT_NEAR(view.sealScale(), 1.0, 0.01);

    int closed = 0;
    // Done calls the state's dismiss callback exactly once.
    view.state().dismiss = [&] { ++closed; };
    part<QPushButton>(view, "done")->click();
    EXPECT_EQ(closed, 1);
}

TEST_F(FeedbackComposer, NothingIsCutOffInLightOrDarkAt460By580) {
    // A long product name makes the title as long as these tests get.
    Feedback::setProductName("Murmelo Professional Edition");
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        FeedbackView view(Kind::bug, std::string("not a picture"));
        if (dark) {
            QPalette pal = view.palette();
            pal.setColor(QPalette::Window, QColor(30, 30, 30));
            pal.setColor(QPalette::WindowText, Qt::white);
            view.setPalette(pal);
        }
        // Repeats the sentence until the text reaches at least maxReplyCharacters minus 12
        // characters.
        std::string longest;  // the longest reply the service's refusal can carry
        while (longest.size() < Feedback::maxReplyCharacters - 12) longest += "Too many reports today. ";
        view.state().errorText = longest;
        view.refresh();
        view.resize(460, 580);
        view.show();
        // For each visible label with text: it must lie within the view horizontally, be tall
        // enough for its text at its width if it wraps, and be wide enough for its size hint if it
        // does not.
        const auto fits = [&](QWidget* page) {
            QCoreApplication::processEvents();
            for (auto* label : page->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(&view) || label->text().isEmpty()) continue;
                const QRect inView(label->mapTo(&view, QPoint(0, 0)), label->size());
                SCOPED_TRACE(label->objectName().toStdString());
                EXPECT_GE(inView.left(), 0);
                EXPECT_LE(inView.right(), view.width());
                if (label->wordWrap())
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                else
                    EXPECT_GE(label->width(), label->sizeHint().width());
            }
        };
        fits(part(view, "form"));
        // Long values for the success screen: the code, the screenshot note and the contact.
        view.state().code = "FB-000000000000";
        view.state().screenshotNote = Feedback::screenshotNotAttachedNote;
        view.state().contact = "someone.with.a.long.address@example.test";
        view.refresh();
        fits(part(view, "success"));
        view.hide();
    }
}

TEST_F(FeedbackComposer, OneComposerWindowAtATimeKeepsWhatWasTyped) {
    // A second, ordinary window, used to check ownership and to take key status away.
    platform::AppWindow other({0, 0, 600, 400}, platform::WindowStyle::titled);
    EXPECT_FALSE(FeedbackComposerWindow::isOpen());
    EXPECT_FALSE(FeedbackComposerWindow::owns(&other));
    EXPECT_FALSE(FeedbackComposerWindow::owns(nullptr));

    // The first present creates the window: 460×580, titled and closable, key, with the app made
    // active.
    FeedbackComposerWindow::present(Kind::bug, std::nullopt);
    auto* window = FeedbackComposerWindow::window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(FeedbackComposerWindow::isOpen());
    EXPECT_TRUE(FeedbackComposerWindow::owns(window));
    EXPECT_FALSE(FeedbackComposerWindow::owns(&other));
    EXPECT_EQ(window->title(), "Send Feedback");
    EXPECT_EQ(window->styleMask(), platform::WindowStyle::titled | platform::WindowStyle::closable);
    EXPECT_EQ(window->frame().width, 460);
    EXPECT_EQ(window->frame().height, 580);
    EXPECT_TRUE(window->isKey());
    EXPECT_TRUE(platform::Application::shared().isActive());

    // Text typed into the open composer.
    FeedbackComposerWindow::view()->state().message = "half a thought";
    other.makeKeyAndOrderFront();
    // Presenting again while the window is open reuses it and makes it key, keeping the typed text
    // and the first intent; the new intent and snapshot are ignored.
    FeedbackComposerWindow::present(Kind::praise, png(10, 10));
    EXPECT_EQ(FeedbackComposerWindow::window(), window);
    EXPECT_TRUE(window->isKey());
    EXPECT_EQ(FeedbackComposerWindow::view()->state().message, "half a thought");
    EXPECT_EQ(FeedbackComposerWindow::view()->state().intent, FeedbackIntent(Kind::bug));
    EXPECT_FALSE(FeedbackComposerWindow::view()->state().screenshot);

    // The composer's own close button closes its window.
    part<QPushButton>(*FeedbackComposerWindow::view(), "close")->click();
    EXPECT_FALSE(FeedbackComposerWindow::isOpen());
    EXPECT_FALSE(FeedbackComposerWindow::owns(window));
    // The close is finished by posted work; after it runs, presenting builds a fresh view with the
    // new intent and no text.
    platform::RunLoop::main().drainPosted();
    FeedbackComposerWindow::present(Kind::praise, std::nullopt);
    EXPECT_EQ(FeedbackComposerWindow::view()->state().message, "");
    EXPECT_EQ(FeedbackComposerWindow::view()->state().intent, FeedbackIntent(Kind::praise));
}

TEST_F(FeedbackComposer, MenuItemsShareOneTargetAndHaveNoKeyEquivalent) {
    // Every item uses the same title with an ellipsis, the action "open:", no key equivalent and
    // one shared, non-null target.
    auto a = FeedbackMenu::item();
    auto b = FeedbackMenu::item("Feedback");
    EXPECT_EQ(a->title, "Send Feedback\u2026");
    EXPECT_EQ(a->action, "open:");
    EXPECT_EQ(a->keyEquivalent, "");
    EXPECT_EQ(a->target, b->target);
    EXPECT_TRUE(a->target);
}

TEST_F(FeedbackComposer, TheMenuActionOpensForAnIdeaWithTheProvidersSnapshotWhenItGivesOne) {
    // No provider and no window at all: no snapshot.
    FeedbackMenu::open();
    ASSERT_TRUE(FeedbackComposerWindow::isOpen());
    EXPECT_EQ(FeedbackComposerWindow::view()->state().intent, FeedbackIntent(Kind::idea));
    EXPECT_FALSE(FeedbackComposerWindow::view()->state().screenshot);
    FeedbackComposerWindow::window()->close();
    platform::RunLoop::main().drainPosted();

    // The provider answers synchronously, but open waits for its answer through the main loop.
    Feedback::snapshotProvider = [](Feedback::SnapshotAnswer answer) { answer("provided"); };
    FeedbackMenu::open();
    // The window opens only after the posted answer runs.
    EXPECT_FALSE(FeedbackComposerWindow::isOpen());  // the provider is awaited first
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(FeedbackComposerWindow::isOpen());
    EXPECT_EQ(FeedbackComposerWindow::view()->state().screenshot, "provided");
}

TEST_F(FeedbackComposer, TheAnchorIsTheKeyWindowElseTheFirstUsableOne) {
    using platform::AppWindow;
    // Width 279 is too narrow to anchor, while 280×120 qualifies; "floating" is above normal level
    // and "hidden" is never ordered in.
    AppWindow small({0, 0, 279, 400}, platform::WindowStyle::titled);
    AppWindow floating({0, 0, 600, 400}, platform::WindowStyle::titled);
    AppWindow hidden({0, 0, 600, 400}, platform::WindowStyle::titled);
    AppWindow usable({0, 0, 280, 120}, platform::WindowStyle::titled);
    floating.setLevel(4);
    small.makeKeyAndOrderFront();
    floating.orderFront();
    usable.orderFront();
    // The key window, "small", is not usable, so the first usable window anchors.
    EXPECT_EQ(FeedbackBannerPanel::anchorWindow(), &usable);
    usable.makeKeyAndOrderFront();
    // When the usable window is also key, it is the anchor.
    EXPECT_EQ(FeedbackBannerPanel::anchorWindow(), &usable);
    // The banner's own panel never anchors, however large.
    FeedbackBannerNSPanel banner({0, 0, 600, 400}, platform::WindowStyle::titled);
    banner.orderFront();
    usable.orderOut();
    // With the usable window gone, the banner panel is all that is left, and it never anchors, so
    // there is no anchor.
    EXPECT_EQ(FeedbackBannerPanel::anchorWindow(), nullptr);
    usable.makeKeyAndOrderFront();
    FeedbackComposerWindow::present(Kind::idea, std::nullopt);  // the composer is never the anchor
    // The composer window, just presented, does not take over as anchor.
    EXPECT_EQ(FeedbackBannerPanel::anchorWindow(), &usable);
}

TEST_F(FeedbackComposer, OutsideHostModeClosingTheComposerActivatesNoOwner) {
    // Not hosting for another app, so closing should activate nothing.
    EXPECT_FALSE(FeedbackExternalHost::isHosting());
    FeedbackComposerWindow::present(Kind::idea, std::nullopt);
    const auto before = platform::RunningApplication::activationLog().size();
    FeedbackComposerWindow::window()->close();
    // Nothing was added to the activation log.
    EXPECT_EQ(platform::RunningApplication::activationLog().size(), before);
}

TEST_F(FeedbackComposer, AFirstClickInAnInactiveWindowActsAtOnceInTheFirstMouseHost) {
    platform::AppWindow record({0, 0, 200, 80}, platform::WindowStyle::titled);
    // The host widget holds the button; `new` with no parent, as the host receives it.
    auto* button = new QPushButton("Open");
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    FeedbackFirstMouseHost host(button);
    host.resize(200, 80);
    platform::WidgetWindows::attach(&host, &record);
    // The record window is not key, so the next click is a first click.
    ASSERT_FALSE(record.isKey());
    // The click acts at once and makes the window key.
    EXPECT_TRUE(host.click({100, 40}));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(record.isKey());

    // The same host with the class's answer taken away: the first click only wakes the window.
    record.resignKey();
    // With the class's answer set to false, a first click only makes the window key.
    platform::ViewClasses::setAnswer(FeedbackFirstMouseHost::className, false);
    EXPECT_FALSE(host.click({100, 40}));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(host.click({100, 40}));  // now key: the click acts
    EXPECT_EQ(pressed, 2);
    // Both are undone, so later tests see default answers and no attached host.
    platform::ViewClasses::reset();
    platform::WidgetWindows::detach(&host);
}

TEST_F(FeedbackComposer, TheIdeaNudgeShowsAt8SecondsHidesAt25AndOpensTheComposerInASheet) {
    // Starts with no nudge history.
    freshNudge();
    const double now = platform::Clock::now();
    // First seen four days before now.
    IdeaNudge::set("firstSeen", now - 4 * 86400);
    IdeaNudge::set("sessions", 2);  // this appearance makes the third
    platform::AppWindow record({0, 0, 600, 400}, platform::WindowStyle::titled);
    QWidget host;
    host.resize(600, 400);
    platform::WidgetWindows::attach(&host, &record);
    host.show();
    // Attaching the nudge counts this appearance, raising sessions from 2 to 3.
    auto* nudge = feedbackIdeaNudge(&host);
    auto& loop = platform::RunLoop::main();
    EXPECT_EQ(IdeaNudge::get("sessions"), 3);
    // At 7.9 s the card is still hidden; at 8 s it shows.
    platform::Clock::advance(7.9);
    loop.drainPosted();
    EXPECT_FALSE(nudge->visible());
    platform::Clock::advance(0.1);  // 8 s after the host appeared
    loop.drainPosted();
    ASSERT_TRUE(nudge->visible());
    EXPECT_TRUE(nudge->card()->isVisibleTo(&host));
    EXPECT_EQ(IdeaNudge::shownAt().size(), 1u);
    EXPECT_EQ(part<QPushButton>(*nudge->card(), "ideaNudgeClose")->accessibleName(), "Not now");
    const QRect card = nudge->card()->geometry();
    // QRect::bottom() is inclusive, so bottom() + 1 is the card's lower edge: 18 px above the
    // host's bottom.
    EXPECT_EQ(card.bottom() + 1, host.height() - 18);
    // It stays 24.9 s, then hides 25 s after showing.
    platform::Clock::advance(24.9);
    loop.drainPosted();
    EXPECT_TRUE(nudge->visible());
    platform::Clock::advance(0.1);  // 25 s after it showed
    loop.drainPosted();
    EXPECT_FALSE(nudge->visible());
    // A hide by timeout is not counted as a dismissal.
    EXPECT_EQ(IdeaNudge::get("dismissals"), 0);  // hiding by itself records nothing

    // Share opens the composer as a sheet on the host's window, for an idea and without a
    // snapshot.
    nudge->shareIdea();
    ASSERT_TRUE(nudge->openSheet());
    EXPECT_EQ(nudge->sheet()->sheetParent(), &record);
    EXPECT_EQ(nudge->sheetView()->state().intent, FeedbackIntent(Kind::idea));
    EXPECT_FALSE(nudge->sheetView()->state().screenshot);
    part<QPushButton>(*nudge->sheetView(), "close")->click();
    loop.drainPosted();
    EXPECT_FALSE(nudge->openSheet());
    platform::WidgetWindows::detach(&host);
}

TEST_F(FeedbackComposer, NotNowCountsACloseAndAnIneligibleHostShowsNothing) {
    // History cleared, first seen four days ago and five sessions: the nudge can show.
    freshNudge();
    const double now = platform::Clock::now();
    IdeaNudge::set("firstSeen", now - 4 * 86400);
    IdeaNudge::set("sessions", 5);
    QWidget host;
    host.resize(600, 400);
    host.show();
    auto* nudge = feedbackIdeaNudge(&host);
    platform::Clock::advance(8);
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(nudge->visible());
    // Not now hides the card and counts one dismissal.
    nudge->notNow();
    EXPECT_FALSE(nudge->visible());
    EXPECT_EQ(IdeaNudge::get("dismissals"), 1);

    QWidget fresh;  // a later appearance within the close's pause: no card
    fresh.resize(600, 400);
    fresh.show();
    // After the dismissal, a new appearance still shows no card 8 s later.
    auto* again = feedbackIdeaNudge(&fresh);
    platform::Clock::advance(8);
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(again->visible());
}

TEST_F(FeedbackComposer, TheSettingsSectionOpensEachIntentInASheetAfterItsSnapshot) {
    platform::AppWindow record({0, 0, 600, 400}, platform::WindowStyle::titled);
    FeedbackSettingsSection section;
    platform::WidgetWindows::attach(&section, &record);
    // The section shows its header, a bug button with its symbol, and a reward line.
    EXPECT_EQ(part<QLabel>(section, "header")->text(), "Feedback");
    EXPECT_EQ(part<QPushButton>(section, "Report a bug")->property("symbol").toString(), "ladybug");
    ASSERT_TRUE(part(section, "FeedbackRewardLine"));

    // Snapshots off: the sheet at once, no snapshot.
    Feedback::snapshotAttachedByDefault = false;
    Feedback::snapshotOfferedWhenOff = false;
    // With snapshots off, Contact Us opens a praise sheet at once, attached to the record window
    // and with no snapshot.
    part<QPushButton>(section, "Contact Us")->click();
    ASSERT_TRUE(section.sheet().isOpen());
    EXPECT_EQ(section.ownIntent(), FeedbackIntent(Kind::praise));
    EXPECT_EQ(section.sheet().window()->sheetParent(), &record);
    EXPECT_FALSE(section.sheet().view()->state().screenshot);
    part<QPushButton>(*section.sheet().view(), "close")->click();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(section.sheet().isOpen());
    // Closing the sheet clears the section's intent.
    EXPECT_FALSE(section.ownIntent());

    // Snapshots on: a provider that gives nothing and no key window: the sheet opens without one.
    Feedback::snapshotAttachedByDefault = true;
    Feedback::snapshotProvider = [](Feedback::SnapshotAnswer answer) { answer(std::nullopt); };
    // With snapshots on, the sheet waits for the provider's answer; an empty answer opens it
    // without a snapshot.
    section.open(Kind::bug);
    EXPECT_FALSE(section.sheet().isOpen());  // the snapshot comes first
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(section.sheet().isOpen());
    EXPECT_EQ(section.ownIntent(), FeedbackIntent(Kind::bug));
    EXPECT_FALSE(section.sheet().view()->state().screenshot);
    part<QPushButton>(*section.sheet().view(), "close")->click();
    platform::RunLoop::main().drainPosted();

    // A provider that gives bytes puts them in the sheet's snapshot.
    Feedback::snapshotProvider = [](Feedback::SnapshotAnswer answer) { answer("shot"); };
    section.open(Kind::idea);
    platform::RunLoop::main().drainPosted();
    ASSERT_TRUE(section.sheet().isOpen());
    EXPECT_EQ(section.sheet().view()->state().screenshot, "shot");
    platform::WidgetWindows::detach(&section);
}

TEST_F(FeedbackComposer, ASectionWithAHandlerOnlyHandsOverTheIntent) {
    // Counts calls, to show the provider is never asked when a handler is given.
    int provided = 0;
    Feedback::snapshotProvider = [&](Feedback::SnapshotAnswer answer) {
        ++provided;
        answer("shot");
    };
    std::vector<FeedbackIntent> handed;
    // With a handler, buttons pass their intent to it instead of opening a sheet.
    FeedbackSettingsSection section([&](FeedbackIntent intent) { handed.push_back(intent); });
    part<QPushButton>(section, "Share an idea")->click();
    part<QPushButton>(section, "Contact Us")->click();
    platform::RunLoop::main().drainPosted();
    // Contact Us passes praise; the intents arrive in click order.
    EXPECT_EQ(handed, (std::vector<FeedbackIntent>{Kind::idea, Kind::praise}));
    EXPECT_FALSE(section.sheet().isOpen());
    EXPECT_EQ(provided, 0);
}

TEST_F(FeedbackComposer, TheContactRowOpensGeneralFeedback) {
    // Snapshots off, so the row's sheet opens at once.
    Feedback::snapshotAttachedByDefault = false;
    Feedback::snapshotOfferedWhenOff = false;
    FeedbackContactUsRow row;
    EXPECT_EQ(row.text(), "Contact Us");
    row.click();
    ASSERT_TRUE(row.isOpen());
    // The row opens general feedback as praise.
    EXPECT_EQ(row.sheet().view()->state().intent, FeedbackIntent(Kind::praise));
    part<QPushButton>(*row.sheet().view(), "close")->click();
    platform::RunLoop::main().drainPosted();
    // Closing the sheet, then draining the loop, leaves the row with no sheet open.
    EXPECT_FALSE(row.isOpen());
}

}  // namespace
