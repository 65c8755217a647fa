// The day-questions panel: its window record (floating, left out of capture, kept when closed,
// centred on the main screen), one refresh timer however often it is shown, the chips, Return and the
// Ask button, the answer area's three texts; then the view drawn offscreen at 2× in light and dark,
// empty, thinking and answered, checked by its pixels.
#include "tests/meetings/askday/AskDayFixture.h"

#include "meetings/AskDayWindow.h"
#include "platform/Application.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"
#include "tests/support/MainLoopWait.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <set>

namespace murmelo::test {
namespace {

using LM = platform::LanguageModel;

class AskDayWindowTest : public DayFixture {
protected:
    void TearDown() override {
        // The shared window outlives each test, so its model's task and its refresh timer are
        // stopped, and the fake screens reset, before the fixture restores the environment.
        auto& w = AskDayWindow::shared();
        if (w.model()->task()) w.model()->task()->cancel.cancel();
        if (w.timer()) platform::RunLoop::main().cancel(*w.timer());
        platform::Screens::reset();
        DayFixture::TearDown();
    }
};

TEST_F(AskDayWindowTest, ThePanelRecordAndOneTimerHoweverOftenItIsShown) {
    // One screen whose visible frame spans x 0 to 1920; a 520-wide panel centred on it starts at x
    // 700, so its middle is at 960.
    platform::Screens::set({platform::Screen{"Wide", {0, 0, 1920, 1080}, {0, 60, 1920, 995}, 2}});
    auto& w = AskDayWindow::shared();
    w.show();
    auto* panel = w.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), "Ask your day");
    EXPECT_TRUE(panel->isPanel());
    using namespace platform::WindowStyle;
    // The style mask must be exactly these four flags.
    EXPECT_EQ(panel->styleMask(), titled | closable | utilityWindow | fullSizeContentView);
    EXPECT_EQ(panel->level(), 3) << "floating";
    EXPECT_EQ(panel->sharingType, platform::AppWindow::SharingType::none);
    EXPECT_FALSE(panel->hidesOnDeactivate);
    // The panel survives a close, so a later show() can bring the same panel back.
    EXPECT_FALSE(panel->isReleasedWhenClosed());
    EXPECT_EQ(panel->frame().width, 520);
    EXPECT_EQ(panel->frame().height, 320);
    const double mid = panel->frame().x + panel->frame().width / 2;
    EXPECT_NEAR(mid, 960, 1) << "centred on the main screen's visible frame";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isKey());
    EXPECT_EQ(platform::WidgetWindows::widgetOf(panel), w.view());

    // The timer of the first show, to compare against after the panel is shown again.
    const auto first = w.timer();
    ASSERT_TRUE(first);
    // Moved away, closed and shown again: the same panel, centred again, and one timer only.
    panel->setFrame({10, 10, 520, 320});
    w.model()->question = "kept question";
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    w.show();
    EXPECT_EQ(w.panel(), panel);
    EXPECT_NEAR(panel->frame().x + 260, 960, 1);
    EXPECT_TRUE(panel->isVisible());
    ASSERT_TRUE(w.timer());
    // Showing again schedules a fresh timer and cancels the old one, so only one refresh timer is
    // ever scheduled.
    EXPECT_NE(*w.timer(), *first);
    EXPECT_FALSE(platform::RunLoop::main().isScheduled(*first));
    EXPECT_TRUE(platform::RunLoop::main().isScheduled(*w.timer()));
    // The field shows the model's question, which outlives closing the panel.
    EXPECT_EQ(w.view()->field()->text().toStdString(), "kept question");

    // The timer refreshes the status every 5 seconds, also while the panel is closed.
    panel->close();
    EXPECT_EQ(w.model()->status(), AskDay::nothingHeard);
    // A row one second in the future: nothing refreshes before the 5-second tick, so 4.9 seconds
    // later the status is unchanged, and after 5.1 seconds in all the row is 4.1 seconds old,
    // shown as 4s ago.
    transcript(row(now() + 1, "hello"));
    platform::Clock::advance(4.9);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(w.model()->status(), AskDay::nothingHeard);
    platform::Clock::advance(0.2);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(w.model()->status(), "From Hollomir, listening all day · last line 4s ago");
}

TEST_F(AskDayWindowTest, ChipsReturnAndTheAskButtonAskAndTheAnswerAreaShowsItsThreeTexts) {
    // Every request is answered with "Done." after 1 virtual second.
    LM::installResponder([](const LM::Request&) { return LM::Script::answering("Done.", 1); });
    auto m = AskDayModel::make();
    AskDayView view(m);
    // The view can be shown and laid out without appearing on screen.
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.show();
    EXPECT_EQ(view.field()->placeholderText().toStdString(), AskDayView::placeholder);
    // Ask is the default button, and the empty answer text is drawn in the secondary ink.
    EXPECT_TRUE(view.askButton()->isDefault());
    EXPECT_EQ(view.shownAnswer(), AskDayView::emptyAnswer);
    EXPECT_FALSE(view.answerIsPrimary());

    std::vector<std::string> labels;
    for (const AskMode mode : view.chips()->modes()) labels.push_back(view.chips()->chip(mode)->text().toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"What did I miss?", "What should I say?", "A Kestrin question",
                                                "My notes", "Ideas"}));

    view.field()->setText("typed words");
    // A chip asks its mode's instruction even with text in the field, and leaves that text as it
    // is.
    view.chips()->chip(AskMode::notes)->click();
    ASSERT_TRUE(drainUntil([] { return LM::requests().size() == 1; }, 20));
    EXPECT_TRUE(LM::requests()[0].prompt.ends_with(instruction(AskMode::notes)));
    EXPECT_EQ(view.field()->text().toStdString(), "typed words");
    // While busy, the answer area shows the thinking text, still in the secondary ink.
    EXPECT_EQ(view.answerText()->text().toStdString(), AskDayView::thinking);
    EXPECT_FALSE(view.answerIsPrimary());
    ASSERT_TRUE(drainUntil([] { return platform::Clock::parkedCount() >= 1; }, 20));
    platform::Clock::advance(1);
    ASSERT_TRUE(drainUntil([&] { return !m->busy(); }, 20));
    EXPECT_EQ(view.answerText()->text().toStdString(), "Done.");
    // Once answered, the text switches to the primary ink.
    EXPECT_TRUE(view.answerIsPrimary());

    // Return asks the typed words as a question; the Ask button then sends the same prompt again.
    emit view.field()->returnPressed();
    ASSERT_TRUE(drainUntil([] { return LM::requests().size() == 2; }, 20));
    EXPECT_TRUE(LM::requests()[1].prompt.ends_with("Task: Answer the listener's question: typed words"));
    view.askButton()->click();
    ASSERT_TRUE(drainUntil([] { return LM::requests().size() == 3; }, 20));
    EXPECT_EQ(LM::requests()[2].prompt, LM::requests()[1].prompt);
}

// ---- drawn ----

QImage drawn(AskDayView& view) {
    // Layout and pending events are settled first so the geometry is current. The image is 1040 by
    // 640 pixels with a pixel ratio of 2, so the view paints in points and each point covers 2 by
    // 2 pixels. The transparent fill keeps unpainted pixels apart from painted ones.
    if (view.layout()) view.layout()->activate();
    QApplication::processEvents();
    QImage image(520 * 2, 320 * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

// The distinct colours of a region given in points.
size_t colours(const QImage& image, QRect points) {
    std::set<QRgb> seen;
    // The point rectangle is doubled into pixels, and the loops clamp it to the image so a region
    // reaching past the edge is cut off.
    const QRect px(points.x() * 2, points.y() * 2, points.width() * 2, points.height() * 2);
    for (int y = std::max(0, px.top()); y <= std::min(image.height() - 1, px.bottom()); y += 1)
        for (int x = std::max(0, px.left()); x <= std::min(image.width() - 1, px.right()); x += 1)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

// Reports whether any pixel in the region is close to the colour, with closeness judged by the
// summed red, green and blue differences and alpha ignored. For example, (200, 60, 10) against
// (194, 65, 12) differs by 6 + 5 + 2 = 13, under 40.
bool holdsColour(const QImage& image, QRect points, QColor near) {
    const QRect px(points.x() * 2, points.y() * 2, points.width() * 2, points.height() * 2);
    for (int y = std::max(0, px.top()); y <= std::min(image.height() - 1, px.bottom()); ++y)
        for (int x = std::max(0, px.left()); x <= std::min(image.width() - 1, px.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - near.red()) + std::abs(c.green() - near.green()) + std::abs(c.blue() - near.blue()) < 40)
                return true;
        }
    return false;
}

TEST_F(AskDayWindowTest, DrawnAtTwiceInLightAndDarkEmptyThinkingAndAnswered) {
    // Fixes the light and dark accents so the chips can be found by colour; the stub is cleared
    // after the loop.
    AskDayView::accent = [] { return AskDayAccent{QMColor::hex(0xC2410C), QMColor::hex(0xFB923C)}; };
    // One snapshot and no end: the answer stays on that text while the task keeps running.
    LM::installResponder([](const LM::Request&) {
        LM::Script s;
        s.snapshots = {{1, "Ana asked for the deck by Friday. Nobody has picked up the budget question yet."}};
        s.never = true;
        return s;
    });
    for (const bool dark : {false, true}) {
        auto m = AskDayModel::make();
        AskDayView view(m);
        view.setAttribute(Qt::WA_DontShowOnScreen, true);
        view.setAppearance(dark);
        view.resize(520, 320);
        view.show();
        const QImage empty = drawn(view);
        ASSERT_FALSE(empty.isNull());
        // At least three colours in the answer area show that the empty-answer text is drawn
        // there.
        EXPECT_GE(colours(empty, view.answerArea()->geometry()), 3u) << "the empty answer text is drawn";
        const QColor accent = (dark ? QMColor::hex(0xFB923C) : QMColor::hex(0xC2410C)).qcolor();
        EXPECT_TRUE(holdsColour(empty, view.chips()->geometry(), accent)) << "chips in the accent, dark " << dark;
        for (const AskMode mode : view.chips()->modes()) {
            // A chip's geometry is relative to the chip row, so it is moved by the row's position
            // into view coordinates.
            const QRect r = view.chips()->chip(mode)->geometry().translated(view.chips()->pos());
            EXPECT_LE(r.right(), 520) << label(mode) << " lies inside the 520 pt width";
            EXPECT_GT(r.width(), 20);
        }

        m->ask(AskMode::missed);
        // ask switches to the thinking text at once, so this drawing needs no waiting.
        const QImage thinking = drawn(view);
        EXPECT_EQ(view.answerText()->text().toStdString(), AskDayView::thinking);
        EXPECT_NE(thinking, empty) << "thinking reads differently from empty";

        ASSERT_TRUE(drainUntil([] { return platform::Clock::parkedCount() >= 1; }, 20));
        platform::Clock::advance(1);
        ASSERT_TRUE(drainUntil([&] { return !m->answer().empty(); }, 20));
        const QImage answered = drawn(view);
        EXPECT_NE(answered, thinking);
        // The primary ink reads darker (light) or brighter (dark) than the secondary one.
        const QColor primary = dark ? QColor(230, 230, 230) : QColor(38, 38, 38);
        // The primary ink appears in the answered drawing but not in the thinking one, so the two
        // texts differ in ink and not only in words.
        EXPECT_TRUE(holdsColour(answered, view.answerArea()->geometry(), primary)) << "dark " << dark;
        EXPECT_FALSE(holdsColour(thinking, view.answerArea()->geometry(), primary)) << "dark " << dark;
        // The script never ends, so its task is called off before the next appearance makes a new
        // model.
        m->task()->cancel.cancel();
        EXPECT_GT(colours(answered, {0, 0, 520, 320}), 20u) << "not blank";
    }
    AskDayView::accent = nullptr;
}

TEST_F(AskDayWindowTest, TheStatusIsCutAtTwoLines) {
    auto m = AskDayModel::make();
    AskDayView view(m);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.resize(520, 320);
    view.show();
    AskDayStatusText& status = *view.statusText();
    std::string longText;
    // Forty repeats make text far longer than two lines at the view's width.
    for (int i = 0; i < 40; ++i) longText += "From a very long source label number " + std::to_string(i) + " ";
    status.setText(longText);
    if (view.layout()) view.layout()->activate();
    const auto lines = status.shownLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("…")) << lines[1];
    const QFontMetricsF fm(status.font());
    // Two line spacings rounded up, plus one pixel for rounding.
    EXPECT_LE(status.height(), int(std::ceil(fm.lineSpacing() * 2)) + 1);
    // A short text shows as one line, without an ellipsis.
    status.setText("short");
    EXPECT_EQ(status.shownLines(), (std::vector<std::string>{"short"}));
}

}  // namespace
}  // namespace murmelo::test
