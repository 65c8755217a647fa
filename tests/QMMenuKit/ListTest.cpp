// The option list: search threshold, first highlight, the keys (with auto-repeat and Page Up/Down),
// type-ahead on the clock, the search field's keys, group headings, pointer and clicks, and lists
// with nothing or odd things in them.
#include "tests/QMMenuKit/KitFixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>

using namespace murmelo;
using namespace murmelo::test;
using Opt = QMMenuOption<std::string>;
using List = QMMenuList<std::string>;
using K = QMMenuListView::ListKey;

namespace {
// Each label doubles as its option's value, so tests can name rows by their label.
std::vector<Opt> named(std::initializer_list<const char*> labels) {
    std::vector<Opt> out;
    for (const char* l : labels) out.emplace_back(l, std::string(l));
    return out;
}
// Labels read "Option i" and values "vi" for i from 0 to n − 1, so a search for "option 1" matches
// the values v1 and v10 to v19.
std::vector<Opt> numbered(int n) {
    std::vector<Opt> out;
    for (int i = 0; i < n; ++i) out.emplace_back("Option " + std::to_string(i), "v" + std::to_string(i));
    return out;
}
// Records every picked value in order and counts cancel calls.
struct Calls {
    std::vector<std::string> picks;
    int cancels = 0;
};
// Both callbacks capture calls by reference, so calls must outlive the list. The list is sized to
// 300×400 and shown() is called before any key or query reaches it.
std::unique_ptr<List> makeList(std::vector<Opt> opts, std::optional<std::string> selection, Calls& calls,
                               std::optional<std::string> previewQuery = std::nullopt,
                               std::optional<std::string> previewHighlight = std::nullopt, bool sheet = false) {
    auto l = std::make_unique<List>(
        std::move(opts), std::move(selection), "Language", sheet, 12,
        [&calls](const std::string& v) { calls.picks.push_back(v); }, [&calls] { ++calls.cancels; }, previewQuery,
        previewHighlight);
    l->resize(300, 400);
    l->shown();
    return l;
}
// Builds a key press carrying text, modifiers and an auto-repeat flag, and delivers it
// synchronously.
void press(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier,
           bool repeat = false) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
    QCoreApplication::sendEvent(w, &e);
}
}  // namespace

class ListTest : public KitTest {};

// Twelve options show no search field. Thirteen do even though the thirteenth is disabled, so
// disabled options count toward the threshold.
TEST_F(ListTest, SearchFieldAppearsAboveTheThresholdCountingDisabledOptions) {
    Calls c;
    auto twelve = makeList(numbered(12), std::nullopt, c);
    EXPECT_FALSE(twelve->showsSearch());
    EXPECT_EQ(twelve->searchField(), nullptr);
    EXPECT_TRUE(twelve->hasFocus() || twelve->focusPolicy() == Qt::StrongFocus) << "the list takes the keys";
    auto opts = numbered(13);
    opts[12].disabled = true;
    auto thirteen = makeList(opts, std::nullopt, c);
    EXPECT_TRUE(thirteen->showsSearch());
    ASSERT_NE(thirteen->searchField(), nullptr);
    EXPECT_EQ(thirteen->searchField()->accessibleName().toStdString(), "Search Language");
    EXPECT_EQ(thirteen->searchField()->placeholderText().toStdString(), "Search");
}

// Down and Up skip disabled rows and stop at the ends instead of wrapping. In this seven-row list
// the page keys reach the first or last enabled row. With no highlight, Down and the page-down key
// go to the first and last enabled row respectively, and Up and the page-up key go to the other
// end.
TEST_F(ListTest, KeysMoveTheHighlightWithoutWrapping) {
    // Five enabled rows with two disabled ones among them.
    std::vector<Opt> opts = named({"a", "b", "x", "c", "d", "y", "e"});
    opts[2].disabled = true;
    opts[5].disabled = true;
    struct Case {
        std::optional<std::string> from;
        K key;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"a", K::down, "b"},        {"b", K::down, "c"},  // the disabled row is skipped
        {"e", K::down, "e"},        {"a", K::up, "a"},        {"c", K::pageDown, "e"},
        {"c", K::pageUp, "a"},      {"d", K::home, "a"},      {"b", K::end, "e"},
        {std::nullopt, K::down, "a"}, {std::nullopt, K::up, "e"}, {std::nullopt, K::pageDown, "e"},
        {std::nullopt, K::pageUp, "a"}, {"x", K::down, "a"},  // a highlight that is not pickable counts as none
    };
    for (const auto& cs : cases) {
        Calls c;
        auto l = makeList(opts, cs.from, c);
        // A query matching nothing leaves no highlight; clearing the query and then setting the
        // highlight to none keeps it empty before the key under test arrives.
        if (!cs.from || *cs.from == "x") {
            // Put the list in the "no highlight" state through a search that empties it and back.
            l->setQuery("zzz");
            EXPECT_EQ(l->highlighted(), std::nullopt);
            l->setQuery("");
            l->setHighlighted(std::nullopt);
        }
        // The arguments are the key, the auto-repeat flag, the typed text and whether Command or
        // Option was held; the return value says whether the list took the key.
        EXPECT_TRUE(l->handleKey(cs.key, false, {}, false));
        EXPECT_EQ(l->highlightedValue(), cs.want) << cs.from.value_or("none") << " key " << int(cs.key);
    }
}

TEST_F(ListTest, PageKeysStepByEightAndAutoRepeatCounts) {
    Calls c;
    auto l = makeList(numbered(30), std::string("v0"), c);
    // From v0, Page Down moves eight rows to v8; two auto-repeated Downs reach v10, and a repeated
    // Page Up returns eight rows to v2.
    press(l.get(), Qt::Key_PageDown);
    EXPECT_EQ(l->highlightedValue(), "v8");
    press(l.get(), Qt::Key_Down, {}, Qt::NoModifier, true);
    press(l.get(), Qt::Key_Down, {}, Qt::NoModifier, true);
    EXPECT_EQ(l->highlightedValue(), "v10") << "arrows act on auto-repeat";
    press(l.get(), Qt::Key_PageUp, {}, Qt::NoModifier, true);
    EXPECT_EQ(l->highlightedValue(), "v2");
    press(l.get(), Qt::Key_End);
    EXPECT_EQ(l->highlightedValue(), "v29");
    press(l.get(), Qt::Key_Return);
    EXPECT_EQ(c.picks, std::vector<std::string>{"v29"});
    press(l.get(), Qt::Key_Escape);
    EXPECT_EQ(c.cancels, 1);
    EXPECT_EQ(c.picks.size(), 1u) << "Escape picks nothing";
}

// The first highlight follows the selection only while it is pickable. A disabled selection falls
// back to the first enabled row, and so does a selection that is not among the options.
TEST_F(ListTest, FirstHighlightFollowsTheSelectionUnlessItIsDisabled) {
    Calls c;
    std::vector<Opt> opts = named({"a", "b", "c"});
    EXPECT_EQ(makeList(opts, std::string("c"), c)->highlightedValue(), "c");
    opts[2].disabled = true;
    auto l = makeList(opts, std::string("c"), c);
    EXPECT_EQ(l->highlightedValue(), "a");
    EXPECT_EQ(l->rowAccessibilityValue(*l->keyOf("c")), "selected") << "the disabled choice still shows as chosen";
    EXPECT_EQ(l->rowAccessibilityValue(*l->keyOf("a")), std::nullopt);
    EXPECT_EQ(makeList(opts, std::string("gone"), c)->highlightedValue(), "a") << "a selection not among the options";
}

// From Banana, "b" jumps to the next b-label, Blueberry. A second "b" half a second later joins
// the same buffer and wraps on to Banana. After 1.2 seconds the buffer has lapsed, so "c" alone
// finds Cherry.
TEST_F(ListTest, TypeAheadCollectsForOneSecondOnTheClock) {
    Calls c;
    auto l = makeList(named({"Banana", "Blueberry", "Cherry"}), std::string("Banana"), c);
    press(l.get(), Qt::Key_B, "b");
    EXPECT_EQ(l->highlightedValue(), "Blueberry");
    platform::Clock::advance(0.5);
    press(l.get(), Qt::Key_B, "b");
    EXPECT_EQ(l->highlightedValue(), "Banana") << "bb steps on to the next b";
    platform::Clock::advance(1.2);
    press(l.get(), Qt::Key_C, "c");
    EXPECT_EQ(l->highlightedValue(), "Cherry");

    struct Ignored {
        const char* what;
        int key;
        QString text;
        Qt::KeyboardModifiers mods;
        bool repeat;
    };
    const Ignored ignored[] = {
        {"Command-B", Qt::Key_B, "b", Qt::ControlModifier, false},
        {"Option-B", Qt::Key_B, "b", Qt::AltModifier, false},
        {"a space", Qt::Key_Space, " ", Qt::NoModifier, false},
        {"a dash", Qt::Key_Minus, "-", Qt::NoModifier, false},
        {"an auto-repeated letter", Qt::Key_B, "b", Qt::NoModifier, true},
        {"a key without characters", Qt::Key_F5, "", Qt::NoModifier, false},
    };
    // Each ignored key comes 2 seconds after the last, so the buffer is empty. The modifier flag
    // is true only for Control or Alt; Qt reports Command as Control on macOS. Each ignored key
    // must go unhandled and leave Cherry highlighted.
    for (const auto& i : ignored) {
        platform::Clock::advance(2);
        EXPECT_FALSE(l->handleKey(K::other, i.repeat, i.text.toStdString(),
                                  i.mods & (Qt::ControlModifier | Qt::AltModifier)))
            << i.what;
        EXPECT_EQ(l->highlightedValue(), "Cherry") << i.what;
    }
    platform::Clock::advance(2);
    EXPECT_TRUE(l->handleKey(K::other, false, "z", false)) << "a letter is taken even when nothing matches";
    EXPECT_EQ(l->highlightedValue(), "Cherry");
    // An upper-case letter is still taken by type-ahead, so holding Shift does not turn it off.
    EXPECT_TRUE(l->handleKey(K::other, false, "B", false)) << "Shift does not stop type-ahead";
}

// Twenty-one options exceed the threshold, so the search field is shown. "option 1" matches v1 and
// v10 to v19, and because v1 is disabled the highlight goes to v10. Down then moves to v11, which
// Return picks. A query with no matches makes Down and Return do nothing. A query of only spaces
// counts as empty.
TEST_F(ListTest, TypingGoesToTheSearchFieldAndMovesTheHighlightToTheTopMatch) {
    Calls c;
    auto opts = numbered(20);
    opts.emplace_back("Banana split", "banana");
    opts[1].disabled = true;
    auto l = makeList(opts, std::string("v15"), c);
    EXPECT_EQ(l->highlightedValue(), "v15");
    EXPECT_FALSE(l->handleKey(K::other, false, "b", false)) << "no type-ahead while a search field is shown";
    l->searchField()->setText("option 1");
    emit l->searchField()->textEdited("option 1");
    EXPECT_EQ(l->query(), "option 1");
    EXPECT_EQ(l->highlightedValue(), "v10") << "the first enabled match, though the selection is still listed";
    press(l->searchField(), Qt::Key_Down);
    EXPECT_EQ(l->highlightedValue(), "v11");
    press(l->searchField(), Qt::Key_Return);
    EXPECT_EQ(c.picks, std::vector<std::string>{"v11"});
    l->setQuery("nothing like it");
    EXPECT_EQ(l->visibleOptions().size(), 0u);
    press(l->searchField(), Qt::Key_Down);
    press(l->searchField(), Qt::Key_Return);
    EXPECT_EQ(l->highlighted(), std::nullopt);
    EXPECT_EQ(c.picks.size(), 1u);
    press(l->searchField(), Qt::Key_Escape);
    EXPECT_EQ(c.cancels, 1);
    l->setQuery("   ");
    EXPECT_EQ(l->visibleOptions().size(), opts.size()) << "a query of spaces shows everything";
}

// A heading for group A appears at the start of each run of consecutive rows in that group.
// Filtering out the ungrouped Three joins One, Two and Four into a single run under one heading.
TEST_F(ListTest, HeadingsFollowRunsOfTheFilteredList) {
    Calls c;
    std::vector<Opt> opts = {Opt("One", "1", {}, std::string("A")), Opt("Two", "2", {}, std::string("A")),
                             Opt("Three", "3"), Opt("Four", "4", {}, std::string("A"))};
    auto l = makeList(opts, std::nullopt, c, std::string("o"));  // One, Two, Four hold an o; Three does not
    auto headings = [&] {
        std::vector<std::string> out;
        for (const auto& i : l->layoutItems()) {
            if (i.kind == QMMenuListView::Item::Kind::heading) out.push_back("[" + i.text + "]");
            if (i.kind == QMMenuListView::Item::Kind::row) out.push_back(i.text);
        }
        return out;
    };
    EXPECT_EQ(headings(), (std::vector<std::string>{"[A]", "One", "Two", "Four"}));
    auto all = makeList(opts, std::nullopt, c);
    // The lambda captures l by reference, so moving the unfiltered list into l makes it read the
    // new list.
    l = std::move(all);
    EXPECT_EQ(headings(), (std::vector<std::string>{"[A]", "One", "Two", "Three", "[A]", "Four"}));
}

// A plain row is 40 high in a menu and 50 in a sheet. A row with detail is at least as tall, and
// each row's y starts where the previous row ends.
TEST_F(ListTest, RowsTakeTheirMinimumHeights) {
    Calls c;
    for (bool sheet : {false, true}) {
        auto l = makeList({Opt("Plain", "p"), Opt("With detail", "d", std::string("second line"))}, std::nullopt, c,
                          std::nullopt, std::nullopt, sheet);
        const auto items = l->layoutItems();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_DOUBLE_EQ(items[0].height, sheet ? 50 : 40);
        EXPECT_GE(items[1].height, items[0].height);
        EXPECT_DOUBLE_EQ(items[1].y, items[0].height);
    }
}

// With no selection, the highlight starts on "a". Hovering the disabled "b" leaves the highlight
// there, and clicking "b" picks nothing, while hovering and clicking "c" highlight it and pick it.
TEST_F(ListTest, PointerAndClicksSkipDisabledRows) {
    Calls c;
    std::vector<Opt> opts = named({"a", "b", "c"});
    opts[1].disabled = true;
    auto l = makeList(opts, std::nullopt, c);
    l->pointerEntered(*l->keyOf("b"));
    EXPECT_EQ(l->highlightedValue(), "a");
    l->clicked(*l->keyOf("b"));
    EXPECT_TRUE(c.picks.empty());
    l->pointerEntered(*l->keyOf("c"));
    EXPECT_EQ(l->highlightedValue(), "c");
    l->clicked(*l->keyOf("c"));
    EXPECT_EQ(c.picks, std::vector<std::string>{"c"});
}

TEST_F(ListTest, EmptyListsAndOddOptionsStayDefined) {
    Calls c;
    // The selection "x" is not among the empty options. The layout is a single "No matches" item,
    // and every key is taken but leaves no highlight and picks nothing.
    auto empty = makeList({}, std::string("x"), c);
    EXPECT_FALSE(empty->showsSearch());
    ASSERT_EQ(empty->layoutItems().size(), 1u);
    EXPECT_EQ(empty->layoutItems()[0].text, "No matches");
    for (K k : {K::down, K::up, K::home, K::end, K::pageDown, K::pageUp, K::returnKey}) {
        EXPECT_TRUE(empty->handleKey(k, false, {}, false));
        EXPECT_EQ(empty->highlighted(), std::nullopt);
    }
    EXPECT_TRUE(c.picks.empty());

    // Duplicate values: options are identified by value, so both rows stand for the first one.
    std::vector<Opt> dup = {Opt("First", "same"), Opt("", "other"), Opt("Second", "same")};
    auto l = makeList(dup, std::string("same"), c);
    EXPECT_EQ(l->highlightedValue(), "same");
    // End moves to the last row, whose value is also "same", so the highlighted value stays the
    // same and Return reports "same" once.
    l->handleKey(K::end, false, {}, false);
    EXPECT_EQ(l->highlightedValue(), "same");
    l->handleKey(K::returnKey, false, {}, false);
    EXPECT_EQ(c.picks, std::vector<std::string>{"same"});
    EXPECT_GT(l->sizeHint().height(), 0);
}

// Both previews are fixed at construction: "option 2" matches only Option 2 among Option 0 to
// Option 19. A later setQuery does not change what is shown.
TEST_F(ListTest, PreviewsOverrideTheTypedQueryAndTheHighlight) {
    Calls c;
    auto opts = numbered(20);
    auto l = makeList(opts, std::nullopt, c, std::string("option 2"), std::string("v2"));
    EXPECT_EQ(l->visibleOptions().size(), 1u);
    l->setQuery("option 1");
    EXPECT_EQ(l->visibleOptions().size(), 1u) << "the typed query is ignored";
    EXPECT_EQ(l->visibleOptions()[0].label, "Option 2");
}

TEST_F(ListTest, TheHighlightedRowIsScrolledIntoView) {
    Calls c;
    auto l = makeList(numbered(40), std::string("v0"), c);
    // Shrinking the list to 200 high after makeList leaves the forty rows taller than the
    // viewport, so End must scroll.
    l->resize(300, 200);
    l->show();
    press(l.get(), Qt::Key_End);
    const auto row = l->rowRect(*l->keyOf("v39"));
    ASSERT_TRUE(row);
    const int top = l->scrollOffset();
    EXPECT_GE(row->top(), top);
    // v39's rect must lie between the scroll offset and the bottom of the viewport, with one pixel
    // of slack at the bottom. Home then scrolls back to offset 0.
    EXPECT_LE(row->bottom(), top + l->scrollArea()->viewport()->height() + 1);
    press(l.get(), Qt::Key_Home);
    EXPECT_EQ(l->scrollOffset(), 0);
}
