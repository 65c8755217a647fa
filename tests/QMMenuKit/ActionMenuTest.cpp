// The action menu: section identity and layout, the list's keys, drill-down pages, and the rule that
// a chosen command runs once, after the popup has gone and the parent is key, and only after a close
// by its owner.
#include "tests/QMMenuKit/KitFixture.h"

#include "QMMenuKit/ActionMenu.h"

#include <QCoreApplication>
#include <QMouseEvent>

using namespace murmelo;
using namespace murmelo::test;
using K = QMActionList::ListKey;

namespace {
// Builds an action from the positions the tests vary; every other constructor position is false or
// nothing, and the id, as the first test shows, defaults to the title.
QMMenuAction act(std::string title, std::function<void()> f = nullptr, bool disabled = false,
                 std::optional<std::string> image = std::nullopt, std::optional<std::string> id = std::nullopt) {
    return QMMenuAction(std::move(title), std::move(id), std::move(image), false, disabled, std::nullopt, std::nullopt,
                        std::move(f));
}
// Flattens the list's layout into strings: "--" for a separator, the header text in brackets, the
// title for a row, so a whole layout compares in one assertion.
std::vector<std::string> kinds(const QMActionList& l) {
    std::vector<std::string> out;
    for (const auto& i : l.layoutItems()) {
        if (i.kind == QMActionList::Item::Kind::separator) out.push_back("--");
        if (i.kind == QMActionList::Item::Kind::header) out.push_back("[" + i.text + "]");
        if (i.kind == QMActionList::Item::Kind::row) out.push_back(i.text);
    }
    return out;
}
}  // namespace

TEST(QMActionValues, IdsAndSectionIdentity) {
    EXPECT_EQ(act("Copy").id, "Copy");
    EXPECT_EQ(act("Copy", nullptr, false, std::nullopt, std::string("copy-1")).id, "copy-1");
    // Without a header a section's id joins its action ids with "|"; a header replaces that; an
    // empty section without a header has an empty id.
    EXPECT_EQ(QMMenuSection({act("A"), act("B")}, std::nullopt).id(), "A|B");
    EXPECT_EQ(QMMenuSection({act("A")}, std::string("Edit")).id(), "Edit");
    EXPECT_EQ(QMMenuSection({}, std::nullopt).id(), "");
    int runs = 0;
    QMRunAfterClose cell;
    cell.action = [&] { ++runs; };
    // The second run does nothing: the cell runs its action once.
    cell.run();
    cell.run();
    EXPECT_EQ(runs, 1);
    QMMenuAction quiet("Nothing to suggest", std::nullopt, std::nullopt, false, true, std::nullopt, std::nullopt);
    quiet.action();  // left out: does nothing
    EXPECT_EQ(QMActionList::accessibilityHint(QMMenuAction("Delete", std::nullopt, std::string("trash"), true, false,
                                                           std::string("⌘⌫"), std::nullopt)),
              "Destructive");
}

TEST(QMActionListTest, SeparatorsHeadersAndIconColumnsPerSection) {
    QMActionList l({QMMenuSection({act("Copy", nullptr, false, std::string("doc.on.doc")), act("Paste")}, std::string("Edit")),
                    QMMenuSection({act("Delete")}, std::nullopt), QMMenuSection({}, std::nullopt)},
                   false, nullptr, nullptr);
    // The header shows upper-cased; a separator stands between sections, and the empty third
    // section still adds one but no rows.
    EXPECT_EQ(kinds(l), (std::vector<std::string>{"[EDIT]", "Copy", "Paste", "--", "Delete", "--"}));
    const auto items = l.layoutItems();
    // 12 + 20 + 10 = 42: a section with any symbol gets an icon column for every row.
    EXPECT_DOUBLE_EQ(l.titleX(items[1]), 12 + 20 + 10);
    EXPECT_DOUBLE_EQ(l.titleX(items[2]), 12 + 20 + 10) << "the blank keeps titles in line";
    EXPECT_DOUBLE_EQ(l.titleX(items[4]), 12) << "no symbol in this section: no icon column";
    EXPECT_DOUBLE_EQ(items[1].height, 40);
    // Index 3 is the separator between the two sections.
    EXPECT_DOUBLE_EQ(items[3].height, 11) << "5 + hairline + 5";
    QMActionList none({}, false, nullptr, nullptr);
    EXPECT_TRUE(none.layoutItems().empty());
    EXPECT_EQ(none.sizeHint().height(), 0);
}

TEST(QMActionListTest, KeysSkipDisabledAndStopAtTheEnds) {
    struct Case {
        std::optional<std::string> from;
        K key;
        std::optional<std::string> want;
    };
    // Section one holds a and a disabled b, section two c and d: Down from a skips b to c, Up from
    // a and Down from d stay put, and no highlight or an unknown id starts at the first or last
    // runnable row.
    const Case cases[] = {
        {std::nullopt, K::down, "a"}, {std::nullopt, K::up, "d"}, {"a", K::down, "c"}, {"d", K::down, "d"},
        {"a", K::up, "a"},           {"c", K::home, "a"},        {"a", K::end, "d"},  {"gone", K::down, "a"},
    };
    for (const auto& c : cases) {
        // A fresh list per case so one case's highlight cannot carry into the next.
        QMActionList l({QMMenuSection({act("a"), act("b", nullptr, true)}, std::nullopt),
                        QMMenuSection({act("c"), act("d")}, std::nullopt)},
                       false, nullptr, nullptr);
        l.setHighlighted(c.from);
        EXPECT_TRUE(l.handleKey(c.key));
        EXPECT_EQ(l.highlighted(), c.want) << c.from.value_or("none") << " " << int(c.key);
    }
    QMActionList allOff({QMMenuSection({act("x", nullptr, true)}, std::nullopt)}, false, nullptr, nullptr);
    allOff.setHighlighted(std::string("x"));
    allOff.handleKey(K::home);
    EXPECT_EQ(allOff.highlighted(), std::nullopt) << "Home with nothing runnable clears the highlight";
    // handleKey returns false for K::other, where every key above returned true.
    EXPECT_FALSE(allOff.handleKey(K::other)) << "no type-ahead";
}

TEST(QMActionListTest, ReturnRunsTheFirstOfDuplicateIdsAndNeverADisabledRow) {
    std::vector<std::string> ran;
    int cancels = 0;
    // Both "Same" rows take their id from the shared title; only the first has an action.
    QMActionList l({QMMenuSection({act("Same", [] {}, false), act("Off", nullptr, true), act("Same")}, std::nullopt)},
                   false, [&](const QMMenuAction& a) { ran.push_back(a.title); },
                   [&] { ++cancels; });
    l.handleKey(K::returnKey);
    EXPECT_TRUE(ran.empty()) << "nothing highlighted: nothing runs";
    l.pointerEntered("Off");
    EXPECT_EQ(l.highlighted(), std::nullopt) << "the pointer cannot highlight a disabled row";
    // Item 1 is the disabled "Off" row (no header precedes the rows), so the click runs nothing.
    l.clickedItem(1);
    EXPECT_TRUE(ran.empty());
    // Entering by id highlights a "Same" row, and Return reports exactly one run.
    l.pointerEntered("Same");
    l.handleKey(K::returnKey);
    EXPECT_EQ(ran, std::vector<std::string>{"Same"});
    l.handleKey(K::escape);
    EXPECT_EQ(cancels, 1);
}

TEST(QMActionDrillTest, SubmenusOpenAsPagesAndBackGoesUpOne) {
    std::vector<std::string> ran;
    int cancels = 0;
    // The last constructor argument gives More a submenu, which Return opens as a page instead of
    // running.
    QMMenuAction more("More", std::nullopt, std::nullopt, false, false, std::nullopt,
                      std::vector<QMMenuSection>{QMMenuSection({act("Inner")}, std::nullopt)});
    QMActionDrill d({QMMenuSection({act("Top"), more}, std::nullopt)}, [&](const QMMenuAction& a) { ran.push_back(a.title); },
                    [&] { ++cancels; });
    d.resize(300, 300);
    EXPECT_EQ(d.backLabel(), std::nullopt);
    d.list()->setHighlighted(std::string("More"));
    d.list()->handleKey(K::returnKey);
    ASSERT_EQ(d.stack().size(), 1u);
    EXPECT_EQ(d.backLabel(), "Back from More");
    EXPECT_EQ(d.list()->highlighted(), std::nullopt) << "a fresh page";
    EXPECT_EQ(d.list()->sections()[0].actions[0].title, "Inner");
    EXPECT_TRUE(ran.empty()) << "opening a page runs nothing";
    // Escape on an inner page calls the drill's cancel, yet the page stays up here, so the next
    // keys still act on Inner.
    d.list()->handleKey(K::escape);
    EXPECT_EQ(cancels, 1) << "Escape cancels the whole drill-down";
    // Down from no highlight selects the first runnable row, Inner.
    d.list()->handleKey(K::down);
    d.list()->handleKey(K::returnKey);
    EXPECT_EQ(ran, std::vector<std::string>{"Inner"});
    d.back();
    EXPECT_TRUE(d.stack().empty());
    EXPECT_EQ(d.list()->sections()[0].actions[0].title, "Top");
    d.back();  // nothing to go back from
    // Runs the work the drill posted to the main loop before the test ends.
    platform::RunLoop::main().drainPosted();
}

class ActionMenuTest : public KitTest {
public:
    QMActionMenu* makeMenu(std::vector<QMMenuSection> sections) {
        // The menu is parented to host when the fixture has one, else to a freshly opened parent
        // window; its content factory makes a plain widget.
        QWidget* top = host ? host.get() : openParent();
        auto* m = new QMActionMenu("Actions", std::move(sections), [] { return new QWidget; }, top);
        m->setGeometry(40, 40, 32, 32);
        return m;
    }
    void click(QWidget* w) {
        // Sends a left-button release alone at the widget's centre; the tests below use it to open
        // and close the menu.
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &up);
    }
};

TEST_F(ActionMenuTest, ACommandRunsOnceAfterTheCloseAndOnlyWhenDismissed) {
    struct Case {
        const char* how;
        std::function<void(ActionMenuTest&, QMActionMenu*)> close;
        int runs;
    };
    // Only Return on a row runs the command; every other way of closing drops it, including a
    // command set pending by hand before a click elsewhere.
    const std::vector<Case> cases = {
        {"Return on a row",
         [](ActionMenuTest&, QMActionMenu* m) {
             m->list()->handleKey(K::down);
             m->list()->handleKey(K::returnKey);
         },
         1},
        {"Escape", [](ActionMenuTest&, QMActionMenu* m) { m->list()->handleKey(K::escape); }, 0},
        {"a click elsewhere with a command pending",
         [](ActionMenuTest& f, QMActionMenu* m) {
             m->pending().action = [] { ADD_FAILURE() << "a dropped command ran"; };
             // The mouse moves far from the menu and the parent becomes key, which closes the
             // popup as a click elsewhere.
             platform::Screens::setMouseLocation({1400, 50});
             f.parent->makeKeyWindow();
         },
         0},
        {"another popup",
         [](ActionMenuTest& f, QMActionMenu*) {
             // Presenting a second popup through the shared presenter replaces this menu's popup.
             QMPopupPresenter::shared().present({600, 400, 50, 20}, f.parent.get(), QMMenuStyle::drovemark(),
                                                QMColorScheme::light, 220, nullptr, [] { return new QWidget; });
         },
         0},
        {"the parent closes", [](ActionMenuTest& f, QMActionMenu*) { f.parent->close(); }, 0},
    };
    for (const auto& c : cases) {
        openParent();
        int runs = 0;
        bool goneAndKey = false;
        platform::AppWindow* w = parent.get();
        // The action records whether, at the moment it runs, the presenter has no panel and the
        // parent is key.
        QMActionMenu* m = makeMenu({QMMenuSection({act("Rename", [&] {
                                                      ++runs;
                                                      goneAndKey = QMPopupPresenter::shared().panel() == nullptr && w->isKey();
                                                  })},
                                                  std::nullopt)});
        m->press();
        ASSERT_TRUE(m->isOpen()) << c.how;
        c.close(*this, m);
        EXPECT_FALSE(m->isOpen()) << c.how;
        EXPECT_EQ(runs, c.runs) << c.how;
        if (c.runs) {
            EXPECT_TRUE(goneAndKey) << "the popup left and the parent is key before the command runs";
        }
        EXPECT_FALSE(m->pending().action) << c.how << ": nothing stays pending";
        // A dismissed close and a drain afterwards give any deferred command a chance to run; the
        // count must not change.
        QMPopupPresenter::shared().close(QMPopupClose::dismissed, std::nullopt);
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(runs, c.runs) << c.how << ": runs once";
        // makeMenu allocates with new, so each case deletes its menu before the next opens a
        // parent.
        delete m;
    }
}

TEST_F(ActionMenuTest, APressOnItsOwnButtonClosesAndStaysClosed) {
    QMActionMenu* m = makeMenu({QMMenuSection({act("One")}, std::nullopt)});
    click(m);
    ASSERT_TRUE(m->isOpen());
    // The pointer rests on the centre of the 32 by 32 button while the parent takes key.
    pointAt(m, {16, 16});
    parent->makeKeyWindow();  // the press lands on the button: the popup resigns key over the anchor
    EXPECT_FALSE(m->isOpen());
    click(m);  // the same press's activation
    EXPECT_FALSE(m->isOpen());
    // swallowTap is false once the swallowed activation is spent, so the next click opens.
    EXPECT_FALSE(m->swallowTap());
    click(m);
    EXPECT_TRUE(m->isOpen()) << "a later press opens it again";
}

TEST_F(ActionMenuTest, ThePopupKeepsTheSectionsItOpenedWith) {
    QMActionMenu* m = makeMenu({QMMenuSection({act("Old")}, std::nullopt)});
    m->press();
    // Sections set while open do not touch the open popup's list.
    m->setSections({QMMenuSection({act("New")}, std::nullopt)});
    EXPECT_EQ(m->list()->sections()[0].actions[0].title, "Old");
    m->press();
    // The clock moves 0.6 s between the closing press and the reopening press; the reopened popup
    // shows the sections set while it was open.
    platform::Clock::advance(0.6);
    m->press();
    EXPECT_EQ(m->list()->sections()[0].actions[0].title, "New");
    EXPECT_EQ(m->accessibilityHint(), "Shows actions");
}
