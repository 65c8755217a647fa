/*
 * Checks how the app reads and changes its macOS login item: how each scripted login-item status
 * maps to a state and a sentence, what switching on and off answers, the heal at launch, the
 * first-launch offer, and the "startup" command line. Each fixture test first places the running
 * copy, either as the installed app with installed() or at some other path with runFrom(), because
 * most answers depend on that path. The LI namespace scripts statuses and failures and records
 * calls, so tests can assert that nothing was registered. writeDatabase fakes the on-disk
 * background-items archive that appState reads to detect a registration pointing at a missing
 * copy, and cli runs runCLI with its output captured.
 */
#include <iostream>
#include <sstream>

#include "core/LoginItemGate.h"
#include "core/Startup.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "tests/core/startup/LoginFixture.h"

using namespace murmelo;
using State = Startup::State;
namespace LI = platform::LoginItems;

namespace {

// Writes a keyed-archive property list holding `objects` into Startup::databaseDir, as mapped onto
// the test disk, creating the directory first. `binary` picks the binary or XML form, so both
// forms are exercised. ASSERT_TRUE in a void helper only returns from the helper, so a failed
// write does not stop the calling test.
void writeDatabase(const std::string& name, const nlohmann::json& objects, bool binary = true) {
    const std::string dir = platform::MacFiles::onDisk(Startup::databaseDir);
    platform::Files::makeDirs(dir);
    // The tests put file URLs among plain strings in $objects, and appState has to pick the URLs
    // out of that array.
    nlohmann::json archive = {{"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$objects", objects}};
    ASSERT_TRUE(platform::Files::atomicWrite(dir + "/" + name, platform::PropertyList::serialize(archive, binary)));
}

// Runs the command line as if the bundle's executable had been started with "startup" followed by
// `words`, and answers the exit code with everything printed to std::cout.
std::pair<int, std::string> cli(const std::vector<std::string>& words) {
    std::vector<std::string> args{"/Applications/Murmelo.app/Contents/MacOS/Murmelo", "startup"};
    args.insert(args.end(), words.begin(), words.end());
    std::ostringstream out;
    // std::cout is pointed at the local stream so the printed lines can be compared exactly, then
    // restored before returning.
    auto* old = std::cout.rdbuf(out.rdbuf());
    int rc = Startup::runCLI(args);
    std::cout.rdbuf(old);
    return {rc, out.str()};
}

}  // namespace

class StartupTest : public murmelo::test::LoginFixture {};

// Status 7 is not one of the named LoginItems values, so it checks that an unknown status falls
// into trouble and is not treated as off.
TEST_F(StartupTest, AppStateFollowsTheServiceStatus) {
    installed();
    struct Case {
        int status;
        State state;
        std::string why;
    } cases[] = {
        {LI::notRegistered, State::off, "Murmelo does not open when you log in"},
        {LI::enabled, State::on, "Murmelo opens when you log in"},
        {LI::requiresApproval, State::needsApproval, "waiting for you in System Settings > General > Login Items"},
        {LI::notFound, State::trouble, "macOS cannot find this app's login item"},
        {7, State::trouble, "macOS reported a login-item state this build does not know"},
    };
    for (const auto& c : cases) {
        LI::setStatus("mainApp", c.status);
        // The streamed status names the failing row, since every row asks the same question.
        EXPECT_EQ(Startup::appState(), std::make_pair(c.state, c.why)) << c.status;
    }
}

// A loose binary and a bundle outside /Applications get different sentences, but setApp answers
// both without contacting macOS, as the empty call log at the end confirms.
TEST_F(StartupTest, CopiesThatCannotKnowSayUnavailable) {
    runFrom("/Users/x/Developer/build/murmelo");
    EXPECT_EQ(Startup::appState().first, State::unavailable);
    EXPECT_EQ(Startup::appState().second,
              "run the installed app in /Applications/Murmelo.app; a loose binary has no bundle to register");
    EXPECT_EQ(Startup::setApp(true), "Only the installed app can start at login.");
    runFrom("/Users/x/Downloads/Murmelo.app");
    EXPECT_EQ(Startup::appState().second,
              "only the installed Murmelo asks macOS about its login item; this copy runs from /Users/x/Downloads/Murmelo.app");
    EXPECT_EQ(Startup::setApp(false),
              "This copy is running from /Users/x/Downloads/Murmelo.app, so it asks macOS nothing about login items. "
              "Open the installed Murmelo and change it there.");
    EXPECT_TRUE(LI::calls().empty());
}

// The status alone says enabled, but the database names a copy that does not exist, so the state
// becomes dangling. The %20 in the URL comes back as a plain space in the sentence.
TEST_F(StartupTest, EnabledButPointingAtAMissingCopyIsDangling) {
    installed();
    LI::setStatus("mainApp", LI::enabled);
    writeDatabase("BackgroundItems-v18.btm", {"$null", "file:///Users/x/Old%20Builds/Murmelo.app/", "com.norvane.murmelo"});
    EXPECT_EQ(Startup::appState(),
              std::make_pair(State::dangling,
                             std::string("macOS is trying to launch /Users/x/Old Builds/Murmelo.app, which is not there "
                                         "any more. Turn this off and on again to point it at the installed app")));
    // Only the registration of a copy that exists is left: on.
    writeDatabase("BackgroundItems-v18.btm", {"file:///Applications/Murmelo.app/"}, false);
    platform::Files::makeDirs(platform::MacFiles::onDisk("/Applications/Murmelo.app"));
    EXPECT_EQ(Startup::appState().first, State::on);
}

// Each outcome of setApp has its own sentence. Switching on and off also creates and removes the
// autostart entry file.
TEST_F(StartupTest, SwitchSentences) {
    installed();
    EXPECT_EQ(Startup::setApp(true), "Murmelo will open when you log in.");
    EXPECT_TRUE(platform::Files::exists(LI::autostartEntry()));
    EXPECT_EQ(Startup::setApp(false), "Murmelo will no longer open at login.");
    EXPECT_FALSE(platform::Files::exists(LI::autostartEntry()));
    // The status reads requiresApproval after the next register, which gives the "Almost" sentence
    // rather than success.
    LI::setStatusAfterRegister("mainApp", LI::requiresApproval);
    EXPECT_EQ(Startup::setApp(true), "Almost: switch Murmelo on in System Settings > General > Login Items.");
    // A register failure's message is quoted after the fixed "macOS refused the change:" prefix.
    LI::failNext("mainApp", "register", "Operation not permitted");
    EXPECT_EQ(Startup::setApp(true), "macOS refused the change: Operation not permitted");
    // Here the register call succeeds, yet the status still reads notRegistered, and setApp
    // reports that mismatch instead of claiming success.
    LI::setStatusAfterRegister("mainApp", LI::notRegistered);
    EXPECT_EQ(Startup::setApp(true), "macOS accepted the request but the item is not registered.");

    runFrom(platform::Paths::home() + "/Applications/Murmelo.app");  // may ask, but is not the installed path
    // Making the account's record home equal Paths::home() means this copy sits in the person's
    // own Applications folder. It is still refused, and no register call follows the cleared log.
    platform::UserAccount::setRecordHome(platform::Paths::home());
    LI::clearCalls();
    EXPECT_EQ(Startup::setApp(true), "This copy is running from " + platform::Paths::home() +
                                         "/Applications/Murmelo.app, not /Applications/Murmelo.app. Registering it "
                                         "would point macOS at a path that gets deleted. Open the installed Murmelo "
                                         "and turn it on there.");
    EXPECT_EQ(registers(), 0);
}

TEST_F(StartupTest, AfterARestartTable) {
    using R = Startup::Report;
    // Builds a Report with empty sentences, because afterARestart depends only on the two states.
    auto s = [](State app, State agent) { return Startup::afterARestart(R{app, "", agent, ""}); };
    // With the agent unavailable only the app state counts, and a dangling app counts as nothing
    // starting it.
    EXPECT_EQ(s(State::on, State::unavailable), "After a restart: Murmelo opens by itself.");
    EXPECT_EQ(s(State::dangling, State::unavailable), "After a restart: nothing starts Murmelo until you open it.");
    EXPECT_EQ(s(State::on, State::on), "After a restart: Murmelo opens and keeps working.");
    EXPECT_EQ(s(State::on, State::off), "After a restart: Murmelo opens, but only works once you use it.");
    EXPECT_EQ(s(State::off, State::on), "After a restart: Murmelo keeps working, but its window does not open.");
    EXPECT_EQ(s(State::off, State::off), "After a restart: nothing starts Murmelo at all.");
    // bothOn treats an unavailable agent as not standing in the way, while needsApproval counts as
    // not on for neitherOn.
    EXPECT_TRUE((R{State::on, "", State::unavailable, ""}.bothOn()));
    EXPECT_TRUE((R{State::needsApproval, "", State::unavailable, ""}.neitherOn()));
}

// With the first flag false nothing heals. With both flags true it heals even for the same build.
// With only the first flag true it heals when the stored build differs from the current one or is
// missing.
TEST(StartupRules, ShouldHealTable) {
    EXPECT_TRUE(Startup::shouldHeal(true, false, "167", "173"));
    EXPECT_FALSE(Startup::shouldHeal(true, false, "173", "173"));
    EXPECT_TRUE(Startup::shouldHeal(true, true, "173", "173"));
    EXPECT_TRUE(Startup::shouldHeal(true, false, std::nullopt, "173"));
    EXPECT_FALSE(Startup::shouldHeal(false, true, std::nullopt, "173"));
}

// The flag holds build 167 while the bundle is 173, so the first launch re-registers and records
// 173. The second launch then answers nothing and registers nothing.
TEST_F(StartupTest, HealReRegistersOncePerBuild) {
    installed();
    platform::Bundle::setInfo("CFBundleVersion", "173");
    auto& d = platform::Defaults::standard();
    d.setString(Startup::healFlag, "167");
    LI::setStatus("mainApp", LI::enabled);
    EXPECT_EQ(Startup::healAtLaunch(), "re-registered for build 173: Murmelo will open when you log in.");
    EXPECT_EQ(d.string(Startup::healFlag), "173");
    LI::clearCalls();
    EXPECT_FALSE(Startup::healAtLaunch());
    EXPECT_EQ(registers(), 0);

    // A person who switched it off is never switched back on.
    LI::setStatus("mainApp", LI::notRegistered);
    // Removing the flag would normally count as a new build, but a notRegistered item is left
    // alone.
    d.remove(Startup::healFlag);
    EXPECT_FALSE(Startup::healAtLaunch());
    EXPECT_EQ(registers(), 0);
}

// The flag already matches the build, yet a registration pointing at a missing copy is still
// repaired. The rfind call at position 0 is a starts-with check on the sentence.
TEST_F(StartupTest, HealRePointsADanglingRegistrationEvenForTheSameBuild) {
    installed();
    platform::Bundle::setInfo("CFBundleVersion", "173");
    platform::Defaults::standard().setString(Startup::healFlag, "173");
    LI::setStatus("mainApp", LI::enabled);
    writeDatabase("BackgroundItems-v18.btm", {"file:///Users/x/build/Murmelo.app"});
    auto line = Startup::healAtLaunch();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("re-pointed from /Users/x/build/Murmelo.app: ", 0), 0u) << *line;
}

// The heal unregisters and then registers. Making the register fail shows that a failed heal keeps
// the old flag, leaves the item off, and logs the reason.
TEST_F(StartupTest, FailedHealLeavesTheFlagUnsetAndTriesAgainNextLaunch) {
    installed();
    platform::Bundle::setInfo("CFBundleVersion", "173");
    auto& d = platform::Defaults::standard();
    d.setString(Startup::healFlag, "167");
    LI::setStatus("mainApp", LI::enabled);
    LI::failNext("mainApp", "register", "The operation couldn't be completed.");

    EXPECT_FALSE(Startup::healAtLaunch());
    EXPECT_EQ(d.string(Startup::healFlag), "167");
    EXPECT_EQ(Startup::appState().first, State::off);  // the unregister went through, the register did not
    ASSERT_FALSE(platform::Log::captured().empty());
    EXPECT_EQ(platform::Log::captured().back(),
              "Murmelo: open at login heal did not take, trying again at the next launch: macOS refused the change: "
              "The operation couldn't be completed.");

    // The next launch puts the person's item back and only then records the build.
    EXPECT_EQ(Startup::healAtLaunch(), "re-registered for build 173: Murmelo will open when you log in.");
    EXPECT_EQ(Startup::appState().first, State::on);
    EXPECT_EQ(d.string(Startup::healFlag), "173");
    EXPECT_FALSE(Startup::healAtLaunch());
}

// After a failed heal, the person switching it off wins, and the later launch does not retry the
// register.
TEST_F(StartupTest, AFailedHealThenAPersonsSwitchOffStaysOff) {
    installed();
    platform::Bundle::setInfo("CFBundleVersion", "173");
    LI::setStatus("mainApp", LI::enabled);
    LI::failNext("mainApp", "register", "no");
    EXPECT_FALSE(Startup::healAtLaunch());
    EXPECT_EQ(Startup::setApp(false), "Murmelo will no longer open at login.");
    LI::clearCalls();
    EXPECT_FALSE(Startup::healAtLaunch());
    EXPECT_EQ(registers(), 0);
}

// A copy in the home Applications folder neither heals nor offers, and the offer is not marked as
// used, so the installed copy can still make it.
TEST_F(StartupTest, HealAndOfferOnlyForTheInstalledPath) {
    runFrom(platform::Paths::home() + "/Applications/Murmelo.app");
    platform::UserAccount::setRecordHome(platform::Paths::home());
    LI::setStatus("mainApp", LI::enabled);
    EXPECT_FALSE(Startup::healAtLaunch());
    EXPECT_FALSE(Startup::offerOnceAtFirstLaunch());
    EXPECT_FALSE(platform::Defaults::standard().boolean("offeredLogin"));
    EXPECT_EQ(registers(), 0);
}

// The first offer with launchOfferFlag finds the item already enabled and only sets the flag. Once
// the flag is set, even a notRegistered item is not switched on.
TEST_F(StartupTest, OfferSwitchesOnOnceAndOnlyANeverRegisteredItem) {
    installed();
    LI::setStatus("mainApp", LI::enabled);
    EXPECT_FALSE(Startup::offerOnceAtFirstLaunch(Startup::launchOfferFlag));
    EXPECT_EQ(platform::Defaults::standard().boolean(Startup::launchOfferFlag), true);
    LI::setStatus("mainApp", LI::notRegistered);
    EXPECT_FALSE(Startup::offerOnceAtFirstLaunch(Startup::launchOfferFlag));
    EXPECT_EQ(registers(), 0);

    LI::setStatus("mainApp", LI::notFound);
    // A fresh flag with a notFound status counts as never registered, so the offer switches it on.
    EXPECT_EQ(Startup::offerOnceAtFirstLaunch("fresh"), "Murmelo will open when you log in.");
    EXPECT_TRUE(Startup::isNeverRegistered(LI::notRegistered));
    EXPECT_FALSE(Startup::isNeverRegistered(std::nullopt));
}

// The offer shows until dismissed. openLoginItems opens the Login Items pane of System Settings,
// and the fixture has no old agents to retire.
TEST_F(StartupTest, OfferDismissalAndLoginItemsPane) {
    installed();
    EXPECT_TRUE(Startup::shouldOffer());
    Startup::setOfferDismissed(true);
    EXPECT_FALSE(Startup::shouldOffer());
    Startup::openLoginItems();
    EXPECT_EQ(platform::URLOpener::opened(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.LoginItems-Settings.extension"});
    EXPECT_TRUE(Startup::retireOldAgents().empty());
}

// Every usage error exits with 2 and prints a single line. The echoed words stop where the allowed
// words end, and "app" with no setting shows got "".
TEST_F(StartupTest, CommandLineUsageErrorsChangeNothing) {
    installed();
    struct Case {
        std::vector<std::string> words;
        std::string line;
    } cases[] = {
        {{"on", "--bogus"}, "Unexpected extra words after: startup on --bogus   Nothing was changed.\n"},
        {{"app", "on", "extra"}, "Unexpected extra words after: startup app on   Nothing was changed.\n"},
        {{"status", "now"}, "Unexpected extra words after: startup status now   Nothing was changed.\n"},
        {{"app"}, "Say exactly: startup app on   or   startup app off   (got \"\")\n"},
        {{"agent", "ON"}, "Say exactly: startup agent on   or   startup agent off   (got \"ON\")\n"},
    };
    for (const auto& c : cases) {
        auto [rc, out] = cli(c.words);
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(out, c.line);
    }
    EXPECT_TRUE(LI::calls().empty());
}

// With no words the command only reports. While the app is off, the fourth line hints at the
// command that turns it on.
TEST_F(StartupTest, CommandLineSwitchesAndReports) {
    installed();
    auto [rc, out] = cli({});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out,
              "Open Murmelo when I log in:   OFF: Murmelo does not open when you log in\n"
              "Keep Murmelo working from login: UNAVAILABLE: Murmelo has no background job; there is nothing to keep "
              "running\n"
              "After a restart: nothing starts Murmelo until you open it.\n"
              "Turn it on with: murmelo startup on\n");
    EXPECT_EQ(registers(), 0);

    std::tie(rc, out) = cli({"on"});
    EXPECT_EQ(rc, 0);
    // The substring runs to the end of the second line, which holds the app's sentence followed by
    // the agent's.
    EXPECT_EQ(out.substr(0, out.find("\n", out.find("\n") + 1) + 1),
              "Murmelo will open when you log in.\nMurmelo has no background job.\n");
    EXPECT_NE(out.find("Open Murmelo when I log in:   ON: Murmelo opens when you log in\n"), std::string::npos);
    EXPECT_EQ(out.find("Turn it on with"), std::string::npos);

    // An unknown top-level word only reports and exits 0, unlike an unknown setting after "agent".
    std::tie(rc, out) = cli({"ON"});  // an unknown word only reports
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.find("will"), std::string::npos);

    LI::clearCalls();
    std::tie(rc, out) = cli({"repair"});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.rfind("Murmelo will open when you log in.\n", 0), 0u);
    EXPECT_EQ(registers(), 1);

    std::tie(rc, out) = cli({"app", "off"});
    EXPECT_EQ(out.rfind("Murmelo will no longer open at login.\n", 0), 0u);
}

// The callback is called once per check, so 29 is the current number of self-test checks and must
// follow any check added or removed.
TEST_F(StartupTest, SelftestPassesHereAndCountsFailures) {
    auto [rc, out] = cli({"selftest"});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("\n\nPASS: startup reporting is honest\n"), std::string::npos);
    int checks = 0;
    Startup::selfTest([&](const std::string&, bool) { ++checks; });
    EXPECT_EQ(checks, 29);
}

// parseCLI takes `what` and `arg` from the third and fourth words whether or not the second word
// is "startup". arityOK allows one word after "agent" and none after "status".
TEST(StartupParse, WordsAfterStartup) {
    auto p = Startup::parseCLI({"/x", "startup", "agent", "off"});
    EXPECT_EQ(p.what, "agent");
    EXPECT_EQ(p.arg, "off");
    p = Startup::parseCLI({"/x", "other", "app", "on"});  // no "startup": the words after the second
    EXPECT_EQ(p.what, "app");
    EXPECT_EQ(p.arg, "on");
    EXPECT_TRUE(Startup::arityOK({"/x", "startup", "agent", "on"}));
    EXPECT_FALSE(Startup::arityOK({"/x", "startup", "status", "now"}));
}

// The background forms call back on the main loop, which is run here for up to 5 seconds. Their
// answers must equal the direct calls.
TEST_F(StartupTest, BackgroundFormsGiveTheSameAnswersOnTheMainLoop) {
    installed();
    LI::setStatus("mainApp", LI::requiresApproval);
    std::optional<std::pair<State, std::string>> state;
    std::optional<Startup::Report> report;
    Startup::appStateInBackground([&](std::pair<State, std::string> s) { state = s; });
    Startup::reportInBackground([&](Startup::Report r) { report = r; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return state && report; }, 5));
    EXPECT_EQ(*state, Startup::appState());
    EXPECT_EQ(*report, Startup::report());
    EXPECT_EQ(report->agent, State::unavailable);
}

// A copy outside /Applications reads nothing at launch and logs nothing. Task::waitAll lets the
// background read finish before the log is checked.
TEST_F(StartupTest, GateReadsAtLaunchInTheBackgroundOnlyFromTheInstalledCopy) {
    runFrom("/Users/x/Downloads/Murmelo.app");
    LoginItemGate::readAtLaunchInBackground();
    platform::Task::waitAll();
    EXPECT_TRUE(platform::Log::captured().empty());
    installed();
    LoginItemGate::readAtLaunchInBackground();
    platform::Task::waitAll();
    EXPECT_EQ(platform::Log::captured(),
              std::vector<std::string>{"[login-gate] read at launch from the installed copy: mainApp=notRegistered"});
}
