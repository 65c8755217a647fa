// The hosted permission screen's moving parts and its containers: once the primary button was pressed
// its waiting arc spins, standing still under reduce motion; the drag guide's icon deepens its shadow
// on hover and grows only while motion is allowed; the scrolling column is padded 28 at the sides and 4
// at the top and as wide as the scroll view, a bullet sits 9 from its text at the top, and each entry
// to switch on sits 7 from its icon, centred on it.
#include "FlowsFixture.h"

#include "permscreens/DragGuide.h"
#include "permscreens/WaitingArcWidget.h"
#include "permscreens/WizardScreenParts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace murmelo::test {
namespace {

class HostedScreen : public FlowsTest {
protected:
    // The stepper on the screen of one permission that must be dragged in by hand, into a list the
    // helper does not serve, so the screen shows its own drag guide.
    PermissionScreenWidget& byHand(std::vector<std::string> rows = {"App"}) {
        QMPermission p = perm("auto", Pane::automation(), false, true);
        p.rowsToTick = std::move(rows);
        auto& w = host({p, perm("b")}, QMWizardStyle::stepper, 0);
        EXPECT_NE(w.permissionScreen(), nullptr);
        return *w.permissionScreen();
    }
};

TEST_F(HostedScreen, TheArcSpinsAndTheIconGrowsOnlyWhileMotionIsAllowed) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion allowed");
        platform::AccessibilityDisplay::setReduceMotion(reduce);
        PermissionScreenWidget& screen = byHand();
        ASSERT_EQ(screen.primaryButton()->arc(), nullptr) << "no arc before asking";
        screen.primaryButton()->click();
        settleTasks();
        WaitingArcWidget* arc = screen.primaryButton()->arc();
        ASSERT_NE(arc, nullptr);
        EXPECT_TRUE(arc->isVisible());
        EXPECT_TRUE(arc->arc().spin) << "shown, the arc is told to spin either way";
        run(0.2);
        const double turned = screen.primaryButton()->arc()->arc().angle();
        if (reduce)
            EXPECT_EQ(turned, 0) << "it stands still";
        else
            EXPECT_GT(turned, 0);

        DragGuide* guide = screen.dragGuide();
        ASSERT_NE(guide, nullptr);
        const QPointF over = guide->tileRect().center();
        QMouseEvent move(QEvent::MouseMove, over, guide->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(guide, &move);
        EXPECT_TRUE(guide->hovering());
        run(0.5);
        EXPECT_EQ(guide->shadow().radius, 9) << "the shadow deepens either way";
        EXPECT_EQ(guide->shadow().opacity, 0.2);
        EXPECT_DOUBLE_EQ(guide->tileScale(), reduce ? 1.0 : 1.06);
        widget.reset();
        platform::AccessibilityDisplay::reset();
    }
}

// `w`'s rectangle in `in`'s coordinates.
QRect in(const QWidget* w, const QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); }

TEST_F(HostedScreen, TheColumnAndItsRowsKeepTheirSpacings) {
    PermissionScreenWidget& screen = byHand({"App", "App Helper"});
    widget->resize(660, 700);
    settle();
    QWidget* column = screen.content();
    ASSERT_NE(column, nullptr);
    ASSERT_NE(screen.scrollArea(), nullptr);
    const QMargins m = column->layout()->contentsMargins();
    EXPECT_EQ(m.left(), 28);
    EXPECT_EQ(m.right(), 28);
    EXPECT_EQ(m.top(), 4);
    EXPECT_EQ(column->layout()->spacing(), 0);
    EXPECT_TRUE(screen.scrollArea()->widgetResizable());
    EXPECT_EQ(column->width(), screen.scrollArea()->viewport()->width()) << "as wide as the scroll view";

    // Each bullet: its mark 9 points before its text, at the top of a text of any height.
    const auto boxes = widgetsOf<WizardScreenParts::Box>(column);
    int bullets = 0;
    for (const std::string text : {"It hears you.", "It types for you.", "It stays on this Mac."}) {
        QLabel* label = nullptr;
        for (auto* l : column->findChildren<QLabel*>())
            if (l->text().toStdString() == text) label = l;
        ASSERT_NE(label, nullptr) << text;
        const QRect words = in(label, column);
        for (auto* box : boxes) {
            const QRect mark = in(box, column);
            if (mark.width() != 5 || std::abs(mark.top() - words.top()) > 8) continue;
            EXPECT_EQ(words.left() - mark.right() - 1, 9) << text;
            EXPECT_EQ(mark.top() - words.top(), 6) << text << ": dropped to the first line, not centred";
            ++bullets;
        }
    }
    EXPECT_EQ(bullets, 3);

    // Each entry to switch on: 7 points after its icon, centred on it.
    int entries = 0;
    for (const std::string text : {"App", "App Helper"}) {
        QLabel* label = nullptr;
        for (auto* l : column->findChildren<QLabel*>())
            if (l->text().toStdString() == text) label = l;
        ASSERT_NE(label, nullptr) << text;
        const QRect words = in(label, column);
        for (auto* icon : widgetsOf<WizardScreenParts::SymbolView>(column)) {
            const QRect mark = in(icon, column);
            // Only the icon just before these words: others belong to other rows.
            if (mark.bottom() < words.top() || mark.top() > words.bottom()) continue;
            if (mark.right() >= words.left() || words.left() - mark.right() > 40) continue;
            EXPECT_EQ(words.left() - mark.right() - 1, 7) << text;
            EXPECT_LE(std::abs(mark.center().y() - words.center().y()), 1) << text;
            ++entries;
        }
    }
    EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace murmelo::test
