// "--permissions": the listing of the app's own permission list as the running process holds it, as a
// process of the executable under a scratch HOME with a desktop set-up, and in process before the
// wizard has a list and against the configuration hook's write flag.
#include "app/StaleGrantWiring.h"
#include "app/probes/PermissionsProbe.h"
#include "permwizard/QMPermissionWizard.h"
#include "platform/Files.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace murmelo::test {
namespace {

// Every file below `folder` whose text holds `needle`.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& needle) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(needle) != std::string::npos) found.push_back(e.path().string());
    }
    return found;
}

TEST(PermissionsVerb, ListsTheAppsPermissionsInOrderAndWritesNoRecord) {
    struct Case {
        const char* engine;
        bool earlierSetup;  // a record from an earlier launch is there
        std::string listing;
    };
    const std::vector<Case> cases = {
        {"", false, "GRANTED  Microphone\nMISSING  Accessibility\nMISSING  Screen & System Audio Recording\n"},
        // The older engine lists speech recognition before the screen.
        {"legacy", true, "GRANTED  Microphone\nMISSING  Accessibility\nMISSING  Speech Recognition\n"
                         "MISSING  Screen & System Audio Recording\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        freshHome();
        const std::string setup = home() + "/desktop.json";
        std::ofstream(setup) << R"({"grants": ["Microphone"]})";
        // An earlier setup whose screen reads off: configuring with the record written would mark the
        // screen row skipped in it; a fresh Mac would get a record of the terminal's grants.
        const std::string record = home() + "/.murmelo/permissions.json";
        if (c.earlierSetup) {
            std::filesystem::create_directories(home() + "/.murmelo");
            std::ofstream(record) << "{}";
        }
        const auto run = runCommand("cd '" + home() + "' && HOME='" + home() + "' MURMELO_ENGINE=" + c.engine +
                                    " MURMELO_DESKTOP_SETUP='" + setup + "' QT_QPA_PLATFORM=offscreen '" +
                                    std::string(MURMELO_EXECUTABLE) + "' --permissions </dev/null");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, c.listing + PermissionsProbe::closingLine + "\n");
        if (c.earlierSetup)
            EXPECT_EQ(platform::Files::read(record), std::optional<std::string>("{}"));
        else
            EXPECT_FALSE(platform::Files::exists(record));
        EXPECT_EQ(filesHolding(home(), "screenRowIntroduced"), std::vector<std::string>{});
        EXPECT_EQ(filesHolding(home(), "launchedInstalled"), std::vector<std::string>{});
    }
}

TEST(PermissionsVerb, ABrokenDesktopSetupIsRefusedInOneLine) {
    freshHome();
    const std::string setup = home() + "/desktop.json";
    std::ofstream(setup) << R"({"grants": "Microphone"})";
    const auto run = runCommand("HOME='" + home() + "' MURMELO_DESKTOP_SETUP='" + setup +
                                "' QT_QPA_PLATFORM=offscreen '" + std::string(MURMELO_EXECUTABLE) + "' --permissions");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "murmelo: \"" + setup + "\": \"grants\" must be a list\n");
}

class PermissionsProbeTest : public testing::Test {
protected:
    void SetUp() override {
        freshHome();
        saved = StaleGrantWiring::configureWizard;
        QMPermissionWizard::resetConfiguration();
    }
    void TearDown() override {
        StaleGrantWiring::configureWizard = saved;
        QMPermissionWizard::resetConfiguration();
    }
    std::pair<int, std::string> probe() {
        std::ostringstream out;
        const int status = PermissionsProbe::run(out);
        return {status, out.str()};
    }
    std::function<void(bool)> saved;
};

TEST_F(PermissionsProbeTest, BeforeTheWizardHasAListOnlyTheClosingLine) {
    StaleGrantWiring::configureWizard = nullptr;
    EXPECT_EQ(probe(), (std::pair<int, std::string>{0, std::string(PermissionsProbe::closingLine) + "\n"}));
}

TEST_F(PermissionsProbeTest, ConfiguresWithoutWritingAndReadsEachProbeOfTheConfiguredList) {
    std::vector<bool> writeFlags;
    StaleGrantWiring::configureWizard = [&](bool writeState) {
        writeFlags.push_back(writeState);
        QMPermissionWizard::setConfigured(
            QMWizardProduct("Sample", "sample"),
            {QMPermission("b", "Bravo", "", {}, "", "", [] { return false; }),
             QMPermission("a", "Alpha", "", {}, "", "", [] { return true; }),
             QMPermission("c", "Charlie", "", {}, "", "", nullptr)});
    };
    EXPECT_EQ(probe(), (std::pair<int, std::string>{
                           0, "MISSING  Bravo\nGRANTED  Alpha\nMISSING  Charlie\n" +
                                  std::string(PermissionsProbe::closingLine) + "\n"}));
    EXPECT_EQ(writeFlags, std::vector<bool>{false});
}

}  // namespace
}  // namespace murmelo::test
