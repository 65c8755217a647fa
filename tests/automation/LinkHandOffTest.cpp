// Links handed to the running copy over its local socket: in order and whole, only into a folder of
// this user's alone, the latest copy taking over, and through the workspace's URL opener.
#include "platform/Files.h"
#include "platform/LinkHandOff.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace murmelo::test {
namespace {

namespace Hand = platform::LinkHandOff;

// Each list the listener hands over is appended to got in arrival order, so tests can compare
// lists and their order at once.
class LinkHandOffTest : public ::testing::Test {
protected:
    std::vector<std::vector<std::string>> got;
    Hand::Listener::OnLinks record() {
        return [this](std::vector<std::string> urls) { got.push_back(std::move(urls)); };
    }
    // The listener posts what it took to the main loop; it has been posted once send() has its reply.
    void turn() { platform::RunLoop::main().drainPosted(); }
};

// With no listener running, both send and open return false.
TEST_F(LinkHandOffTest, NoRunningCopyTakesNothing) {
    EXPECT_FALSE(Hand::send({"murmelo://stop-dictation"}));
    EXPECT_FALSE(Hand::open({"murmelo://stop-dictation"}, std::nullopt, 0.5));
}

// The listener makes its folder mode 0700 and places the socket directly in it; two sends arrive
// as two separate lists, each with its links in the order sent.
TEST_F(LinkHandOffTest, EachListArrivesWholeAndInOrderInAnOwnerOnlyFolder) {
    auto listener = Hand::Listener::start(record());
    ASSERT_TRUE(listener);
    EXPECT_EQ(platform::Files::mode(Hand::folder()), std::optional<mode_t>(0700));
    EXPECT_EQ(platform::Paths::parent(Hand::socketPath()), Hand::folder());
    ASSERT_TRUE(Hand::send({"murmelo://start-dictation?key=k", "murmelo://stop-dictation?key=k"}));
    ASSERT_TRUE(Hand::send({"murmelo://option-shift-w?owner=zidor"}));
    turn();
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{
                       {"murmelo://start-dictation?key=k", "murmelo://stop-dictation?key=k"},
                       {"murmelo://option-shift-w?owner=zidor"}}));
}

// splitLinks splits on line ends, so a link holding one would arrive as two, and a single link of
// maxBytes characters is over the limit; both sends fail and nothing arrives.
TEST_F(LinkHandOffTest, ALinkWithALineEndOrAnOversizedListIsNotSent) {
    auto listener = Hand::Listener::start(record());
    ASSERT_TRUE(listener);
    EXPECT_FALSE(Hand::send({"murmelo://stop-dictation\nmurmelo://start-dictation"}));
    EXPECT_FALSE(Hand::send({std::string(Hand::maxBytes, 'a')}));
    turn();
    EXPECT_TRUE(got.empty());
}

// A folder that others may enter, at mode 0755, makes the listener fail to start and send fail
// too.
TEST_F(LinkHandOffTest, AFolderOthersMayEnterIsRefusedBothWays) {
    ASSERT_TRUE(platform::Files::makeDirs(Hand::folder(), 0700));
    ASSERT_EQ(chmod(Hand::folder().c_str(), 0755), 0);
    auto listener = Hand::Listener::start(record());
    EXPECT_FALSE(listener);
    EXPECT_FALSE(Hand::send({"murmelo://stop-dictation"}));
}

// The second listener takes the socket over; destroying the first leaves that socket in place, so
// the send still reaches the second, and destroying the second removes the socket file.
TEST_F(LinkHandOffTest, TheLatestCopyTakesOverAndTheOldOneLeavesItsSocketAlone) {
    auto first = Hand::Listener::start([](std::vector<std::string>) { ADD_FAILURE() << "the old copy heard it"; });
    ASSERT_TRUE(first);
    auto second = Hand::Listener::start(record());
    ASSERT_TRUE(second);
    first.reset();
    ASSERT_TRUE(Hand::send({"murmelo://stop-dictation"}));
    turn();
    EXPECT_EQ(got.size(), 1u);
    second.reset();
    EXPECT_FALSE(platform::Files::exists(Hand::socketPath()));
}

// Only the link with the app's scheme, written here in capitals, reaches the listener; the opener
// still records both links as opened.
TEST_F(LinkHandOffTest, TheURLOpenerHandsOnlyTheAppsLinksOver) {
    platform::URLOpener::reset();
    auto listener = Hand::Listener::start(record());
    ASSERT_TRUE(listener);
    EXPECT_TRUE(platform::URLOpener::open("MURMELO://stop-dictation?key=k"));
    EXPECT_TRUE(platform::URLOpener::open("https://example.invalid/"));
    turn();
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"MURMELO://stop-dictation?key=k"}}));
    EXPECT_EQ(platform::URLOpener::opened().size(), 2u);
}

// Empty lines are skipped and a last line without an end is kept; empty or blank-only input gives
// no links.
TEST(LinkHandOffSplit, BlankLinesAreDroppedAndTheLastLineNeedsNoEnd) {
    EXPECT_EQ(Hand::splitLinks("a\n\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Hand::splitLinks(""), std::vector<std::string>{});
    EXPECT_EQ(Hand::splitLinks("\n\n"), std::vector<std::string>{});
}

}  // namespace
}  // namespace murmelo::test
