// The render check of the app's own wizard: in process, both pictures and the themes pass, and the old
// rule of a wizard that ignores the appearance fails the themes; as the verb under a scratch HOME it
// passes with status 0 and writes no permission record and no wizard key.
#include "permwizard/QMPermissionWizard.h"
#include "app/WizardRender.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace murmelo {
namespace {

namespace WR = WizardRender;

class WizardRenderApp : public testing::Test {
protected:
    void SetUp() override {
        test::freshHome();
        platform::Clock::useVirtual();
    }
    void TearDown() override {
        WR::Seams::reset();
        platform::RunLoop::main().drainPosted();
        QMPermissionWizard::resetConfiguration();
        platform::Clock::useReal();
    }
};

TEST_F(WizardRenderApp, TheAppsWizardFollowsTheAppearanceAndTheOldRuleFails) {
    struct Case {
        bool ignoreAppearance;
        bool ok;
        const char* themes;
    };
    for (const Case c : {Case{false, true, "PASS wizard-render/themes: light and dark genuinely differ (delta "},
                         Case{true, false, "FAIL wizard-render/themes: light and dark are effectively identical"}}) {
        SCOPED_TRACE(c.ignoreAppearance ? "appearance ignored" : "as built");
        WR::Seams::ignoreAppearance = c.ignoreAppearance;
        std::ostringstream out;
        const bool ok = WR::run(test::home() + "/render", out);
        // Both pictures are drawn and judged whatever the rule; the answer is theirs and the themes'.
        EXPECT_EQ(out.str().rfind("wizard-render/light: 1320x1400, ", 5), 5u) << out.str();
        EXPECT_NE(out.str().find("wizard-render/dark: 1320x1400, "), std::string::npos) << out.str();
        EXPECT_NE(out.str().find(c.themes), std::string::npos) << out.str();
        // Either way both pictures hold a real drawing; only the themes line decides.
        EXPECT_NE(out.str().find("PASS wizard-render/light: "), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("PASS wizard-render/dark: "), std::string::npos) << out.str();
        EXPECT_EQ(ok, c.ok) << out.str();
    }
}

TEST_F(WizardRenderApp, TheVerbPassesAndWritesNothingOfTheWizards) {
    const std::string home = test::home();
    const auto run = test::runCommand("cd '" + home + "' && HOME='" + home + "' QT_QPA_PLATFORM=offscreen '" +
                                      std::string(MURMELO_EXECUTABLE) + "' --wizard-render out </dev/null");
    EXPECT_NE(run.output.find("PASS wizard-render/light: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("PASS wizard-render/dark: "), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("PASS wizard-render/themes: light and dark genuinely differ (delta "), std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::exists(home + "/out/wizard-light.png"));
    EXPECT_TRUE(std::filesystem::exists(home + "/out/wizard-dark.png"));
    EXPECT_FALSE(std::filesystem::exists(home + "/.murmelo/permissions.json")) << "a check that only draws";
    for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
        if (!e.is_regular_file()) continue;
        std::stringstream text;
        text << std::ifstream(e.path()).rdbuf();
        EXPECT_EQ(text.str().find("launchedInstalled"), std::string::npos) << e.path();
        EXPECT_EQ(text.str().find("screenRowIntroduced"), std::string::npos) << e.path();
    }
}

}  // namespace
}  // namespace murmelo
