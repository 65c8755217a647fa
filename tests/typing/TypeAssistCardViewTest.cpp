// The suggestion card's view: its texts and enabling rules, the text area's heights, the bold changed
// words as laid-out formats, the resize grip's cursor and drag messages, and offscreen renders at 2x
// in light and dark checked by pixels (ground, border, clear corners, the primary fill, the dimmed
// chevron).
#include "typing/TypeAssistCardView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextFragment>

#include <cmath>

#include "delivery/TypeAssistPrefs.h"
#include "display/ViewInk.h"
#include "platform/Pointer.h"

using namespace murmelo;
using C = TypeAssistCard::Content;
using V = TypeAssistCardView;

namespace {

// Tests the card's view widget on its own. The view is built from a content plus an optional
// layout, actions and a dark flag, then checked through its buttons, counter, note, text rect and
// fitting size. The tests cover header text, enabling rules, text-area heights and the height the
// view reports back, bold marking of changed words, and the resize grip's cursor and drag
// messages. Rendering draws the widget into a 2x transparent image and compares pixels with the
// card's own colours. Small helpers convert colours to 0–255 channels, blend a translucent colour
// over the ground, and find the strongest difference inside a button.
TypeAssistCard::Offer offer(int64_t index = 0, int64_t count = 3, bool canUse = true, bool used = false) {
    TypeAssistCard::Offer o;
    o.pieces = {{"hi sam", false}, {" ", true}, {"Thanks", true}, {" for the deck.", false}};
    o.seat = "ChatGPT";
    o.app = "WhatsApp";
    o.when = "4:31pm";
    o.index = index;
    o.count = count;
    o.canUse = canUse;
    o.used = used;
    return o;
}

// One sentence is repeated and cut to exactly the requested length, all as a single changed piece,
// so the text's size is known while it wraps.
TypeAssistCard::Offer longOffer(size_t characters) {
    TypeAssistCard::Offer o = offer();
    const std::string sentence = "We can talk about the slides on Thursday or Friday. ";
    std::string text;
    while (text.size() < characters) text += sentence;
    text.resize(characters);
    o.pieces = {{text, true}};
    return o;
}

QImage render(QWidget& w) {
    // A device pixel ratio of 2 lets the widget paint in points while each point covers 2×2
    // pixels. The transparent fill makes anything left unpainted, such as the corners, read alpha
    // 0.
    QImage img(w.width() * 2, w.height() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

// The colour a pixel shows, in 0-255 channels.
struct Rgb {
    int r, g, b, a;
};
Rgb at(const QImage& img, double xPt, double yPt) {
    // A point position becomes a pixel by doubling and truncating, so (6, 50.25) reads pixel (12,
    // 100).
    const QColor c = QColor::fromRgba(img.pixel(static_cast<int>(xPt * 2), static_cast<int>(yPt * 2)));
    return {c.red(), c.green(), c.blue(), c.alpha()};
}
Rgb rgb(const BrandColor& c) {
    // Channels stored as 0–1 are scaled and rounded, so 0.5 becomes 128.
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255)), int(std::lround(c.a * 255))};
}
// `over` at its alpha on an opaque ground.
Rgb blend(const BrandColor& over, const BrandColor& ground) {
    const double a = over.a;
    // Each channel is over·a + ground·(1 − a) with an opaque result. For example, a = 0.25 over a
    // ground of 1.0 with over at 0 gives 0.75, which is 191.
    return rgb({over.r * a + ground.r * (1 - a), over.g * a + ground.g * (1 - a), over.b * a + ground.b * (1 - a), 1});
}
void expectNear(const Rgb& got, const Rgb& want, int tolerance, const std::string& what) {
    // Alpha is not compared; callers check it separately where it matters.
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}
// The largest channel distance from the ground inside a button's square.
int strongest(const QImage& img, const QWidget& b, const Rgb& ground) {
    int best = 0;
    const QRect r = b.geometry();
    // QRect's bottom and right are inclusive, hence the +1 before doubling, so the scan covers
    // every pixel of the button.
    for (int y = r.top() * 2; y < (r.bottom() + 1) * 2; ++y)
        for (int x = r.left() * 2; x < (r.right() + 1) * 2; ++x) {
            const QColor c = QColor::fromRgba(img.pixel(x, y));
            best = std::max({best, std::abs(c.red() - ground.r), std::abs(c.green() - ground.g), std::abs(c.blue() - ground.b)});
        }
    return best;
}

}  // namespace

// The seat always appears. The app follows after " · " only when set, and the time follows after
// ", " only when set.
TEST(CardView, HeaderTitleNamesTheSeatAppAndTime) {
    struct Case {
        std::string app, when, title;
    } cases[] = {
        {"WhatsApp", "4:31pm", "Improved by ChatGPT · WhatsApp, 4:31pm"},
        {"", "", "Improved by ChatGPT"},
        {"", "Yesterday 9:05am", "Improved by ChatGPT, Yesterday 9:05am"},
        {"Mail", "", "Improved by ChatGPT · Mail"},
    };
    for (const Case& c : cases) {
        TypeAssistCard::Offer o = offer();
        o.app = c.app;
        o.when = c.when;
        EXPECT_EQ(V::title(o), c.title);
    }
}

// Stepping controls appear only when count is above 1. The counter reads index+1 of count. Earlier
// is enabled while index < count−1 and Newer while index > 0, so an index of 7 out of 3 leaves
// only Newer enabled and reads "8 of 3".
TEST(CardView, SteppingControlsFollowTheCountAndIndex) {
    struct Case {
        int64_t index, count;
        bool shown, earlier, newer;
        const char* counter;
    } cases[] = {
        {0, 0, false, false, false, ""},   {0, 1, false, false, false, ""},
        {0, 3, true, true, false, "1 of 3"}, {1, 3, true, true, true, "2 of 3"},
        {2, 3, true, false, true, "3 of 3"}, {7, 3, true, false, true, "8 of 3"},  // past the end: only newer
    };
    for (const Case& c : cases) {
        V v(C::ofOffer(offer(c.index, c.count)));
        auto* earlier = v.button("Earlier suggestion");
        auto* newer = v.button("Newer suggestion");
        ASSERT_EQ(earlier != nullptr, c.shown) << c.index << "/" << c.count;
        ASSERT_EQ(newer != nullptr, c.shown);
        EXPECT_EQ(v.counter().value_or(""), c.counter);
        if (!c.shown) continue;
        EXPECT_EQ(earlier->isEnabled(), c.earlier) << c.index;
        EXPECT_EQ(newer->isEnabled(), c.newer) << c.index;
    }
}

// A usable offer has "Use it" as its primary button, a separate copy button and no note. An
// unusable offer makes Copy (or Copied while flashing) the primary button, drops the separate one,
// and picks its note by whether the offer was used. The primary button always carries the use-key
// label.
TEST(CardView, ButtonsAndNoteFollowWhetherTheOfferCanBeUsed) {
    struct Case {
        bool canUse, used, copied;
        const char* primary;
        bool copyButton;
        std::optional<std::string> note;
    } cases[] = {
        {true, false, false, "Use it", true, std::nullopt},
        {true, false, true, "Use it", true, std::nullopt},
        {false, true, false, "Copy", false, "You used this one. Copy it to use it again."},
        {false, true, true, "Copied", false, "You used this one. Copy it to use it again."},
        {false, false, false, "Copy", false,
         "Your message has changed since this suggestion, so Copy it and paste where you want it."},
    };
    for (const Case& c : cases) {
        V::Layout layout;
        layout.copied = c.copied;
        V v(C::ofOffer(offer(0, 1, c.canUse, c.used)), layout, {}, false);
        auto* primary = v.button(c.primary);
        ASSERT_NE(primary, nullptr) << c.primary;
        EXPECT_EQ(primary->kind, V::Button::Kind::primary);
        EXPECT_EQ(primary->shortcut, TypeAssistPrefs::useKeyLabel());
        const std::string copyWord = c.copied ? "Copied" : "Copy";
        auto* copy = v.button(copyWord);
        EXPECT_EQ(copy != nullptr && copy->kind == V::Button::Kind::copy, c.copyButton) << c.primary;
        EXPECT_EQ(v.note(), c.note);
    }
    // A note adds its height to the card.
    V usable(C::ofOffer(offer(0, 1, true)));
    V stale(C::ofOffer(offer(0, 1, false)));
    // The note line makes the card more than 10 points taller.
    EXPECT_GT(stale.fittingSize().height(), usable.fittingSize().height() + 10);
}

// The fit button is named for what pressing it will do, and its tooltip is its help text. Not now
// is present in both states.
TEST(CardView, FitButtonNamesWhatItWillDo) {
    for (bool fitting : {true, false}) {
        V::Layout layout;
        layout.fitting = fitting;
        V v(C::ofOffer(offer()), layout, {}, false);
        auto* b = v.button(fitting ? "Compact size" : "Fit the whole suggestion");
        ASSERT_NE(b, nullptr) << fitting;
        EXPECT_EQ(b->symbol, fitting ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right");
        EXPECT_TRUE(b->isEnabled());
        EXPECT_EQ(b->toolTip().toStdString(), b->help);
        EXPECT_NE(v.button("Not now"), nullptr);
    }
}

// Line contents are 400 wide and have no text area. Their Put back or Undo buttons are line
// buttons 26 points high.
TEST(CardView, NoteLinesAndTheirButtons) {
    struct Case {
        C content;
        std::string text;
        std::optional<std::string> button;
    } cases[] = {
        {C::fixed("Fixed: tomorrow"), "Fixed: tomorrow", "Put back"},
        {C::note("Nothing to change."), "Nothing to change.", std::nullopt},
        {C::replaced(), "Replaced with the improved version.", "Put back"},
        {C::polished(), "Murmelo polished your text.", "Undo"},
    };
    for (const Case& c : cases) {
        V v(c.content);
        EXPECT_EQ(v.lineText(), c.text);
        EXPECT_EQ(v.fittingSize().width(), 400);
        EXPECT_EQ(v.textArea(), nullptr);
        if (c.button) {
            ASSERT_NE(v.button(*c.button), nullptr) << c.text;
            EXPECT_EQ(v.button(*c.button)->kind, V::Button::Kind::line);
            EXPECT_EQ(v.button(*c.button)->height(), 26);
        } else {
            EXPECT_EQ(v.button("Put back"), nullptr);
            EXPECT_EQ(v.button("Undo"), nullptr);
        }
    }
    // A long note stays at two lines.
    V two(C::note(std::string(10000, 'w') + " words"));
    V one(C::note("short"));
    EXPECT_LE(two.fittingSize().height(), one.fittingSize().height() * 2);
}

TEST(CardView, TextAreaHeightsAndTheReportedNaturalHeight) {
    std::vector<double> reported;
    V::Actions actions;
    // The callback fires once per construction with min(natural height, textMax). The shortView
    // case shows the natural height, and the longView case shows 190.
    actions.textHeight = [&](double h) { reported.push_back(h); };

    // Short: its natural height, reported as such.
    V::Layout fit;
    fit.textMax = 520;
    V shortView(C::ofOffer(offer()), fit, actions, false);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], shortView.naturalTextHeight());
    EXPECT_EQ(shortView.textRect().height(), shortView.naturalTextHeight());

    // Long: capped at the greatest height, and so is the report.
    V::Layout compact;
    compact.textMax = 190;
    V longView(C::ofOffer(longOffer(2500)), compact, actions, false);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_GT(longView.naturalTextHeight(), 190);
    EXPECT_EQ(longView.textRect().height(), 190);
    EXPECT_EQ(reported[1], 190);

    // A fixed height is exact, shorter or taller than the text.
    for (double fixed : {150.0, 400.0}) {
        V::Layout l;
        l.textFixed = fixed;
        l.fitting = false;
        V v(C::ofOffer(offer()), l, {}, false);
        EXPECT_EQ(v.textRect().height(), fixed);
        EXPECT_EQ(v.textArea()->height(), fixed);
    }

    // 10,000 characters and no pieces both lay out.
    V huge(C::ofOffer(longOffer(10000)), compact, {}, false);
    EXPECT_EQ(huge.textRect().height(), 190);
    TypeAssistCard::Offer empty = offer();
    empty.pieces.clear();
    V none(C::ofOffer(empty), compact, {}, false);
    EXPECT_GE(none.fittingSize().height(), 14 + 22 + 10 + 10 + 30 + 14);
    // Wider cards wrap less.
    V::Layout wide = compact;
    wide.width = 800;
    V wideView(C::ofOffer(longOffer(2500)), wide, {}, false);
    EXPECT_LT(wideView.naturalTextHeight(), longView.naturalTextHeight());
    EXPECT_EQ(wideView.fittingSize().width(), 800);
}

TEST(CardView, ChangedWordsAreBoldAndBlankChangesStayPlain) {
    QTextDocument doc;
    // Changed pieces with visible text are bold, while changed pieces made only of blanks stay
    // plain. The "\n" starts a new block, and every fragment takes the ink colour for the flag
    // passed.
    V::marked(doc, {{"hi ", false}, {"Sam", true}, {"  ", true}, {"thanks", false}, {"\n", true}, {"Bye", true}}, true);
    EXPECT_EQ(doc.toPlainText().toStdString(), "hi Sam  thanks\nBye");
    std::vector<std::pair<std::string, bool>> runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            runs.emplace_back(f.text().toStdString(), f.charFormat().fontWeight() >= QFont::Bold);
            EXPECT_EQ(f.charFormat().foreground().color(), ViewInk::toQ(Brand::ink(true)));
        }
    // Runs of one format merge: the blank change joins the plain words after it.
    const std::vector<std::pair<std::string, bool>> want = {{"hi ", false}, {"Sam", true}, {"  thanks", false}, {"Bye", true}};
    EXPECT_EQ(runs, want);
}

TEST(CardView, GripPushesTheCrosshairAndSendsResizeOnlyForARealDrag) {
    platform::Cursor::reset();
    std::vector<std::pair<bool, bool>> sent;
    V::Actions actions;
    actions.resize = [&](bool b, bool e) { sent.emplace_back(b, e); };
    auto view = std::make_unique<V>(C::ofOffer(offer()), V::Layout{}, actions, false);
    QWidget* grip = view->grip();
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->toolTip().toStdString(), "Drag to resize");
    EXPECT_EQ(grip->accessibleName().toStdString(), "Resize");
    // The grip is 18×22 points.
    EXPECT_EQ(grip->size(), QSize(18, 22));

    // Entering pushes the crosshair onto the cursor stack, and leaving pops it back to depth 0.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(105, 105));
    QApplication::sendEvent(grip, &enter);
    EXPECT_EQ(platform::Cursor::current(), platform::Cursor::Shape::crosshair);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grip, &leave);
    EXPECT_EQ(platform::Cursor::depth(), 0u);

    const auto mouse = [&](QEvent::Type t, QPointF global) {
        QMouseEvent e(t, QPointF(5, 5), QPointF(5, 5), global, Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grip, &e);
    };
    // Under a point: a click, not a drag.
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseMove, {100.4, 100.3});
    mouse(QEvent::MouseButtonRelease, {100.4, 100.3});
    EXPECT_TRUE(sent.empty());
    // A drag: begin on the first change, then changes, then the end.
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseMove, {101, 100});
    mouse(QEvent::MouseMove, {130, 140});
    mouse(QEvent::MouseButtonRelease, {130, 140});
    const std::vector<std::pair<bool, bool>> want = {{true, false}, {false, false}, {false, true}};
    EXPECT_EQ(sent, want);

    // A view replaced while the pointer is over its grip leaves the cursor stack as it found it.
    QApplication::sendEvent(grip, &enter);
    view.reset();
    EXPECT_EQ(platform::Cursor::depth(), 0u);
}

TEST(CardView, RendersAt2xWithTheCardsColoursInLightAndDark) {
    // For each theme, the ground is checked 6 points in and the edge colour, blended over the
    // ground, at x 0. Both outer corners must be fully transparent, and the inner ground fully
    // opaque.
    for (bool dark : {false, true}) {
        const std::string theme = dark ? "dark" : "light";
        V v(C::ofOffer(offer(0, 3)), V::Layout{}, {}, dark);
        const QImage img = render(v);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), v.width() * 2);
        const Rgb ground = rgb(V::Card::ground(dark));
        const double midY = v.height() / 2.0;

        // The ground inside the margin, the border at the very edge, and clear corners.
        expectNear(at(img, 6, midY), ground, 2, theme + " ground");
        expectNear(at(img, 0, midY), blend(V::Card::edge(dark), V::Card::ground(dark)), 10, theme + " border");
        EXPECT_EQ(at(img, 0, 0).a, 0) << theme;
        EXPECT_EQ(at(img, 1, 1).a, 0) << theme;
        EXPECT_EQ(at(img, v.width() - 0.5, v.height() - 0.5).a, 0) << theme;
        EXPECT_EQ(at(img, 6, midY).a, 255) << theme;

        // The primary button's fill, in its left margin.
        const QRect use = v.button("Use it")->geometry();
        expectNear(at(img, use.x() + 5, use.y() + use.height() / 2.0), rgb(V::Card::button(dark)), 2, theme + " button");

        // The newer chevron is disabled at the newest suggestion: drawn at 35 % of the enabled one.
        const int on = strongest(img, *v.button("Earlier suggestion"), ground);
        const int off = strongest(img, *v.button("Newer suggestion"), ground);
        ASSERT_GT(on, 40) << theme;
        EXPECT_NEAR(double(off) / on, 0.35, 0.05) << theme << " " << off << "/" << on;
    }
}
