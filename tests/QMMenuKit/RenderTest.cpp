// Offscreen renders at 2x, light and dark, checked by their pixels: the picker face closed, open and
// disabled; an option list with group headings, a chosen option's check mark and a search field on
// the popup surface. The PNGs are written under the test's HOME and read back.
#include "tests/QMMenuKit/KitFixture.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>

using namespace murmelo;
using namespace murmelo::test;
using Opt = QMMenuOption<std::string>;

namespace {

// Sums the absolute red, green and blue differences and ignores alpha, so (10,20,30) against
// (12,18,30) gives 4; every tolerance in these tests is in this summed unit, out of a maximum of
// 765.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}
// `c` laid over `ground`, as the pixel would show it.
QColor over(const QMColor& c, const QMColor& ground) {
    // Blends each channel as c·a + ground·(1 − a) and returns an opaque colour; for example a
    // channel of 0 at opacity 0.06 over a ground channel of 1.0 comes out as 0.94.
    const double a = c.opacity;
    return QColor::fromRgbF(float(c.red * a + ground.red * (1 - a)), float(c.green * a + ground.green * (1 - a)),
                            float(c.blue * a + ground.blue * (1 - a)));
}
// Whether any pixel of `box` (points) is within `tolerance` of `want`.
bool anyPixelNear(const QImage& img, QRectF box, QColor want, int tolerance) {
    // Converts points to 2x pixels by doubling and truncating, so a box at (10, 5) sized 16×22
    // covers pixels (20, 10) through (52, 54); QRect's two-point form includes both corners.
    const QRect px(QPoint(int(box.left() * 2), int(box.top() * 2)), QPoint(int(box.right() * 2), int(box.bottom() * 2)));
    // Both loops are clamped to the image, so a box that runs past an edge, such as one above the
    // field's top, reads only real pixels.
    for (int y = std::max(0, px.top()); y <= std::min(img.height() - 1, px.bottom()); ++y)
        for (int x = std::max(0, px.left()); x <= std::min(img.width() - 1, px.right()); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Only nearly opaque pixels can match, so antialiased edges and translucent halo or
            // shadow pixels are not taken as the wanted colour.
            if (c.alpha() > 240 && distance(c, want) <= tolerance) return true;
        }
    return false;
}
// Reads one pixel at a point coordinate by doubling and truncating; a probe at 3.25 lands on pixel
// 6, which is why hairline probes add 0.25 to reach the first pixel row inside an edge.
QColor at(const QImage& img, double x, double y) { return img.pixelColor(int(x * 2), int(y * 2)); }

// Writes the image to renders/<name>.png under the test HOME and creates the folder first; callers
// load the file back, so their checks run on exactly what was written, and a failed write is
// recorded as a failed expectation.
QString save(const QImage& img, const std::string& name) {
    const QString dir = QString::fromStdString(home() + "/renders");
    QDir().mkpath(dir);
    const QString path = dir + "/" + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(img.save(path)) << name;
    return path;
}

// Pairs the word used in file names and failure messages with the colour scheme that the render
// uses.
struct Appearance {
    const char* name;
    QMColorScheme scheme;
};
// Each test that loops over this array renders and checks once in light and once in dark.
const Appearance appearances[] = {{"light", QMColorScheme::light}, {"dark", QMColorScheme::dark}};

}  // namespace

class RenderTest : public KitTest {};

// Checks one field face per appearance and state at 240×44 points, sampling corners, the hairline,
// the fill, the halo and the chevron area against colours taken from the resolved theme.
TEST_F(RenderTest, PickerFaceClosedOpenAndDisabled) {
    for (const auto& ap : appearances) {
        QMEnvironment env;
        env.colorScheme = ap.scheme;
        const QMResolved r = env.resolved();
        // The three cases are closed, open and disabled; open and disabled are never combined
        // here.
        struct State {
            const char* name;
            bool open, disabled;
        };
        for (const State st : {State{"closed", false, false}, State{"open", true, false}, State{"disabled", false, true}}) {
            QWidget box;
            // Setting the environment on the parent before the face is created lets the face take
            // the scheme from its ancestor.
            QMEnvironment::set(&box, env);
            // Parenting the face to the stack-allocated box means the box deletes it when each
            // iteration ends.
            auto* face = new QMFieldFace("English (US)", false, std::nullopt, QMGlyph::chevronDown, st.open, false,
                                         st.disabled, &box);
            face->setGeometry(0, 0, 240, 44);
            box.resize(240, 44);
            // Renders, saves as face-<state>-<appearance>.png and reloads, so the assertions read
            // the saved PNG.
            const QImage img = QImage(save(qmRender(box), std::string("face-") + st.name + "-" + ap.name));
            ASSERT_EQ(img.size(), QSize(480, 88)) << "2x";
            // The rect is in points, so probes below add fractions such as 0.5 or 0.25 and the at
            // helper doubles them.
            const QRectF field = face->fieldRect();  // (3, 3, 234, 38)
            // The corner outside the rounded field is clear (only the halo, when open, reaches it).
            EXPECT_LT(at(img, field.left() + 0.5, field.top() + 0.5).alpha(), st.open ? 140 : 10) << st.name;
            // Hairline inside the edge: accent when open, the resolved line otherwise (at 0.55 when disabled).
            const QColor edge = at(img, field.center().x(), field.top() + 0.25);
            // The edge colour depends on the state: accent when open, the resolved line colour
            // when enabled and closed, and only reduced alpha when disabled, because the faded
            // hairline over a transparent background has no fixed colour.
            if (st.open)
                EXPECT_LE(distance(edge, r.t.accent.qcolor()), 24) << ap.name;
            else if (!st.disabled)
                EXPECT_LE(distance(edge, r.line().qcolor()), 24) << ap.name;
            else
                EXPECT_LT(edge.alpha(), 170) << "disabled faces are drawn at 0.55";
            // The fill is the panel colour.
            const QColor fill = at(img, field.left() + 40, field.top() + 6);
            // The fill is compared only for enabled faces; a disabled face is faded, so its fill
            // is not the panel colour.
            if (!st.disabled) {
                EXPECT_LE(distance(fill, r.t.panel.qcolor()), 6) << ap.name << " " << st.name;
            }
            // The halo shows outside the field only while open.
            const QColor halo = at(img, field.center().x(), field.top() - 2);
            // The probe sits 2 points above the field, which is inside the 3-point margin around
            // it, so only the open face's halo can make it non-transparent.
            if (st.open)
                EXPECT_GT(halo.alpha(), 10);
            else
                EXPECT_EQ(halo.alpha(), 0);
            // The text and chevron are drawn (muted chevron on the right).
            EXPECT_TRUE(anyPixelNear(img, QRectF(field.right() - 26, field.top() + 8, 16, 22), r.t.muted.qcolor(), 60) ||
                        st.disabled)
                << "chevron in " << ap.name << " " << st.name;
        }
    }
}

// Builds a list of 14 options with two group runs, a detail line, one ungrouped option and a
// disabled one, then checks the popup surface, the row fills, the check mark, the search field and
// the headings in both appearances.
TEST_F(RenderTest, OptionListWithGroupsCheckMarkAndSearch) {
    std::vector<Opt> opts;
    // Options 0–3 are in group Installed and 4–7 in Available, which gives two headings; only
    // option 2 has a detail.
    for (int i = 0; i < 8; ++i) opts.emplace_back("Voice " + std::to_string(i), "v" + std::to_string(i),
                                                 i == 2 ? std::optional<std::string>("On this Mac") : std::nullopt,
                                                 std::string(i < 4 ? "Installed" : "Available"));
    // This option has neither detail nor group, so it is not part of either heading's run.
    opts.emplace_back("English (UK)", "en-GB");
    // The fifth argument true disables Extra 1 only.
    for (int i = 0; i < 5; ++i) opts.emplace_back("Extra " + std::to_string(i), "x" + std::to_string(i), std::nullopt,
                                                 std::nullopt, i == 1);
    // The list has 14 options, more than the 12 passed to the list below; the search field that
    // the checks need is asserted once the list is built.
    ASSERT_GT(opts.size(), 12u);
    for (const auto& ap : appearances) {
        QMEnvironment env;
        env.colorScheme = ap.scheme;
        env.qmStaticRender = true;
        const QMResolved r = env.resolved();
        // v2 is passed as the selection, which gets the check mark and accentSoft wash, and v1 as
        // the last argument, which is the row checked below for the hover fill.
        auto* list = new QMMenuList<std::string>(opts, std::string("v2"), "Voice", false, 12, nullptr, nullptr,
                                                 std::nullopt, std::string("v1"));
        QMPopupRootView root(r, list);
        QMEnvironment::set(&root, env);
        // The root is widened 60 points past its size hint and keeps its hinted height.
        root.resize(root.sizeHint().width() + 60, root.sizeHint().height());
        ASSERT_TRUE(list->showsSearch());
        const QImage img = QImage(save(qmRender(root), std::string("list-") + ap.name));
        ASSERT_FALSE(img.isNull());
        const QRectF s = root.surfaceRect();
        // Row, search-field and layout rects from the list are in list coordinates, and the
        // content begins 6 points inside the surface, so every rect is shifted by this origin
        // before sampling.
        const QPointF contentOrigin = s.topLeft() + QPointF(6, 6);

        // Corners are clear: just inside the surface's bounding box at a corner, outside the radius.
        for (QPointF c : {s.topLeft() + QPointF(0.5, 0.5), s.topRight() + QPointF(-1, 0.5),
                          s.bottomLeft() + QPointF(0.5, -1), s.bottomRight() + QPointF(-1, -1)}) {
            // The corner points lie inside the bounding box but outside the rounded corner, so
            // only a faint antialiased edge may show; alpha of 90 or more fails.
            const QColor px = at(img, c.x(), c.y());
            EXPECT_LT(px.alpha(), 90) << ap.name << " corner at " << c.x() << "," << c.y();
        }
        // The hairline lies inside the edge in the resolved line colour; the panel fill inside it.
        EXPECT_LE(distance(at(img, s.left() + 0.25, s.center().y()), r.line().qcolor()), 30) << ap.name;
        // Three points in from the left edge is past the 1-point hairline that the resolved theme
        // gives without increased contrast, so the pixel there must be the panel colour.
        EXPECT_LE(distance(at(img, s.left() + 3, s.center().y()), r.t.panel.qcolor()), 4) << ap.name;
        // Shadow below the surface, none far away.
        EXPECT_GT(at(img, s.center().x(), s.bottom() + 4).alpha(), 0);
        EXPECT_EQ(at(img, 1, 1).alpha(), 0);

        // The check mark of the chosen row is in the accent ink over the accent wash.
        const auto row = list->rowRect(*list->keyOf("v2"));
        ASSERT_TRUE(row);
        const QRectF rowOnImage = row->translated(contentOrigin);
        // The mark is looked for in a 16×16 box centred on the row, with its right side 12 points
        // in from the row's right edge.
        const QRectF mark(rowOnImage.right() - 12 - 16, rowOnImage.center().y() - 8, 16, 16);
        EXPECT_TRUE(anyPixelNear(img, mark, r.t.accentInk.qcolor(), 12)) << ap.name;
        // accentSoft is translucent, so the expected wash is accentSoft blended over the panel
        // rather than accentSoft's raw channels.
        EXPECT_LE(distance(at(img, rowOnImage.left() + 4, rowOnImage.center().y()), over(r.t.accentSoft, r.t.panel)), 6)
            << "chosen row washed in accentSoft";
        // The preview highlight row is filled with hover; an unremarkable row is not.
        const QRectF hl = list->rowRect(*list->keyOf("v1"))->translated(contentOrigin);
        // The hover row is compared with hover blended over the panel, and an ordinary row such as
        // v3 must show the plain panel within 3.
        EXPECT_LE(distance(at(img, hl.left() + 4, hl.center().y()), over(r.t.hover, r.t.panel)), 4);
        const QRectF plain = list->rowRect(*list->keyOf("v3"))->translated(contentOrigin);
        EXPECT_LE(distance(at(img, plain.left() + 4, plain.center().y()), r.t.panel.qcolor()), 3);
        // The search field: bg fill, focused accent border, halo.
        const QRectF field = list->searchFieldRect().translated(contentOrigin);
        // The top border of the field is sampled a quarter point inside its edge and must be near
        // the accent, while 4 points in from the left the fill must be bg.
        EXPECT_LE(distance(at(img, field.center().x(), field.top() + 0.25), r.t.accent.qcolor()), 30) << ap.name;
        EXPECT_LE(distance(at(img, field.left() + 4, field.center().y()), r.t.bg.qcolor()), 4) << ap.name;
        // Group headings are muted text above their runs.
        bool headingDrawn = false;
        // Only heading items are checked, and one heading with muted pixels is enough to pass.
        for (const auto& item : list->layoutItems())
            if (item.kind == QMMenuListView::Item::Kind::heading) {
                // Layout y values start below the search block, so its height is added before
                // shifting by the content origin; the probe is 200 points wide and as tall as the
                // item.
                const QRectF h = QRectF(0, item.y + list->searchBlockHeight(), 200, item.height).translated(contentOrigin);
                headingDrawn = headingDrawn || anyPixelNear(img, h, r.t.muted.qcolor(), 40);
            }
        EXPECT_TRUE(headingDrawn) << ap.name;
    }
}

TEST_F(RenderTest, IncreasedContrastThickensTheHairline) {
    QMEnvironment env;
    env.increasedContrast = true;
    env.qmStaticRender = true;
    auto* list = new QMMenuList<std::string>({Opt("One", "1")}, std::nullopt, "x", false, 12, nullptr, nullptr);
    QMPopupRootView root(env.resolved(), list);
    QMEnvironment::set(&root, env);
    root.resize(300, root.sizeHint().height());
    const QImage img = qmRender(root);
    const QRectF s = root.surfaceRect();
    // The expected hairline is the contrast line colour at 0.45 opacity blended over white, which
    // is the fill checked at 2.25 points below.
    const QColor expected = over(QMColor::hex(0x1F1E1C).withOpacity(0.45), QMColor::hex(0xFFFFFF));
    EXPECT_LE(distance(at(img, s.left() + 0.25, s.center().y()), expected), 30);
    // At 2x a 1.5-point line covers three pixel columns; 1.25 points maps to the third column, and
    // 2.25 points maps to the fifth, which is past the line.
    EXPECT_LE(distance(at(img, s.left() + 1.25, s.center().y()), expected), 40) << "1.5 points wide";
    EXPECT_LE(distance(at(img, s.left() + 2.25, s.center().y()), QColor(Qt::white)), 4);
}

// Checks every glyph listed for three things: it is sized by the shorter side of its rect, it is
// centred in that rect, and its size doubles when that side doubles.
TEST_F(RenderTest, GlyphsStrokeAtTheScaleOfTheSmallerSide) {
    for (QMGlyph g : {QMGlyph::check, QMGlyph::chevronDown, QMGlyph::chevronLeft, QMGlyph::chevronRight,
                      QMGlyph::calendar, QMGlyph::clock, QMGlyph::search}) {
        const QPainterPath square = QMGlyphs::path(g, QRectF(0, 0, 24, 24));
        // This rect has centre x 12 and shorter side 24, the same as the square, so the glyph must
        // come out identical.
        const QPainterPath wide = QMGlyphs::path(g, QRectF(-38, 0, 100, 24));  // same centre and smaller side
        EXPECT_EQ(square.boundingRect(), wide.boundingRect()) << int(g);
        const QPainterPath big = QMGlyphs::path(g, QRectF(0, 0, 48, 96));
        // A 48×96 rect has a shorter side of 48, twice the square's, so the width doubles.
        EXPECT_DOUBLE_EQ(big.boundingRect().width(), square.boundingRect().width() * 2) << int(g);
        // The glyph is centred in a rect whose centre y is 48; with square centre c the scaled
        // centre is 48 + 2(c − 12), which is 24 + 2c.
        EXPECT_DOUBLE_EQ(big.boundingRect().center().y(), 24 + 2 * square.boundingRect().center().y())
            << "centred on the longer side";
    }
    const QPainterPath check = QMGlyphs::path(QMGlyph::check, QRectF(0, 0, 24, 24));
    // Fixed coordinates of the check path at 24 points: x of element 0 and y of element 2.
    EXPECT_EQ(check.elementAt(0).x, 5);
    EXPECT_EQ(check.elementAt(2).y, 7);

    QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A stroke weight of 0 must leave every pixel transparent, and a weight of 2 must paint at
    // least one.
    for (double weight : {0.0, 2.0}) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        QMGlyphs::draw(p, QMGlyph::check, QRectF(0, 0, 48, 48), weight, Qt::red);
        p.end();
        bool any = false;
        // Both loops stop at the first painted pixel found.
        for (int y = 0; y < 48 && !any; ++y)
            for (int x = 0; x < 48 && !any; ++x) any = img.pixelColor(x, y).alpha() > 0;
        EXPECT_EQ(any, weight > 0) << weight;
    }
}

#include "QMMenuKit/ActionMenu.h"

// For each appearance, renders an action list with a titled section, a submenu entry and a
// destructive action, then drills into the submenu and checks the page's back row.
TEST_F(RenderTest, ActionMenuAndDrillPage) {
    for (const auto& ap : appearances) {
        QMEnvironment env;
        env.colorScheme = ap.scheme;
        const QMResolved r = env.resolved();
        // The first section is titled Edit and holds Copy, which has an icon and shortcut, and
        // Move to, which holds a nested section with Inbox; the untitled second section holds
        // Delete, whose fourth argument is true.
        std::vector<QMMenuSection> sections = {
            QMMenuSection({QMMenuAction("Copy", std::nullopt, std::string("doc.on.doc"), false, false, std::string("⌘C"), std::nullopt),
                           QMMenuAction("Move to", std::nullopt, std::nullopt, false, false, std::nullopt,
                                        std::vector<QMMenuSection>{QMMenuSection(
                                            {QMMenuAction("Inbox", std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt)},
                                            std::nullopt)})},
                          std::string("Edit")),
            QMMenuSection({QMMenuAction("Delete", std::nullopt, std::string("trash"), true, false, std::nullopt, std::nullopt)},
                          std::nullopt)};
        // The last argument names Copy, the row that is checked for the hover fill below.
        auto* list = new QMActionList(sections, false, nullptr, nullptr, std::string("Copy"));
        QMPopupRootView root(r, list);
        QMEnvironment::set(&root, env);
        root.resize(root.sizeHint().width() + 80, root.sizeHint().height());
        const QImage img = QImage(save(qmRender(root), std::string("actions-") + ap.name));
        const QPointF origin = root.surfaceRect().topLeft() + QPointF(6, 6);
        const auto items = list->layoutItems();
        // The nested Inbox action gets no item of its own in this list.
        ASSERT_EQ(items.size(), 5u);  // header, Copy, Move to, separator, Delete
        const QRectF del = QRectF(0, items[4].y, list->width(), items[4].height).translated(origin);
        EXPECT_TRUE(anyPixelNear(img, del, r.t.dangerInk.qcolor(), 40)) << "destructive row in danger ink, " << ap.name;
        // The separator is probed 6 points in from each side and 5 points below the top of its
        // item, and must show the resolved line colour.
        const QRectF sep(origin.x() + 6, origin.y() + items[3].y + 5, list->width() - 12, 1);
        EXPECT_LE(distance(at(img, sep.center().x(), sep.top() + 0.25), r.line().qcolor()), 24) << "separator, " << ap.name;
        const QRectF copy = QRectF(0, items[1].y, list->width(), items[1].height).translated(origin);
        EXPECT_LE(distance(at(img, copy.left() + 4, copy.center().y()), over(r.t.hover, r.t.panel)), 4) << "preview highlight";

        auto* drill = new QMActionDrill(sections, nullptr, nullptr);
        // Highlighting Move to and sending Return drills into its section; the drill's back label
        // then names the entry it came from.
        drill->list()->setHighlighted(std::string("Move to"));
        drill->list()->handleKey(QMActionList::ListKey::returnKey);
        QMPopupRootView page(r, drill);
        QMEnvironment::set(&page, env);
        page.resize(300, page.sizeHint().height());
        const QImage pimg = QImage(save(qmRender(page), std::string("drill-") + ap.name));
        const QPointF po = page.surfaceRect().topLeft() + QPointF(6, 6);
        // Only the back row's band at the top of the page, 200 points wide, is searched for
        // ink-coloured pixels.
        EXPECT_TRUE(anyPixelNear(pimg, QRectF(po.x(), po.y(), 200, QMActionDrill::backRowHeight), r.t.ink.qcolor(), 40))
            << "back row in ink, " << ap.name;
        EXPECT_EQ(drill->backLabel(), "Back from Move to");
        // Runs the work posted on the main loop during this appearance before its views leave
        // scope.
        platform::RunLoop::main().drainPosted();
    }
}
