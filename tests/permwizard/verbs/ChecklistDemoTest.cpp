// The checklist demo through the lint entry, on the virtual clock: the refusals, the start and step
// lines, the timetable, the grant file the demo's probes read, the rows of the real wizard window
// turning done through its own refresh, and the end of the process. Its rules (lines, file reading,
// times) as tables.
#include "tests/permissions/PermissionsFixture.h"

#include "core/Brand.h"
#include "permscreens/ChecklistScreen.h"
#include "app/MurmeloPermissionWizard.h"
#include "permwizard/QMChecklistDemo.h"
#include "permscreens/QMDragCompanion.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <optional>
#include <regex>
#include <utility>
#include <sstream>

namespace murmelo::test {
namespace {

namespace Demo = QMChecklistDemo;
using W = QMPermissionWizard;
using Row = ChecklistScreen::RowState;
using Json = nlohmann::json;

// What the window and the grant file showed at one moment of a run.
struct Sample {
    double t;  // seconds since the demo's start
    std::optional<std::string> file;
    std::map<std::string, Row> rows;
};

// Fixture for the checklist demo runs. It puts the clock on virtual time, points the grant file
// and the permission state file into a scratch folder, and catches the process exit so each run
// returns to the test. TearDown puts every override back.
class ChecklistDemo : public PermissionsTest {
protected:
    // The clock goes virtual before anything reads the time, so the demo's timetable and the 0.05
    // s sampler both step on the same clock.
    void SetUp() override {
        PermissionsTest::SetUp();
        platform::Clock::useVirtual();
        platform::Screens::reset();
        platform::URLOpener::reset();
        // The scratch folder is removed and made again, so a file from another test never carries
        // over. A test that wants a leftover grant file writes one itself.
        scratch = platform::Paths::temporaryDirectory() + "/checklist-demo";
        platform::Files::removeTree(scratch);
        platform::Files::makeDirs(scratch);
        Demo::grantFile = scratch + "/granted";
        QMPermissionState::fileURLOverride() = scratch + "/permissions.json";
        savedExit = W::exitProcess;
        // The demo's exit is turned into a recorded status and a quit of the main run loop with
        // that status. runLintCLI then returns to the test instead of ending the process.
        W::exitProcess = [this](int status) {
            exits.push_back(status);
            platform::RunLoop::main().quit(status);
        };
    }
    // The timer and observer are only still held here if run() did not reach its own cleanup. The
    // window and both panels go before Task::waitAll and drainPosted, so work they queued finishes
    // while the overrides are still in place.
    void TearDown() override {
        if (sampler) platform::RunLoop::main().cancel(*sampler);
        if (actObserver) platform::NotificationCenter::defaultCenter().removeObserver(*actObserver);
        W::close();
        QMDragCompanion::shared().hide();
        QMPermissionDragHelper::shared().hide();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        platform::Files::clearInjectedFailures();
        QMPermissionState::fileURLOverride().reset();
        W::exitProcess = savedExit;
        // The grant file path and the demo's plan are shared statics, so both are put back for the
        // next test.
        Demo::grantFile = Demo::defaultGrantFile;
        Demo::plan.clear();
        platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
        platform::Screens::reset();
        platform::Clock::useReal();
        platform::Files::removeTree(scratch);
        PermissionsTest::TearDown();
    }

    // The app's own permissions with these ids, configured as the command line does (no record
    // written), then the Mac made a virtual one: configure starts no test-Mac hook this way.
    void configure(const std::vector<std::string>& ids, const std::string& model = "VirtualMac2,1") {
        // Each id is looked up in the app's own permission list in the order given. The size check
        // fails the test when an id is unknown.
        std::vector<QMPermission> list;
        for (const auto& id : ids)
            for (const auto& p : MurmeloPermissionWizard::permissions())
                if (p.id == id) list.push_back(p);
        ASSERT_EQ(list.size(), ids.size());
        // configure sees the default hardware model. The model passed in is only set afterwards,
        // so it is what the run checks, and what the refusal cases rely on.
        platform::System::setHardwareModel(defaultHardwareModel());
        W::configure(MurmeloPermissionWizard::product(), Brand::wizard(), list, false);
        platform::System::setHardwareModel(model);
    }

    // Runs the lint entry with these arguments, sampling the window and the file every 0.05 s.
    int run(std::vector<std::string> args = {"--permission-lint", "--checklist-demo"}) {
        auto& loop = platform::RunLoop::main();
        const double began = platform::Clock::now();
        // The repeating 0.05 s timer samples the window and file for the whole run. On a 17 s run
        // that gives about 340 samples.
        sampler = loop.addTimer(0.05, true, [this] { sample(); });
        // Each row press posts checklistActNotification. Its time is kept relative to Demo::start,
        // and its object text is kept, or "?" when there is none.
        actObserver = platform::NotificationCenter::defaultCenter().addObserver(
            checklistActNotification, [this](const platform::Notification& n) {
                acts.emplace_back(platform::Clock::now() - Demo::start, n.objectText().value_or("?"));
            });
        testing::internal::CaptureStdout();
        // Returns once exitProcess quits the loop, or at once when the demo refuses and no loop
        // runs.
        const int status = W::runLintCLI(args);
        output = testing::internal::GetCapturedStdout();
        elapsed = platform::Clock::now() - began;
        // std::exchange empties both handles, so TearDown does not cancel the timer or remove the
        // observer a second time.
        loop.cancel(*std::exchange(sampler, std::nullopt));
        platform::NotificationCenter::defaultCenter().removeObserver(*std::exchange(actObserver, std::nullopt));
        lines.clear();
        std::istringstream in(output);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return status;
    }

    void sample() {
        // There is nothing to read before the wizard window shows, or when the run refused. Such
        // ticks add no sample.
        auto* root = dynamic_cast<QMPermissionWizardViewWidget*>(W::contentWidget());
        if (!root) return;
        const auto screen = root->model().checklistScreen(false);
        // Files::read yields no value while the grant file is absent. That is what the file checks
        // compare against before the first grant.
        Sample s{platform::Clock::now() - Demo::start, platform::Files::read(Demo::grantFile), {}};
        // The row state is taken for every permission in the window's model. doneAt relies on
        // this, since it uses at() on the rows.
        for (const auto& p : root->model().permissions) s.rows[p.id] = screen.rowState(p.id);
        samples.push_back(std::move(s));
    }

    // The first sample at which the row reads done; none when it never does.
    std::optional<double> doneAt(const std::string& id) const {
        // Samples are in time order, so the first match is the earliest moment the row showed
        // done.
        for (const auto& s : samples)
            if (s.rows.at(id) == Row::done) return s.t;
        return std::nullopt;
    }

    // The step lines' seconds, every line checked to carry exactly two decimals.
    std::vector<double> stepSeconds() const {
        static const std::regex step(R"(\{"t":(\d+\.\d\d)\})");
        std::vector<double> out;
        for (size_t i = 1; i < lines.size(); ++i) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(lines[i], m, step)) << lines[i];
            if (!m.empty()) out.push_back(std::stod(m[1]));
        }
        return out;
    }

    std::string scratch;
    std::function<void(int)> savedExit;
    std::vector<int> exits;
    std::optional<platform::RunLoop::TimerId> sampler;
    std::optional<platform::NotificationCenter::Token> actObserver;
    // Pairs of seconds since the demo's start and the pressed row's id.
    std::vector<std::pair<double, std::string>> acts;
    std::vector<Sample> samples;
    std::string output;
    std::vector<std::string> lines;
    // Virtual seconds from just before runLintCLI to its return.
    double elapsed = 0;
};

TEST_F(ChecklistDemo, TwoPermissionsArePressedGrantedAndShownDoneOnTheTimetableThenTheProcessEnds) {
    configure({"microphone", "accessibility"});
    // The app's own entries are kept before the run, to compare with the demo's copies afterwards.
    const std::vector<QMPermission> originals = W::configuredPermissions();
    // A file an earlier run left behind: both would read granted from the start.
    ASSERT_TRUE(platform::Files::atomicWrite(Demo::grantFile, "microphone\naccessibility"));

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(exits, std::vector<int>{0}) << "ended by the final step";
    // One start line plus one line for each of the five timetable steps.
    ASSERT_EQ(lines.size(), 6u) << output;
    EXPECT_EQ(lines[0], R"({"demo":"checklist","ids":["microphone", "accessibility"],"hw_model":"VirtualMac2,1"})");
    // With two ids, each press comes 7 s after the last (2, 9), each grant 4 s after its press (6,
    // 13), and the end 4 s after the last grant (17).
    const std::vector<double> planned{2, 6, 9, 13, 17};
    const auto seconds = stepSeconds();
    ASSERT_EQ(seconds.size(), planned.size());
    for (size_t i = 0; i < planned.size(); ++i) {
        // A step may print up to 0.1 s after its planned time on the virtual clock, but never
        // before it.
        EXPECT_GE(seconds[i], planned[i]) << i;
        EXPECT_LE(seconds[i], planned[i] + 0.1) << i;
    }
    EXPECT_NEAR(elapsed, 17, 0.2) << "nothing runs on after the final step";
    ASSERT_EQ(Demo::plan.size(), 5u);
    // The plan holds the exact planned seconds, while the printed seconds carry the run loop's
    // lateness.
    for (size_t i = 0; i < planned.size(); ++i) EXPECT_EQ(Demo::plan[i].at, planned[i]);

    // The presses: each row's action, at 2 s and 9 s.
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_EQ(acts[0].second, "microphone");
    EXPECT_NEAR(acts[0].first, 2, 0.1);
    EXPECT_EQ(acts[1].second, "accessibility");
    EXPECT_NEAR(acts[1].first, 9, 0.1);

    // The file: gone from the start until 6 s, then rewritten whole at each grant step.
    ASSERT_GT(samples.size(), 300u);
    for (const auto& s : samples) {
        SCOPED_TRACE(s.t);
        // Samples within 0.05 s of each write, at 6 and 13, may fall on either side of it, so they
        // are left unchecked.
        if (s.t < 5.95) {
            EXPECT_EQ(s.file, std::nullopt);
        } else if (s.t > 6.05 && s.t < 12.95) {
            EXPECT_EQ(s.file, std::optional<std::string>("microphone"));
        } else if (s.t > 13.05) {
            EXPECT_EQ(s.file, std::optional<std::string>("microphone\naccessibility"));
        }
    }
    // The rows: each out in System Settings once pressed, done within the refresh after its grant
    // and never before it.
    const auto micDone = doneAt("microphone"), accessibilityDone = doneAt("accessibility");
    ASSERT_TRUE(micDone && accessibilityDone);
    // The row turns done after the grant at 6, and by the refresh about a second later, with one
    // sample interval of slack: at most 7.05.
    EXPECT_GT(*micDone, 6);
    EXPECT_LE(*micDone, 7.05);
    EXPECT_GT(*accessibilityDone, 13);
    EXPECT_LE(*accessibilityDone, 14.05);
    for (const auto& s : samples) {
        SCOPED_TRACE(s.t);
        // Before the first press at 2 s the microphone row is the next one to act on.
        if (s.t < 1.95) {
            EXPECT_EQ(s.rows.at("microphone"), Row::next);
        }
        if (s.t > 2.05 && s.t < 6) {
            EXPECT_EQ(s.rows.at("microphone"), Row::inSettings);
        }
        if (s.t > 9.05 && s.t < 13) {
            EXPECT_EQ(s.rows.at("accessibility"), Row::inSettings);
        }
        // The accessibility row reads done only after its grant at 13, even though a leftover file
        // named it before the run.
        if (s.t < 13) {
            EXPECT_NE(s.rows.at("accessibility"), Row::done);
        }
    }
    EXPECT_EQ(samples.back().rows.at("microphone"), Row::done) << "it stays done";
    EXPECT_EQ(platform::Files::read(Demo::grantFile), std::optional<std::string>("microphone\naccessibility"))
        << "left behind with every id";

    // The window is the real wizard's, over the demo copies, with the app made a regular one.
    EXPECT_EQ(platform::Application::shared().activationPolicy(), platform::ActivationPolicy::regular);
    ASSERT_NE(W::window, nullptr);
    // After the run, the configured list is the demo's copies. They have the same texts, URL and
    // row rules, but no request, checkbox probe, image, hero, manual drag or stale-grant restart.
    const auto& demo = W::configuredPermissions();
    ASSERT_EQ(demo.size(), 2u);
    for (size_t i = 0; i < demo.size(); ++i) {
        SCOPED_TRACE(demo[i].id);
        const QMPermission& was = originals[i];
        EXPECT_EQ(demo[i].id, was.id);
        EXPECT_EQ(demo[i].title, was.title);
        EXPECT_EQ(demo[i].benefit, was.benefit);
        EXPECT_EQ(demo[i].bullets, was.bullets);
        EXPECT_EQ(demo[i].boundary, was.boundary);
        EXPECT_EQ(demo[i].settingsURL, was.settingsURL);
        EXPECT_EQ(demo[i].isOptional, was.isOptional);
        EXPECT_EQ(demo[i].costOfSkipping, was.costOfSkipping);
        EXPECT_EQ(demo[i].rowsToTick, was.rowsToTick);
        EXPECT_EQ(demo[i].rowNote, was.rowNote);
        EXPECT_EQ(demo[i].rowsAreAllRequired, was.rowsAreAllRequired);
        EXPECT_FALSE(demo[i].checkboxProbe.has_value());
        EXPECT_FALSE(demo[i].request.has_value());
        EXPECT_FALSE(demo[i].dialogImageName.has_value());
        EXPECT_FALSE(demo[i].hero.has_value());
        EXPECT_FALSE(demo[i].requiresManualDrag);
        EXPECT_FALSE(demo[i].restartsOnStaleGrant);
        // Each copy's probe reads the grant file left behind, so both read granted after the run.
        EXPECT_TRUE(demo[i].probe()) << "reads the file the run left";
    }
    // originals[0] is the microphone entry, as configured first.
    EXPECT_TRUE(originals[0].request.has_value()) << "the app's own microphone entry asks: the copy dropped it";
}

TEST_F(ChecklistDemo, WithNoPermissionsTheListIsEmptyAndTheRunEndsAfterThreeSeconds) {
    // With no ids the timetable is only the end step at 3 s, so the output is the start line and
    // one step line.
    configure({});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(exits, std::vector<int>{0});
    ASSERT_EQ(lines.size(), 2u) << output;
    EXPECT_EQ(lines[0], R"({"demo":"checklist","ids":[],"hw_model":"VirtualMac2,1"})");
    const auto seconds = stepSeconds();
    ASSERT_EQ(seconds.size(), 1u);
    EXPECT_GE(seconds[0], 3);
    EXPECT_LE(seconds[0], 3.1);
    EXPECT_NEAR(elapsed, 3, 0.2);
}

TEST_F(ChecklistDemo, AGrantFileThatCannotBeWrittenLeavesEveryRowOpenAndTheRunGoesOn) {
    configure({"microphone", "accessibility"});
    // Every write fails at its last move; the probes' reads are not touched.
    platform::Files::injectFailure(Demo::grantFile, platform::Files::Op::rename, EACCES, 100);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(stepSeconds().size(), 5u) << output;
    EXPECT_EQ(doneAt("microphone"), std::nullopt);
    EXPECT_EQ(doneAt("accessibility"), std::nullopt);
    EXPECT_FALSE(platform::Files::exists(Demo::grantFile));
}

TEST_F(ChecklistDemo, OffATestMacOrOutsideTheChecklistStyleItRefusesAndTouchesNothing) {
    struct Case {
        const char* model;
        const char* style;  // nullptr: none chosen, the checklist
        int status;
        const char* line;
    };
    // Only a model starting with "VirtualMac" passes; lowercase "virtualMac2,1" is refused. The
    // model is checked before the style, so Mac17,10 with the stepper style still gives the model
    // refusal and status 9. Status 2 comes only from a virtual Mac outside the checklist style.
    const Case cases[] = {
        {"Mac17,10", nullptr, 9, R"({"refused":"--checklist-demo runs only in a test Mac","hw_model":"Mac17,10"})"},
        {"Mac17,10", "stepper", 9, R"({"refused":"--checklist-demo runs only in a test Mac","hw_model":"Mac17,10"})"},
        {"virtualMac2,1", nullptr, 9,
         R"({"refused":"--checklist-demo runs only in a test Mac","hw_model":"virtualMac2,1"})"},
        // A model with a quote and a backslash still gives a JSON line that holds it.
        {"Mac\"17\\10", nullptr, 9, R"({"refused":"--checklist-demo runs only in a test Mac","hw_model":"Mac\"17\\10"})"},
        {"VirtualMac2,1", "stepper", 2, R"({"refused":"set QM_PERMISSION_WIZARD_STYLE=checklist"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + (c.style ? c.style : "-"));
        configure({"microphone"}, c.model);
        if (c.style) ::setenv(QMWizardStyles::environmentVariable, c.style, 1);
        else ::unsetenv(QMWizardStyles::environmentVariable);
        // A grant file is written first, so the check below can show that a refusal leaves it in
        // place.
        ASSERT_TRUE(platform::Files::atomicWrite(Demo::grantFile, "microphone"));
        EXPECT_EQ(run(), c.status);
        EXPECT_EQ(output, std::string(c.line) + "\n");
        // Parsing without exceptions marks bad JSON as discarded. This checks that the escaped
        // model still gives valid JSON.
        EXPECT_FALSE(Json::parse(lines.at(0), nullptr, false).is_discarded());
        EXPECT_EQ(W::window, nullptr) << "no window";
        EXPECT_TRUE(platform::Files::exists(Demo::grantFile)) << "the file stays";
        EXPECT_TRUE(W::configuredPermissions().at(0).request.has_value()) << "the app's own entries stay";
        // A refusal returns its status directly and never calls exitProcess.
        EXPECT_TRUE(exits.empty());
    }
}

TEST_F(ChecklistDemo, TheLintEntryRunsTheSelftestsFirstAndTheChecklistDemoBeforeTheDragDemo) {
    // Off a test Mac the demo refuses at once, so its line shows which branch ran.
    configure({"microphone"}, "Mac17,10");
    QMPermissionDragHelper::setRemoteDesktopBundleIDs({"com.example.remote", "com.example.view"});
    // With --selftest given, the selftests run and no refusal line appears, even off a test Mac.
    EXPECT_EQ(run({"--permission-lint", "--checklist-demo", "--selftest"}), 0) << output;
    EXPECT_EQ(output.find("{\"refused\""), std::string::npos) << output;
    EXPECT_NE(output.find("checklist selftest OK"), std::string::npos) << output;
    QMPermissionDragHelper::setRemoteDesktopBundleIDs({});

    // Given both demos, only the checklist refusal prints, with status 9, so the checklist demo is
    // chosen before the drag demo.
    EXPECT_EQ(run({"--permission-lint", "--drag-demo", "screenRecording", "--checklist-demo"}), 9);
    EXPECT_EQ(output, R"({"refused":"--checklist-demo runs only in a test Mac","hw_model":"Mac17,10"})"
                      "\n");
}

// ---- the rules ----

TEST(ChecklistDemoRules, StepLinesCarryExactlyTwoDecimals) {
    // Seconds are rounded to two decimals: 2.004 gives 2.00, 13.999 gives 14.00, 123.456 gives
    // 123.46. 1e6 prints in full without an exponent, and NaN and infinity print 0.00.
    const std::pair<double, const char*> cases[] = {
        {0, R"({"t":0.00})"},        {2, R"({"t":2.00})"},          {2.004, R"({"t":2.00})"},
        {13.999, R"({"t":14.00})"},  {123.456, R"({"t":123.46})"},  {1e6, R"({"t":1000000.00})"},
        {std::nan(""), R"({"t":0.00})"}, {INFINITY, R"({"t":0.00})"},
    };
    for (const auto& [seconds, line] : cases) EXPECT_EQ(QMChecklistDemo::stepLine(seconds), line) << seconds;
}

TEST(ChecklistDemoRules, TheStartLineKeepsCommaSpaceBetweenIdsAndEscapesEveryText) {
    EXPECT_EQ(QMChecklistDemo::startLine({"microphone"}, "VirtualMac2,1"),
              R"({"demo":"checklist","ids":["microphone"],"hw_model":"VirtualMac2,1"})");
    // The fourth id ends in a byte that is not valid UTF-8. The line must still parse, with four
    // ids.
    const std::vector<std::string> ids{"a\"b", "c\\d", "line\nbreak", std::string("bad\xff", 4)};
    const std::string line = QMChecklistDemo::startLine(ids, "Virtual\"Mac");
    const Json parsed = Json::parse(line);
    EXPECT_EQ(parsed.at("demo"), "checklist");
    EXPECT_EQ(parsed.at("ids").size(), 4u);
    EXPECT_EQ(parsed.at("ids")[0], "a\"b");
    EXPECT_EQ(parsed.at("ids")[1], "c\\d");
    EXPECT_EQ(parsed.at("ids")[2], "line\nbreak");
    EXPECT_EQ(parsed.at("hw_model"), "Virtual\"Mac");
    // The ids keep ", " between them, with each quote and backslash escaped.
    EXPECT_NE(line.find(R"("a\"b", "c\\d")"), std::string::npos) << line;
    // The newline in the third id is escaped, so the output stays one line.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
}

TEST(ChecklistDemoRules, AnIdIsGrantedOnlyAsAWholeLineOfTheFile) {
    struct Case {
        const char* text;
        const char* id;
        bool granted;
    };
    // A line ending in \r still matches its id, so CRLF files grant. An empty id is never granted,
    // even by empty lines.
    const Case cases[] = {
        {"microphone", "microphone", true},
        {"microphone\naccessibility", "accessibility", true},
        {"microphone\naccessibility", "microphone", true},
        {"microphone\r\naccessibility", "microphone", true},
        {"", "microphone", false},
        {"micro", "microphone", false},
        // An id inside another, longer one is not granted with it.
        {"screenRecording", "screen", false},
        {"xmicrophone\nmicrophonex", "microphone", false},
        {"\n\n", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(QMChecklistDemo::lists(c.text, c.id), c.granted) << c.text << " / " << c.id;
}

TEST(ChecklistDemoRules, TheTimetableActsEverySevenSecondsGrantsFourLaterAndEndsThreeAfterTheLast) {
    // With no ids, the only step is the end at 3 s. One id gives a press at 2, a grant at 6 and
    // the end at 10. With three ids, presses fall at 2, 9, 16 and grants at 6, 13, 20, with the
    // end at 24.
    EXPECT_EQ(QMChecklistDemo::times(0), std::vector<double>{3});
    EXPECT_EQ(QMChecklistDemo::times(1), (std::vector<double>{2, 6, 10}));
    EXPECT_EQ(QMChecklistDemo::times(3), (std::vector<double>{2, 6, 9, 13, 16, 20, 24}));
    const std::vector<std::string> ids{"a", "b", "c"};
    // The grant text for step i joins the first i+1 ids with newlines.
    EXPECT_EQ(QMChecklistDemo::grantText(ids, 0), "a");
    EXPECT_EQ(QMChecklistDemo::grantText(ids, 2), "a\nb\nc");
    // Seven entries: a press and a grant for each of the three ids, plus the end.
    EXPECT_EQ(QMChecklistDemo::timetable(ids).size(), 7u);
}

}  // namespace
}  // namespace murmelo::test
