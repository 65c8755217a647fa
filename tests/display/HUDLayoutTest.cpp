// The caption panel's layout, its buttons by state, the words fitted to show their end, the size
// limits, the clamp and the resize guard, and the rounded mask.
#include "tests/display/HUDFixture.h"

#include <QFontMetricsF>
#include <QLabel>

#include "core/Stats.h"
#include "delivery/DraftController.h"
#include "display/CompactHUDView.h"
#include "display/HUDAnchor.h"
#include "display/HUDIconButton.h"
#include "display/HUDResizeGrip.h"
#include "display/HUDSymbolView.h"
#include "display/LevelMeter.h"

using namespace murmelo;
using murmelo::test::HUDTest;

namespace {
// Compares all four edges within 1e-6 rather than exactly, because the expected values come from
// fractions of the height such as 0.18 × H, which doubles do not hold exactly.
void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x, x, 1e-6);
    EXPECT_NEAR(r.y, y, 1e-6);
    EXPECT_NEAR(r.width, w, 1e-6);
    EXPECT_NEAR(r.height, h, 1e-6);
}
}  // namespace

// Each row gives the panel size W × H, the square button side b, the icon and meter width u, and
// the label's pixel font for one caption size. Buttons sit 12 px in from the right edge with 2 px
// between them, and the words fill the space between the icon column and the leftmost button.
TEST_F(HUDTest, CaptionGeometryPerSize) {
    struct Row {
        HUDSize size;
        double W, H, b, u, font;
    };
    const Row rows[] = {{HUDSize::small, 380, 62, 21, 20, 13}, {HUDSize::medium, 520, 78, 24, 26, 15},
                        {HUDSize::large, 680, 96, 24, 32, 18}};
    for (const Row& r : rows) {
        // Names the size in any failure message so a broken row can be told apart from the others
        // in the loop.
        SCOPED_TRACE(rawValue(r.size));
        caption(r.size);
        // The prefs are set by caption() before this HUD is built and shown, so each pass lays out
        // at that row's size.
        HUD hud;
        hud.setLive(true);
        hud.show();
        EXPECT_EQ(sizeOf(hud), (Size{r.W, r.H}));
        // Buttons are centred vertically. For medium: (78 − 24) / 2 = 27.
        const double by = (r.H - r.b) / 2;
        expectRect(HUD::frameOf(hud.cancelButton), r.W - 12 - r.b, by, r.b, r.b);
        expectRect(HUD::frameOf(hud.collapseButton), r.W - 12 - 2 * r.b - 2, by, r.b, r.b);
        expectRect(HUD::frameOf(hud.historyButton), r.W - 12 - 3 * r.b - 4, by, r.b, r.b);
        // The words start after an 18 px margin, the icon width and a 12 px gap. For medium: 18 +
        // 26 + 12 = 56.
        const double xT = 18 + r.u + 12;
        // R is the space from the history button's left edge to the right edge, plus 10 px of
        // clearance. For medium: 520 − 432 + 10 = 98, which leaves a label width of 520 − 56 − 98
        // = 366.
        const double R = r.W - (r.W - 12 - 3 * r.b - 4) + 10;
        expectRect(HUD::frameOf(hud.label), xT, 0.18 * r.H, r.W - xT - R, 0.64 * r.H);
        // The icon sits at a third of the height, and the meter strip is 6 px tall at 0.155 × H,
        // both in the 18 px left column.
        expectRect(HUD::frameOf(hud.icon), 18, 0.33 * r.H, r.u, r.u);
        expectRect(HUD::frameOf(hud.meter), 18, 0.155 * r.H, r.u, 6);
        EXPECT_EQ(hud.label->font().pixelSize(), r.font);
        // Eight grips are expected. grips[0] is the 16 × 16 corner square at x = W − 16, y = 0.
        // grips[6] is a 6 px edge strip at y = H − 6 that spans the width between the 16 px
        // corners.
        ASSERT_EQ(hud.grips.size(), 8u);
        expectRect(HUD::frameOf(hud.grips[0]), r.W - 16, 0, 16, 16);
        expectRect(HUD::frameOf(hud.grips[6]), 16, r.H - 6, r.W - 32, 6);
        EXPECT_TRUE(hud.grips[0]->drawsGrip);
        EXPECT_FALSE(hud.grips[1]->drawsGrip);
    }
}

// These are the medium numbers from the table above, worked out. The buttons sit at 520−12−24 =
// 484, then 484−26 = 458 and 458−26 = 432. The label starts at 56 and is 366 wide. Its height is
// 0.64 × 78 = 49.92 and its y is 0.18 × 78 = 14.04.
TEST_F(HUDTest, MediumCaptionNumbersAsTheLayoutPromises) {
    HUD hud;
    hud.setLive(true);
    hud.show();
    EXPECT_DOUBLE_EQ(HUD::frameOf(hud.cancelButton).x, 484);
    EXPECT_DOUBLE_EQ(HUD::frameOf(hud.collapseButton).x, 458);
    EXPECT_DOUBLE_EQ(HUD::frameOf(hud.historyButton).x, 432);
    const Rect l = HUD::frameOf(hud.label);
    EXPECT_DOUBLE_EQ(l.x, 56);
    EXPECT_DOUBLE_EQ(l.width, 366);
    EXPECT_NEAR(l.height, 49.92, 1e-9);
    EXPECT_NEAR(l.y, 14.04, 1e-9);
}

// With both text and meter off, the small caption shrinks to a square-ish tile. It has no label,
// no cancel button and no grips, and the icon is centred: (96−20)/2 = 38 and (62−20)/2 = 21.
TEST_F(HUDTest, SmallCaptionWithoutWordsIsATile) {
    caption(HUDSize::small, false, false);
    HUD hud;
    hud.show();
    EXPECT_EQ(sizeOf(hud), (Size{96, 62}));
    EXPECT_FALSE(hud.label);
    EXPECT_FALSE(hud.cancelButton);
    EXPECT_TRUE(hud.grips.empty());
    expectRect(HUD::frameOf(hud.icon), 38, 21, 20, 20);
    // Nothing to offer Undo on: the notice hides the display at once.
    hud.showCanceled([] {});
    EXPECT_FALSE(hud.canceled);
    EXPECT_FALSE(hud.panel->visible());
}

// The table gives, for each state, which buttons are visible. Idle and live both show history and
// collapse, and only live adds cancel. Canceled shows only undo and dismiss. A draft hides history
// and adds type-it.
TEST_F(HUDTest, ButtonsShowByState) {
    struct Row {
        const char* state;
        bool live, draft, canceled;
        bool history, collapse, cancel, undo, typeIt;
    };
    const Row rows[] = {
        {"idle", false, false, false, true, true, false, false, false},
        {"live", true, false, false, true, true, true, false, false},
        {"canceled", false, false, true, false, false, false, true, false},
        {"draft", false, true, false, false, true, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        HUD hud;
        hud.setLive(r.live);
        hud.show();
        // The draft starts without a controller; only the visible buttons are checked here.
        if (r.draft) hud.beginDraft(nullptr);
        if (r.canceled) hud.showCanceled([] {});
        EXPECT_EQ(HUD::shows(hud.historyButton), r.history);
        EXPECT_EQ(HUD::shows(hud.collapseButton), r.collapse);
        EXPECT_EQ(HUD::shows(hud.cancelButton), r.cancel);
        EXPECT_EQ(HUD::shows(hud.undoButton), r.undo);
        // Dismiss is expected to follow undo exactly, so the two appear and disappear together in
        // every state.
        EXPECT_EQ(HUD::shows(hud.dismissButton), r.undo);
        EXPECT_EQ(HUD::shows(hud.typeItButton), r.typeIt);
    }
}

// In the canceled notice, the dismiss button ends 12 px from the 520 px edge. Undo ends 6 px
// before dismiss starts, and the words end 10 px before undo, so nothing overlaps.
TEST_F(HUDTest, CanceledNoticeButtonsAndWords) {
    HUD hud;
    hud.show();
    hud.showCanceled([] {});
    const Rect d = HUD::frameOf(hud.dismissButton), u = HUD::frameOf(hud.undoButton), l = HUD::frameOf(hud.label);
    EXPECT_DOUBLE_EQ(maxX(d), 520 - 12);
    EXPECT_DOUBLE_EQ(maxX(u), d.x - 6);
    EXPECT_DOUBLE_EQ(maxX(l), u.x - 10);
    EXPECT_EQ(hud.label->text().toStdString(), "Canceled. Nothing was typed.");
    EXPECT_TRUE(hud.dismissShowsBesideUndo());
    EXPECT_TRUE(hud.labelClearsButtons());
}

// Text too long for the label is cut at the front and shown after a leading ellipsis, so the
// latest words stay visible. Text that fits is shown unchanged.
TEST_F(HUDTest, FittedKeepsTheEndAndStartsAtAWord) {
    HUD hud;
    hud.show();
    hud.update("A short line.");
    EXPECT_EQ(hud.label->text().toStdString(), "A short line.");
    EXPECT_TRUE(hud.showsTheWholeUtterance());

    std::string words;
    // Forty numbered words and a closing "the end" are far more than two lines of medium caption
    // can hold.
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
    words += "the end";
    hud.update(words);
    const std::string shown = hud.label->text().toStdString();
    // rfind at position 0 succeeds only if the shown text begins with the ellipsis.
    ASSERT_EQ(shown.rfind("…", 0), 0u);
    // The ellipsis is several bytes in UTF-8, so its byte length is measured rather than assumed
    // to be one.
    const std::string rest = shown.substr(std::string("…").size());
    EXPECT_TRUE(hud.showsTheEndOfTheUtterance());
    // The cut moved to just after a space: the shown part begins a word.
    const size_t at = words.size() - rest.size();
    ASSERT_GT(at, 0u);
    EXPECT_EQ(words[at - 1], ' ');
    EXPECT_FALSE(hud.labelOverflowsPanel());

    // Without a space within 24 characters of the cut, the cut stays where the fit put it.
    const std::string solid(400, 'x');
    hud.update(solid);
    const std::string cut = hud.label->text().toStdString();
    EXPECT_EQ(cut.rfind("…", 0), 0u);
    EXPECT_TRUE(hud.showsTheEndOfTheUtterance());
    // The byte count includes the ellipsis and is still shorter than the 400 x's, so some of the
    // text was dropped.
    EXPECT_LT(cut.size(), solid.size());
}

// Hard inputs for the fit are tried: embedded newlines, right-to-left Hebrew, emoji built from
// joiner sequences, flags and skin tones, a 300-letter word, and a text of at least 5000 bytes.
TEST_F(HUDTest, FittedStaysWithinTwoLinesForAwkwardWords) {
    std::string huge;
    while (huge.size() < 5000) huge += "a somewhat longer utterance ";
    const std::string cases[] = {
        "first line\nsecond line\nthird line\nfourth line\nfifth line of the words",
        "שלום עולם זה טקסט מימין לשמאל שחוזר על עצמו שלום עולם זה טקסט מימין לשמאל שחוזר על עצמו ושוב ושוב",
        "🎉🎉 party 👩‍👩‍👧‍👦 family 🇩🇪 flag " + std::string(300, 'e') + " 👍🏽 done",
        huge,
    };
    HUD hud;
    hud.show();
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 30));
        hud.update(text);
        EXPECT_TRUE(hud.showsTheEndOfTheUtterance());
        const Rect l = HUD::frameOf(hud.label);
        // The fitted text's laid-out height at the label's width may exceed the label's height by
        // at most 1 px.
        EXPECT_LE(HUD::textHeight(hud.label->font(), l.width, hud.label->text().toStdString()), l.height + 1);
        // The result is valid text: a cut never splits a character.
        EXPECT_EQ(QString::fromStdString(hud.label->text().toStdString()).toStdString(), hud.label->text().toStdString());
        // U+FFFD is the replacement character that appears where broken bytes were decoded.
        EXPECT_FALSE(hud.label->text().contains(QChar(0xFFFD)));
    }
}

// The offscreen mode is switched on before the HUD is built. The medium caption's minimum is 280 ×
// 78, and with no draft its height cap equals the width passed in.
TEST_F(HUDTest, SizeLimitsWithAndWithoutDraftAndDrawer) {
    HUD::offscreen = true;
    HUD hud;
    hud.show();
    EXPECT_EQ(hud.minPanelSize(), (Size{280, 78}));
    EXPECT_DOUBLE_EQ(hud.fitHeight(), 78);
    EXPECT_DOUBLE_EQ(hud.maxPanelHeight(520), 520);
    // The open history drawer adds 270 px to both the minimum height and the cap, and closing it
    // takes them away again.
    hud.toggleHistory();
    EXPECT_EQ(hud.minPanelSize(), (Size{280, 78 + 270}));
    EXPECT_DOUBLE_EQ(hud.maxPanelHeight(520), 520 + 270);
    hud.toggleHistory();
    // In a draft the minimum width grows to 420 and the fitted height rises by at least 54.
    hud.beginDraft(nullptr);
    EXPECT_EQ(hud.minPanelSize(), (Size{420, 78}));
    EXPECT_GE(hud.fitHeight(), 78 + 54);
    std::string lots;
    for (int i = 0; i < 60; ++i) lots += "Many words go into this draft to make it tall. ";
    hud.draft->update("", {lots});
    // A long draft lifts the fitted height past 600, and in a draft the cap follows that fitted
    // height rather than the 420 width.
    EXPECT_GT(hud.fitHeight(), 600);
    EXPECT_DOUBLE_EQ(hud.maxPanelHeight(420), hud.fitHeight());

    // With the text off, the minimum shrinks to the medium tile's 96 width at the same 78 height.
    caption(HUDSize::medium, false);
    HUD tile;
    tile.show();
    EXPECT_EQ(tile.minPanelSize(), (Size{96, 78}));
}

// The clamp is checked without a HUD instance. A row gives the input frame, the minimum size, an
// optional height cap, whether to hold the far edge, and an optional visible frame. The minimum
// beats the cap, and the visible frame both moves and shrinks the rect.
TEST(HUDClamp, Table) {
    struct Row {
        const char* what;
        Rect in;
        Size min;
        std::optional<double> maxH;
        bool keepTop;
        std::optional<Rect> V;
        Rect out;
    };
    // The visible frame spans x 0–1512 and y 70–944.
    const Rect V{0, 70, 1512, 874};
    // In "keep top", the height is capped at 400 and y moves to 1000, so maxY stays 1400 (500 +
    // 900 = 1000 + 400). In "pulled inside the screen", x = 1512 − 300 = 1212 and y = 944 − 200 =
    // 744.
    const Row rows[] = {
        {"the height cap", {0, 0, 420, 900}, {420, 80}, 420.0, false, std::nullopt, {0, 0, 420, 420}},
        {"no minimum keeps a column", {0, 0, 90, 900}, {0, 0}, std::nullopt, false, std::nullopt, {0, 0, 90, 900}},
        {"minimum widens and heightens", {10, 10, 90, 20}, {280, 78}, std::nullopt, false, std::nullopt, {10, 10, 280, 78}},
        {"keep top moves y", {0, 500, 400, 900}, {280, 78}, 400.0, true, std::nullopt, {0, 1000, 400, 400}},
        {"a cap below the minimum gives the minimum", {0, 0, 400, 900}, {280, 500}, 100.0, false, std::nullopt, {0, 0, 400, 500}},
        {"pulled inside the screen", {1400, 900, 300, 200}, {0, 0}, std::nullopt, false, V, {1212, 744, 300, 200}},
        {"no larger than the screen", {-50, 0, 3000, 2000}, {0, 0}, std::nullopt, false, V, {0, 70, 1512, 874}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Rect got = HUD::clamped(r.in, r.min, r.maxH, r.keepTop, r.V);
        expectRect(got, r.out.x, r.out.y, r.out.width, r.out.height);
    }
}

// Frames set on the panel directly go through the guard. A frame below the minimum reverts to the
// chosen size and clears resized. A frame taller than its width is capped at the width and sets
// resized.
TEST_F(HUDTest, GuardBringsAPanelSqueezedFromOutsideBack) {
    HUD hud;
    hud.show();
    const Rect start = hud.panel->frame();
    hud.panel->setFrame({start.x, start.y, 40, 10});
    // Too narrow: back to the chosen size, holding the top edge and the centre.
    EXPECT_EQ(sizeOf(hud), (Size{520, 78}));
    EXPECT_FALSE(hud.resized);
    // Too tall for its width (taller than wide): brought down to the limit.
    hud.panel->setFrame({start.x, 100, 520, 800});
    EXPECT_DOUBLE_EQ(sizeOf(hud).height, 520);
    EXPECT_TRUE(hud.resized);
    // An accepted size lays the caption out at once.
    hud.panel->setFrame({start.x, 100, 700, 300});
    // The accepted 700 px width moves the cancel button to 700 − 12 − 24 = 664 without a fresh
    // show().
    EXPECT_EQ(sizeOf(hud), (Size{700, 300}));
    EXPECT_DOUBLE_EQ(HUD::frameOf(hud.cancelButton).x, 700 - 12 - 24);
}

TEST_F(HUDTest, ResizeAndFillAndBack) {
    HUD hud;
    hud.show();
    const Rect f = hud.panel->frame();
    // Only the width and height change here, so y stays put.
    hud.resize({f.x, f.y, 800, 300});
    EXPECT_TRUE(hud.resized);
    EXPECT_DOUBLE_EQ(hud.panel->frame().y, f.y);  // the top was pulled: the bottom stays
    // Pulled below the screen's bottom: the panel stays inside the visible frame.
    hud.resize({f.x, maxY(f) - 400, 800, 400});
    EXPECT_DOUBLE_EQ(hud.panel->frame().y, platform::Screens::main()->visibleFrame.y);
    // show() returns the panel to the chosen 520 × 78 and clears resized.
    hud.show();
    EXPECT_FALSE(hud.resized);
    EXPECT_EQ(sizeOf(hud), (Size{520, 78}));

    const Rect V = platform::Screens::main()->visibleFrame;
    // Fill insets the panel 40 px on every side and caps its height at the inset width as well.
    // The second toggle restores 520 × 78 at the anchor's origin.
    hud.toggleFill();
    expectRect(hud.panel->frame(), V.x + 40, V.y + 40, V.width - 80, std::min(V.height - 80, V.width - 80));
    EXPECT_TRUE(hud.resized);
    hud.toggleFill();
    EXPECT_FALSE(hud.resized);
    EXPECT_EQ(sizeOf(hud), (Size{520, 78}));
    const Point o = origin(Prefs::hudAnchor(), {520, 78}, V);
    EXPECT_DOUBLE_EQ(hud.panel->frame().x, o.x);
    EXPECT_DOUBLE_EQ(hud.panel->frame().y, o.y);
}

// Each test-only hook breaks one property on purpose, and the matching check must then report
// false. This proves the checks can fail.
TEST_F(HUDTest, DecoysMakeTheirChecksFail) {
    HUD::offscreen = true;
    HUD hud;
    hud.setLive(true);
    hud.show();
    hud.update("Let's move the board memo to Thursday.");
    EXPECT_TRUE(hud.labelClearsButtons());
    EXPECT_TRUE(hud.labelWraps());
    std::string words;
    for (int i = 0; i < 20; ++i) words += "more words here ";
    hud.update(words);
    EXPECT_TRUE(hud.showsTheEndOfTheUtterance());
    hud.showBeginningInsteadOfEndForTest();
    EXPECT_FALSE(hud.showsTheEndOfTheUtterance());
    hud.coverButtonsForTest();
    EXPECT_FALSE(hud.labelClearsButtons());
    hud.stopWrappingForTest();
    EXPECT_FALSE(hud.labelWraps());
}

// A radius-16 mask is 2 × 16 + 1 = 33 px wide. An opaque square of the same size and a null image
// both fail the corner check.
TEST(HUDMask, RoundedPassesSquareFails) {
    EXPECT_TRUE(HUD::maskCutsCorners(HUD::roundedMask(16)));
    EXPECT_EQ(HUD::roundedMask(16).width(), 33);
    QImage square(33, 33, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::black);
    EXPECT_FALSE(HUD::maskCutsCorners(square));
    EXPECT_FALSE(HUD::maskCutsCorners(QImage()));
}
