// The checklist drawn: each row state's control and what it reads aloud, the row heights in the
// laid-out screen, the spring on the virtual clock, the footer and Return, scrolling when the rows do
// not fit, the row frames, and renders in light and dark with pixel checks of the "Allow" capsule's
// accent fill and the in-Settings placeholder's dashed outline.
#include "permscreens/ChecklistRowWidget.h"
#include "permscreens/ChecklistScreenWidget.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMChecklistFit.h"
#include "permscreens/QMChecklistInk.h"
#include "permissions/QMPermissionProbes.h"
#include "core/Brand.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace murmelo {
namespace {

namespace Pane = QMPermissionProbes::Pane;
using State = ChecklistRowState;

// A benefit text that, doubled, runs well past two lines at the checklist's width.
const char* const kLong =
    "It listens only while you hold the key, turns what you say into text right here on this Mac, and types it "
    "wherever your cursor sits, so you never have to copy and paste again.";

// Every permission built here has a probe that returns false, so a row counts as granted only
// through the granted map passed to `make`. The pane defaults to the microphone pane.
QMPermission perm(const std::string& id, const std::string& benefit = "So it hears you.", bool optional = false,
                  const std::string& url = Pane::microphone()) {
    return QMPermission(id, "Title " + id, benefit, {}, "", url, [] { return false; }, std::nullopt, std::nullopt, optional);
}

class ChecklistView : public testing::Test {
protected:
    // The clock turns virtual so springs and timers move only when a test advances it. Reduce
    // motion is reset to off. The cut-row set is cleared because it outlives any one screen.
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::AccessibilityDisplay::reset();
        QMChecklistFit::clearCutRows();
    }
    // Posted work drains first, while the virtual clock is still in use. Growing rows are turned
    // back on because one test turns them off, and the cut-row set is emptied again for the next
    // test.
    void TearDown() override {
        platform::RunLoop::main().drainPosted();
        platform::AccessibilityDisplay::reset();
        QMChecklistFit::setGrowRows(true);
        QMChecklistFit::clearCutRows();
        platform::Clock::useReal();
    }
    static QMResolvedBrand brand(bool dark = false) { return QMResolvedBrand(Brand::wizard(), dark); }
    // Builds a checklist screen whose act, skip and finish callbacks append "act <id>", "skip" and
    // "finish" to `log`. With a null log the callbacks record nothing.
    static ChecklistScreen make(std::vector<QMPermission> ps, std::map<std::string, bool> granted,
                                std::optional<std::string> inSettings = std::nullopt, std::map<std::string, bool> dead = {},
                                bool dark = false, std::vector<std::string>* log = nullptr) {
        return ChecklistScreen(brand(dark), {"Murmelo", "murmelo"}, std::move(ps), {}, std::move(granted), std::move(dead),
                               std::move(inSettings),
                               [log](const std::string& id) { if (log) log->push_back("act " + id); },
                               [log] { if (log) log->push_back("skip"); },
                               [log] { if (log) log->push_back("finish"); });
    }
    // Sizes and shows the widget, then flushes posted events on both sides of activating the
    // layout, so that row heights, frames and child positions have settled before a test reads
    // them.
    static void layOut(QWidget& w, int width, int height) {
        w.resize(width, height);
        w.show();
        QApplication::sendPostedEvents();
        if (w.layout()) w.layout()->activate();
        QApplication::sendPostedEvents();
    }
};

TEST_F(ChecklistView, EachStateHasItsControl) {
    const QMChecklistItem item(perm("mic"));
    std::vector<std::string> log;
    struct Case {
        State state;
        std::optional<std::string> trailing;
        bool filled, placeholder;
    };
    // Next and repair get the accent-filled capsule. Waiting gets the secondary capsule, filled
    // with the tag colour and given a border. Done has no button, and in Settings has only the
    // placeholder.
    const Case cases[] = {
        {State::next, "Allow", true, false},
        {State::repair, "Fix", true, false},
        {State::waiting, "Allow", false, false},
        {State::done, std::nullopt, false, false},
        {State::inSettings, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        ChecklistRowWidget row(brand(), item, c.state, [&] { log.push_back("pressed"); });
        // The row is first sized by its own measured height. The width of 524 equals 580 less the
        // 28-point left inset that the row frames report further down, taken on both sides.
        row.resize(524, int(row.height()));
        ASSERT_EQ(row.trailingButton() != nullptr, c.trailing.has_value());
        if (c.trailing) {
            EXPECT_EQ(row.trailingButton()->text().toStdString(), *c.trailing);
            const auto& look = row.trailingButton()->look();
            EXPECT_EQ(look.fill, QMChecklistInk::colour(c.filled ? brand().accent : brand().tag));
            EXPECT_EQ(look.border.has_value(), !c.filled) << "only the secondary capsule has a thin border";
            // Only the states with a trailing button are clicked here: next, repair and waiting.
            row.trailingButton()->click();
        }
        EXPECT_EQ(row.placeholderButton() != nullptr, c.placeholder);
        if (c.placeholder) {
            EXPECT_EQ(row.placeholderButton()->text().toStdString(), "COMPLETE IN SYSTEM SETTINGS");
            EXPECT_EQ(row.placeholderButton()->accessibleName().toStdString(), "Finish Title mic in System Settings");
            EXPECT_EQ(row.placeholderButton()->accessibleDescription().toStdString(), "Starts this step again");
            row.placeholderButton()->click();
        }
        // Every state except done reads an empty done label.
        EXPECT_EQ(row.doneLabel(), c.state == State::done ? "Title mic is done" : "");
    }
    // Three trailing-button clicks plus the placeholder click give 4 entries. The done row adds
    // none.
    EXPECT_EQ(log.size(), 4u) << "next, repair, waiting and the placeholder each ran the action";
}

TEST_F(ChecklistView, StateChangesFollowTheSpringUnlessReduceMotionIsOn) {
    ChecklistRowWidget row(brand(), QMChecklistItem(perm("mic")), State::next, {});
    EXPECT_EQ(row.transition(), 1) << "a new row stands still";
    row.setState(State::inSettings);
    // A state change restarts the transition at 0 at the current virtual time.
    EXPECT_EQ(row.transition(), 0);
    // 0.08 s into the spring the value must lie strictly between the start and the rest.
    platform::Clock::advance(0.08);
    const double early = row.transition();
    EXPECT_GT(early, 0.1);
    EXPECT_LT(early, 0.95);
    // After two more seconds the spring has settled to within 0.01 of 1.
    platform::Clock::advance(2);
    EXPECT_NEAR(row.transition(), 1, 0.01);
    platform::AccessibilityDisplay::setReduceMotion(true);
    // With reduce motion on, setState jumps straight to 1 instead of restarting at 0.
    row.setState(State::next);
    EXPECT_EQ(row.transition(), 1) << "nothing moves under reduce motion";
    EXPECT_EQ(QMSpring::checklist().value(0), 0);
    EXPECT_GT(QMSpring::checklist().value(0.32), 0.9) << "a response of 0.32 s is most of the way there";
}

TEST_F(ChecklistView, RowsMeasureSeventyPointsUntilTheBenefitPassesTwoLines) {
    // This text fits in two lines at this width, so its row keeps the plain 70-point height.
    const std::string two = "So it can read the two lists macOS keeps about this Mac and type for you where you ask.";
    ChecklistScreenWidget w(make({perm("one"), perm("two", two), perm("long", std::string(kLong) + " " + kLong)}, {}));
    layOut(w, 580, 1000);
    ASSERT_EQ(w.rows().size(), 3u);
    EXPECT_EQ(w.rows()[0]->height(), 70);
    EXPECT_EQ(w.rows()[1]->height(), 70);
    // The doubled long text makes its row more than 19 points taller than the 70-point base.
    EXPECT_GT(w.rows()[2]->height(), 70 + 19);
    EXPECT_TRUE(QMChecklistFit::cutRows().empty()) << "growing rows fit their text";

    // With growing turned off, an overflowing row stays at 70 and its id is recorded as cut. That
    // global record is why SetUp and TearDown both clear it.
    QMChecklistFit::setGrowRows(false);
    ChecklistScreenWidget cut(make({perm("one"), perm("long", std::string(kLong) + " " + kLong)}, {}));
    layOut(cut, 580, 1000);
    EXPECT_EQ(cut.rows()[1]->height(), 70);
    // Only the overflowing row is reported: "one" fits in 70 points and is not cut.
    EXPECT_EQ(QMChecklistFit::cutRows(), (std::set<std::string>{"long"}));
}

TEST_F(ChecklistView, TheFooterSkipsOrFinishesAndReturnPressesDone) {
    std::vector<std::string> log;
    // Row "b" is optional (benefit "x", optional flag true). With nothing granted the footer is
    // the skip link.
    ChecklistScreenWidget w(make({perm("a"), perm("b", "x", true)}, {}, std::nullopt, {}, false, &log));
    layOut(w, 580, 700);
    EXPECT_EQ(w.footerKind(), ChecklistScreen::Footer::skipLink);
    EXPECT_EQ(w.footerButton()->text().toStdString(), "Skip for now");
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&w, &ret);
    // While the footer is the skip link, Return is ignored, and only a click on the link skips.
    EXPECT_TRUE(log.empty()) << "Return does not skip";
    w.footerButton()->click();
    EXPECT_EQ(log, (std::vector<std::string>{"skip"}));

    // With only the required row granted, the optional row is still next, so the footer is a quiet
    // "Done". Return now finishes.
    w.refresh(make({perm("a"), perm("b", "x", true)}, {{"a", true}}, std::nullopt, {}, false, &log));
    EXPECT_EQ(w.footerKind(), ChecklistScreen::Footer::doneQuiet);
    EXPECT_EQ(w.footerButton()->text().toStdString(), "Done");
    EXPECT_EQ(w.rows()[0]->state(), State::done);
    EXPECT_EQ(w.rows()[1]->state(), State::next);
    QApplication::sendEvent(&w, &ret);
    EXPECT_EQ(log.back(), "finish");

    // With both rows granted the footer becomes the accent-filled Done button.
    w.refresh(make({perm("a"), perm("b", "x", true)}, {{"a", true}, {"b", true}}, std::nullopt, {}, false, &log));
    EXPECT_EQ(w.footerKind(), ChecklistScreen::Footer::doneFilled);
    EXPECT_EQ(w.footerButton()->look().fill, QMChecklistInk::colour(brand().accent));
    w.rows()[0]->update();
    EXPECT_EQ(w.titleLabel()->text().toStdString(), "Set up Murmelo");
    EXPECT_EQ(w.noteLabel()->text().toStdString(),
              "You can change any of these later in System Settings, or from Murmelo Settings.");
}

TEST_F(ChecklistView, TooManyRowsScrollAndTheFooterStaysOnTheWindow) {
    std::vector<QMPermission> many;
    // Twelve rows of 70 points with 14-point gaps need 12×70 + 11×14 = 994 points, far more than
    // the 600-point window, so the list must scroll.
    for (int i = 0; i < 12; ++i) many.push_back(perm("p" + std::to_string(i)));
    ChecklistScreenWidget w(make(many, {}));
    layOut(w, 580, 600);
    EXPECT_TRUE(w.scrolls());
    // The footer's bottom edge, mapped into window coordinates, must still lie inside the
    // 600-point height.
    const QPoint footer = w.footerButton()->mapTo(&w, QPoint(0, w.footerButton()->height()));
    EXPECT_LE(footer.y(), 600);
    ChecklistScreenWidget few(make({perm("a"), perm("b")}, {}));
    layOut(few, 580, 700);
    EXPECT_FALSE(few.scrolls());
    // Each row reports its frame in the window's content.
    const auto frames = few.rowFrames();
    ASSERT_EQ(frames.size(), 2u);
    // Row "b" starts 70 points for row "a" plus a 14-point gap below it.
    EXPECT_EQ(frames.at("b").y - frames.at("a").y, 70 + 14);
    EXPECT_EQ(frames.at("a").height, 70);
    EXPECT_EQ(frames.at("a").x, 28);
}

// The share of pixels along a horizontal line that differ clearly from `ground`.
struct LineRuns {
    // `inked` and `plain` count pixels on each side of the threshold, and `changes` counts
    // switches between the two along the line.
    int inked = 0, plain = 0, changes = 0;
};
// Walks x over [x0, x1) on row y. A pixel is ink when the summed absolute RGB distance from
// `ground` exceeds 30. A line of repeated 5-ink, 4-plain runs yields about two changes per 9
// pixels.
LineRuns runs(const QImage& image, int y, int x0, int x1, QColor ground) {
    LineRuns r;
    bool last = false;
    for (int x = x0; x < x1; ++x) {
        const QColor c = image.pixelColor(x, y);
        const bool ink = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                             std::abs(c.blue() - ground.blue()) > 30;
        (ink ? r.inked : r.plain)++;
        // The first pixel has no predecessor, so no change is counted at x0.
        if (x > x0 && ink != last) ++r.changes;
        last = ink;
    }
    return r;
}

TEST_F(ChecklistView, RendersInLightAndDarkWithTheAccentCapsuleAndTheDashedPlaceholder) {
    // The renders are also saved as PNGs in a temporary folder, one per screen and appearance.
    const std::string dir = platform::Paths::temporaryDirectory() + "/checklist-renders";
    QDir().mkpath(QString::fromStdString(dir));
    const std::vector<std::map<std::string, bool>> readings = {{}, {{"accessibility", true}}};
    for (bool dark : {false, true}) {
        const QMResolvedBrand b = brand(dark);
        const std::vector<QMPermission> three = {perm("accessibility", "So it can type for you.", false, Pane::accessibility()),
                                                 perm("microphone", "So it hears you."),
                                                 perm("screen", "So it can read the screen.", true, Pane::screenRecording())};
        // Done, next and in Settings; then next, repair and waiting.
        ChecklistScreenWidget a(make(three, {{"accessibility", true}}, "screen", {}, dark));
        ChecklistScreenWidget c(make(three, {}, std::nullopt, {{"microphone", true}}, dark));
        for (auto* w : {&a, &c}) {
            layOut(*w, 580, 640);
            const QColor ground = dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : QColor::fromRgbF(0.98f, 0.98f, 0.98f);
            // Renders at scale 2, which is why 580 points come out as 1160 pixels and why every
            // point below is doubled before a pixel is read.
            const QImage shot = QMChecklistInk::render(*w, 2, ground);
            const std::string name = dir + "/checklist-" + (w == &a ? "a" : "b") + (dark ? "-dark" : "-light") + ".png";
            ASSERT_TRUE(shot.save(QString::fromStdString(name))) << name;
            EXPECT_EQ(shot.width(), 1160);
            // The next row's "Allow" capsule is filled with the accent.
            ChecklistRowWidget* next = nullptr;
            // If several rows were next, the last one would be checked.
            for (auto* row : w->rows())
                if (row->state() == State::next) next = row;
            ASSERT_NE(next, nullptr);
            ASSERT_NE(next->trailingButton(), nullptr);
            // Six points in from the capsule's left edge and halfway down lies inside the fill,
            // clear of the label's text.
            const QPoint at = next->trailingButton()->mapTo(w, QPoint(6, next->trailingButton()->height() / 2));
            const QColor fill = shot.pixelColor(at.x() * 2, at.y() * 2);
            const QColor accent = QMChecklistInk::colour(b.accent);
            // A tolerance of 3 per channel absorbs antialiasing and colour conversion.
            EXPECT_NEAR(fill.red(), accent.red(), 3) << name;
            EXPECT_NEAR(fill.green(), accent.green(), 3) << name;
            EXPECT_NEAR(fill.blue(), accent.blue(), 3) << name;
        }
        // The placeholder's top edge alternates ink and ground: a dashed outline.
        ChecklistRowWidget* out = nullptr;
        for (auto* row : a.rows())
            if (row->state() == State::inSettings) out = row;
        ASSERT_NE(out, nullptr);
        const QColor ground = dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : QColor::fromRgbF(0.98f, 0.98f, 0.98f);
        const QImage shot = QMChecklistInk::render(a, 2, ground);
        const QPoint topLeft = out->mapTo(&a, QPoint(0, 0));
        // The reference colour is sampled inside the placeholder, 10 points in at half height,
        // rather than taken from the window ground, so the edge is compared with what actually
        // surrounds it.
        const QColor inside = shot.pixelColor((topLeft.x() + 10) * 2, (topLeft.y() + out->height() / 2) * 2);
        // Scans one device pixel below the placeholder's top edge, leaving 20 points at each end
        // so the rounded corners are not counted.
        const LineRuns edge =
            runs(shot, topLeft.y() * 2 + 1, (topLeft.x() + 20) * 2, (topLeft.x() + out->width() - 20) * 2, inside);
        EXPECT_GT(edge.changes, 40) << "dashes of 5 on 4 off along the top edge";
        // Neither ink nor gap may make up less than a third of the other, which rules out a solid
        // or missing outline.
        EXPECT_GT(edge.inked, edge.plain / 3);
        EXPECT_GT(edge.plain, edge.inked / 3);
    }
}

// The card keeps the brand's translucent card colour over the ground (the shadow must not show
// through it), and what stands on the card casts a soft shadow: just under the accent capsule the
// card darkens a little, fading back to the card colour a few points further down.
TEST_F(ChecklistView, TheCardKeepsItsColourAndItsControlsCastASoftShadow) {
    for (bool dark : {false, true}) {
        const QMResolvedBrand b = brand(dark);
        ChecklistScreenWidget screen(make({perm("microphone")}, {}, std::nullopt, {}, dark));
        layOut(screen, 580, 640);
        // The ground here is the brand's own ground colour, read through its optional.
        const QColor ground = QMChecklistInk::colour(*b.ground);
        const QImage shot = QMChecklistInk::render(screen, 2, ground);
        ChecklistRowWidget* row = screen.rows().at(0);
        ASSERT_EQ(row->state(), State::next);
        const QPoint origin = row->mapTo(&screen, QPoint(0, 0));
        // Left of the badge, halfway down: nothing but the card.
        const QColor card = shot.pixelColor((origin.x() + 8) * 2, (origin.y() + row->height() / 2) * 2);
        const QColor cardInk = QMChecklistInk::colour(b.card);
        // The expected card pixel is the card colour composited over the ground: fg·a + bg·(1−a).
        // For example, with a = 0.5, fg = 255 and bg = 0, it is 127.5.
        const double a = cardInk.alphaF();
        auto over = [&](int fg, int bg) { return fg * a + bg * (1 - a); };
        EXPECT_NEAR(card.red(), over(cardInk.red(), ground.red()), 2) << dark;
        EXPECT_NEAR(card.green(), over(cardInk.green(), ground.green()), 2) << dark;
        EXPECT_NEAR(card.blue(), over(cardInk.blue(), ground.blue()), 2) << dark;
        if (dark) continue;  // a black shadow on the dark card is too faint to measure
        auto* button = row->trailingButton();
        ASSERT_NE(button, nullptr);
        // The point at the horizontal centre of the capsule's bottom edge, in window points.
        const QPoint under = button->mapTo(&screen, QPoint(button->width() / 2, button->height()));
        // Reads the red channel `pointsBelow` points under the capsule in the scale-2 image. In
        // the light theme the red channel alone is enough to track the darkening.
        auto level = [&](int pointsBelow) { return shot.pixelColor(under.x() * 2, (under.y() + pointsBelow) * 2).red(); };
        // One point under the capsule must be at least 4 levels darker than the plain card.
        EXPECT_LE(level(1), card.red() - 4) << "a shadow right under the capsule";
        EXPECT_LT(level(1), level(4)) << "fading";
        // Ten points down the shadow must be gone, within 1 level of the card.
        EXPECT_NEAR(level(10), card.red(), 1) << "gone a few points down";
    }
}

}  // namespace
}  // namespace murmelo
