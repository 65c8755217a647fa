/*
 * Covers the changes panel. The placement function puts it above or below the display and holds it
 * inside the frame edges. The changes view joins diff runs into styled text, sizes and scrolls the
 * paragraph, and lays out its two buttons. The panel controller shows a never-key window, closes
 * it on a timed watch that a resting pointer holds off, and tags each showing with a generation
 * counter. The remaining checks cover the selftest's contrast line and the image renders with
 * their failure lines.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/FocusedField.h"
#include "platform/Workspace.h"
#include "core/Brand.h"
#include "display/ViewInk.h"
#include "polishview/PolishChangesPanel.h"
#include "polishview/PolishChip.h"
#include "polishview/PolishInk.h"
#include "PolishViewFixture.h"

namespace murmelo {
namespace {

using PolishDiff::Kind;
using test::PolishViewTest;

TEST(PolishChangesPanel, PlacementAboveOrBelowAndHeldInsideEachEdge) {
    // Each case gives the display's rectangle and the panel origin wanted for a 430×300 panel in a
    // 1000×700 frame. Y grows upward, so "above" is the display's top plus 10: 20 + 30 + 10 = 60.
    // X centres the panel on the display: 500 − 215 = 285. The edges are held 4 points in, so the
    // right-hand limit is 1000 − 4 − 430 = 566. A half-point centre, 500.5 − 215 = 285.5, rounds
    // away from zero to 286.
    const platform::Rect frame{0, 0, 1000, 700};
    const std::pair<platform::Rect, platform::Point> cases[] = {
        {{450, 20, 100, 30}, {285, 60}},    // above
        {{450, 660, 100, 30}, {285, 350}},  // below: above would pass the top margin
        {{-20, 300, 40, 30}, {4, 340}},     // held in from the left
        {{980, 300, 40, 30}, {566, 340}},   // held in from the right
        {{450, -400, 100, 30}, {285, 4}},   // far below: held in from the bottom
        {{450.5, 20, 100, 30}, {286, 60}},  // halves away from zero
    };
    for (const auto& [beside, want] : cases) {
        const platform::Point o = PolishChangesPanel::origin(QSizeF(430, 300), beside, frame);
        EXPECT_EQ(o.x, want.x) << beside.x << "," << beside.y;
        EXPECT_EQ(o.y, want.y) << beside.x << "," << beside.y;
    }
    // Too tall for the frame: the top edge wins.
    EXPECT_EQ(PolishChangesPanel::origin(QSizeF(430, 800), {450, 20, 100, 30}, frame).y, -104);
}

TEST(PolishChangesView, RunsJoinWithSpacesExceptAroundLineBreaksAndCarryTheirStyles) {
    // Runs join with single spaces, except that no space is added next to a line break. Of the
    // added runs, "Thursday" and "new" make two added words; "Tuesday" is the one word taken out.
    const std::vector<PolishDiff::Part> runs{{Kind::same, "meet"}, {Kind::removed, "Tuesday"}, {Kind::added, "Thursday"},
                                             {Kind::same, "ok\n"}, {Kind::added, "new"}, {Kind::same, "\nend"}};
    PolishChangesView card(runs, [] {}, [] {}, "What Murmelo polished");
    EXPECT_EQ(card.words().toPlainText().toStdString(), "meet Tuesday Thursday ok\nnew\nend");
    EXPECT_EQ(card.countLine(), "Took out 1 word, added 2");
    std::vector<std::pair<std::string, QTextCharFormat>> fragments;
    for (QTextBlock b = card.words().begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) fragments.emplace_back(it.fragment().text().toStdString(), it.fragment().charFormat());
    // Removed words must be struck through in the removed ink and not underlined. Added words must
    // be underlined at demibold or heavier, and unchanged words carry neither mark.
    bool struck = false, underlined = false;
    for (const auto& [text, f] : fragments) {
        if (text.find("Tuesday") != std::string::npos) {
            struck = f.fontStrikeOut() && f.foreground().color() == ViewInk::toQ(PolishInk::removed(false));
            EXPECT_FALSE(f.fontUnderline());
        }
        if (text.find("Thursday") != std::string::npos)
            underlined = f.fontUnderline() && !f.fontStrikeOut() && f.fontWeight() >= QFont::DemiBold;
        if (text.find("meet") != std::string::npos) {
            EXPECT_FALSE(f.fontStrikeOut() || f.fontUnderline());
        }
    }
    EXPECT_TRUE(struck);
    EXPECT_TRUE(underlined);
}

TEST(PolishChangesView, AShortParagraphShowsInFullAndALongOneScrollsAt260) {
    PolishChangesView small({{Kind::same, "Short and sweet."}}, [] {}, [] {});
    EXPECT_FALSE(small.scrolls());
    EXPECT_EQ(small.QWidget::width(), 430);
    std::string many;
    // Four hundred words are enough to pass the 260-point cap, so the tall view scrolls.
    for (int i = 0; i < 400; ++i) many += (i ? " " : "") + std::string("dictation");
    PolishChangesView tall({{Kind::same, many}}, [] {}, [] {});
    ASSERT_TRUE(tall.scrolls());
    EXPECT_EQ(tall.scrollArea()->height(), 260);
    EXPECT_GT(tall.paragraphHeight(), 260);
    // The only height difference between the two views comes from the paragraph: the tall one is
    // fixed at 260, the short one at its rounded-up own height.
    EXPECT_EQ(tall.height() - small.height(), 260 - std::ceil(small.paragraphHeight()));
    for (const PolishChangesView* c : {&small, &tall}) {
        EXPECT_GE(c->keepButton()->width(), 44);
        EXPECT_EQ(c->keepButton()->height(), 44);
        EXPECT_GE(c->useMineButton()->width(), 44);
        // Keep at the trailing end, Use what I said 10 points before it.
        EXPECT_EQ(c->keepButton()->geometry().right() + 1, 430 - 16);
        EXPECT_EQ(c->keepButton()->x() - (c->useMineButton()->geometry().right() + 1), 10);
    }
}

class Changes : public PolishViewTest {
protected:
    // The said and polished texts carry surrounding spaces and blank lines, so trimming can be
    // checked. Each callback logs whether the panel was still showing when it ran.
    PolishChangesPanel::Show shown() {
        PolishChangesPanel::Show s;
        s.said = "  meet Tuesday\n\n";
        s.polished = "\n meet Thursday ";
        s.title = "What Murmelo polished";
        s.beside = {600, 100, 120, 44};
        s.keep = [this] { log.push_back(std::string("keep ") + (panel.showing() ? "open" : "closed")); };
        s.useMine = [this] { log.push_back(std::string("mine ") + (panel.showing() ? "open" : "closed")); };
        return s;
    }
    PolishChangesPanel panel;
    std::vector<std::string> log;
};

TEST_F(Changes, ShowsTrimmedRunsInANeverKeyPanelBesideTheDisplay) {
    panel.show(shown());
    ASSERT_TRUE(panel.panel());
    EXPECT_TRUE(panel.panel()->visible());
    EXPECT_EQ(panel.view()->words().toPlainText().toStdString(), "meet Tuesday Thursday");
    EXPECT_EQ(panel.view()->title(), "What Murmelo polished");
    // The window's record gives its class name, level, and space behaviour. The panel can become
    // neither key nor main.
    const auto& rec = *panel.panel()->record();
    EXPECT_EQ(rec.className(), "PolishChangesPanel.Panel");
    EXPECT_TRUE(rec.nonActivating());
    EXPECT_EQ(rec.level(), 25);
    EXPECT_TRUE(rec.joinsAllSpaces && rec.stationary && rec.fullScreenAuxiliary);
    EXPECT_FALSE(panel.panel()->canBecomeKey());
    EXPECT_FALSE(panel.panel()->canBecomeMain());
    EXPECT_FALSE(rec.isKey());
    EXPECT_EQ(rec.frame().width, 430);
    // Y grows upward: 100 + 44 + 10 = 154 places the panel above the display.
    EXPECT_EQ(rec.frame().y, 100 + 44 + 10);  // above the display
}

TEST_F(Changes, TheWatchClosesAtTheFirstTickAtOrAfterSixtySecondsWithThePointerAway) {
    panel.show(shown());
    // At 59.9 seconds the panel is still up. At 60 it closes, and the controller lets go of its
    // window.
    advance(59.9);
    EXPECT_TRUE(panel.showing());
    advance(0.1);
    EXPECT_FALSE(panel.showing());
    EXPECT_FALSE(panel.panel());
}

TEST_F(Changes, APointerRestingOnThePanelHoldsItUntilItLeaves) {
    panel.show(shown());
    // A pointer resting over the frame keeps the panel up even after 300 seconds; once it moves
    // away, the panel closes within half a second.
    over(panel.panel()->frame());
    advance(300);
    EXPECT_TRUE(panel.showing());
    away();
    advance(0.5);
    EXPECT_FALSE(panel.showing());
}

TEST_F(Changes, GenerationMovesByTwoPerShowAndAnOldWatchNeverClosesTheNewPanel) {
    // Every show adds 2 to the generation, and so does a dismiss with nothing up. The second show
    // at 30 seconds starts a new minute: the first minute ends at 60.5 with the panel still up,
    // and it closes only at 90.
    EXPECT_EQ(panel.generation(), 0);
    panel.show(shown());
    EXPECT_EQ(panel.generation(), 2);
    advance(30);
    PolishPanel* first = panel.panel();
    panel.show(shown());
    EXPECT_EQ(panel.generation(), 4);
    EXPECT_NE(panel.panel(), first);
    advance(30.5);  // the first showing's minute has passed
    EXPECT_TRUE(panel.showing());
    advance(29.5);
    EXPECT_FALSE(panel.showing());
    panel.dismiss();  // nothing up: only the counter moves
    EXPECT_EQ(panel.generation(), 6);
}

TEST_F(Changes, KeepAndUseWhatISaidCloseThePanelThenRunOnce) {
    panel.show(shown());
    panel.view()->keepButton()->action();
    panel.show(shown());
    panel.view()->useMineButton()->action();
    // Both callbacks have run by the time posted work is drained, each once, and each found the
    // panel already closed.
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(log, (std::vector<std::string>{"keep closed", "mine closed"}));
    EXPECT_FALSE(panel.showing());
}

TEST_F(Changes, OffscreenStandsFarAwayAndStillClosesAfterAMinute) {
    auto s = shown();
    s.offscreen = true;
    panel.show(s);
    // Offscreen puts the frame at −30000, −30000, yet the minute watch still closes it.
    EXPECT_EQ(panel.panel()->frame().x, -30000);
    EXPECT_EQ(panel.panel()->frame().y, -30000);
    advance(60);
    EXPECT_FALSE(panel.showing());
}

TEST_F(Changes, NoScreenAtAllPutsThePanelOffEveryScreen) {
    // With no screens at all, the frame still lands at negative coordinates.
    platform::Screens::set({});
    panel.show(shown());
    const platform::Rect f = panel.panel()->frame();
    EXPECT_LT(f.x, 0);
    EXPECT_LT(f.y, 0);
}

TEST_F(Changes, AClickOnKeepWhileAnotherAppIsFrontmostLeavesThatAppAndItsFieldFocused) {
    const pid_t other = 4'000'123;
    const platform::AX::Element field = platform::AX::Script::focusField(other, "Dear Sam,");
    ASSERT_EQ(platform::Workspace::frontPid(), other);
    const bool wasActive = platform::Application::shared().isActive();
    panel.show(shown());
    PolishPanel* p = panel.panel();
    // The record is held here because closing releases the panel while the checks below still read
    // the window.
    auto record = p->record();  // the window outlives the controller's hold for the checks below
    CardButton* keep = panel.view()->keepButton();
    const QPointF at = QPointF(keep->geometry().center());
    // One click on Keep both acts and closes the panel. The other app stays frontmost with its
    // field focused, and this app's active state does not change.
    EXPECT_TRUE(p->click(at));  // the first click acts
    EXPECT_EQ(log, std::vector<std::string>{"keep closed"});
    EXPECT_FALSE(record->isKey());
    EXPECT_EQ(platform::Workspace::frontPid(), other);
    EXPECT_EQ(platform::AX::focusedElement(1.0), field);
    EXPECT_EQ(platform::Application::shared().isActive(), wasActive);
}

TEST_F(Changes, SelftestPrintsOnePassLineWithTheTwelvePairs) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PolishChangesPanel::selftest());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("PASS polish-changes: 22 checks; contrast light words ", 0), 0u) << out;
    EXPECT_NE(out.find(", dark Use what I said "), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // Every pair the ink lists reaches at least 4.5. The line colour on the light ground measures
    // under 4.5, so a pair like it would fail the loop above.
    for (const auto& [label, ratio] : PolishInk::pairs()) EXPECT_GE(ratio, 4.5) << label;
    EXPECT_LT(PolishInk::ratio(Brand::line(false), Brand::ground(false)), 4.5);
}

class Render : public PolishViewTest {
protected:
    // A render folder under $HOME, created when it is missing.
    std::string folder() {
        const auto dir = std::filesystem::path(getenv("HOME")) / "render";
        std::filesystem::create_directories(dir);
        return dir.string();
    }
};

TEST_F(Render, TheChipWritesItsFiveImagesThenThePanelsTwo) {
    const std::string dir = folder();
    testing::internal::CaptureStdout();
    // A successful chip render prints nothing and leaves seven images in the folder: the chip's
    // five and the changes panel's two.
    EXPECT_TRUE(PolishChip::render(dir));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const char* name : {"hud-polish-chip-light", "hud-polish-chip-dark", "hud-polish-chip-tighten",
                             "hud-polish-chip-tighten-ask", "hud-polish-chip-tighten-ask-dark", "polish-changes-light",
                             "polish-changes-dark"}) {
        QImage img(QString::fromStdString(dir + "/" + name + ".png"));
        EXPECT_FALSE(img.isNull()) << name;
    }
    // The light and dark chips stand on their own ground colours.
    const QImage light(QString::fromStdString(dir + "/hud-polish-chip-light.png"));
    const QImage dark(QString::fromStdString(dir + "/hud-polish-chip-dark.png"));
    EXPECT_EQ(light.size(), dark.size());
    // The pixel at 2, 2 is brighter in the light chip than in the dark one, so each stands on its
    // own ground.
    EXPECT_GT(qGray(light.pixel(2, 2)), qGray(dark.pixel(2, 2)));
    // The card shows the accent (added words) and the removed red somewhere in its paragraph.
    const QImage card(QString::fromStdString(dir + "/polish-changes-light.png"));
    const QColor red = ViewInk::toQ(PolishInk::removed(false));
    bool sawRed = false;
    // Looks for any pixel within 12 of the removed red in every channel, and stops at the first
    // one found.
    for (int y = 0; y < card.height() && !sawRed; ++y)
        for (int x = 0; x < card.width() && !sawRed; ++x) {
            const QColor c = card.pixelColor(x, y);
            sawRed = std::abs(c.red() - red.red()) < 12 && std::abs(c.green() - red.green()) < 12 &&
                     std::abs(c.blue() - red.blue()) < 12;
        }
    EXPECT_TRUE(sawRed);
}

TEST_F(Render, AFolderThatCannotBeWrittenAnswersFalseAfterTryingEveryImage) {
    testing::internal::CaptureStdout();
    // No folder can be made under /dev/null, yet every chip image is still tried and named in its
    // own FAIL line. The panel's render also answers false.
    EXPECT_FALSE(PolishChip::render("/dev/null/render"));
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* name : {"hud-polish-chip-light.png", "hud-polish-chip-dark.png", "hud-polish-chip-tighten.png",
                             "hud-polish-chip-tighten-ask.png", "hud-polish-chip-tighten-ask-dark.png"})
        EXPECT_NE(out.find(std::string("FAIL hud-render/polish-chip: ") + name), std::string::npos) << out;
    EXPECT_FALSE(PolishChangesPanel::render("/dev/null/render"));
}

TEST_F(Render, TheChipsFailedWriteIsFalseEvenWhenThePanelsImagesAreWritten) {
    const std::string dir = folder();
    // The chip's first image cannot be written: a folder stands where the file would go.
    std::filesystem::create_directories(dir + "/hud-polish-chip-light.png");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PolishChip::render(dir));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "FAIL hud-render/polish-chip: hud-polish-chip-light.png\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/hud-polish-chip-dark.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/polish-changes-dark.png"));
}

TEST_F(Render, NoBitmapIsSaidAndAnswersFalse) {
    // A bitmap maker that returns an empty image makes both renders answer false with a "no
    // bitmap" style line.
    RenderBitmap::replacement = [](QSizeF) { return QImage(); };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PolishChip::render(folder()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAIL hud-render/polish-chip: no bitmap\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PolishChangesPanel::render(folder()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAIL polish-changes render\n");
}

}  // namespace
}  // namespace murmelo
