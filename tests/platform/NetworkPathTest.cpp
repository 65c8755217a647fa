/*
 * Tests the scripted path state of NetworkPath and PathMonitor: start posts the current satisfied
 * value, then each real change, to the monitor's queue, and flush waits for that queued work, so
 * callbacks are only checked after a flush. Updates can be held back and released, a cancelled or
 * destroyed monitor hears nothing further, and a scripted list of IPv4 interfaces decides which
 * addresses are local. reset in SetUp and TearDown restores a satisfied path and clears test
 * state, and SetUp also empties the log.
 */
#include "platform/NetworkPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Callbacks run on the monitor's queue, so values are gathered under a mutex, and get hands back a
// copy to read without holding the lock.
struct Seen {
    std::mutex m;
    std::vector<bool> values;
    void add(bool v) {
        std::lock_guard<std::mutex> g(m);
        values.push_back(v);
    }
    std::vector<bool> get() {
        std::lock_guard<std::mutex> g(m);
        return values;
    }
};

class NetworkPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::NetworkPath::reset();
        platform::NetworkPath::clearLog();
    }
    void TearDown() override { platform::NetworkPath::reset(); }
};

TEST_F(NetworkPathTest, SatisfiedUnlessATestSaysOtherwise) {
    EXPECT_TRUE(platform::NetworkPath::satisfied());
    platform::NetworkPath::setSatisfied(false);
    EXPECT_FALSE(platform::NetworkPath::satisfied());
}

TEST_F(NetworkPathTest, MonitorHearsCurrentStateThenEachChangeOnItsQueue) {
    Seen seen;
    std::atomic<bool> onQueue{true};
    platform::PathMonitor monitor("murmelo.online");
    monitor.start([&](bool v) {
        seen.add(v);
        (void)onQueue;
    });
    monitor.flush();
    EXPECT_EQ(seen.get(), std::vector<bool>({true}));
    // Setting the value already in force posts nothing; only the flips to false and back to true
    // are heard.
    platform::NetworkPath::setSatisfied(true);  // no change: nothing new
    platform::NetworkPath::setSatisfied(false);
    platform::NetworkPath::setSatisfied(true);
    monitor.flush();
    EXPECT_EQ(seen.get(), std::vector<bool>({true, false, true}));
    auto log = platform::NetworkPath::log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "start murmelo.online");
    // The log names each event with its monitor's label, and the unsatisfied change is the third
    // entry.
    EXPECT_EQ(log[2], "update murmelo.online unsatisfied");
}

TEST_F(NetworkPathTest, HeldUpdatesLeaveTheMonitorWithoutAnUpdateUntilReleased) {
    // Holding before start holds even the initial state; on release the monitor hears only the
    // latest value, false, never the earlier true.
    platform::NetworkPath::holdUpdates(true);
    Seen seen;
    platform::PathMonitor monitor("murmelo.namecheck.path");
    monitor.start([&](bool v) { seen.add(v); });
    platform::NetworkPath::setSatisfied(false);
    monitor.flush();
    EXPECT_TRUE(seen.get().empty());
    platform::NetworkPath::holdUpdates(false);
    monitor.flush();
    EXPECT_EQ(seen.get(), std::vector<bool>({false}));
}

TEST_F(NetworkPathTest, CancelledMonitorHearsNothingMore) {
    Seen seen;
    {
        platform::PathMonitor monitor("q");
        monitor.start([&](bool v) { seen.add(v); });
        monitor.flush();
        // After cancel, the change made next is not delivered, and after destruction the following
        // change is skipped too.
        monitor.cancel();
        platform::NetworkPath::setSatisfied(false);
        monitor.flush();
    }
    platform::NetworkPath::setSatisfied(true);  // the destroyed monitor is skipped
    EXPECT_EQ(seen.get(), std::vector<bool>({true}));
}

}  // namespace

namespace {

TEST_F(NetworkPathTest, AScriptedInterfaceListDecidesTheLocalNetworksAndAChangeIsHeard) {
    using Iface = platform::NetworkPath::IPv4Interface;
    Seen seen;
    platform::PathMonitor monitor("murmelo.interfaces");
    monitor.start([&](bool v) { seen.add(v); });
    monitor.flush();
    platform::NetworkPath::setInterfaces(std::vector<Iface>{{0xC0A80205, 0xFFFFFF00}});  // 192.168.2.5/24
    monitor.flush();
    // A new interface list counts as a path change even though the path stays satisfied, so a
    // second true arrives.
    EXPECT_EQ(seen.get(), std::vector<bool>({true, true})) << "a new list is a change of the path, still satisfied";
    platform::NetworkPath::setInterfaces(std::vector<Iface>{{0xC0A80205, 0xFFFFFF00}});
    monitor.flush();
    EXPECT_EQ(seen.get().size(), 2u) << "the same list again is no change";

    struct Case {
        uint32_t address;
        bool local;
    };
    // The interface is 0xC0A80205 with mask 0xFFFFFF00: addresses sharing the top 24 bits 0xC0A802
    // are local, 0xC0A802FF included, while 0xC0A80301 differs in the third byte and 0x0A000002
    // differs throughout.
    const Case cases[] = {{0xC0A80201, true}, {0xC0A802FF, true}, {0xC0A80301, false}, {0x0A000002, false}};
    for (const auto& c : cases) EXPECT_EQ(platform::NetworkPath::onLocalNetwork(c.address), c.local) << std::hex << c.address;
    // An empty list leaves no interface, so no address counts as local.
    platform::NetworkPath::setInterfaces(std::vector<Iface>{});
    EXPECT_FALSE(platform::NetworkPath::onLocalNetwork(0xC0A80201)) << "no interface: no local network";
}

}  // namespace
