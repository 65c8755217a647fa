// Each running application reports its activation policy: modelled apps as launched (regular unless
// the script says otherwise), this process as its application object's policy.
#include "platform/Application.h"
#include "platform/RunningApps.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

using platform::ActivationPolicy;
using platform::RunningApps;

TEST(RunningAppsPolicy, ListedAsLaunchedAndThisProcessAsItsApplication) {
    // Reset at both ends, so the listing holds only the two launches below and this process.
    RunningApps::reset();
    RunningApps::Launch plain;
    plain.bundleIdentifier = "com.example.plain";
    // A Launch left at its default activation policy is expected to list as regular.
    const pid_t a = RunningApps::launch(plain);
    RunningApps::Launch helper;
    helper.bundleIdentifier = "com.example.helper";
    helper.activationPolicy = ActivationPolicy::accessory;
    const pid_t b = RunningApps::launch(helper);
    const ActivationPolicy before = platform::Application::shared().activationPolicy();
    // This process's policy is switched to prohibited so the listing shows it reads the
    // application object when listing; the earlier value is restored at the end.
    platform::Application::shared().setActivationPolicy(ActivationPolicy::prohibited);
    std::map<pid_t, ActivationPolicy> seen;
    for (const auto& app : RunningApps::list()) seen[app.pid] = app.activationPolicy;
    EXPECT_EQ(seen.at(a), ActivationPolicy::regular);
    EXPECT_EQ(seen.at(b), ActivationPolicy::accessory);
    EXPECT_EQ(seen.at(::getpid()), ActivationPolicy::prohibited);
    platform::Application::shared().setActivationPolicy(before);
    RunningApps::reset();
}
