// Drags from our own views, context menus popped up for a view, and the file viewer's reveal.
#include <gtest/gtest.h>

#include "platform/DraggingSession.h"
#include "platform/Menu.h"
#include "platform/URLOpener.h"

namespace platform {
namespace {

// Drag source that records each outside flag it is asked about. It offers copy when the flag is
// true and none otherwise.
class Source : public DraggingSource {
public:
    uint64_t operationMask(bool outside) const override {
        asked.push_back(outside);
        return outside ? DragOperation::copy : DragOperation::none;
    }
    mutable std::vector<bool> asked;
};

// begin numbers sessions consecutively, and dropLatest takes the most recent session that has not
// landed. The own-window drop takes the second session: the source is asked with false, answers
// none, and nothing is received. The settings-list drop takes the first session with copy and
// delivers its one item. A third drop finds nothing, and drops() keeps both landings.
TEST(DraggingSessionsStandIn, EachDropAsksTheSourceAtItsTargetAndLandsOnce) {
    DraggingSessions::reset();
    Source source;
    EXPECT_FALSE(DraggingSessions::dropLatest(DraggingSessions::Target::finder));
    const int first = DraggingSessions::begin({{{"public.file-url", "file:///a"}}}, {}, MouseEvent{}, source);
    const int second = DraggingSessions::begin({{{"public.file-url", "file:///b"}}}, {}, MouseEvent{}, source);
    EXPECT_EQ(second, first + 1);
    auto inside = DraggingSessions::dropLatest(DraggingSessions::Target::ownWindow);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->operation, DragOperation::none);
    EXPECT_TRUE(inside->received.empty());
    auto outside = DraggingSessions::dropLatest(DraggingSessions::Target::settingsList);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->operation, DragOperation::copy);
    ASSERT_EQ(outside->received.size(), 1u);
    EXPECT_EQ(outside->received[0][0].second, "file:///a") << "the earlier session, the later one has landed";
    EXPECT_FALSE(DraggingSessions::dropLatest(DraggingSessions::Target::finder));
    EXPECT_EQ(source.asked, (std::vector<bool>{false, true}));
    EXPECT_EQ(DraggingSessions::drops().size(), 2u);
    DraggingSessions::reset();
}

// Choosing before any popUp fails. popUp records the view class name. An item whose validate
// returns false, and a title not in the menu, both fail to be chosen. Choosing "Reveal" calls
// perform on its target with the item's action string.
TEST(ContextMenusStandIn, ChoosingAnItemSendsItsActionToItsTarget) {
    ContextMenus::reset();
    struct Target : MenuTarget {
        bool perform(const std::string& action, MenuItem&) override {
            performed.push_back(action);
            return true;
        }
        std::vector<std::string> performed;
    };
    auto target = std::make_shared<Target>();
    auto menu = std::make_shared<Menu>();
    auto item = MenuItem::make("Reveal", "reveal:");
    item->target = target;
    menu->add(item);
    auto off = MenuItem::make("Off", "off:");
    off->validate = [](const MenuItem&) { return false; };
    menu->add(off);
    EXPECT_FALSE(ContextMenus::choose("Reveal"));
    ContextMenus::popUp(menu, MouseEvent{}, "SomeView");
    EXPECT_EQ(ContextMenus::lastViewClass(), "SomeView");
    EXPECT_FALSE(ContextMenus::choose("Off")) << "validated off when it popped up";
    EXPECT_FALSE(ContextMenus::choose("Missing"));
    EXPECT_TRUE(ContextMenus::choose("Reveal"));
    EXPECT_EQ(target->performed, std::vector<std::string>{"reveal:"});
    ContextMenus::reset();
}

// revealInFileViewer records each call's path list exactly as given, even a path that does not
// exist, and records no opens. reset empties the record.
TEST(URLOpenerStandIn, RevealsAreRecordedAsAsked) {
    URLOpener::reset();
    URLOpener::revealInFileViewer({"/Applications/Example.app"});
    URLOpener::revealInFileViewer({"/nowhere/gone.app", "/tmp/x"});
    EXPECT_EQ(URLOpener::revealed(),
              (std::vector<std::vector<std::string>>{{"/Applications/Example.app"}, {"/nowhere/gone.app", "/tmp/x"}}));
    EXPECT_TRUE(URLOpener::opened().empty());
    URLOpener::reset();
    EXPECT_TRUE(URLOpener::revealed().empty());
}

}  // namespace
}  // namespace platform
