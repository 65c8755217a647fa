// The level control: a click hands its segment's level over (the selected one too), the arrow keys
// step with wrap-around only while the control has focus, and the control tells accessibility which
// segment is selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <optional>
#include <vector>

#include "polishsettings/PolishSegments.h"

using namespace murmelo;
using L = PolishLevel;

namespace {

// Records each level the control hands to its callback, in order. The callback captures this, so a
// Picked must outlive the control it is given to.
struct Picked {
    std::vector<L> levels;
    std::function<void(L)> set() {
        return [this](L l) { levels.push_back(l); };
    }
};

// Delivers a focus-in straight to the control, the way tabbing onto it would.
void focus(PolishSegments& s) {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&s, &in);
}

// The accepted flag is cleared before sending, since a key event starts out accepted. The return
// value then shows only whether the control took the key.
bool press(PolishSegments& s, Qt::Key key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    e.setAccepted(false);
    QApplication::sendEvent(&s, &e);
    return e.isAccepted();
}

}  // namespace

TEST(PolishSegments, ThreeSegmentsInLevelOrderWithTheirTitlesAndTooltips) {
    Picked picked;
    PolishSegments s("Email", L::light, picked.set());
    ASSERT_EQ(s.count(), 3u);
    EXPECT_EQ(s.title(0), "Every word");
    EXPECT_EQ(s.title(1), "Light");
    EXPECT_EQ(s.title(2), "Full");
    EXPECT_EQ(s.tooltip(0), "Types exactly what you said.");
    EXPECT_EQ(s.tooltip(1), "Keeps your words. Takes out ums and false starts, and fixes grammar.");
    EXPECT_EQ(s.tooltip(2), "Says what you meant in fewer words. Keeps every fact and request.");
    EXPECT_EQ(s.width(), 252);
    // Equal shares of the padded row, 2 points apart, at least 32 tall.
    const double w = (252 - 2 * 3 - 2 * 2) / 3.0;
    for (size_t i = 0; i < 3; ++i) {
        const QRectF r = s.segmentRect(i);
        EXPECT_NEAR(r.width(), w, 0.01);
        EXPECT_NEAR(r.left(), 3 + static_cast<double>(i) * (w + 2), 0.01);
        EXPECT_GE(r.height(), 32);
        EXPECT_NEAR(r.top(), 3, 0.01);
    }
    EXPECT_NEAR(s.segmentRect(2).right(), 252 - 3, 0.01);
    EXPECT_TRUE(s.cutTitles().empty());
}

TEST(PolishSegments, EveryClickCallsSetEvenOnTheSelectedSegmentAndNeverChangesItself) {
    // Each case gives the level shown, the segment clicked, and the single level the callback must
    // receive. Clicking the shown level reports it too.
    const struct {
        L shown;
        size_t clicked;
        L wanted;
    } rows[] = {
        {L::everyWord, 0, L::everyWord}, {L::everyWord, 2, L::full}, {L::light, 1, L::light},
        {L::light, 0, L::everyWord},     {L::full, 2, L::full},      {L::full, 1, L::light},
    };
    for (const auto& row : rows) {
        Picked picked;
        PolishSegments s("AI chats", row.shown, picked.set());
        s.click(row.clicked);
        EXPECT_EQ(picked.levels, std::vector<L>{row.wanted}) << row.clicked;
        EXPECT_EQ(s.level(), row.shown);  // the owner redraws with the new level
    }
}

TEST(PolishSegments, APressAndReleaseInsideOneSegmentIsItsClick) {
    Picked picked;
    PolishSegments s("Work messages", L::light, picked.set());
    // Segment 2, Full, is pressed and released at its centre, which counts as one click.
    const QPointF full = s.segmentRect(2).center();
    QMouseEvent down(QEvent::MouseButtonPress, full, full, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, full, full, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &down);
    QApplication::sendEvent(&s, &up);
    // Pressed on Full, released on Every word: no choice.
    const QPointF first = s.segmentRect(0).center();
    QMouseEvent down2(QEvent::MouseButtonPress, full, full, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up2(QEvent::MouseButtonRelease, first, first, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &down2);
    QApplication::sendEvent(&s, &up2);
    EXPECT_EQ(picked.levels, std::vector<L>{L::full});
}

TEST(PolishSegments, ArrowsStepWithWrapAroundWhileFocused) {
    // Each case gives the level shown, the arrow pressed, and the level it must step to. Right
    // from Full and Left from Every word wrap around.
    const struct {
        L shown;
        Qt::Key key;
        L wanted;
    } rows[] = {
        {L::full, Qt::Key_Right, L::everyWord},  // wraps at the end
        {L::everyWord, Qt::Key_Left, L::full},   // wraps at the start
        {L::everyWord, Qt::Key_Right, L::light},
        {L::light, Qt::Key_Right, L::full},
        {L::light, Qt::Key_Left, L::everyWord},
        {L::full, Qt::Key_Left, L::light},
    };
    for (const auto& row : rows) {
        Picked picked;
        PolishSegments s("Email", row.shown, picked.set());
        focus(s);
        ASSERT_TRUE(s.focused());
        EXPECT_TRUE(press(s, row.key));
        EXPECT_EQ(picked.levels, std::vector<L>{row.wanted});
    }
}

TEST(PolishSegments, KeysDoNothingWithoutFocusAndOtherKeysAreNotTaken) {
    Picked picked;
    PolishSegments s("Email", L::light, picked.set());
    // Without focus, the arrow is left for others; with focus, only the left and right arrows are
    // taken.
    EXPECT_FALSE(press(s, Qt::Key_Right));
    focus(s);
    EXPECT_FALSE(press(s, Qt::Key_Up));
    EXPECT_FALSE(press(s, Qt::Key_A));
    EXPECT_TRUE(picked.levels.empty());
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&s, &out);
    EXPECT_FALSE(press(s, Qt::Key_Left));
    EXPECT_TRUE(picked.levels.empty());
}

TEST(PolishSegments, OneAccessibilityElementLabelledWithTheSelectedSegmentMarked) {
    // An empty callback: the click below must neither crash nor change the shown level.
    PolishSegments s("Personal messages", L::full, {});
    EXPECT_EQ(s.accessibleName().toStdString(), "Personal messages");
    const auto segs = s.accessibilitySegments();
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_FALSE(segs[0].selected);
    EXPECT_FALSE(segs[1].selected);
    EXPECT_TRUE(segs[2].selected);
    EXPECT_EQ(segs[2].title, "Full");
    s.click(0);  // no callback: nothing happens, nothing breaks
    EXPECT_EQ(s.level(), L::full);
}
