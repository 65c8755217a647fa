// The Insights pane as drawn: the empty texts, the chart's columns (heights in proportion to their
// counts, 2-point empty days) read from a render at 2x, and clicks that drill or do nothing.
#include "tests/window/WindowFixture.h"

#include "core/Brand.h"
#include "polishsettings/CardText.h"
#include "tests/support/StatCount.h"
#include "window/InsightsPane.h"
#include "window/MurmeloStore.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace murmelo::test {
namespace {

class InsightsView : public WindowTest {
protected:
    static std::vector<QWidget*> shown(QWidget& root, const char* name) {
        std::vector<QWidget*> out;
        for (QWidget* w : root.findChildren<QWidget*>(name))
            if (w->isVisibleTo(&root)) out.push_back(w);
        return out;
    }
    // Sends a left press and release at the widget's centre with sendEvent. That delivers them
    // synchronously, so the click's effect can be checked on the next line.
    static void click(QWidget* w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
};

TEST_F(InsightsView, EmptyWindowsShowOneLineOnly) {
    auto store = MurmeloStore::make();
    InsightsPane pane(store);
    ASSERT_EQ(shown(pane, "emptyText").size(), 1u);
    EXPECT_EQ(qobject_cast<QLabel*>(shown(pane, "emptyText")[0])->text().toStdString(),
              "Nothing to show yet. Dictate something and this fills in.");
    // Two November rows lie outside the default seven-day window. The text counts them as being in
    // a longer window, and neither tiles nor the chart appear.
    store->entries.set({row("2026-11-01T10:00:00Z", "old"), row("2026-11-02T10:00:00Z", "old")});
    EXPECT_EQ(qobject_cast<QLabel*>(shown(pane, "emptyText")[0])->text().toStdString(),
              "Nothing in 7 days. There are 2 dictations in a longer window.");
    EXPECT_TRUE(shown(pane, "tile").empty());
    EXPECT_TRUE(shown(pane, "chart").empty());
    // Widening the window to all brings those rows in, and the tiles show.
    pane.setWindow(InsightsModel::Window::all);
    EXPECT_FALSE(shown(pane, "tile").empty());
}

TEST_F(InsightsView, ColumnsStandInProportionAndClicksDrill) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto store = MurmeloStore::make();
        std::vector<TranscriptEntry> rows;
        // Four rows today between 00:00 and 03:00 UTC, all from one app. The two Wednesday rows
        // have no app and count as elsewhere.
        for (int i = 0; i < 4; ++i) rows.push_back(row("2027-01-15T0" + std::to_string(i) + ":00:00Z", "today", "com.apple.mail"));
        for (int i = 0; i < 2; ++i) rows.push_back(row("2027-01-13T1" + std::to_string(i) + ":00:00Z", "wednesday"));
        store->entries.set(rows);
        InsightsPane pane(store, dark);
        pane.resize(820, 900);
        pane.show();
        QApplication::processEvents();
        // A 2x render, as in the dictionary pane test: logical points are doubled to find pixels.
        QImage img(pane.width() * 2, pane.height() * 2, QImage::Format_ARGB32);
        img.setDevicePixelRatio(2);
        {
            QPainter p(&img);
            pane.render(&p);
        }
        const auto columns = shown(pane, "dayColumn");
        ASSERT_EQ(columns.size(), 7u);
        std::vector<int> heights;
        for (QWidget* c : columns) {
            QWidget* bar = c->findChild<QWidget*>("bar");
            heights.push_back(bar->height());
            // The middle of the bar, read from the render.
            const QPoint mid = bar->mapTo(&pane, QPoint(bar->width() / 2, bar->height() / 2));
            const QColor seen = img.pixelColor(mid * 2);
            // Only a bar taller than the 2-point minimum has dictations. It must be drawn in the
            // accent colour at its centre, and an empty bar must not be.
            const bool any = bar->height() > 2;
            const BrandColor want = any ? Brand::accent(dark) : Brand::line(dark);
            if (any)
                EXPECT_EQ(seen.rgb(), CardText::ink(want).rgb()) << c->property("key").toString().toStdString();
            else
                EXPECT_NE(seen.rgb(), CardText::ink(Brand::accent(dark)).rgb());
        }
        // The week runs Saturday to Friday, so Wednesday is index 4. Today's 4 is the top count
        // and gets 84, and Wednesday's 2 gets 84 × 2 / 4 = 42.
        EXPECT_EQ(heights, (std::vector<int>{2, 2, 2, 2, 42, 2, 84})) << "today 4 of top 4, Wednesday 2 of 4";
        EXPECT_EQ(columns[0]->toolTip().toStdString(), "Nothing on Saturday, 9 January");
        EXPECT_EQ(columns[4]->toolTip().toStdString(), "Show the 2 dictations from Wednesday, 13 January");

        // A click on an empty day sets no filter.
        click(columns[0]);  // an empty day does nothing
        EXPECT_FALSE(store->dayFilter());
        click(columns[6]);
        EXPECT_EQ(store->dayFilter(), "Today");
        EXPECT_EQ(store->pane(), Pane::dictations);

        QApplication::processEvents();  // the redrawn rows show on the next turn
        // The app rows are sorted by count: mail with 4, then elsewhere with 2 at index 1. The
        // drill sets the app and clears the day set by the column click.
        click(shown(pane, "appRow").at(1));
        EXPECT_EQ(store->appFilter(), "elsewhere");
        EXPECT_FALSE(store->dayFilter());
        EXPECT_TRUE(shown(pane, "compare").empty()) << "no comparison card without Corvinet";
        pane.hide();
    }
    // Two drills per theme, over two themes, give four searches.
    EXPECT_EQ(statCount("history.searched"), 4);
}

}  // namespace
}  // namespace murmelo::test
