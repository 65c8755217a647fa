// The picker: its face, opening and closing through the presenter, the click on its own face that
// closes the popup and must not reopen it, choosing and cancelling, a second picker replacing the
// first, and the accessible increment and decrement.
#include "tests/QMMenuKit/KitFixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <deque>

using namespace murmelo;
using namespace murmelo::test;
using Opt = QMMenuOption<int>;
using Picker = QMMenuPicker<int>;

namespace {
// Holds the value a picker is bound to. It starts at 2, which `fruit()` maps to Banana. `writes`
// counts setter calls, so tests can check that a choice writes once and a cancel writes nothing.
struct Bound {
    int value = 2;
    int writes = 0;
    QMBinding<int> binding() {
        // The getter and setter capture `this`, so a `Bound` must not move while a picker holds
        // its binding. The comma operator both stores the value and counts the write.
        return {[this] { return value; }, [this](const int& v) { value = v, ++writes; }};
    }
};
// Values run 1 to 4. Cherry (3) gets `true` as its last argument, and the tests treat that as
// disabled: Down, increment and decrement all step over it.
std::vector<Opt> fruit() {
    return {Opt("Apple", 1), Opt("Banana", 2), Opt("Cherry", 3, {}, {}, true), Opt("Damson", 4)};
}
// Sends a left press and then a release at the widget's centre, with the global point from
// `mapToGlobal`. `sendEvent` delivers them synchronously, so their effects show on the next line.
void click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QCoreApplication::sendEvent(w, &up);
}
// Only a KeyPress is sent, with no release; the picker and its list act on the press alone.
void press(QWidget* w, int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
}  // namespace

class PickerTest : public KitTest {
public:
    // A value a picker is bound to. It lives as long as the fixture, because the pickers do: the popup
    // that closes in TearDown still reads its picker's value.
    Bound& bound() { return bounds_.emplace_back(); }
    // Parents the picker to `host` when the fixture has one, otherwise to a freshly opened parent.
    // The 200×44 geometry is what the anchor-width check (200 − 6) relies on.
    Picker* makePicker(Bound& b, std::vector<Opt> opts = fruit(), QPoint at = {40, 40}) {
        QWidget* top = host ? host.get() : openParent();
        auto* p = new Picker("Fruit", b.binding(), std::move(opts), 12, top);
        p->setGeometry(QRect(at, QSize(200, 44)));
        return p;
    }
    // The same click the Mac delivers: the parent becomes key under the pointer (the popup resigns),
    // then the face gets the click.
    void clickFace(Picker* p) {
        // Order matters. The pointer is put over the face before the parent becomes key, so the
        // presenter sees the close as `ownField`. Only then does the click arrive, and the picker
        // swallows it.
        pointAt(p, {p->width() / 2.0, p->height() / 2.0});
        parent->makeKeyWindow();
        click(p);
    }

private:
    // A deque, because `emplace_back` never relocates existing elements. Earlier `Bound`s stay
    // where their bindings' captured `this` points.
    std::deque<Bound> bounds_;
};

TEST_F(PickerTest, FaceShowsTheChoiceOrTheLabel) {
    Bound& b = bound();
    Picker* p = makePicker(b);
    EXPECT_EQ(p->face()->text, "Banana");
    EXPECT_FALSE(p->face()->placeholder);
    EXPECT_EQ(p->accessibilityValue(), "Banana");
    EXPECT_EQ(p->accessibilityLabel(), "Fruit");
    EXPECT_EQ(p->accessibilityHint(), "Shows the choices");
    // 99 matches no option, so the face falls back to the label as a placeholder and the
    // accessible value reads "None".
    b.value = 99;
    p->refreshFace();
    EXPECT_EQ(p->face()->text, "Fruit");
    EXPECT_TRUE(p->face()->placeholder);
    EXPECT_EQ(p->accessibilityValue(), "None");
    Bound& twice = bound();
    Picker* d = makePicker(twice, {Opt("First", 2), Opt("Second", 2)}, {40, 100});
    EXPECT_EQ(d->face()->text, "First") << "equal values: the first option shows";
}

TEST_F(PickerTest, ClickOpensAPopupAgainstTheFaceAtLeast220Wide) {
    Bound& b = bound();
    Picker* p = makePicker(b);
    click(p);
    ASSERT_TRUE(p->isOpen());
    ASSERT_NE(QMPopupPresenter::shared().panel(), nullptr);
    EXPECT_EQ(p->popupToken(), QMPopupPresenter::shared().ledger().current);
    EXPECT_TRUE(p->face()->open) << "the chevron turns up while open";
    const auto anchor = p->anchor()->screenRect();
    ASSERT_TRUE(anchor);
    EXPECT_DOUBLE_EQ(anchor->width, 200 - 6) << "the anchor is the field, inside the halo room";
    // 220 is the minimum width passed to the presenter; the extra 36 is the shadow margin on both
    // sides.
    EXPECT_GE(QMPopupPresenter::shared().panel()->frame().width, 220 + 36);
    ASSERT_NE(p->list(), nullptr);
    // The list opens highlighting the bound value, 2 (Banana).
    EXPECT_EQ(p->list()->highlightedValue(), 2);
}

TEST_F(PickerTest, AClickOnTheOwnFaceClosesAndDoesNotReopen) {
    Bound& b = bound();
    Picker* p = makePicker(b);
    click(p);
    ASSERT_TRUE(p->isOpen());
    clickFace(p);
    EXPECT_FALSE(p->isOpen()) << "closed as ownField and the same click swallowed";
    EXPECT_EQ(QMPopupPresenter::shared().panel(), nullptr);
    EXPECT_FALSE(p->swallowTap()) << "the swallowed click used the flag up";

    // A click on the face that comes without its own activation leaves the flag for 0.5 s.
    click(p);
    ASSERT_TRUE(p->isOpen());
    // The pointer is inside the face, and the parent becomes key with no click following. The
    // popup closes as `ownField` and the swallow flag is left set.
    pointAt(p, {20, 20});
    parent->makeKeyWindow();
    EXPECT_FALSE(p->isOpen());
    EXPECT_TRUE(p->swallowTap());
    // The flag lasts 0.5 s on the test clock: still set at 0.49 s, gone at 0.51 s.
    platform::Clock::advance(0.49);
    EXPECT_TRUE(p->swallowTap());
    platform::Clock::advance(0.02);
    EXPECT_FALSE(p->swallowTap());
    click(p);
    EXPECT_TRUE(p->isOpen()) << "a later click opens it again";
}

TEST_F(PickerTest, AClickElsewhereClosesWithoutSwallowing) {
    Bound& b = bound();
    Picker* p = makePicker(b);
    click(p);
    // This point lies far from the face, so the close counts as outside, nothing is swallowed and
    // nothing is written.
    platform::Screens::setMouseLocation({1400, 100});
    parent->makeKeyWindow();
    EXPECT_FALSE(p->isOpen());
    EXPECT_FALSE(p->swallowTap());
    EXPECT_EQ(b.writes, 0);
}

TEST_F(PickerTest, ChoosingWritesOnceAndGivesFocusBack) {
    Bound& b = bound();
    Picker* p = makePicker(b);
    click(p);
    auto* list = p->list();
    ASSERT_NE(list, nullptr);
    // Down moves from Banana and skips the disabled Cherry. Return then writes Damson (4) once,
    // closes the popup and hands focus back to the face.
    press(list, Qt::Key_Down);
    press(list, Qt::Key_Return);
    EXPECT_EQ(b.value, 4) << "Cherry is disabled: Down goes from Banana to Damson";
    EXPECT_EQ(b.writes, 1);
    EXPECT_FALSE(p->isOpen());
    EXPECT_TRUE(p->faceFocused());
    EXPECT_TRUE(parent->isKey());
    EXPECT_EQ(p->face()->text, "Damson");
    // Runs anything posted to the main run loop before the fixture tears down.
    platform::RunLoop::main().drainPosted();
}

TEST_F(PickerTest, EscapeClosesTheSameWayWithoutWriting) {
    Bound& b = bound();
    Picker* p = makePicker(b);
    click(p);
    press(p->list(), Qt::Key_Escape);
    EXPECT_FALSE(p->isOpen());
    EXPECT_EQ(b.writes, 0);
    EXPECT_TRUE(p->faceFocused());
    EXPECT_TRUE(parent->isKey());
}

TEST_F(PickerTest, ASecondPickerReplacesTheFirst) {
    Bound& b1 = bound();
    Bound& b2 = bound();
    Picker* first = makePicker(b1);
    Picker* second = makePicker(b2, fruit(), {40, 120});
    click(first);
    // Opening the second picker closes the first as replaced, and a replaced close does not return
    // focus to the first face.
    click(second);
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(second->isOpen());
    EXPECT_FALSE(first->faceFocused()) << "replaced: focus is not handed back";
    EXPECT_EQ(QMPopupPresenter::shared().ledger().current, second->popupToken());
}

TEST_F(PickerTest, KeyboardActivationToggles) {
    Bound& b = bound();
    Picker* p = makePicker(b);
    // Space on the face opens the popup, and a second Space closes it.
    press(p, Qt::Key_Space);
    EXPECT_TRUE(p->isOpen());
    press(p, Qt::Key_Space);
    EXPECT_FALSE(p->isOpen());
}

TEST_F(PickerTest, IncrementAndDecrementSkipDisabledAndStopAtTheEnds) {
    struct Case {
        int from;
        int dir;
        int want;
    };
    // Each case gives the start value, the direction and the expected value. Up from 2 skips 3 and
    // lands on 4. At 4 going up, or at 1 going down, the value stays. A start that is no enabled
    // option (3 going up, 99 going down) lands on 1.
    const Case cases[] = {{2, +1, 4}, {4, +1, 4}, {1, -1, 1}, {4, -1, 2}, {3, +1, 1}, {99, -1, 1}};
    for (const auto& c : cases) {
        Bound& b = bound();
        b.value = c.from;
        Picker* p = makePicker(b);
        c.dir > 0 ? p->accessibilityIncrement() : p->accessibilityDecrement();
        EXPECT_EQ(b.value, c.want) << c.from << (c.dir > 0 ? " up" : " down");
        EXPECT_FALSE(p->isOpen());
        // Each picker is deleted so the next case starts fresh; its `Bound` stays alive in the
        // deque.
        delete p;
    }
    Bound& b = bound();
    Picker* off = makePicker(b);
    // A disabled picker ignores increment, shows a disabled face and does not open on a click.
    off->setEnabled(false);
    off->accessibilityIncrement();
    EXPECT_EQ(b.value, 2);
    EXPECT_TRUE(off->face()->disabled);
    click(off);
    EXPECT_FALSE(off->isOpen());
    Bound& none = bound();
    // With no options, increment has nothing to choose, so the setter is never called.
    Picker* empty = makePicker(none, {});
    empty->accessibilityIncrement();
    EXPECT_EQ(none.writes, 0);
}

TEST_F(PickerTest, APickerInNoWindowClosesAtOnce) {
    Bound& b = bound();
    // This picker has no parent widget, so its anchor has no window. `activate()` is dismissed at
    // once, and a dismissed close still gives focus back to the face.
    Picker lonely("Fruit", b.binding(), fruit());
    lonely.resize(200, 44);
    lonely.activate();
    EXPECT_FALSE(lonely.isOpen()) << "dismissed at once: the anchor has no window";
    EXPECT_TRUE(lonely.faceFocused());
    EXPECT_EQ(QMPopupPresenter::shared().panel(), nullptr);
}

TEST_F(PickerTest, ThePickerGoingAwayClosesItsPopup) {
    Bound& b = bound();
    Picker* p = makePicker(b);
    click(p);
    ASSERT_NE(QMPopupPresenter::shared().panel(), nullptr);
    // Deleting the picker while its popup is open must take the panel down with it.
    delete p;
    EXPECT_EQ(QMPopupPresenter::shared().panel(), nullptr);
    platform::RunLoop::main().drainPosted();
}
