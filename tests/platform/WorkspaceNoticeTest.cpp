// The workspace's activation notice: posted when another app comes to the front (at once, or when a
// scheduled change comes due on the virtual clock), not for the app already in front, not for "no app".
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

class WorkspaceNotice : public testing::Test {
public:
    void SetUp() override {
        Clock::useVirtual();
        Workspace::Script::reset();
        Workspace::Script::describe({.pid = 4100001, .bundleIdentifier = "com.apple.MobileSMS"});
        Workspace::Script::describe({.pid = 4100002, .bundleIdentifier = std::nullopt});
        token = Workspace::notificationCenter().addObserver(Workspace::didActivateApplication,
                                                             [this](const Notification& n) { seen.push_back(n.userInfo); });
    }
    void TearDown() override {
        Workspace::notificationCenter().removeObserver(token);
        Workspace::Script::reset();
    }
    NotificationCenter::Token token = 0;
    std::vector<nlohmann::json> seen;
};

}  // namespace

TEST_F(WorkspaceNotice, PostsOnlyWhenAnotherAppComesToTheFront) {
    Workspace::Script::setFront(4100001);
    Workspace::Script::setFront(4100001);  // the same app again: no activation
    Workspace::Script::clearFront();       // no app in front: nothing to name
    Workspace::Script::setFront(4100001);  // back again after no app: an activation
    Workspace::Script::setFront(4100002);  // an app without a bundle id
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (nlohmann::json{{"pid", 4100001}, {"bundleIdentifier", "com.apple.MobileSMS"}}));
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], (nlohmann::json{{"pid", 4100002}}));
}

TEST_F(WorkspaceNotice, AScheduledChangeIsPostedWhenItComesDue) {
    Workspace::Script::setFrontAt(Clock::monotonic() + 1.5, 4100001);
    RunLoop::main().drainPosted();
    EXPECT_TRUE(seen.empty());
    Clock::advance(1.4);
    EXPECT_TRUE(seen.empty());
    Clock::advance(0.2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["pid"], 4100001);
}
