// Putting a dialog on screen: the modal run with and without a parent (dim window, placement, level,
// the parent closing, timers going on), the host and the presented flag (one result, the flag false
// before the callback, replacement, parent resize and close), the dim window handing the keyboard back,
// and placement against screen edges and missing screens.
#include "tests/QMMenuKit/KitFixture.h"

#include "QMMenuKit/DialogPresentation.h"

#include <QImage>
#include <QKeyEvent>

#include <cmath>

using namespace murmelo;
using namespace murmelo::test;
using platform::AppWindow;
using platform::Rect;

namespace {
// The current modal window is cast to a popup panel; the result is null when there is no modal
// window or it is of another type.
QMPopupPanel* modalPanel() { return dynamic_cast<QMPopupPanel*>(platform::AppWindows::modalWindow()); }

// Collects every app window of type T in the order AppWindows::all() yields them, including
// windows that are hidden.
template <class T>
std::vector<T*> windowsOf() {
    std::vector<T*> out;
    for (AppWindow* w : platform::AppWindows::all())
        if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    return out;
}

// Compares each component within 1e-9, which absorbs rounding from fractions such as 0.08 × height
// in the placement arithmetic.
void expectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.width, b.width, 1e-9);
    EXPECT_NEAR(a.height, b.height, 1e-9);
}
}  // namespace

class DialogPresentationTest : public KitTest {
protected:
    // Posted closures are drained here, before the base TearDown resets the parent and host, so
    // closures queued during a test still run while the windows they may touch exist.
    void TearDown() override {
        platform::RunLoop::main().drainPosted();
        KitTest::TearDown();
    }
};

// Horizontally the panel is centred on the reference and clamped into V with no margin.
// Vertically, y grows upward: the centre sits 8 % of the reference height above the reference's
// middle, clamped 20 points inside V. For the middle parent, x = 500 − 272 = 228 and y = 500 − 100
// + 32 = 432. For the bottom parent, 58 − 100 = −42 is raised to 70 + 20 = 90.
TEST_F(DialogPresentationTest, PlacementKeepsThePanelInsideTheVisibleFrame) {
    const Rect V{0, 70, 1512, 874};
    struct Case {
        const char* what;
        Rect reference;
        double w, h;
        Rect want;
    };
    const Case cases[] = {
        {"centred on the frame, 8 % above its middle", V, 544, 300, {484, 70 + 437 - 150 + 0.08 * 874, 544, 300}},
        {"a parent in the middle", {200, 300, 600, 400}, 544, 200, {228, 300 + 200 - 100 + 32, 544, 200}},
        {"a parent at the left edge", {-400, 300, 600, 400}, 544, 200, {0, 432, 544, 200}},
        {"a parent past the right edge", {1300, 300, 600, 400}, 544, 200, {1512 - 544, 432, 544, 200}},
        {"a parent at the bottom: 20 points above the Dock", {200, 0, 600, 100}, 544, 200, {228, 90, 544, 200}},
        {"a parent at the top: 20 points under the menu bar", {200, 900, 600, 100}, 544, 200, {228, 944 - 20 - 200, 544, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectNear(QMDialogWindows::place(c.w, c.h, c.reference, V), c.want);
    }
}

// A second screen is added to the right of the built-in one. The frame is then taken from the
// parent's screen, else the pointer's screen, else the first screen when the pointer is on none,
// and finally a fixed 1200×800 frame when there are no screens.
TEST_F(DialogPresentationTest, TheVisibleFrameFallsBackFromParentToPointerToMainToAFixedFrame) {
    platform::Screen left = platform::Screens::builtIn();
    platform::Screen right = left;
    right.frame = {1512, 0, 1920, 1080};
    right.visibleFrame = {1512, 0, 1920, 1055};
    platform::Screens::set({left, right});
    AppWindow parent({1700, 200, 400, 300}, platform::WindowStyle::titled);
    expectNear(QMDialogWindows::visibleFrame(&parent), right.visibleFrame);
    platform::Screens::setMouseLocation({1600, 500});
    expectNear(QMDialogWindows::visibleFrame(nullptr), right.visibleFrame);
    AppWindow lost({-5000, -5000, 100, 100}, platform::WindowStyle::titled);
    expectNear(QMDialogWindows::visibleFrame(&lost), right.visibleFrame);  // a parent on no screen: the pointer's
    platform::Screens::setMouseLocation({-3000, -3000});
    expectNear(QMDialogWindows::visibleFrame(nullptr), left.visibleFrame);  // nothing under the pointer: the main one
    platform::Screens::set({});
    expectNear(QMDialogWindows::visibleFrame(nullptr), Rect{0, 0, 1200, 800});
}

// The closure is posted before runModal and runs inside the modal loop. It records the panel's
// frame, level and the dim count, then presses Return to end the run.
TEST_F(DialogPresentationTest, AModalRunWithoutAParentFloatsAloneOnThePointersScreen) {
    platform::Screens::setMouseLocation({700, 500});
    const Rect V = platform::Screens::builtIn().visibleFrame;
    Rect placed{};
    int level = -1;
    // Starting at 99 makes a closure that never ran fail the zero-dim check.
    size_t dims = 99;
    platform::RunLoop::main().post([&] {
        QMPopupPanel* panel = modalPanel();
        ASSERT_TRUE(panel);
        placed = panel->frame();
        level = panel->level();
        dims = windowsOf<QMDimWindow>().size();
        EXPECT_TRUE(panel->isKey());
        QMDialogWindows::cardOf(*panel)->returnKey();
    });
    const QMDialogResult r = QMDialog::runModal(QMDialogContent("Saved", "All done."));
    EXPECT_EQ(r, QMDialogResult::confirmed());
    EXPECT_EQ(level, 8);
    EXPECT_EQ(dims, 0u);
    EXPECT_EQ(placed.width, 544);
    // The panel is centred on the pointer's screen horizontally, and its middle sits 8 % of that
    // screen's visible height above the middle.
    EXPECT_NEAR(placed.x, V.x + V.width / 2 - 272, 1e-9);
    EXPECT_NEAR(placed.y + placed.height / 2, V.y + V.height / 2 + 0.08 * V.height, 1e-9);
    EXPECT_EQ(platform::AppWindows::modalWindow(), nullptr);
    // Panels can still be listed among the app windows after the run, but none may stay visible.
    for (auto* p : windowsOf<QMPopupPanel>()) EXPECT_FALSE(p->isVisible()) << "nothing of the dialog stays on screen";
}

TEST_F(DialogPresentationTest, AModalRunOverAParentDimsItAndEndsCanceledWhenItCloses) {
    openParent({200, 300, 600, 400});
    Rect dimFrame{}, placed{};
    // panelIsChild starts true so that a closure that never ran fails the check below.
    bool dimIsChild = false, panelIsChild = true;
    platform::RunLoop::main().post([&] {
        QMPopupPanel* panel = modalPanel();
        ASSERT_TRUE(panel);
        auto dims = windowsOf<QMDimWindow>();
        ASSERT_EQ(dims.size(), 1u);
        dimFrame = dims[0]->frame();
        placed = panel->frame();
        dimIsChild = dims[0]->parentWindow() == parent.get();
        panelIsChild = panel->parentWindow() == parent.get();
        parent->close();
    });
    // Were the close not watched, the run would go on until this timer confirms.
    const auto late = platform::RunLoop::main().addTimer(100, false, [] {
        if (QMPopupPanel* p = modalPanel()) QMDialogWindows::cardOf(*p)->returnKey();
    });
    const double t0 = platform::Clock::monotonic();
    // Closing the parent from inside the run must end it canceled. The virtual clock must not
    // move, which shows the run ended before the 100 timer could fire.
    EXPECT_EQ(QMDialog::runModal(QMDialogContent("Quit?"), QMMenuStyle::drovemark(), parent.get()),
              QMDialogResult::canceled());
    EXPECT_EQ(platform::Clock::monotonic(), t0);
    platform::RunLoop::main().cancel(late);
    // The dim window covers exactly the parent's frame, and only the dim window is made the
    // parent's child.
    expectNear(dimFrame, parent->frame());
    EXPECT_TRUE(dimIsChild);
    EXPECT_FALSE(panelIsChild) << "only the dim window is the parent's child";
    // Expected middle: the parent's centre (500, 500), raised by 8 % of its 400-point height,
    // which is 32.
    EXPECT_NEAR(placed.x + placed.width / 2, 500, 1e-9);
    EXPECT_NEAR(placed.y + placed.height / 2, 500 + 32, 1e-9);
    EXPECT_TRUE(parent->childWindows().empty());
}

TEST_F(DialogPresentationTest, AfterAModalRunTheParentIsKeyAgain) {
    openParent();
    platform::RunLoop::main().post([] { QMDialogWindows::cardOf(*modalPanel())->escape(); });
    EXPECT_EQ(QMDialog::runModal(QMDialogContent("Quit?"), QMMenuStyle::drovemark(), parent.get()),
              QMDialogResult::canceled());
    // Ending the run hands key status back to the parent it dimmed.
    EXPECT_TRUE(parent->isKey());
}

// The virtual clock jumps straight to the timer due at 300 while the modal run waits. Return and
// then Escape in the same callback yield one confirmed result, and the clock ends exactly 300
// later.
TEST_F(DialogPresentationTest, TimersFireDuringAModalRunAndReturnWithEscapeInOneTurnReportOnce) {
    const double t0 = platform::Clock::monotonic();
    int results = 0;
    platform::RunLoop::main().addTimer(300, false, [&] {
        QMDialogCard* card = QMDialogWindows::cardOf(*modalPanel());
        card->returnKey();
        card->escape();
        ++results;
    });
    EXPECT_EQ(QMDialog::runModal(QMDialogContent("Install now?")), QMDialogResult::confirmed());
    EXPECT_EQ(results, 1);
    EXPECT_NEAR(platform::Clock::monotonic() - t0, 300, 1e-6) << "the loop slept until the timer, not past it";
}

// With no timers, posted work or dialog to end it, the loop reports nothingDue instead of waiting
// forever, and it clears the modal window.
TEST_F(DialogPresentationTest, AModalLoopWithNothingThatCouldEverStopItEnds) {
    AppWindow w({0, 0, 100, 100}, platform::WindowStyle::titled);
    EXPECT_EQ(platform::AppWindows::runModalLoop(w), platform::AppWindows::ModalEnd::nothingDue);
    EXPECT_EQ(platform::AppWindows::modalWindow(), nullptr);
}

TEST_F(DialogPresentationTest, AClickOnTheDimmedParentLeavesTheKeyboardWithTheDialog) {
    openParent();
    auto host = std::make_shared<QMDialogHost>();
    // A host is shown over the parent with no result callback; the test only checks which window
    // holds the keyboard.
    host->show(QMDialogContent("Remove?"), QMMenuStyle::drovemark(), QMColorScheme::light, parent.get(), nullptr);
    ASSERT_TRUE(host->dim());
    host->dim()->makeKeyWindow();
    EXPECT_TRUE(host->dim()->isKey());
    // Making the dim window key does not move the keyboard at once; after the posted work drains,
    // the panel is key again.
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(host->panel()->isKey());
    host->close();
    EXPECT_TRUE(parent->isKey());
}

TEST_F(DialogPresentationTest, APresentedDialogReportsOnceWithTheFlagAlreadyDown) {
    QWidget* view = openParent();
    auto flag = std::make_shared<QMPresentedFlag>();
    std::vector<QMDialogResult> got;
    std::vector<bool> flagAtResult;
    // The presenter shows its dialog when the flag is set true. The callback records each result
    // together with the flag's value at that moment.
    QMDialogPresenter* presenter = qmDialog(view, flag, QMDialogContent("Discard the draft?"), [&](const QMDialogResult& r) {
        got.push_back(r);
        flagAtResult.push_back(flag->get());
    });
    flag->set(true);
    const auto& host = presenter->host();
    ASSERT_TRUE(host->showing());
    EXPECT_EQ(host->panel()->parentWindow(), parent.get()) << "a host's panel is the parent's child";
    // A hosted panel sits at level 0, unlike the modal run's level 8.
    EXPECT_EQ(host->panel()->level(), 0);
    QMDialogCard* card = QMDialogWindows::cardOf(*host->panel());
    card->pressButton(QMDialogCard::Slot::confirm);
    card->escape();
    EXPECT_EQ(got, std::vector<QMDialogResult>{QMDialogResult::confirmed()});
    // The flag is already false when the callback runs, and the Escape after the button press adds
    // no second result.
    EXPECT_EQ(flagAtResult, std::vector<bool>{false});
    EXPECT_FALSE(host->showing());

    flag->set(true);
    ASSERT_TRUE(host->showing());
    // Setting the flag false while the dialog shows closes it without calling back.
    flag->set(false);
    EXPECT_FALSE(host->showing());
    EXPECT_EQ(got.size(), 1u) << "set back to false: gone without a result";
}

TEST_F(DialogPresentationTest, ShowingAgainReplacesTheFirstWhichNeverReports) {
    openParent();
    auto host = std::make_shared<QMDialogHost>();
    std::vector<std::string> heard;
    host->show(QMDialogContent("First"), QMMenuStyle::drovemark(), QMColorScheme::light, parent.get(),
               [&](const QMDialogResult&) { heard.push_back("first"); });
    // The second show replaces the first dialog. The first dialog's dim window is hidden at once
    // and removed only after the posted work drains, and its callback is never called.
    host->show(QMDialogContent("Second"), QMMenuStyle::drovemark(), QMColorScheme::dark, parent.get(),
               [&](const QMDialogResult&) { heard.push_back("second"); });
    size_t shown = 0;
    for (auto* d : windowsOf<QMDimWindow>()) shown += d->isVisible();
    EXPECT_EQ(shown, 1u) << "the first dialog's dim window left the screen";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(windowsOf<QMDimWindow>().size(), 1u) << "and is gone";
    QMDialogWindows::cardOf(*host->panel())->escape();
    EXPECT_EQ(heard, std::vector<std::string>{"second"});
}

TEST_F(DialogPresentationTest, AHostsDimFollowsTheParentsSizeAndItsCloseReportsCanceled) {
    openParent({200, 300, 600, 400});
    auto host = std::make_shared<QMDialogHost>();
    std::vector<QMDialogResult> got;
    // The dialog has a field with no initial text; it shows that closing the parent cancels a
    // field dialog as well.
    host->show(QMDialogContent("Rename", "", std::nullopt, std::nullopt, false, false, QMDialogContent::Field("Name")),
               QMMenuStyle::drovemark(), QMColorScheme::light, parent.get(), [&](const QMDialogResult& r) { got.push_back(r); });
    const Rect panelBefore = host->panel()->frame();
    // Resizing the parent stretches the dim window to the new frame but leaves the panel where it
    // was.
    parent->setFrame({200, 300, 800, 500});
    expectNear(host->dim()->frame(), parent->frame());
    expectNear(host->panel()->frame(), panelBefore);
    parent->close();
    EXPECT_EQ(got, std::vector<QMDialogResult>{QMDialogResult::canceled()});
    EXPECT_FALSE(host->showing());
    host->close();  // closing again does nothing
    EXPECT_EQ(got.size(), 1u);
}

// The only screen has a visible frame 200 tall, and the long message makes the card taller than
// that. The panel is capped at 200 − 40 = 160 and placed at y = 20, leaving 20 points at each
// edge.
TEST_F(DialogPresentationTest, ACardTallerThanTheScreenGetsACappedPanel) {
    platform::Screen small = platform::Screens::builtIn();
    small.frame = {0, 0, 800, 220};
    small.visibleFrame = {0, 0, 800, 200};
    platform::Screens::set({small});
    platform::Screens::setMouseLocation({100, 100});
    auto host = std::make_shared<QMDialogHost>();
    host->show(QMDialogContent("Notes", std::string(2000, 'w') + " end"), QMMenuStyle::drovemark(), QMColorScheme::light,
               nullptr, nullptr);
    EXPECT_EQ(host->panel()->frame().height, 160) << "the visible frame's height less 40";
    EXPECT_EQ(host->panel()->frame().y, 20);
    EXPECT_FALSE(host->dim()) << "no parent, no dim window";
    host->close();
}

// The backdrop is rendered over white and over a dark ground, and the centre pixel is checked
// against 52 % of (12, 17, 23) mixed with 48 % of the ground, within 2. Over white, red is 0.52·12
// + 0.48·255 ≈ 128.6, which rounds to 129.
TEST_F(DialogPresentationTest, TheDimWindowLaysItsColourOverTheParent) {
    openParent({200, 300, 600, 400});
    auto host = std::make_shared<QMDialogHost>();
    host->show(QMDialogContent("Remove?"), QMMenuStyle::drovemark(), QMColorScheme::light, parent.get(), nullptr);
    QWidget* backdrop = host->dim()->backdrop();
    EXPECT_EQ(backdrop->size(), QSize(600, 400)) << "drawn over the whole parent";
    for (const QColor under : {QColor(255, 255, 255), QColor(30, 30, 30)}) {
        // The image is twice the backdrop's size with a pixel ratio of 2, so pixel (600, 400) is
        // the point (300, 200), the backdrop's centre.
        QImage img(backdrop->size() * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(under);
        backdrop->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor got = img.pixelColor(600, 400);
        auto mix = [](int dim, int ground) { return int(std::lround(0.52 * dim + 0.48 * ground)); };
        EXPECT_NEAR(got.red(), mix(12, under.red()), 2);
        EXPECT_NEAR(got.green(), mix(17, under.green()), 2);
        EXPECT_NEAR(got.blue(), mix(23, under.blue()), 2);
    }
    host->close();
}
