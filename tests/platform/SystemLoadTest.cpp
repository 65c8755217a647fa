/*
 * Checks that the thermal state, load averages and active core count come from the host by
 * default, and that test setters override them until resetLoad. The fixture calls resetLoad after
 * each test, so an override never carries into the next one.
 */
#include "platform/SystemLoad.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class SystemLoadTest : public ::testing::Test {
protected:
    void TearDown() override { platform::System::resetLoad(); }
};

TEST_F(SystemLoadTest, RealReadingsComeFromTheHostUntilATestSetsThem) {
    using platform::System::ThermalState;
    platform::System::resetLoad();
    // From the host, the thermal state reads nominal, load gives at most three non-negative
    // values, and the core count equals the online processor count.
    EXPECT_EQ(platform::System::thermalState(), ThermalState::nominal) << "the host never makes the Mac hot";
    const auto load = platform::System::loadAverages();
    EXPECT_LE(load.size(), 3u);
    for (double v : load) EXPECT_GE(v, 0.0);
    EXPECT_EQ(platform::System::activeCores(), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST_F(SystemLoadTest, OverridesHoldUntilReset) {
    using platform::System::ThermalState;
    platform::System::setThermalState(ThermalState::critical);
    // Load averages are returned at whatever length was set, one value or none.
    platform::System::setLoadAverages(std::vector<double>{7.5});
    platform::System::setActiveCores(12);
    EXPECT_EQ(platform::System::thermalState(), ThermalState::critical);
    EXPECT_EQ(platform::System::loadAverages(), std::vector<double>{7.5}) << "fewer than three values pass through";
    EXPECT_EQ(platform::System::activeCores(), 12);
    platform::System::setLoadAverages(std::vector<double>{});
    EXPECT_TRUE(platform::System::loadAverages().empty());
    const struct {
        int set;
        int read;
    } cores[] = {{0, 1}, {-3, 1}, {1, 1}};
    for (const auto& c : cores) {
        platform::System::setActiveCores(c.set);
        EXPECT_EQ(platform::System::activeCores(), c.read) << c.set << " cores: a divisor is never below one";
    }
    platform::System::resetLoad();
    EXPECT_EQ(platform::System::thermalState(), ThermalState::nominal);
    EXPECT_EQ(platform::System::activeCores(), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace
