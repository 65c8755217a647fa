// The probes' readings that the meeting side relies on: the screen-capture settle time after a boot or
// a login, the login age from the login records, and the screen-recording reading from the
// window-server list with the preflight behind it.
#include "permissions/QMPermissionProbes.h"

#include <gtest/gtest.h>

#include "permwizard/QMPermissionWizard.h"
#include "platform/AXTree.h"
#include "platform/FocusedField.h"
#include "platform/AppWindow.h"
#include "platform/Bundle.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"
#include "platform/Clock.h"
#include "platform/LoginRecords.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"
#include "platform/UserAccount.h"
#include "platform/WindowList.h"

namespace murmelo {
namespace {

namespace P = QMPermissionProbes;
namespace LR = platform::LoginRecords;
namespace WL = platform::WindowList;

// The cases pin the settle time at 180 seconds: the time waited counts from whichever came later,
// the boot or the login, so the smaller of the two elapsed values is the one used. Remaining time
// is 180 minus that value, never below zero. Examples: uptime 100000 with a login 46 s ago gives
// 180 − 46 = 134. Uptime 100 with a login 3600 s ago gives 180 − 100 = 80. A NaN uptime with no
// login counts as nothing waited, so it gives the full 180.
TEST(PermissionProbes, SettleTimeCountsFromTheLaterOfBootAndLogin) {
    // One row per reading: the seconds since boot, the seconds since login (absent when no login
    // age is known), and the seconds still to wait.
    struct Case {
        double uptime;
        std::optional<double> sinceLogin;
        double remaining;
    } cases[] = {
        {100000, 46, 134}, {100000, 145, 35}, {100, std::nullopt, 80}, {600, 600, 0},
        {3600, 3600, 0},   {100, 3600, 80},   {100000, 180, 0},        {std::nan(""), std::nullopt, 180},
    };
    // Each row is also checked against the yes/no form, which must read settled exactly when
    // nothing is left to wait.
    for (const auto& c : cases) {
        // The uptime is streamed into the failure message so a failing row can be told apart from
        // the others.
        EXPECT_EQ(P::screenCaptureSettleRemaining(c.uptime, c.sinceLogin), c.remaining) << c.uptime;
        EXPECT_EQ(P::screenCaptureSettled(c.uptime, c.sinceLogin), c.remaining == 0) << c.uptime;
    }
}

// The clock is fixed at 5046, so an age is 5046 minus the record's time. Only records of type 7 on
// the "console" line count, and the latest of them wins: 5046 − 5000 = 46, and 5046 − 4046 = 1000.
// A terminal line or a type-8 record is passed over. No qualifying record gives no age, and a
// record later than now gives 0 rather than a negative age.
TEST(PermissionProbes, LoginAgeIsTheLatestConsoleLoginNeverNegative) {
    // Records are made for the login name of the account running the test, so they belong to the
    // user the probe asks about.
    const std::string me = platform::UserAccount::loginName();
    struct Case {
        const char* what;
        std::vector<LR::Record> records;
        std::optional<double> age;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"latest console wins", {LR::make(7, me, "console", 4000), LR::make(7, me, "console", 5000)}, 46},
        {"other lines and types ignored",
         {LR::make(7, me, "ttys000", 5040), LR::make(8, me, "console", 5045), LR::make(7, me, "console", 4046)}, 1000},
        {"only a terminal", {LR::make(7, me, "ttys001", 5000)}, std::nullopt},
        {"in the future", {LR::make(7, me, "console", 9000)}, 0},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty script, so records from an earlier row cannot leak into
        // the next reading.
        LR::Script::reset();
        LR::Script::setRecords(c.records);
        // No console-device fallback: a device owned by us changes nothing.
        LR::Script::setConsoleDevice(LR::DeviceStatus{uid_t(platform::UserAccount::userID()), 1000});
        // 5046 is the current time handed to the probe; every age in the table is measured against
        // it.
        EXPECT_EQ(P::secondsSinceLogin(5046), c.age) << c.what;
    }
    // The script counts each close of the record walk. One more call must add exactly one close,
    // whether or not a console record was found.
    const int closes = LR::Script::closes();
    P::secondsSinceLogin(5046);
    EXPECT_EQ(LR::Script::closes(), closes + 1) << "the walk is closed";
    // The records script is reset again so later tests start with no login records.
    LR::Script::reset();
}

// The screen-recording tests run on the virtual clock. The privacy and window-list scripts are
// reset before and after each test, so grants, preflight answers and listed windows never carry
// over.
class ScreenRecordingReading : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Privacy::Script::reset();
        WL::Script::reset();
    }
    void TearDown() override {
        platform::Privacy::Script::reset();
        WL::Script::reset();
    }
    // The helper builds a window-list entry that belongs to another process (pid 777, a foreign
    // bundle) on the normal layer 0. A case then only has to vary the title, the layer or the pid
    // to show which of them decides the reading.
    static WL::Entry window(std::string title, int layer = 0, pid_t pid = 777) {
        WL::Entry e;
        e.ownerPID = pid;
        e.ownerName = "Other";
        e.bundleIdentifier = "com.example.other";
        e.title = std::move(title);
        e.layer = layer;
        e.frame = {0, 0, 400, 300};
        return e;
    }
};

// The rows expect a titled layer-0 window of another process to prove the grant even when the
// preflight answers false. An empty title, layer 25 or our own pid proves nothing. When no window
// proves it, or the list cannot be read, the preflight decides: with no scripted preflight the
// reading follows the grant, and with a scripted one it follows that answer.
TEST_F(ScreenRecordingReading, AnotherAppsTitledNormalWindowProvesItElseThePreflightAnswers) {
    using platform::Privacy::State;
    struct Case {
        const char* what;
        std::vector<WL::Entry> windows;
        State grant;
        std::optional<bool> preflight;  // a stale answer
        bool listFails;
        bool want;
    } cases[] = {
        {"title seen, preflight stale no", {window("Inbox")}, State::granted, false, false, true},
        {"no windows, preflight yes", {}, State::granted, std::nullopt, false, true},
        {"no grant: titles hidden", {window("Inbox")}, State::denied, std::nullopt, false, false},
        {"empty title", {window("")}, State::granted, false, false, false},
        {"layer 25 titled", {window("Menu extra", 25)}, State::granted, false, false, false},
        {"our own pid", {window("Ours", 0, platform::ProcessInfo::processIdentifier())}, State::granted, false, false, false},
        {"list unreadable: preflight", {window("Inbox")}, State::granted, false, true, false},
        {"list unreadable, preflight yes", {}, State::denied, true, true, true},
    };
    // Both scripts are reset on every row, so the windows, the grant and the list failure of one
    // row do not reach the next.
    for (const auto& c : cases) {
        WL::Script::reset();
        platform::Privacy::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::screenCapture, c.grant);
        platform::Privacy::Script::setScreenCapturePreflight(c.preflight);
        for (const auto& w : c.windows) WL::Script::add(w);
        // After this the window list cannot be read, so the row's answer has to come from the
        // preflight alone.
        if (c.listFails) WL::Script::failServerList();
        EXPECT_EQ(P::screenRecording(), c.want) << c.what;
    }
}

// The preflight is scripted to answer true for two reads despite a denied grant. There are no
// windows, so the first two readings follow the stale true and the third falls back to the denied
// grant.
TEST_F(ScreenRecordingReading, AStalePreflightCanLastForSomeReads) {
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::denied);
    platform::Privacy::Script::setScreenCapturePreflight(true, 2);
    EXPECT_TRUE(P::screenRecording());
    EXPECT_TRUE(P::screenRecording());
    EXPECT_FALSE(P::screenRecording()) << "back to the grant";
}

// A real titled window of this process is ordered to the front. With a false preflight it must
// still read false, because windows owned by our own pid are passed over.
TEST_F(ScreenRecordingReading, OurOwnTitledWindowsProveNothing) {
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
    platform::Privacy::Script::setScreenCapturePreflight(false);
    platform::AppWindow ours({0, 0, 300, 200}, platform::WindowStyle::titled);
    ours.setTitle("Murmelo");
    ours.orderFront();
    EXPECT_FALSE(P::screenRecording());
}

// Window descriptions are fed as raw JSON with whatever value types they carry. A key that is
// missing or a pid of the wrong type counts as another process. Only the number 25 is skipped as a
// layer, so the text "25" and 2.5 are still examined. Only a non-empty text name proves the grant.
// A description that is not an object is ignored. The preflight is false throughout, so each row's
// answer comes from its one description.
TEST_F(ScreenRecordingReading, LooselyTypedDescriptionsAreReadAsTheWindowServerGivesThem) {
    using J = nlohmann::json;
    // The pid is widened to long long so it can sit in the JSON table as an integer, matching the
    // owner pid the probe compares against.
    const long long self = platform::ProcessInfo::processIdentifier();
    struct Case {
        const char* what;
        J description;
        bool want;
    } cases[] = {
        {"no pid counts as another process", {{"kCGWindowLayer", 0}, {"kCGWindowName", "Inbox"}}, true},
        {"no layer is examined", {{"kCGWindowOwnerPID", 777}, {"kCGWindowName", "Inbox"}}, true},
        {"a text layer is examined", {{"kCGWindowOwnerPID", 777}, {"kCGWindowLayer", "25"}, {"kCGWindowName", "Inbox"}}, true},
        {"a fractional layer is examined", {{"kCGWindowOwnerPID", 777}, {"kCGWindowLayer", 2.5}, {"kCGWindowName", "A"}}, true},
        {"layer 25 is skipped", {{"kCGWindowOwnerPID", 777}, {"kCGWindowLayer", 25}, {"kCGWindowName", "Inbox"}}, false},
        {"a numeric name proves nothing", {{"kCGWindowOwnerPID", 777}, {"kCGWindowLayer", 0}, {"kCGWindowName", 12}}, false},
        {"an empty name proves nothing", {{"kCGWindowOwnerPID", 777}, {"kCGWindowLayer", 0}, {"kCGWindowName", ""}}, false},
        {"no name", {{"kCGWindowOwnerPID", 777}, {"kCGWindowLayer", 0}}, false},
        {"a text pid counts as another process", {{"kCGWindowOwnerPID", "x"}, {"kCGWindowName", "Inbox"}}, true},
        {"our own pid is skipped", {{"kCGWindowOwnerPID", self}, {"kCGWindowLayer", 0}, {"kCGWindowName", "Ours"}}, false},
        {"not an object", J::array({1, 2}), false},
    };
    for (const auto& c : cases) {
        WL::Script::reset();
        platform::Privacy::Script::reset();
        platform::Privacy::Script::setScreenCapturePreflight(false);
        WL::Script::addDescription(c.description);
        EXPECT_EQ(P::screenRecording(), c.want) << c.what;
    }
}

// The settle length is a mutable setting read on each call, not captured once. Set to 60, a login
// 46 s ago leaves 60 − 46 = 14, and a login 60 s ago is settled. Restoring the saved value brings
// back 134 for the same input.
TEST(PermissionProbes, TheSettleSettingIsReadAfreshByEveryComputation) {
    const double saved = P::screenCaptureSettleSeconds;
    P::screenCaptureSettleSeconds = 60;
    EXPECT_EQ(P::screenCaptureSettleRemaining(100000, 46), 14);
    EXPECT_TRUE(P::screenCaptureSettled(100000, 60));
    // The setting is restored before the last check, so later tests see the saved length again.
    P::screenCaptureSettleSeconds = saved;
    EXPECT_EQ(P::screenCaptureSettleRemaining(100000, 46), 134);
}

// The readings that ask the keyboard, other apps' accessibility and the protected files.
class ProbeReadings : public testing::Test {
protected:
    // Each reading test starts on the virtual clock with no scripted grants, no launched apps, no
    // accessibility replies, no event taps and no injected file failures.
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Privacy::Script::reset();
        platform::RunningApps::reset();
        platform::AX::Script::reset();
        platform::EventsScript::reset();
        platform::Files::clearInjectedFailures();
    }
    void TearDown() override {
        platform::Privacy::Script::reset();
        platform::RunningApps::reset();
        platform::AX::Script::reset();
        platform::Files::clearInjectedFailures();
    }
    // A regular app whose first window answers "AXPosition"; `windows` false: "AXWindows" is an empty list.
    static pid_t appWithWindow(bool windows = true) {
        // The app is launched with no localized name; only its bundle identifier and its
        // "AXWindows" answer matter to the probe.
        const pid_t pid = platform::RunningApps::launch({.bundleIdentifier = "com.example.app", .localizedName = std::nullopt});
        namespace AX = platform::AX;
        const auto window = AX::Script::makeElement(pid, "AXWindow");
        // The position is what the probe reads from the first window. An app whose window lacks
        // this attribute does not count as readable.
        AX::Script::setAttribute(window, "AXPosition", AX::AttributeValue::ofPoint(10, 20));
        AX::Script::setAttribute(AX::applicationElement(pid), "AXWindows",
                                 AX::AttributeValue::ofElements(windows ? std::vector<AX::Element>{window}
                                                                        : std::vector<AX::Element>{}));
        return pid;
    }
};

// With accessibility granted, the listen-only tap is tried only when input monitoring is not read
// as denied. Denied gives false with no tap asked for. Granted makes a tap that succeeds. Not
// determined tries once and is refused.
TEST_F(ProbeReadings, TheListenTapIsNeverTriedWhenListenAccessReadsDenied) {
    using platform::Privacy::State;
    struct Case {
        State listen;
        bool want;
        // The refusal count is compared as a difference from the count before each call, so
        // refusals from earlier rows are not counted again.
        int tapsAsked;  // created or refused
    } cases[] = {{State::denied, false, 0}, {State::granted, true, 1}, {State::notDetermined, false, 1}};
    for (const auto& c : cases) {
        platform::Privacy::Script::reset();
        platform::EventsScript::reset();
        platform::Privacy::Script::set(platform::Privacy::accessibility, State::granted);
        platform::Privacy::Script::set(platform::Privacy::inputMonitoring, c.listen);
        const int refusedBefore = platform::EventsScript::tapsRefused();
        EXPECT_EQ(P::canCreateListenOnlyEventTap(), c.want) << int(c.listen);
        // A tap that was made is gone again once the probe returns, so the probe leaves no live
        // tap behind.
        EXPECT_TRUE(platform::EventsScript::taps().empty()) << "the tap does not outlive the call";
        // A true reading must come with no refusal. A false one adds exactly the number of taps
        // the row expects to have been asked for.
        EXPECT_EQ(platform::EventsScript::tapsRefused() - refusedBefore, c.want ? 0 : c.tapsAsked) << int(c.listen);
    }
}

// Apps are walked in launch order. An app counts only when it is a regular app whose "AXWindows"
// is a non-empty list and whose first window answers "AXPosition". An accessory app, a busy
// refusal, a text answer, an empty list or a window with no position each make the probe pass on
// to the next app.
TEST_F(ProbeReadings, OtherAppsWindowsAnswerThroughTheirFirstWindowsPosition) {
    namespace AX = platform::AX;
    EXPECT_FALSE(P::canReadOtherWindows()) << "no other app";

    // An accessory app is set up with a window, yet it never counts because only regular apps are
    // examined.
    const pid_t accessory = platform::RunningApps::launch(
        {.bundleIdentifier = "com.example.menu", .localizedName = std::nullopt,
         .activationPolicy = platform::ActivationPolicy::accessory});
    AX::Script::setAttribute(AX::applicationElement(accessory), "AXWindows",
                             AX::AttributeValue::ofElements({AX::Script::makeElement(accessory, "AXWindow")}));
    const pid_t busy = appWithWindow();
    // The busy app refuses with the scripted error -25204; the walk must pass over it and go on.
    platform::AX::Script::refuse(busy, -25204);
    const pid_t notAList = platform::RunningApps::launch({.bundleIdentifier = "com.example.odd", .localizedName = std::nullopt});
    AX::Script::setAttribute(AX::applicationElement(notAList), "AXWindows", AX::AttributeValue::ofText("windows"));
    appWithWindow(false);
    const pid_t noPosition = platform::RunningApps::launch({.bundleIdentifier = "com.example.nopos", .localizedName = std::nullopt});
    AX::Script::setAttribute(AX::applicationElement(noPosition), "AXWindows",
                             AX::AttributeValue::ofElements({AX::Script::makeElement(noPosition, "AXWindow")}));
    EXPECT_FALSE(P::canReadOtherWindows()) << "busy, not a list, empty, no position, not regular";
    // The busy app's messaging timeout was set to 0.1 s before it was asked, which shows the probe
    // shortens the wait on each app it messages.
    EXPECT_EQ(AX::Script::messagingTimeout(AX::applicationElement(busy)), 0.1);

    const pid_t good = appWithWindow();
    // The good app, launched last, is the first one that answers fully.
    EXPECT_TRUE(P::canReadOtherWindows());
    // Setting the timeout to 0 puts back the default, so a 0.1 found later would mean the probe
    // asked this app again.
    AX::setMessagingTimeout(AX::applicationElement(good), 0);  // back to the default: was it asked again?
    // The app that answers with text, launched before the good one, now refuses as API-disabled.
    // That answer must stop the whole walk, not just skip the app.
    platform::AX::Script::refuse(notAList, platform::AX::errAPIDisabled);
    EXPECT_FALSE(P::canReadOtherWindows()) << "an API-disabled answer ends the walk before the app that would answer";
    EXPECT_EQ(AX::Script::messagingTimeout(AX::applicationElement(good)), AX::defaultMessagingTimeout)
        << "the app after it was never asked";
}

// The probe reads full disk access as true when one protected file under Library can be opened.
// Files that do not exist, or a denied full-disk grant, give false. A folder standing where the
// bookmarks file should be does not count as an openable file.
TEST_F(ProbeReadings, FullDiskAccessOpensOneOfTheProtectedFiles) {
    const std::string lib = platform::Paths::library();
    const std::string bookmarks = lib + "/Safari/Bookmarks.plist", messages = lib + "/Messages/chat.db";
    // Every protected file is removed first, so the first reading starts from none on disk.
    for (const auto& f : platform::Privacy::protectedFiles()) platform::Files::removeTree(f);
    EXPECT_FALSE(P::fullDiskAccess()) << "none exists";

    platform::Files::makeDirs(lib + "/Messages");
    platform::Files::atomicWrite(messages, "db");
    // The messages database exists, but the privacy script refuses to open it while the full-disk
    // grant is not set.
    EXPECT_FALSE(P::fullDiskAccess()) << "refused without the grant";
    platform::Privacy::Script::set(platform::Privacy::fullDisk, platform::Privacy::State::granted);
    EXPECT_TRUE(P::fullDiskAccess()) << "the messages database alone, with no bookmarks file";

    platform::Files::removeTree(messages);
    platform::Files::makeDirs(bookmarks);  // a folder in the file's place
    platform::Privacy::Script::set(platform::Privacy::fullDisk, platform::Privacy::State::denied);
    EXPECT_FALSE(P::fullDiskAccess());
    // The protected paths are removed at the end, so the next test starts with neither of them
    // present.
    for (const auto& f : platform::Privacy::protectedFiles()) platform::Files::removeTree(f);
}

// The four prompts through the shared ask.
class Prompts : public ProbeReadings {
protected:
    // Prompts run as the installed copy: a single executable path with no flags and a bundle under
    // /Applications. Nothing is read as a tool run, so prompts are really shown. Each decision
    // line the wizard reports is collected for the checks.
    void SetUp() override {
        ProbeReadings::SetUp();
        QMPermissionWizard::resetConfiguration();
        platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"/Applications/Murmelo.app/Contents/MacOS/Murmelo"});
        platform::Bundle::setBundlePath("/Applications/Murmelo.app");  // not a build copy
        platform::URLOpener::reset();
        WL::Script::reset();
        decisions.clear();
        QMPermissionWizard::onDecision = [this](const std::string& line) { decisions.push_back(line); };
    }
    void TearDown() override {
        // Background tasks are awaited and posted main-loop work is drained before the hooks are
        // reset, so work a prompt started cannot call into the cleared hooks or the next test.
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        QMPermissionWizard::onDecision.reset();
        QMPermissionWizard::freshProcessGrants.reset();
        QMPermissionWizard::restartThisProcess.reset();
        platform::ProcessInfo::Script::setArguments(std::nullopt);
        platform::Bundle::resetToDefaults();
        QMPermissionWizard::resetConfiguration();
        WL::Script::reset();
        ProbeReadings::TearDown();
    }
    std::vector<std::string> decisions;
};

// For each of the four services, a granted reading shows no dialog and a not-determined reading
// shows exactly one. No other service is prompted along the way. The installed-copy setup produces
// no decision line.
TEST_F(Prompts, EachPromptAsksItsOwnServiceOnlyWhenItsReadingIsOff) {
    namespace Pv = platform::Privacy;
    struct Case {
        const char* service;
        // A plain function pointer works here because the four prompt functions take no arguments.
        void (*prompt)();
    } cases[] = {
        {Pv::accessibility, P::requestAccessibilityPrompt},
        {Pv::screenCapture, P::requestScreenRecordingPrompt},
        {Pv::postEvent, P::requestPostEventPrompt},
        {Pv::inputMonitoring, P::requestInputMonitoringPrompt},
    };
    for (const auto& c : cases) {
        // The privacy script is reset per service, so prompt counts from the previous service
        // start again at zero.
        Pv::Script::reset();
        Pv::Script::set(c.service, Pv::State::granted);
        c.prompt();
        EXPECT_EQ(Pv::Script::promptCount(c.service), 0) << c.service << " reads on";
        Pv::Script::set(c.service, Pv::State::notDetermined);
        c.prompt();
        EXPECT_EQ(Pv::Script::promptCount(c.service), 1) << c.service << " reads off";
        for (const char* other : {Pv::accessibility, Pv::screenCapture, Pv::postEvent, Pv::inputMonitoring})
            if (std::string(other) != c.service) {
                EXPECT_EQ(Pv::Script::promptCount(other), 0) << c.service << " asked " << other;
            }
    }
    EXPECT_TRUE(decisions.empty());
}

// Prompting accessibility "now" skips the tool-run test: with "--help" among the arguments the
// dialog is still counted. Showing it grants nothing until the script answers as a person granting
// it.
TEST_F(Prompts, PromptingAccessibilityNowSkipsEveryTest) {
    namespace Pv = platform::Privacy;
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"Murmelo", "--help"});
    P::promptAccessibilityNow();
    EXPECT_EQ(Pv::Script::promptCount(Pv::accessibility), 1) << "even in a tool run";
    EXPECT_FALSE(P::accessibility()) << "the dialog itself grants nothing";
    // The scripted answer is what turns the reading on; the second prompt only passes that answer
    // through.
    Pv::Script::setPromptAnswer(Pv::accessibility, Pv::Script::Answer::grant);
    P::promptAccessibilityNow();
    EXPECT_TRUE(P::accessibility()) << "the person ticked the box";
    EXPECT_TRUE(decisions.empty());
}

// A run with "--permission-report" is a tool run, so neither prompt shows a dialog. Each one
// instead reports one decision line naming the pane and what it read: screen recording off, and
// input monitoring on because it was granted first.
TEST_F(Prompts, AToolRunShowsNoDialogAndSaysWhatItRead) {
    namespace Pv = platform::Privacy;
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"Murmelo", "--permission-report"});
    P::requestScreenRecordingPrompt();
    Pv::Script::set(Pv::inputMonitoring, Pv::State::granted);
    P::requestInputMonitoringPrompt();
    EXPECT_EQ(decisions, (std::vector<std::string>{
                             "tool run: no dialog for " + P::Pane::screenRecording() + " (read off silently)",
                             "tool run: no dialog for " + P::Pane::inputMonitoring() + " (read on silently)"}));
    EXPECT_EQ(Pv::Script::promptCount(Pv::screenCapture), 0);
    EXPECT_EQ(Pv::Script::promptCount(Pv::inputMonitoring), 0);
}

}  // namespace
}  // namespace murmelo
