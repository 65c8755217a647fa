// The "--permission-check" verb as a process before the app's wizard configuration exists, and the
// battery's automatic restart check.
#include "app/Battery.h"
#include "tests/support/CommandRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace murmelo::test {
namespace {

TEST(PermissionCheckVerb, UnconfiguredItSaysNotMeasuredOnTheErrorStream) {
    const std::string err = std::string(std::getenv("HOME")) + "/permission-check.err";
    // In a subshell, so the run's own redirection of the error stream stays with the verb.
    const auto run = runCommand("(cd \"$HOME\" && QT_QPA_PLATFORM=offscreen timeout 60 " + std::string(MURMELO_EXECUTABLE) +
                                    " --permission-check 2>'" + err + "' </dev/null)",
                                false);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "permission-check: NOT MEASURED (configure() has not run)\n");
}

TEST(Battery, TheAutomaticRestartCheckCloses) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(runBattery(std::vector<BatteryRow>{}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS permission-autorestart: restarts once after a cleared deny; never before, never twice, never when "
              "working\nALL PASS\n");
}

}  // namespace
}  // namespace murmelo::test
