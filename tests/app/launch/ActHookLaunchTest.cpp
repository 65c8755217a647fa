// The launched app polls for act requests on a virtual test Mac: a request beside the permission
// record is answered by a receipt within one poll. On a person's Mac the launch starts no poll.
#include "tests/app/launch/LaunchFixture.h"

#include "core/IsoJson.h"
#include "permissions/QMActHook.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "permwizard/QMPermissionWizard.h"
#include "platform/Files.h"
#include "platform/RunningApps.h"
#include "platform/System.h"

#include <filesystem>

namespace murmelo::test {
namespace {

// Saves the hardware model at setup and restores it at teardown. The hook and window-switch state
// are reset on both sides, so a timer or request from one test does not carry into the next.
class ActHookLaunch : public Launch {
protected:
    void SetUp() override {
        Launch::SetUp();
        model = platform::System::hardwareModel();
        QMActHook::resetForTests();
        QMForcedWindowSwitch::resetForTests();
        QMPermissionWizard::resetConfiguration();
    }
    void TearDown() override {
        QMActHook::resetForTests();
        QMForcedWindowSwitch::resetForTests();
        platform::RunningApps::reset();
        platform::System::setHardwareModel(model);
        Launch::TearDown();
    }
    std::string model;
};

TEST_F(ActHookLaunch, AVirtualMacsLaunchAnswersAnActRequest) {
    platform::System::setHardwareModel("VirtualMac2,1");
    platform::RunningApps::Launch fixture;
    fixture.bundleIdentifier = "com.norvane.permission-fixture";
    // Starts an app with the bundle identifier the request names, before launch, so the hook finds
    // the fixture it is asked about.
    platform::RunningApps::launch(fixture);
    launch();
    ASSERT_TRUE(QMActHook::timer());
    std::filesystem::create_directories(QMForcedWindowSwitch::dir());
    // The request expires 60 s after the virtual clock's present, which leaves room for the 2.5 s
    // the test then advances while waiting.
    const nlohmann::json request = {{"nonce", "launch-1"},
                                    {"fixture", "com.norvane.permission-fixture"},
                                    {"expires", platform::Clock::now() + 60},
                                    {"ids", {"microphone"}}};
    ASSERT_TRUE(platform::Files::atomicWrite(QMActHook::requestURL(), request.dump()));
    ASSERT_TRUE(advanceUntil([] { return platform::Files::read(QMActHook::receiptURL()).has_value(); }, 2.5));
    const auto receipt = IsoJson::decode(*platform::Files::read(QMActHook::receiptURL()));
    ASSERT_TRUE(receipt);
    // The receipt echoes the request's nonce. The microphone, the only id asked for, comes back as
    // "not-measured".
    EXPECT_EQ(receipt->at("nonce"), "launch-1");
    EXPECT_EQ(receipt->at("results").at("microphone").at("result"), "not-measured");
}

TEST_F(ActHookLaunch, APersonsMacLaunchStartsNoPoll) {
    platform::System::setHardwareModel("Mac17,10");
    launch();
    // With this model the launch leaves the poll timer unset.
    EXPECT_FALSE(QMActHook::timer());
}

}  // namespace
}  // namespace murmelo::test
