// The "--permission-check" verb as a process answering for the app's own permission list, and the
// battery's closing checks.
#include "app/Battery.h"
#include "app/MurmeloPermissionWizard.h"
#include "platform/Privacy.h"
#include "tests/support/CommandRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace murmelo::test {
namespace {

// Runs the verb in the scratch HOME with `environment` in front; standard error apart in a file.
CommandRun permissionCheck(const std::string& environment, std::string& errors) {
    // The command changes into HOME so anything the verb writes lands in the scratch folder.
    // `timeout 60` ends a hung run so the case fails instead of stalling. Standard error goes to
    // permission-check.err and comes back through `errors`, which leaves `run.output` holding
    // standard output alone.
    return runCommandErrorsApart("cd \"$HOME\" && " + environment + " QT_QPA_PLATFORM=offscreen timeout 60 " +
                                     std::string(MURMELO_EXECUTABLE) + " --permission-check",
                                 std::string(std::getenv("HOME")) + "/permission-check.err", errors);
}

TEST(PermissionCheckVerb, TheAppsOwnListIsAnsweredAsOneJSONLine) {
    // Resetting first keeps scripted states from another case out of this one. Accessibility is
    // left unscripted and answers false below.
    platform::Privacy::Script::reset();
    platform::Privacy::Script::set(platform::Privacy::microphone, platform::Privacy::State::granted);
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied);
    std::string errors;
    // An empty MURMELO_ENGINE selects the current engine, whose list has three keys, printed in
    // alphabetical order.
    auto run = permissionCheck("MURMELO_ENGINE=", errors);
    EXPECT_EQ(run.status, 0) << errors;
    EXPECT_EQ(run.output, "{\"accessibility\":false,\"microphone\":true,\"screen\":false}\n");
    EXPECT_EQ(errors, "");
    // The older engine lists speech recognition too.
    run = permissionCheck("MURMELO_ENGINE=legacy", errors);
    EXPECT_EQ(run.status, 0) << errors;
    EXPECT_EQ(run.output,
              "{\"accessibility\":false,\"microphone\":true,\"screen\":false,\"speech-recognition\":false}\n");
    // Writing nothing: the verb configures without the record or the one-time marker.
    EXPECT_FALSE(std::filesystem::exists(std::string(std::getenv("HOME")) + "/.murmelo/permissions.json"));
    // The script is cleared again so later cases start from unscripted states.
    platform::Privacy::Script::reset();
}

TEST(Battery, ThePermissionChecksAndTheAutomaticRestartCheckClose) {
    // The expected count comes from the wizard's own list, so the expected PASS line follows that
    // list's size.
    const size_t count = MurmeloPermissionWizard::permissions().size();
    testing::internal::CaptureStdout();
    // With an empty row vector only the closing checks run. Status 0 stands for every one of them
    // passing.
    EXPECT_EQ(runBattery(std::vector<BatteryRow>{}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS permission-spec: " + std::to_string(count) + " permissions meet the bar\n"
              "PASS permission-route: an Input Monitoring deny opens Input Monitoring; no deny, or another step, keeps "
              "its own pane\n"
              "PASS permission-autorestart: restarts once after a cleared deny; never before, never twice, never when "
              "working\nALL PASS\n");
}

TEST(Battery, AnEntryWithOneBulletFailsTheCopyLintAndTheVerdict) {
    // The seam hands the battery a copy of the list in which the first entry, the microphone,
    // keeps only one bullet.
    batteryPermissions = [] {
        auto list = MurmeloPermissionWizard::permissions();
        list[0].bullets.resize(1);
        return list;
    };
    testing::internal::CaptureStdout();
    const int status = runBattery(std::vector<BatteryRow>{});
    const std::string out = testing::internal::GetCapturedStdout();
    // The seam is cleared right after the run and before any expectation, so later cases read the
    // real list.
    batteryPermissions = nullptr;
    EXPECT_EQ(status, 1);
    // `rfind(..., 0) == 0` checks that the output starts with the microphone's FAIL line.
    EXPECT_EQ(out.rfind("FAIL permission-spec: [microphone] ", 0), 0u) << out;
    EXPECT_EQ(out.find("PASS permission-spec"), std::string::npos);
    // The route check still passes, so one failing check does not stop the ones after it.
    EXPECT_NE(out.find("PASS permission-route: "), std::string::npos);
    EXPECT_TRUE(out.ends_with("FAILURES ABOVE\n")) << out;
}

}  // namespace
}  // namespace murmelo::test
