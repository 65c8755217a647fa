// The update experience's self-test as the command line runs it: green as the app adopts, and the
// exact FAIL lines and status 1 when a decoy swaps an old rule in through a seam.
#include "app/selftest/UpdateExperienceVerb.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "update/QMUpdate.h"
#include "update/QMUpdateExperience.h"

using namespace murmelo;

namespace {

namespace X = QMUpdateExperience;

class UpdateExperienceVerb : public ::testing::Test {
protected:
    void SetUp() override {
        if (platform::Application::exists()) policy = platform::Application::shared().activationPolicy();
        QMUpdate::resetForTesting();
        X::resetForTesting();
        platform::Clock::useVirtual(1'800'000'000.0);
    }
    void TearDown() override {
        // Adoption queued its menu pass; it runs while this case's adoption is still in place.
        platform::RunLoop::main().drainPosted();
        // The verb bars the application from activating, as a command-line run should; the next case
        // gets the policy it had before.
        if (platform::Application::exists()) platform::Application::shared().setActivationPolicy(policy);
        X::setWatchedReleaseForTesting(X::idleReleaseWatched);
        X::resetForTesting();
        QMUpdate::resetForTesting();
        platform::Clock::useReal();
    }
    platform::ActivationPolicy policy = platform::ActivationPolicy::regular;  // the application's own default
};

TEST_F(UpdateExperienceVerb, EveryControlAcceptedAndTheSwitchesRestored) {
    QMUpdate::setSilentWhenActive(true);
    X::setInUseSnapshot(false);
    std::ostringstream out;
    EXPECT_EQ(murmelo::updateExperienceSelftest(out), 0) << out.str();
    EXPECT_EQ(out.str(), "update experience: every decoy refused, every control accepted\n");
    EXPECT_TRUE(QMUpdate::silentWhenActive());
    EXPECT_FALSE(X::inUseSnapshot());
}

TEST_F(UpdateExperienceVerb, DecoysMakeTheirOwnFailLines) {
    struct Case {
        const char* label;
        std::function<void()> decoy;
        const char* lines;
    };
    for (const Case& c : {
             Case{"the deferral hook left unwired", [] { QMUpdate::shouldDeferInstall.reset(); },
                  "FAIL in use, but shouldDeferInstall reads false (hook not wired to the snapshot)\n"
                  "FAIL in use with silent off, but the install would not hold for the card\n"
                  "FAIL decoy: a call or a presentation on screen let the install through at the short release\n"
                  "FAIL control: someone came back, but the install did not hold until a window event\n"
                  "update experience: 4 failure(s)\n"},
             Case{"the watched release ignored", [] { X::setWatchedReleaseForTesting(X::idleRelease); },
                  "FAIL decoy: a call or a presentation on screen let the install through at the short release\n"
                  "update experience: 1 failure(s)\n"},
         }) {
        X::resetForTesting();
        QMUpdate::resetForTesting();
        X::setWatchedReleaseForTesting(X::idleReleaseWatched);
        std::ostringstream out;
        // Adopt as the verb does, then swap the old rule in before the checks run.
        X::adopt("Murmelo", std::nullopt, std::nullopt, nullptr, true);
        c.decoy();
        EXPECT_EQ(murmelo::updateExperienceSelftest(out), 1) << c.label;
        EXPECT_EQ(out.str(), c.lines) << c.label;
    }
}

TEST_F(UpdateExperienceVerb, WithoutAdoptionTheFirstFailureSaysSo) {
    EXPECT_EQ(X::selftest().front(), "adopt() was never called, so none of the hooks below are wired");
}

}  // namespace
