// Who polishes: the plans link first, then a complete own key, else nobody; read afresh each call.
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "polish/Polish.h"
#include "polish/PolishServe.h"
#include "speech/DirUvoreVovi.h"

using namespace murmelo;
using Route = PolishServe::Route;

namespace {

// These tests fix who polishes: the plans link whenever it reads connected, otherwise a complete
// own key, otherwise nobody. Both are read again on each route call. LinkGuard clears the link's
// backend when it goes out of scope, so a fake client set in one test does not reach the next.
// connect installs a backend whose connection check answers a fixed value. The last test shows the
// link posting its change notification only when the connected state actually flips.
struct LinkGuard {
    ~LinkGuard() { DirUvoreVovi::setBackend(std::nullopt); }
};

void connect(bool on) {
    // The second backend field, the refresh hook, is left empty.
    DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[on] { return on; }, {}});
}

}  // namespace

TEST(PolishRoute, PickKeepsThePlansBeforeTheKey) {
    // pick's first argument is whether the link is connected and the second whether a key is
    // complete. The link wins whenever it is true.
    EXPECT_EQ(PolishServe::pick(true, true), Route::seats);
    EXPECT_EQ(PolishServe::pick(true, false), Route::seats);
    EXPECT_EQ(PolishServe::pick(false, true), Route::key);
    EXPECT_EQ(PolishServe::pick(false, false), Route::none);
}

TEST(PolishRoute, ReadsTheLinkAndTheKeyFileAfreshOnEveryCall) {
    LinkGuard guard;
    // With no backend set, the link reads as not connected.
    EXPECT_FALSE(DirUvoreVovi::shared().isConnected()) << "not connected until a client answers";
    EXPECT_EQ(PolishServe::route(), Route::none);

    // Polish::save takes a provider, a key and a model. All three are given here, which makes the
    // key complete.
    ASSERT_TRUE(Polish::save({"anthropic", "sk-test", "claude-test"}));
    EXPECT_EQ(PolishServe::route(), Route::key);

    connect(true);
    EXPECT_EQ(PolishServe::route(), Route::seats);

    ASSERT_TRUE(Polish::clearConfig());
    // Clearing the key does not affect the link's route.
    EXPECT_EQ(PolishServe::route(), Route::seats);
    connect(false);
    EXPECT_EQ(PolishServe::route(), Route::none);

    // A key that is not complete is no route.
    ASSERT_TRUE(Polish::save({"anthropic", "sk-test", ""}));
    EXPECT_EQ(PolishServe::route(), Route::none);
}

TEST(PolishRoute, TheLinkPostsOnlyItsChangesAndAsksTheClientToRefresh) {
    LinkGuard guard;
    int posted = 0, refreshed = 0;
    auto& centre = platform::NotificationCenter::defaultCenter();
    // The observer lambda captures `posted` by reference, which is why it is removed before the
    // test returns.
    auto token = centre.addObserver(DirUvoreVovi::changed, [&](const platform::Notification&) { ++posted; });
    DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[] { return true; }, [&] { ++refreshed; }});
    // Installing a connected backend is a change from not connected, so it posts once.
    EXPECT_EQ(posted, 1);
    // refresh calls the backend's refresh hook.
    DirUvoreVovi::shared().refresh();
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(posted, 1) << "a refresh that changes nothing tells nobody";
    // Without a client the link reads as not connected, and says so once.
    DirUvoreVovi::setBackend(std::nullopt);
    DirUvoreVovi::shared().refresh();
    // Clearing the backend flips the link to not connected, and the next refresh posts that once.
    EXPECT_EQ(posted, 2);
    centre.removeObserver(token);
}
