// The one presenter: tokens and stale closes, every close reason with what it means for focus and a
// staged value, the panel's window facts (level, child of the parent, key, alpha and its fade), and
// what happens when the parent closes or moves.
#include "tests/QMMenuKit/KitFixture.h"

#include <QLabel>

using namespace murmelo;
using namespace murmelo::test;
using platform::Rect;

namespace {
// The owner's log outlives the owner, since a popup may still be open when a test ends.
struct Owner {
    // The log is held by `shared_ptr`, and `fn()` captures a copy of that pointer. The closure can
    // therefore still record after the `Owner` is gone.
    std::shared_ptr<std::vector<QMPopupClose>> log = std::make_shared<std::vector<QMPopupClose>>();
    std::vector<QMPopupClose>& reasons = *log;
    QMPopupPresenter::OnClose fn() {
        return [l = log](QMPopupClose r) { l->push_back(r); };
    }
};
// Returns a content factory building a fixed 100×120 label. The 120 height gives the 168-point
// panel (120 + 48) seen below.
QMPopupPresenter::Content label(const char* text = "content") {
    return [text] {
        auto* l = new QLabel(text);
        l->setFixedSize(100, 120);
        return static_cast<QWidget*>(l);
    };
}
QMPopupPresenter& P() { return QMPopupPresenter::shared(); }
}  // namespace

// Only `dismissed` returns focus. `parentClosed` never commits the staged day. With the second
// argument true, `dismissed` stops committing while every other reason still commits.
TEST(QMPopupCloseTest, ReasonsAnswerFocusAndStagedDay) {
    struct Case {
        QMPopupClose reason;
        bool focus, staged, stagedEscaped;
    };
    const Case cases[] = {
        {QMPopupClose::dismissed, true, true, false},  {QMPopupClose::outside, false, true, true},
        {QMPopupClose::ownField, false, true, true},   {QMPopupClose::replaced, false, true, true},
        {QMPopupClose::parentClosed, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(returnsFocus(c.reason), c.focus) << closeName(c.reason);
        EXPECT_EQ(commitsStagedDay(c.reason, false), c.staged) << closeName(c.reason);
        EXPECT_EQ(commitsStagedDay(c.reason, true), c.stagedEscaped) << closeName(c.reason);
    }
}

TEST(QMPopupCloseTest, LedgerTokensOnlyGrow) {
    QMPopupLedger l;
    // `nullopt` is always owned, and token 0 counts as current before anything opens. Each
    // `open()` returns the next integer, and older tokens stop being owned.
    EXPECT_TRUE(l.owns(std::nullopt));
    EXPECT_TRUE(l.owns(0)) << "nothing opened yet: token 0 is current";
    EXPECT_EQ(l.open(), 1);
    EXPECT_EQ(l.open(), 2);
    EXPECT_FALSE(l.owns(1));
    EXPECT_TRUE(l.owns(2));
    EXPECT_TRUE(l.owns(std::nullopt));
}

class PresenterTest : public KitTest {};

TEST_F(PresenterTest, PresentShowsAChildPanelAtPopupLevelThatTakesTheKeys) {
    openParent();
    Owner o;
    const Rect anchor{300, 500, 120, 30};
    const int64_t t = P().present(anchor, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220, o.fn(), label());
    QMPopupPanel* panel = P().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(t, P().ledger().current);
    // The panel must sit at window level 101, become key while the parent stops being key, and
    // never become main.
    EXPECT_EQ(panel->level(), 101);
    EXPECT_EQ(panel->parentWindow(), parent.get());
    EXPECT_TRUE(panel->isKey());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(parent->isKey());
    EXPECT_FALSE(panel->canBecomeMain());
    EXPECT_EQ(panel->styleMask(), platform::WindowStyle::nonactivatingPanel);
    // 256 = the 220 minimum width + 36 of margins. The next check places the surface top 6 points
    // under the anchor, past the 18-point margin.
    EXPECT_DOUBLE_EQ(panel->frame().width, 256);
    EXPECT_DOUBLE_EQ(panel->frame().height, 120 + 48) << "content + 6 + 18 on each side";
    EXPECT_DOUBLE_EQ(panel->frame().y + panel->frame().height - 18, anchor.y - 6);
    // Two observers are registered while a popup is open; the close test expects zero once the
    // owner is told.
    EXPECT_EQ(P().observerCount(), 2u);
    ASSERT_TRUE(P().rootView());
    // x 282 is the anchor's x of 300 minus the 18-point margin.
    EXPECT_EQ(P().rootView()->geometry(), QRect(282, 982 - int(panel->frame().y + panel->frame().height), 256, 168))
        << "the Qt window sits at the record's frame, flipped to top-left";
    EXPECT_TRUE(o.reasons.empty());
}

TEST_F(PresenterTest, FadeRunsOnTheClockAndIsSkippedUnderReduceMotion) {
    openParent();
    Owner o;
    P().present({300, 500, 120, 30}, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::dark, 220, o.fn(), label());
    // The panel starts transparent and fades on the test clock: partway at 0.06 s, fully opaque by
    // 0.16 s.
    EXPECT_DOUBLE_EQ(P().panel()->alphaValue(), 0);
    platform::Clock::advance(0.06);
    EXPECT_GT(P().panel()->alphaValue(), 0.3);
    EXPECT_LT(P().panel()->alphaValue(), 0.7);
    platform::Clock::advance(0.1);
    EXPECT_DOUBLE_EQ(P().panel()->alphaValue(), 1);

    // With reduce motion on, the new popup replaces the old one and appears at full alpha
    // immediately.
    platform::AccessibilityDisplay::setReduceMotion(true);
    P().present({300, 500, 120, 30}, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::dark, 220, o.fn(), label());
    EXPECT_DOUBLE_EQ(P().panel()->alphaValue(), 1) << "no fade";
}

TEST_F(PresenterTest, EachCloseReasonReachesTheOwnerOnceAfterThePanelIsGone) {
    struct Case {
        const char* how;
        std::function<void(PresenterTest&, int64_t)> act;
        QMPopupClose want;
        bool parentKey;
    };
    const Rect anchor{300, 500, 120, 30};
    const std::vector<Case> cases = {
        {"dismiss", [](PresenterTest&, int64_t t) { P().dismiss(t); }, QMPopupClose::dismissed, true},
        {"click elsewhere",
         [](PresenterTest& f, int64_t) {
             // (700, 400) lies outside the anchor's 300–420 × 500–530 rect, so the parent becoming
             // key counts as outside.
             platform::Screens::setMouseLocation({700, 400});
             f.parent->makeKeyWindow();
         },
         QMPopupClose::outside, true},
        {"click on the control",
         [anchor](PresenterTest& f, int64_t) {
             // The pointer sits inside the anchor, so the same key change counts as `ownField`.
             platform::Screens::setMouseLocation({anchor.x + 10, anchor.y + 10});
             f.parent->makeKeyWindow();
         },
         QMPopupClose::ownField, true},
        {"another app came forward",
         [](PresenterTest&, int64_t) {
             platform::Screens::setMouseLocation({1000, 100});
             // Here the panel resigns key without the parent taking it, so the parent is still not
             // key afterwards.
             P().panel()->resignKey();
         },
         QMPopupClose::outside, false},
        {"parent closes", [](PresenterTest& f, int64_t) { f.parent->close(); }, QMPopupClose::parentClosed, false},
        {"another popup",
         [anchor](PresenterTest& f, int64_t) {
             // The replacing popup has no close callback. The old owner is told `replaced`, and
             // the new panel stays, so the panel checks below are skipped for this case.
             P().present(anchor, f.parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220, nullptr, label());
         },
         QMPopupClose::replaced, false},
    };
    for (const auto& c : cases) {
        openParent();
        Owner o;
        auto panelGoneWhenTold = std::make_shared<bool>(false);
        platform::AppWindow* w = parent.get();
        const int64_t t = P().present(anchor, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220,
                                      [l = o.log, panelGoneWhenTold, w](QMPopupClose r) {
                                          l->push_back(r);
                                          *panelGoneWhenTold = w->childWindows().empty() && P().observerCount() == 0;
                                      },
                                      label());
        QMPopupPanel* panel = P().panel();
        c.act(*this, t);
        ASSERT_EQ(o.reasons.size(), 1u) << c.how;
        EXPECT_EQ(o.reasons[0], c.want) << c.how;
        EXPECT_TRUE(*panelGoneWhenTold) << c.how;
        if (c.want != QMPopupClose::replaced) {
            EXPECT_EQ(P().panel(), nullptr) << c.how;
            EXPECT_FALSE(panel->isVisible()) << c.how;
        }
        EXPECT_EQ(parent->isKey(), c.parentKey) << c.how;
        // A `nullopt` token is always owned, so this closes whatever is still open. Draining
        // posted work then proves that no second report arrives later.
        P().close(QMPopupClose::dismissed, std::nullopt);
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(o.reasons.size(), 1u) << c.how << ": told exactly once";
    }
}

TEST_F(PresenterTest, StaleTokensDoNothing) {
    openParent();
    Owner first, second;
    const Rect anchor{300, 500, 120, 30};
    const int64_t t1 = P().present(anchor, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220, first.fn(), label());
    const int64_t t2 = P().present(anchor, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220, second.fn(), label());
    // Tokens are consecutive. Opening the second popup tells the first owner `replaced`.
    EXPECT_EQ(t2, t1 + 1);
    ASSERT_EQ(first.reasons, std::vector{QMPopupClose::replaced});
    // `t1` is stale, so both this dismiss and this close are ignored.
    P().dismiss(t1);
    P().close(QMPopupClose::outside, t1);
    EXPECT_NE(P().panel(), nullptr) << "the newer popup stays";
    EXPECT_TRUE(second.reasons.empty());
    P().close(QMPopupClose::outside, std::nullopt);
    EXPECT_EQ(second.reasons, std::vector{QMPopupClose::outside});
    // The popup is already closed, so this dismiss leaves the owner with one reason.
    P().dismiss(t2);
    EXPECT_EQ(second.reasons.size(), 1u) << "a close with nothing open does nothing";
}

TEST_F(PresenterTest, AnAnchorWithoutAWindowIsDismissedAtOnce) {
    openParent();
    Owner open, lonely;
    P().present({300, 500, 120, 30}, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220, open.fn(), label());
    const int64_t before = P().ledger().current;
    QMAnchor none;  // no view at all
    // A viewless anchor still takes a new token and replaces the open popup, then reports
    // `dismissed` to its own owner with no panel shown.
    const int64_t t = P().present(none, QMMenuStyle::drovemark(), QMColorScheme::light, 220, lonely.fn(), label());
    EXPECT_EQ(t, before + 1);
    EXPECT_EQ(open.reasons, std::vector{QMPopupClose::replaced});
    EXPECT_EQ(lonely.reasons, std::vector{QMPopupClose::dismissed});
    EXPECT_EQ(P().panel(), nullptr);

    // A view outside any window is handled the same way as no view at all.
    QWidget floating;  // a view in no window
    QMAnchor orphan;
    orphan.view = &floating;
    P().present(orphan, QMMenuStyle::drovemark(), QMColorScheme::light, 220, lonely.fn(), label());
    EXPECT_EQ(lonely.reasons.size(), 2u);
    EXPECT_EQ(P().panel(), nullptr);
}

TEST_F(PresenterTest, PresentingThroughAnAnchorUsesItsScreenRectAndWindow) {
    QWidget* top = openParent({200, 300, 600, 400});
    auto* control = new QWidget(top);
    // With the parent frame at (200, 300, 600, 400), the control's screen x is 200 + 40 = 240. Its
    // y flips to 300 + 400 − 50 − 40 = 610.
    control->setGeometry(40, 50, 180, 40);
    QMAnchor a;
    a.view = control;
    Owner o;
    P().present(a, QMMenuStyle::drovemark(), QMColorScheme::light, 220, o.fn(), label());
    ASSERT_TRUE(P().anchorRect());
    EXPECT_DOUBLE_EQ(P().anchorRect()->x, 240);
    EXPECT_DOUBLE_EQ(P().anchorRect()->y, 300 + 400 - 50 - 40);
    EXPECT_EQ(P().parent(), parent.get());
    EXPECT_DOUBLE_EQ(P().panel()->frame().x, 240 - 18);
}

TEST_F(PresenterTest, ThePanelMovesWithItsParentAndStaysOpenOnResize) {
    openParent();
    Owner o;
    P().present({300, 500, 120, 30}, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220, o.fn(), label());
    const Rect before = P().panel()->frame();
    // The panel shifts by the same offsets as the parent's frame. Shrinking the parent afterwards
    // leaves the popup open with no close reported.
    parent->setFrame({250, 280, 600, 400});
    EXPECT_DOUBLE_EQ(P().panel()->frame().x, before.x + 50);
    EXPECT_DOUBLE_EQ(P().panel()->frame().y, before.y - 20);
    parent->setFrame({250, 280, 300, 200});
    EXPECT_NE(P().panel(), nullptr);
    EXPECT_TRUE(o.reasons.empty());
}

TEST_F(PresenterTest, IncreasedContrastComesFromTheSystemSetting) {
    openParent();
    // The setting is switched on before `present`, and the content's environment picks it up,
    // resolving a line width of 1.5.
    platform::AccessibilityDisplay::setIncreaseContrast(true);
    P().present({300, 500, 120, 30}, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220, nullptr, label());
    EXPECT_TRUE(QMEnvironment::of(P().content()).increasedContrast);
    EXPECT_DOUBLE_EQ(QMEnvironment::of(P().content()).resolved().lineWidth(), 1.5);
}

TEST_F(PresenterTest, RefitGrowsDownFromAFixedTop) {
    openParent();
    QLabel* body = nullptr;
    P().present({300, 500, 120, 30}, parent.get(), QMMenuStyle::drovemark(), QMColorScheme::light, 220, nullptr, [&] {
        body = new QLabel("x");
        body->setFixedSize(100, 100);
        return static_cast<QWidget*>(body);
    });
    const Rect before = P().panel()->frame();
    body->setFixedSize(60, 300);
    // `refit` keeps the top (y + height) fixed and grows downward: 300 of content + 48 = 348. The
    // width is kept even though the content is now narrower.
    P().refit();
    const Rect after = P().panel()->frame();
    EXPECT_DOUBLE_EQ(after.y + after.height, before.y + before.height);
    EXPECT_DOUBLE_EQ(after.height, 348);
    EXPECT_DOUBLE_EQ(after.width, before.width) << "never narrower";
    P().close(QMPopupClose::dismissed, std::nullopt);
    // With nothing open, `refit` does nothing.
    P().refit();  // nothing open: nothing happens
}
