// The wizard controller's configuration: what configure reads and writes for each kind of copy, the
// copy lint on standard error, the probes routed through the test-Mac switch while the record keeps
// the own readings, the skip operations with their record writes, the all-granted rule, the window's
// close, and the loss notice's quiet rule with its self-test.
#include "tests/permissions/PermissionsFixture.h"

#include "app/Battery.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMLossNotice.h"
#include "permissions/QMPermissionProbes.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <unistd.h>

using namespace murmelo;
namespace State = murmelo::QMPermissionState;
namespace Switch = murmelo::QMForcedWindowSwitch;
using Ids = std::set<std::string>;

namespace {

// One fixed virtual instant; the identity epoch and the "until" times below are expected values
// derived from it.
constexpr double kNow = 1'800'000'000.0;
// Launching with this bundle and only kExecutable as arguments is what the tests treat as the
// installed app's normal run.
const std::string kInstalled = "/Applications/Murmelo.app";
const std::string kExecutable = "/Applications/Murmelo.app/Contents/MacOS/Murmelo";

class Configure : public murmelo::test::PermissionsTest {
protected:
    // Order matters: the product is configured before markerURL and claimURL are removed, so those
    // paths resolve under the murmelo folder; the four defaults keys and the record are cleared so
    // each test starts as a first launch.
    void SetUp() override {
        PermissionsTest::SetUp();
        platform::Clock::useVirtual(kNow);
        Switch::resetForTests();
        launchAs(kInstalled, {kExecutable});
        platform::Files::makeDirs(platform::Paths::home() + "/.murmelo", 0700);
        // The switch files' folder follows the configured product.
        QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"), {});
        for (const auto& key : {std::string("QMPermissionWizard.launchedInstalled.murmelo"),
                                std::string("QMPermissionWizard.heldOnce.murmelo"),
                                std::string("QMPermissionWizard.skipped.murmelo"),
                                std::string("QMSystemSettingsRefresh.identityEpoch.murmelo")})
            qmStore().remove(key);
        platform::Files::remove(recordPath());
        platform::Files::remove(Switch::markerURL());
        platform::Files::remove(Switch::claimURL());
        // The decision log is not under test here.
        mic = std::make_shared<bool>(true);
        screen = std::make_shared<bool>(true);
    }
    // TearDown puts back the clock, launch date and switch seams that SetUp and the tests change.
    void TearDown() override {
        Switch::resetForTests();
        platform::RunningApplication::setCurrentLaunchDate(std::nullopt);
        platform::Clock::useReal();
        PermissionsTest::TearDown();
    }
    // Configuration decides what kind of run it is from the bundle path and argv set here.
    static void launchAs(const std::string& bundle, std::vector<std::string> args) {
        platform::Bundle::setBundlePath(bundle);
        platform::ProcessInfo::Script::setArguments(std::move(args));
    }
    static std::string recordPath() { return platform::Paths::home() + "/.murmelo/permissions.json"; }
    // A missing record file is parsed as JSON null instead of failing the read.
    static nlohmann::json record() { return nlohmann::json::parse(platform::Files::read(recordPath()).value_or("null")); }
    // The probe bumps calls and appends its id to order when they are given, then returns the
    // current held value, so tests can count and sequence probe calls.
    static QMPermission reading(const std::string& id, std::shared_ptr<bool> held, bool optional = false,
                                std::shared_ptr<int> calls = nullptr, std::vector<std::string>* order = nullptr) {
        return QMPermission(id, id + " title", "Lets it listen.", {"one", "two", "three"}, "It never records.",
                            QMPermissionProbes::Pane::microphone(),
                            [held, calls, order, id] {
                                if (calls) ++*calls;
                                if (order) order->push_back(id);
                                return *held;
                            },
                            std::nullopt, std::nullopt, optional, std::nullopt, {"Murmelo"});
    }
    // Microphone is required and screen optional, which allGranted and the quiet-loss rule treat
    // differently.
    std::vector<QMPermission> list() { return {reading("microphone", mic), reading("screen", screen, true)}; }
    void configure(bool writeState) {
        QMPermissionWizard::configure(QMWizardProduct("Murmelo", "murmelo"), QMWizardBrand(), list(), writeState);
    }
    // A fresh process of the same machine: process state gone, files and defaults kept.
    static void relaunch() {
        // Process state and configuration are dropped, then the product is set again so the switch
        // paths still resolve, and the switch forgets any cached reading or claim.
        State::resetProcessState();
        QMPermissionWizard::resetConfiguration();
        QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"), {});
        Switch::resetForTests();
    }
    // Shared with the probe closures that list() builds on each configure call.
    std::shared_ptr<bool> mic, screen;
};

// Only the installed app asked to write state writes the record; the launched-installed key is set
// for the installed bundle with plain arguments even when writing is off; build copies and
// --permission-check or --permission-lint runs set neither.
TEST_F(Configure, WhatEachKindOfRunWrites) {
    struct Case {
        const char* name;
        std::string bundle;
        std::vector<std::string> args;
        bool writeState;
        bool recordWritten;
        bool launchedMarked;
    };
    const std::vector<Case> cases = {
        {"installed app", kInstalled, {kExecutable}, true, true, true},
        {"installed, read only", kInstalled, {kExecutable}, false, false, true},
        {"build copy", "/Users/me/src/build/Murmelo.app", {"/x/Murmelo"}, true, false, false},
        {"command-line question", kInstalled, {kExecutable, "--permission-check"}, true, false, false},
        {"lint question, read only", kInstalled, {kExecutable, "--permission-lint"}, false, false, false},
    };
    // Each case starts as a fresh process with no record and no launched-installed key, so the
    // prior reason always begins "record missing".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        platform::Files::remove(recordPath());
        qmStore().remove("QMPermissionWizard.launchedInstalled.murmelo");
        launchAs(c.bundle, c.args);
        configure(c.writeState);
        EXPECT_EQ(platform::Files::exists(recordPath()), c.recordWritten);
        EXPECT_EQ(qmStore().boolean("QMPermissionWizard.launchedInstalled.murmelo").has_value(), c.launchedMarked);
        // Product, brand and permission list are configured in every kind of run, whatever gets
        // written.
        EXPECT_EQ(QMPermissionWizard::product().name, "Murmelo");
        EXPECT_TRUE(QMPermissionWizard::brand().has_value());
        ASSERT_EQ(QMPermissionWizard::configuredPermissions().size(), 2u);
        EXPECT_EQ(QMPermissionWizard::priorRecordReason().rfind("record missing", 0), 0u);
    }
}

// With screen off, held_once records only microphone.
TEST_F(Configure, ALaterLaunchReadsWhatTheFirstWrote) {
    *screen = false;
    configure(true);
    ASSERT_EQ(record()["held_once"], nlohmann::json({"microphone"}));
    EXPECT_EQ(qmStore().boolean(State::launchedBeforeKey()), true);

    // The next launch: a question run only reads.
    relaunch();
    launchAs(kInstalled, {kExecutable, "--permission-check"});
    // The byte snapshot shows that a --permission-check run with writeState true, a minute later,
    // leaves the record untouched.
    const std::string before = platform::Files::read(recordPath()).value_or("");
    platform::Clock::advance(60);
    configure(true);
    EXPECT_EQ(QMPermissionWizard::priorGranted(), Ids{"microphone"});
    EXPECT_EQ(State::storedHeldOnce(), Ids{"microphone"});
    EXPECT_EQ(QMPermissionWizard::priorRecordReason(), "held once: microphone");
    // A record written by this same identity leaves priorRecordWriter unset.
    EXPECT_EQ(QMPermissionWizard::priorRecordWriter, std::nullopt);
    EXPECT_EQ(platform::Files::read(recordPath()), before);

    // The launched-installed key stays true once set, whatever copy runs later.
    relaunch();
    // A copy outside /Applications is not the installed app, yet the key stays true.
    launchAs("/Users/me/Desktop/Murmelo.app", {"/x/Murmelo"});
    configure(true);
    EXPECT_EQ(qmStore().boolean(State::launchedBeforeKey()), true);
}

// Each key holds the wrong type (a string for the skipped set, numbers for held-once, "yes" for a
// bool), and each record body is unusable (empty, not JSON, an array, a numeric bundle_id); every
// combination reads as no skips and no prior grants but still gives a reason.
TEST_F(Configure, KeysOfTheWrongKindReadAsAbsent) {
    qmStore().setString("QMPermissionWizard.skipped.murmelo", "screen");
    qmStore().set("QMPermissionWizard.heldOnce.murmelo", platform::DefaultsValue::array(nlohmann::json::array({1, 2})));
    qmStore().setString("QMPermissionWizard.launchedInstalled.murmelo", "yes");
    for (const char* bytes : {"", "not json", "[1,2]", "{\"bundle_id\":7}"}) {
        SCOPED_TRACE(bytes);
        relaunch();
        ASSERT_TRUE(platform::Files::atomicWrite(recordPath(), bytes));
        launchAs(kInstalled, {kExecutable, "--permission-check"});
        configure(true);
        EXPECT_EQ(QMPermissionWizard::skippedIDs(), Ids{});
        EXPECT_EQ(QMPermissionWizard::priorGranted(), Ids{});
        EXPECT_FALSE(QMPermissionWizard::priorRecordReason().empty());
    }
    // A record written by another identity: no grants carried over, the writer kept, and the
    // identity change dated from this process's launch.
    relaunch();
    launchAs(kInstalled, {kExecutable});
    ASSERT_TRUE(platform::Files::atomicWrite(
        recordPath(), R"({"bundle_id":"com.example.old","held_once":["microphone"],"permissions":[]})"));
    // The launch date sits five seconds before kNow so the epoch can be told apart from the
    // clock's now.
    platform::RunningApplication::setCurrentLaunchDate(std::optional<double>(kNow - 5));
    // A read-only configure already notes the other writer but must not store the identity epoch.
    configure(false);
    EXPECT_EQ(QMPermissionWizard::priorRecordWriter, "com.example.old");
    EXPECT_FALSE(qmStore().object("QMSystemSettingsRefresh.identityEpoch.murmelo").has_value());  // read only
    // Writing configure stores the epoch as the process launch date, kNow − 5, and carries over no
    // grants.
    configure(true);
    EXPECT_EQ(QMPermissionWizard::priorGranted(), Ids{});
    EXPECT_NE(QMPermissionWizard::priorRecordReason().find("another identity"), std::string::npos);
    EXPECT_EQ(qmStore().real("QMSystemSettingsRefresh.identityEpoch.murmelo"), kNow - 5);
    // No launch date known: now.
    relaunch();
    // An empty launch date makes the epoch fall back to the virtual now.
    platform::RunningApplication::setCurrentLaunchDate(std::optional<double>());
    ASSERT_TRUE(platform::Files::atomicWrite(recordPath(), R"({"bundle_id":"com.example.old","permissions":[]})"));
    configure(true);
    EXPECT_EQ(qmStore().real("QMSystemSettingsRefresh.identityEpoch.murmelo"), kNow);
}

// An https settings URL and a single bullet give at least two lint findings.
TEST_F(Configure, CopyRuleFindingsGoToStandardErrorAndNeverStopConfiguration) {
    auto broken = reading("bad", mic);
    broken.settingsURL = "https://example.com/settings";
    broken.bullets = {"only one"};
    const auto findings = QMPermissionSpecLint::check({broken});
    ASSERT_GE(findings.size(), 2u);
    testing::internal::CaptureStderr();
    QMPermissionWizard::configure(QMWizardProduct("Murmelo", "murmelo"), QMWizardBrand(), {broken, reading("ok", mic)}, true);
    const std::string err = testing::internal::GetCapturedStderr();
    // The expected text is a header then one "  [id] rule: detail" line per finding of the broken
    // spec alone, so the valid reading adds nothing to it.
    std::string expected = "PermissionWizard spec findings:\n";
    for (const auto& f : findings) expected += "  [" + f.permissionID + "] " + f.rule + ": " + f.detail + "\n";
    EXPECT_EQ(err, expected);
    // Lint findings do not stop configuration: both permissions are kept and the record is still
    // written.
    EXPECT_EQ(QMPermissionWizard::configuredPermissions().size(), 2u);
    EXPECT_TRUE(platform::Files::exists(recordPath()));

    // A clean list prints nothing; configuring again replaces product and list.
    testing::internal::CaptureStderr();
    // A second configure replaces the first one's product and list outright, and a list without
    // findings prints nothing, not even the header.
    QMPermissionWizard::configure(QMWizardProduct("Other", "murmelo"), QMWizardBrand(), {reading("ok", mic)}, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(QMPermissionWizard::product().name, "Other");
    ASSERT_EQ(QMPermissionWizard::configuredPermissions().size(), 1u);
    EXPECT_EQ(QMPermissionWizard::configuredPermissions()[0].id, "ok");
}

// An empty list is all granted, since no required permission reads off, and it writes a record
// with an empty permissions array.
TEST_F(Configure, AnEmptyListOrDuplicateIdsStillConfigure) {
    QMPermissionWizard::configure(QMWizardProduct("Murmelo", "murmelo"), QMWizardBrand(), {}, true);
    EXPECT_TRUE(QMPermissionWizard::configuredPermissions().empty());
    EXPECT_TRUE(QMPermissionWizard::allGranted());
    EXPECT_EQ(record()["permissions"], nlohmann::json::array());
    auto off = std::make_shared<bool>(false);
    // Standard error is captured here only to keep whatever lint prints about this list out of the
    // test output.
    testing::internal::CaptureStderr();
    QMPermissionWizard::configure(QMWizardProduct("Murmelo", "murmelo"), QMWizardBrand(),
                                  {reading("microphone", mic), reading("microphone", off)}, true);
    testing::internal::GetCapturedStderr();
    // Duplicate ids are not merged, so the second microphone, reading off, makes allGranted false.
    ASSERT_EQ(QMPermissionWizard::configuredPermissions().size(), 2u);  // kept as given, in order
    EXPECT_FALSE(QMPermissionWizard::allGranted());
    EXPECT_EQ(record()["permissions"].size(), 2u);
}

// ---- readings through the test-Mac switch ----

class ForcedThroughConfigure : public Configure {
protected:
    // This hardware model makes the process a test Mac for the switch; resetting afterwards makes
    // the switch re-read the model.
    void SetUp() override {
        Configure::SetUp();
        platform::System::setHardwareModel("VirtualMac2,1");
        Switch::resetForTests();
    }
    static void place(const std::string& json) { ASSERT_TRUE(platform::Files::atomicWrite(Switch::markerURL(), json)); }
    // The probe called is the configured one, routed through the switch, not the raw reading; an
    // id that is not configured fails the test.
    static bool configured(const std::string& id) {
        for (const auto& p : QMPermissionWizard::configuredPermissions())
            if (p.id == id) return p.probe();
        ADD_FAILURE() << id;
        return false;
    }
};

// Window "d" forces the listed ids off; "nobody" is not configured and is ignored, and the
// unlisted screen keeps its own reading.
TEST_F(ForcedThroughConfigure, TheRecordKeepsTheOwnReadingsWhileTheWizardReadsTheForcedOnes) {
    platform::Files::makeDirs(platform::Paths::home() + "/.murmelo");
    place(R"({"window":"d","ids":["microphone","nobody"]})");
    configure(true);
    EXPECT_FALSE(configured("microphone"));
    EXPECT_TRUE(configured("screen"));  // not listed
    // Row 0 is microphone: the record stores its own held reading even though the wizard sees it
    // forced off.
    const auto rows = record()["permissions"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["capability_probe"], true);
    // allGranted uses the forced reading, so a forced-off required permission makes it false.
    EXPECT_FALSE(QMPermissionWizard::allGranted());
    // An off reading is never turned on.
    *screen = false;
    EXPECT_FALSE(configured("screen"));
}

// Window "a" forces only the process that first writes its pid into the claim file.
TEST_F(ForcedThroughConfigure, WindowAIsClaimedByTheFirstProcessOnly) {
    platform::Files::makeDirs(platform::Paths::home() + "/.murmelo");
    place(R"({"window":"a","ids":["microphone"]})");
    configure(false);
    EXPECT_FALSE(configured("microphone"));
    EXPECT_EQ(platform::Files::read(Switch::claimURL()), std::to_string(::getpid()));
    // The fresh-check child reads the real grant.
    relaunch();
    // A --permission-check run is not forced even under window "a".
    launchAs(kInstalled, {kExecutable, "--permission-check"});
    configure(false);
    EXPECT_TRUE(configured("microphone"));
    // A relaunched copy (the claim names another process) reads the real grant too.
    relaunch();
    launchAs(kInstalled, {kExecutable});
    // A claim naming another pid leaves this process unforced.
    ASSERT_TRUE(platform::Files::atomicWrite(Switch::claimURL(), std::to_string(::getpid() + 1)));
    configure(false);
    EXPECT_TRUE(configured("microphone"));
}

TEST_F(ForcedThroughConfigure, WindowCForcesEveryProcessUntilItEnds) {
    platform::Files::makeDirs(platform::Paths::home() + "/.murmelo");
    // until is kNow + 10 in whole seconds; window "c" forces even the --permission-check run and
    // writes no claim.
    place(R"({"window":"c","ids":["microphone"],"until":)" + std::to_string(static_cast<int64_t>(kNow) + 10) + "}");
    launchAs(kInstalled, {kExecutable, "--permission-check"});
    configure(false);
    EXPECT_FALSE(configured("microphone"));
    EXPECT_FALSE(platform::Files::exists(Switch::claimURL()));
    // At 9.9 seconds the window still holds; at exactly 10 it has ended, so the end time is
    // exclusive.
    platform::Clock::advance(9.9);
    EXPECT_FALSE(configured("microphone"));
    platform::Clock::advance(0.1);
    EXPECT_TRUE(configured("microphone"));  // expired at its end
}

// The marker is read again only after a cache interval: a file placed after a reading stays unseen
// at 1.9 s and takes effect by 2.1 s.
TEST_F(ForcedThroughConfigure, AChangedFileIsSeenWithinTwoSeconds) {
    platform::Files::makeDirs(platform::Paths::home() + "/.murmelo");
    configure(false);
    EXPECT_TRUE(configured("microphone"));
    place(R"({"window":"d","ids":["microphone"]})");
    platform::Clock::advance(1.9);
    EXPECT_TRUE(configured("microphone"));  // the earlier reading still holds
    platform::Clock::advance(0.2);
    EXPECT_FALSE(configured("microphone"));
}

TEST_F(ForcedThroughConfigure, IgnoredInsideTheBundleAndOffATestMac) {
    platform::Files::makeDirs(platform::Paths::home() + "/.murmelo");
    place(R"({"window":"d","ids":["microphone"]})");
    // With the bundle path set to home, the ~/.murmelo marker lies inside the bundle and is
    // ignored.
    launchAs(platform::Paths::home(), {kExecutable});  // the switch files lie inside this bundle
    configure(false);
    EXPECT_TRUE(configured("microphone"));

    relaunch();
    launchAs(kInstalled, {kExecutable});
    // A non-virtual model turns the switch off after a reset, and no claim is written.
    platform::System::setHardwareModel("Mac17,10");
    Switch::resetForTests();
    configure(false);
    EXPECT_TRUE(configured("microphone"));
    EXPECT_FALSE(platform::Files::exists(Switch::claimURL()));
}

// ---- skips, all granted, the window's close ----

TEST_F(Configure, AllGrantedReadsInOrderAndStopsAtTheFirstRequiredOff) {
    // allGranted probes in list order and returns false at the first required permission reading
    // off, without probing the rest; optional ones reading off are passed over; an empty list is
    // true with no probes.
    struct Case {
        const char* name;
        std::vector<std::pair<bool, bool>> permissions;  // held, optional
        bool granted;
        size_t probed;
    };
    const std::vector<Case> cases = {
        {"empty", {}, true, 0},
        {"all held", {{true, false}, {true, true}}, true, 2},
        {"only an optional off", {{false, true}, {true, false}}, true, 2},
        {"required off stops the walk", {{true, false}, {false, false}, {false, false}}, false, 2},
        {"first off", {{false, false}, {true, false}}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> order;
        std::vector<QMPermission> list;
        for (size_t i = 0; i < c.permissions.size(); ++i)
            list.push_back(reading("p" + std::to_string(i), std::make_shared<bool>(c.permissions[i].first),
                                   c.permissions[i].second, nullptr, &order));
        // setConfigured installs the list directly, so only allGranted's own probe calls land in
        // order.
        QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"), list);
        EXPECT_EQ(QMPermissionWizard::allGranted(), c.granted);
        ASSERT_EQ(order.size(), c.probed);
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], "p" + std::to_string(i));
    }
}

// markSkipped, clearSkipped and recordStateChanged each write the record once, even when
// clearSkipped names an id that was never skipped.
TEST_F(Configure, EverySkipOperationWritesTheRecord) {
    auto writes = std::make_shared<int>(0);  // the first permission's probe runs once per record write
    auto camera = std::make_shared<bool>(false);
    auto cal = std::make_shared<bool>(false);
    QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"),
                                      {reading("microphone", mic, false, writes), reading("camera", camera),
                                       reading("calendar", cal, true)});
    QMPermissionWizard::markSkipped("camera");
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(QMPermissionWizard::skippedIDs(), Ids{"camera"});
    // Permission rows keep list order, so index 1 is camera.
    EXPECT_EQ(record()["permissions"][1]["skipped"], true);
    QMPermissionWizard::clearSkipped("microphone");  // never skipped: written all the same
    EXPECT_EQ(*writes, 2);
    QMPermissionWizard::clearSkipped("camera");
    EXPECT_EQ(*writes, 3);
    EXPECT_EQ(QMPermissionWizard::skippedIDs(), Ids{});
    QMPermissionWizard::recordStateChanged();
    EXPECT_EQ(*writes, 4);

    // An empty map: the probes decide; every permission that reads off is skipped, optional ones too,
    // one write each (each write reads the first probe once, the walk reads it once more).
    QMPermissionWizard::skipOutstanding({});
    // Microphone reads held, so only the two off permissions are skipped: four earlier writes, one
    // walk read and two writes make seven.
    EXPECT_EQ(QMPermissionWizard::skippedIDs(), (Ids{"calendar", "camera"}));
    EXPECT_EQ(*writes, 4 + 1 + 2);

    // A map: its values win, ids it lacks are probed, ids it names that are not configured are ignored.
    qmStore().remove(QMPermissionWizard::skippedKey());
    *writes = 0;
    QMPermissionWizard::skipOutstanding({{"microphone", false}, {"camera", true}, {"ghost", false}});
    EXPECT_EQ(QMPermissionWizard::skippedIDs(), (Ids{"calendar", "microphone"}));
    EXPECT_EQ(*writes, 2);  // two records written, the first probe never asked by the walk
}

// windowDidClose does nothing without a close observer; with one it writes the record once,
// removes the observer and clears both closeObserver and window, so a second call does nothing.
TEST_F(Configure, ClosingTheWindowTwiceWritesOnce) {
    auto writes = std::make_shared<int>(0);
    QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"), {reading("microphone", mic, false, writes)});
    QMPermissionWizard::windowDidClose();  // no window ever: nothing
    EXPECT_EQ(*writes, 0);
    auto& centre = platform::NotificationCenter::defaultCenter();
    const size_t observers = centre.observerCount("NSWindowWillCloseNotification");
    QMPermissionWizard::closeObserver = centre.addObserver("NSWindowWillCloseNotification", [](const platform::Notification&) {});
    QMPermissionWizard::windowDidClose();
    QMPermissionWizard::windowDidClose();
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(centre.observerCount("NSWindowWillCloseNotification"), observers);
    EXPECT_EQ(QMPermissionWizard::closeObserver, std::nullopt);
    EXPECT_EQ(QMPermissionWizard::window, nullptr);
}

// After resetConfiguration there is no list, so allGranted is true, and the product falls back to
// slug "app".
TEST_F(Configure, TheStateStartsAtItsDefaults) {
    QMPermissionWizard::resetConfiguration();
    EXPECT_EQ(QMPermissionWizard::contentHeight, 700);
    EXPECT_FALSE(QMPermissionWizard::quietMode);
    EXPECT_EQ(QMPermissionWizard::priorRecordWriter, std::nullopt);
    EXPECT_EQ(std::string(QMPermissionWizard::midSetupRelaunchKey), "QMPermWizard.midSetupRelaunchAt");
    EXPECT_FALSE(QMPermissionWizard::brand().has_value());
    EXPECT_TRUE(QMPermissionWizard::allGranted());
    EXPECT_EQ(QMPermissionWizard::product().slug, "app");
}

// ---- the loss notice's quiet rule ----

TEST(QuietLoss, HeldLastRunOrRequiredAfterAnIdentityChange) {
    using List = std::vector<std::string>;
    // quietLossIDs keeps an outstanding id if it was held last run, or if the identity changed and
    // the id is not optional; order and repeats of the outstanding list are kept as given.
    struct Case {
        List outstanding;
        Ids optional, prior;
        bool changed;
        List lost;
    };
    const std::vector<Case> cases = {
        {{}, {}, {}, true, {}},
        {{"screen"}, {}, {"screen"}, false, {"screen"}},
        {{"screen", "microphone", "calendar"}, {"microphone", "calendar"}, {"screen"}, false, {"screen"}},
        {{"screen"}, {}, {}, false, {}},
        {{"screen", "microphone"}, {"microphone"}, {}, true, {"screen"}},
        {{"microphone"}, {"microphone"}, {"microphone"}, true, {"microphone"}},  // optional but held last run
        {{"b", "a", "b"}, {}, {"a", "b"}, false, {"b", "a", "b"}},               // order and repeats kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(QMLossNotice::quietLossIDs(c.outstanding, c.optional, c.prior, c.changed), c.lost);
}

// Collects each check's name and result in the order the selftest reports them.
std::vector<std::pair<std::string, bool>> runSelftest() {
    std::vector<std::pair<std::string, bool>> out;
    QMLossNotice::selftest([&](const std::string& name, bool passed) { out.emplace_back(name, passed); });
    return out;
}

// The nine checks have fixed names and order and all pass normally.
TEST(QuietLoss, TheSelftestReportsItsNineChecksAndCatchesADecoy) {
    const auto results = runSelftest();
    const std::vector<std::string> names = {
        "loss notice: a new loss is notified once (control)",
        "loss notice: the same loss again in one episode is not notified twice (decoy)",
        "loss notice: a second permission lost later gets its own notice",
        "loss notice: recovery ends the episode, so a later loss notifies again",
        "loss notice: a permission still lost stays surfaced (decoy)",
        "quiet loss: a permission held last run that reads off is a loss (control)",
        "quiet loss: an optional permission never granted is setup, not a loss (decoy: Hollomir 222, Nov 23)",
        "quiet loss: a required permission never held is setup too, on the same identity (decoy)",
        "quiet loss: another identity loses every required permission, never an optional one",
    };
    ASSERT_EQ(results.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(results[i].first, names[i]);
        EXPECT_TRUE(results[i].second) << names[i];
    }

    // The ignoreSurfaced seam is switched off right after the run so later tests see normal
    // behaviour.
    QMLossNotice::Seams::ignoreSurfaced(true);
    const auto decoy = runSelftest();
    QMLossNotice::Seams::ignoreSurfaced(false);
    std::vector<std::string> failed;
    for (const auto& [name, passed] : decoy)
        if (!passed) failed.push_back(name);
    // Forgetting what was surfaced notifies a loss twice in one episode (and re-notifies the first loss
    // beside a second): the quiet rule's checks are untouched.
    EXPECT_EQ(failed, (std::vector<std::string>{names[1], names[2]}));
}

// The battery row runs the same selftest, printing one PASS or FAIL line per check and returning
// false when any check fails.
TEST(QuietLoss, TheBatteryRowPrintsOneLinePerCheck) {
    const BatteryRow* row = nullptr;
    for (const auto& r : batteryRows())
        if (r.name == "QMLossNotice") row = &r;
    ASSERT_NE(row, nullptr);
    for (bool decoy : {false, true}) {
        QMLossNotice::Seams::ignoreSurfaced(decoy);
        testing::internal::CaptureStdout();
        const bool ok = row->run();
        const std::string out = testing::internal::GetCapturedStdout();
        // The seam is reset before the assertions so a failed expectation cannot leave the decoy
        // on.
        QMLossNotice::Seams::ignoreSurfaced(false);
        EXPECT_EQ(ok, !decoy);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9);
        EXPECT_EQ(out.find("FAIL ") != std::string::npos, decoy);
        // The first check passes even under the decoy, so output always starts with its PASS line.
        EXPECT_EQ(out.find("PASS loss notice: a new loss is notified once (control)\n"), 0u);
        if (decoy) {
            EXPECT_NE(out.find("FAIL loss notice: the same loss again in one episode is not notified twice (decoy)\n"),
                      std::string::npos);
        }
    }
}

}  // namespace
