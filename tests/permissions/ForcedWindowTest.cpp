// The test-Mac hooks: forced test windows (the rules and the switch over real files), the live
// extension checks with a real running process, the act-request gate, the decision log's window, and
// the grant survival self-test.
#include "PermissionsFixture.h"

#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProcessTable.h"
#include "tests/support/CaseName.h"

#include <filesystem>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace murmelo;
using murmelo::test::PermissionsTest;
namespace SC = murmelo::QMSurvivalCore;
namespace Switch = murmelo::QMForcedWindowSwitch;

namespace {

const double T = 1'000'000;
// Default marker path for the rows; it lies outside kBundle, so only rows that override marker
// test the inside-the-bundle rule.
const std::string kMarker = "/Users/tester/.app/permission-test-window.json";
const std::string kBundle = "/Applications/App.app";

// ---- forced readings ----

struct ForcedRow {
    std::string name;
    std::optional<SC::ForcedWindow> window;
    // True when the reading comes from a fresh copy rather than the ordinary app process; this
    // changes the outcome only for some windows.
    bool fresh;
    // The process taking the reading, compared against claim.
    pid_t pid;
    // The pid recorded in the claim, or nullopt when no process has claimed the window.
    std::optional<pid_t> claim;
    double now;
    // The reading expected when the real reading is on; false means the window forced it off.
    bool expected;
    // The remaining fields default to a test-Mac model, an outside marker, the "screen" id and the
    // plain bundle path, so each row overrides only what it tests.
    std::string hw = "VirtualMac2,1";
    std::string marker = kMarker;
    std::string id = "screen";
    std::string bundle = kBundle;
};
class Forced : public testing::TestWithParam<ForcedRow> {};

// A window always covers just "screen"; leaving until empty gives a window with no end time.
SC::ForcedWindow win(std::string w, std::optional<double> until = std::nullopt) { return {std::move(w), {"screen"}, until}; }

TEST_P(Forced, ReadingsUnderAWindow) {
    const auto& r = GetParam();
    // The real reading is passed as true, so every difference from true is the window forcing the
    // reading off.
    EXPECT_EQ(SC::forcedReading(true, r.id, r.fresh, r.pid, r.claim, r.now, r.window, r.hw, r.marker, r.bundle), r.expected);
    // Never turns an off reading on.
    EXPECT_FALSE(SC::forcedReading(false, r.id, r.fresh, r.pid, r.claim, r.now, r.window, r.hw, r.marker, r.bundle));
}

// Window a forces a non-fresh process off only while its pid equals the claim and now is before
// until: at T + 20 itself it reads real. Window b has no end and forces the claimant only, so a
// restart under pid 11 reads real. Window c forces even a fresh copy before its end. Window d
// forces any pid, fresh or not, but only with the VirtualMac2,1 model and a marker outside the
// bundle, where App.app2 counts as outside. The other_id rows read real.
INSTANTIATE_TEST_SUITE_P(
    Cases, Forced,
    testing::Values(
        ForcedRow{"a_claimant_inside", win("a", T + 20), false, 10, 10, T + 5, false},
        ForcedRow{"a_claimant_after", win("a", T + 20), false, 10, 10, T + 21, true},
        ForcedRow{"a_at_the_end", win("a", T + 20), false, 10, 10, T + 20, true},
        ForcedRow{"a_fresh_copy", win("a", T + 20), true, 10, 10, T + 5, true},
        ForcedRow{"a_no_claim", win("a", T + 20), false, 10, std::nullopt, T + 5, false},
        ForcedRow{"b_for_good", win("b"), false, 10, 10, T + 9999, false},
        ForcedRow{"b_fresh_copy", win("b"), true, 10, 10, T, true},
        ForcedRow{"b_restart_new_pid", win("b"), false, 11, 10, T, true},
        ForcedRow{"c_fresh_inside", win("c", T + 45), true, 10, 10, T + 30, false},
        ForcedRow{"c_after", win("c", T + 45), false, 10, 10, T + 46, true},
        ForcedRow{"d_everywhere", win("d"), true, 99, 10, T + 9999, false},
        ForcedRow{"d_physical_mac", win("d"), false, 10, 10, T, true, "Mac17,10"},
        ForcedRow{"d_empty_model", win("d"), false, 10, 10, T, true, ""},
        ForcedRow{"d_marker_inside_bundle", win("d"), false, 10, 10, T, true, "VirtualMac2,1",
                  "/Applications/App.app/Contents/Resources/permission-test-window.json"},
        ForcedRow{"d_marker_inside_bundle_with_slash", win("d"), false, 10, 10, T, true, "VirtualMac2,1",
                  "/Applications/App.app/Contents/Resources/permission-test-window.json", "screen", "/Applications/App.app/"},
        ForcedRow{"d_sibling_folder", win("d"), false, 10, 10, T, false, "VirtualMac2,1",
                  "/Applications/App.app2/permission-test-window.json"},
        ForcedRow{"d_other_id", win("d"), false, 1, std::nullopt, T, true, "VirtualMac2,1", kMarker, "accessibility"},
        ForcedRow{"a_other_id", win("a"), false, 10, 10, T, true, "VirtualMac2,1", kMarker, "accessibility"},
        ForcedRow{"no_window", std::nullopt, false, 10, 10, T, true}),
    murmelo::test::ByName());

struct ParseRow {
    std::string name;
    // Nullopt here means no file was found, which is distinct from an empty file.
    std::optional<std::string> bytes;
    // Nullopt means the bytes do not describe a window.
    std::optional<SC::ForcedWindow> expected;
};
class ParseWindow : public testing::TestWithParam<ParseRow> {};

TEST_P(ParseWindow, OnlyAWellFormedFileIsAWindow) { EXPECT_EQ(SC::parseForcedWindow(GetParam().bytes), GetParam().expected); }

// A numeric until is kept as given, including fractions, negatives and 1e308. A text or null until
// drops the end without rejecting the window. The ids must be a non-empty array holding only
// strings. The window must be a lower-case a to d, and the top level must be an object. Unknown
// keys such as "x" are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWindow,
    testing::Values(
        ParseRow{"good", std::string(R"({"window":"c","ids":["screen"],"until":1000045})"), win("c", T + 45)},
        ParseRow{"no_end", std::string(R"({"window":"a","ids":["screen","mic"],"x":1})"),
                 SC::ForcedWindow{"a", {"screen", "mic"}, std::nullopt}},
        ParseRow{"fraction", std::string(R"({"window":"b","ids":["screen"],"until":1.5})"), win("b", 1.5)},
        ParseRow{"negative_until", std::string(R"({"window":"b","ids":["screen"],"until":-5})"), win("b", -5)},
        ParseRow{"huge_until", std::string(R"({"window":"b","ids":["screen"],"until":1e308})"), win("b", 1e308)},
        ParseRow{"text_until", std::string(R"({"window":"b","ids":["screen"],"until":"1000045"})"), win("b")},
        ParseRow{"null_until", std::string(R"({"window":"b","ids":["screen"],"until":null})"), win("b")},
        ParseRow{"no_ids", std::string(R"({"window":"d","ids":[]})"), std::nullopt},
        ParseRow{"ids_text", std::string(R"({"window":"d","ids":"screen"})"), std::nullopt},
        ParseRow{"ids_number", std::string(R"({"window":"d","ids":[1]})"), std::nullopt},
        ParseRow{"ids_mixed", std::string(R"({"window":"d","ids":["screen",2]})"), std::nullopt},
        ParseRow{"capital_window", std::string(R"({"window":"A","ids":["screen"]})"), std::nullopt},
        ParseRow{"window_e", std::string(R"({"window":"e","ids":["screen"]})"), std::nullopt},
        ParseRow{"window_number", std::string(R"({"window":1,"ids":["screen"]})"), std::nullopt},
        ParseRow{"array", std::string(R"([{"window":"d","ids":["screen"]}])"), std::nullopt},
        ParseRow{"broken", std::string("{"), std::nullopt},
        ParseRow{"empty", std::string(), std::nullopt},
        ParseRow{"absent", std::nullopt, std::nullopt}),
    murmelo::test::ByName());

// Surrounding spaces and newlines are trimmed and a minus sign is accepted. Inner spaces, hex,
// trailing letters and a lone sign are rejected, as is 99999999999, which is beyond 32 bits.
TEST(Claim, ATrimmed32BitDecimal) {
    EXPECT_EQ(Switch::parseClaim("10\n"), 10);
    EXPECT_EQ(Switch::parseClaim(" 10 "), 10);
    EXPECT_EQ(Switch::parseClaim("-1"), -1);
    for (const char* bad : {"ten", "", "  \n", "99999999999", "1 0", "0x10", "-", "10abc"})
        EXPECT_EQ(Switch::parseClaim(bad), std::nullopt) << bad;
}

// ---- the switch over real files ----

class SwitchFiles : public PermissionsTest {
protected:
    // Each test starts with empty switch caches and a test-Mac model. The product is configured as
    // "murmelo", so the files live in ~/.murmelo. The arguments are those of an ordinary app
    // launch. The virtual clock is set to T, so cache ageing is driven only by Clock::advance.
    void SetUp() override {
        PermissionsTest::SetUp();
        Switch::resetForTests();
        platform::System::setHardwareModel("VirtualMac2,1");
        QMPermissionWizard::setConfigured(QMWizardProduct("Murmelo", "murmelo"), {});
        platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"/Applications/Murmelo.app/Contents/MacOS/Murmelo"});
        platform::Bundle::setBundlePath("/Applications/Murmelo.app");
        platform::Clock::useVirtual(T);
    }
    // Resetting again keeps a cached window or model from one test leaking into the next.
    void TearDown() override {
        Switch::resetForTests();
        PermissionsTest::TearDown();
    }
    static void place(const std::string& json) { ASSERT_TRUE(platform::Files::atomicWrite(Switch::markerURL(), json)); }
    // Yields nullopt when no claim file exists, which the tests use to show that nothing was
    // claimed.
    static std::optional<std::string> claim() { return platform::Files::read(Switch::claimURL()); }
    // A claim written by this process holds its pid in decimal with nothing around it.
    static std::string me() { return std::to_string(::getpid()); }
};

// The folder name follows the configured product slug. Without a configuration it uses
// slugBeforeConfigure, and falls back to ".app" when that is empty.
TEST_F(SwitchFiles, TheFilesLiveBesideTheRecord) {
    EXPECT_EQ(Switch::dir(), platform::Paths::home() + "/.murmelo");
    EXPECT_EQ(Switch::markerURL(), platform::Paths::home() + "/.murmelo/permission-test-window.json");
    EXPECT_EQ(Switch::claimURL(), platform::Paths::home() + "/.murmelo/permission-test-window.claim");
    QMPermissionWizard::resetConfiguration();
    EXPECT_EQ(Switch::dir(), platform::Paths::home() + "/.app");
    Switch::slugBeforeConfigure() = "early";
    EXPECT_EQ(Switch::dir(), platform::Paths::home() + "/.early");
    Switch::slugBeforeConfigure() = "";
    EXPECT_EQ(Switch::dir(), platform::Paths::home() + "/.app");
}

// The first reading under window a writes this pid as the claim and forces "screen" off for this
// process.
TEST_F(SwitchFiles, TheFirstOrdinaryProcessClaimsWindowAAndReadsOff) {
    place(R"({"window":"a","ids":["screen"]})");
    EXPECT_FALSE(Switch::reading(true, "screen"));
    EXPECT_EQ(claim(), me());
    // An id outside the window reads its real value.
    EXPECT_TRUE(Switch::reading(true, "accessibility"));
}

// An until of 10 is long past, and the asked id is outside the window, yet the claim is still
// written. This shows that claiming comes before either check.
TEST_F(SwitchFiles, TheClaimIsWrittenBeforeIdsAndEndAreLookedAt) {
    place(R"({"window":"b","ids":["screen"],"until":10})");  // long over
    EXPECT_TRUE(Switch::reading(true, "accessibility"));
    EXPECT_EQ(claim(), me());
}

// The --permission-check argument makes this process a fresh copy, so window a neither forces it
// off nor lets it claim.
TEST_F(SwitchFiles, AFreshCopyNeitherClaimsNorReadsOff) {
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"murmelo", "--permission-check"});
    place(R"({"window":"a","ids":["screen"]})");
    EXPECT_TRUE(Switch::reading(true, "screen"));
    EXPECT_EQ(claim(), std::nullopt);
}

// A claim naming pid 1 wins over this process and is not rewritten.
TEST_F(SwitchFiles, AClaimNamingAnotherProcessLeavesTheRealReading) {
    place(R"({"window":"b","ids":["screen"]})");
    ASSERT_TRUE(platform::Files::atomicWrite(Switch::claimURL(), " 1 \n"));
    EXPECT_TRUE(Switch::reading(true, "screen"));
    EXPECT_EQ(claim(), " 1 \n");  // left alone
    // Once the claim names this process, resetForTests drops the cached window so the next reading
    // sees the new claim and reads off.
    ASSERT_TRUE(platform::Files::atomicWrite(Switch::claimURL(), me()));
    Switch::resetForTests();
    EXPECT_FALSE(Switch::reading(true, "screen"));
}

// Window d forces this process off without writing any claim file.
TEST_F(SwitchFiles, WindowsCAndDClaimNothingAndForceEveryone) {
    place(R"({"window":"d","ids":["screen"]})");
    EXPECT_FALSE(Switch::reading(true, "screen"));
    EXPECT_EQ(claim(), std::nullopt);
}

// The window read at T is reused for exactly 2.0 seconds after it was read. The removed marker is
// noticed only at 2.001 seconds.
TEST_F(SwitchFiles, TheWindowIsReadAtMostEveryTwoSeconds) {
    place(R"({"window":"d","ids":["screen"]})");
    EXPECT_FALSE(Switch::reading(true, "screen"));
    platform::Files::remove(Switch::markerURL());
    platform::Clock::advance(2.0);
    EXPECT_FALSE(Switch::reading(true, "screen"));  // still the cached window
    platform::Clock::advance(0.001);
    EXPECT_TRUE(Switch::reading(true, "screen"));
}

// The model is taken after resetForTests, so Mac17,10 disables the switch. The marker placed
// afterwards is neither read nor claimed.
TEST_F(SwitchFiles, OffATestMacNoFileIsReadOrWritten) {
    platform::System::setHardwareModel("Mac17,10");
    Switch::resetForTests();
    place(R"({"window":"a","ids":["screen"]})");
    EXPECT_TRUE(Switch::reading(true, "screen"));
    EXPECT_EQ(claim(), std::nullopt);
    // The model is read once per process: changing it later changes nothing.
    platform::System::setHardwareModel("VirtualMac2,1");
    EXPECT_TRUE(Switch::reading(true, "screen"));
}

// A link, a folder, a file owned by another uid and a missing path all fail Switch::trusted. For
// each of them the reading stays real, even when the content would describe window d.
TEST_F(SwitchFiles, UntrustedFilesAreIgnored) {
    const std::string good = platform::Paths::home() + "/good.json";
    ASSERT_TRUE(platform::Files::atomicWrite(good, R"({"window":"d","ids":["screen"]})"));
    Switch::dir();
    // A symbolic link, even to a good file.
    ASSERT_EQ(::symlink(good.c_str(), Switch::markerURL().c_str()), 0);
    EXPECT_FALSE(Switch::trusted(Switch::markerURL()));
    EXPECT_TRUE(Switch::reading(true, "screen"));
    ::unlink(Switch::markerURL().c_str());
    // A folder of that name.
    std::filesystem::create_directory(Switch::markerURL());
    // Without this reset the result cached from the link case would decide the folder case.
    Switch::resetForTests();
    EXPECT_TRUE(Switch::reading(true, "screen"));
    std::filesystem::remove(Switch::markerURL());
    // A file owned by another user (possible only where the tests run as root, as CI does).
    place(R"({"window":"d","ids":["screen"]})");
    EXPECT_TRUE(Switch::trusted(Switch::markerURL()));
    // Changing the owner to another uid needs root, so this branch runs only as uid 0.
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(Switch::markerURL().c_str(), 12345, 12345), 0);
        EXPECT_FALSE(Switch::trusted(Switch::markerURL()));
        Switch::resetForTests();
        EXPECT_TRUE(Switch::reading(true, "screen"));
    }
    EXPECT_FALSE(Switch::trusted(platform::Paths::home() + "/missing.json"));
}

// ---- live extension checks ----

const std::string kQuarrow = "/Applications/Quarrow.app";
// The executable path inside a bundle for an app extension named QuarrowFinder.appex.
const std::string kTail = "/Contents/PlugIns/QuarrowFinder.appex/Contents/MacOS/QuarrowFinder";

// Paths are compared after removing double slashes, "." and "..", and a leading "~" expands to
// home. A match must lie strictly below an .appex inside this bundle's PlugIns: the .appex folder
// itself fails, with or without a slash. Other bundles, App.app2, the main executable, a dylib,
// and ".." climbing out of the bundle also fail.
TEST(OwnExtensionPath, StrictlyInsideAnAppexOfThisBundle) {
    EXPECT_TRUE(SC::isOwnExtensionPath(kQuarrow + kTail, kQuarrow));
    EXPECT_TRUE(SC::isOwnExtensionPath(kQuarrow + kTail, kQuarrow + "/"));
    EXPECT_TRUE(SC::isOwnExtensionPath("/Applications//Quarrow.app/./Contents/PlugIns/QuarrowFinder.appex/x", kQuarrow));
    EXPECT_TRUE(SC::isOwnExtensionPath("/Applications/Other/../Quarrow.app" + kTail, kQuarrow));
    EXPECT_FALSE(SC::isOwnExtensionPath("/tmp/b/Quarrow.app" + kTail, kQuarrow));
    EXPECT_FALSE(SC::isOwnExtensionPath("/Applications/Quarrow.app2" + kTail, kQuarrow));
    EXPECT_FALSE(SC::isOwnExtensionPath("/Applications/Quarrow.app/Contents/MacOS/Quarrow", kQuarrow));
    EXPECT_FALSE(SC::isOwnExtensionPath("/Applications/Quarrow.app/Contents/PlugIns/Helper.dylib", kQuarrow));
    EXPECT_FALSE(SC::isOwnExtensionPath("/Applications/Quarrow.app/Contents/PlugIns/QuarrowFinder.appex", kQuarrow));
    EXPECT_FALSE(SC::isOwnExtensionPath("/Applications/Quarrow.app/Contents/PlugIns/QuarrowFinder.appex/", kQuarrow));
    EXPECT_FALSE(SC::isOwnExtensionPath("/Applications/Quarrow.app/Contents/PlugIns/../../../x.appex/y", kQuarrow));
    const std::string home = platform::Paths::home();
    EXPECT_TRUE(SC::isOwnExtensionPath("~/Q.app" + kTail, home + "/Q.app"));
}

// An own path serves by "path" without any hash. Otherwise the .appex named under the last PlugIns
// is looked up in own, and a hash equal to its entry serves by "code". A different, missing or
// empty hash, or an unknown name, gives nullopt. With no path at all, a hash equal to an own entry
// serves by "code".
TEST(ExtensionServes, ByPathByCodeOrNot) {
    const SC::CodeHash mine = {1, 2, 3}, theirs = {9, 9, 9};
    const std::map<std::string, SC::CodeHash> own = {{"QuarrowFinder.appex", mine}};
    // A renamed copy of the bundle: its path is not own, but the .appex name still matches an own
    // entry.
    const std::string aside = "/Applications/Quarrow.app.usc-old" + kTail;
    EXPECT_EQ(SC::extensionServes(kQuarrow + kTail, kQuarrow, std::nullopt, {}), "path");
    EXPECT_EQ(SC::extensionServes(aside, kQuarrow, mine, own), "code");
    EXPECT_EQ(SC::extensionServes(aside, kQuarrow, theirs, own), std::nullopt);
    EXPECT_EQ(SC::extensionServes(aside, kQuarrow, std::nullopt, own), std::nullopt);
    EXPECT_EQ(SC::extensionServes(aside, kQuarrow, SC::CodeHash{}, own), std::nullopt);  // an empty hash
    EXPECT_EQ(SC::extensionServes(std::nullopt, kQuarrow, mine, own), "code");
    EXPECT_EQ(SC::extensionServes(std::nullopt, kQuarrow, theirs, own), std::nullopt);
    EXPECT_EQ(SC::extensionServes(std::string("/tmp/x.app/Contents/PlugIns/Other.appex/Contents/MacOS/Other"), kQuarrow,
                                  mine, own),
              std::nullopt);
    EXPECT_EQ(SC::extensionServes(std::string("/tmp/QuarrowFinder.appex/Contents/MacOS/QuarrowFinder"), kQuarrow, mine, own),
              std::nullopt);
    EXPECT_EQ(SC::extensionServes(std::string("/Contents/PlugIns/QuarrowFinder.appex/x"), kQuarrow, mine, own),
              std::nullopt);  // too few pieces above PlugIns
    EXPECT_EQ(SC::extensionServes(std::string("/tmp/PlugIns/a/Contents/PlugIns/QuarrowFinder.appex/x"), kQuarrow, mine, own),
              "code");  // only the last PlugIns counts
}

// The scan runs in the given order. The first path match returns at once. Otherwise the last
// process serving by code is returned. A hash is read only for a process with no path, or one
// whose path names an own .appex elsewhere.
TEST(FindServingExtension, PathFirstElseTheLastByCodeAndHashesOnlyWhenNeeded) {
    const SC::CodeHash mine = {1, 2, 3};
    const std::map<std::string, SC::CodeHash> own = {{"QuarrowFinder.appex", mine}};
    std::vector<pid_t> hashed;
    const std::map<pid_t, std::optional<std::string>> paths = {
        {10, std::string("/usr/bin/true")}, {11, std::nullopt}, {12, kQuarrow + kTail}, {13, std::nullopt},
        {14, std::string("/Applications/Other.app/Contents/PlugIns/QuarrowFinder.appex/Contents/MacOS/QuarrowFinder")}};
    // The path and hash lookups are injected. hashed records each pid whose hash was read, in
    // order.
    auto pathOf = [&](pid_t p) { return paths.at(p); };
    auto hashOf = [&](pid_t p) {
        hashed.push_back(p);
        // Only pids 11 and 13 report the own hash.
        return p == 11 || p == 13 ? std::optional<SC::CodeHash>(mine) : std::nullopt;
    };
    // A plain program's executable is never read (it cannot serve by code); an extension elsewhere
    // and a process without a readable path are.
    EXPECT_EQ(SC::findServingExtension(kQuarrow, own, {10, 14, 11}, pathOf, hashOf), std::make_pair(pid_t(11), std::string("code")));
    // Pid 10 runs /usr/bin/true, so its hash is never read. Pid 14 is hashed but does not match,
    // and pid 11 then matches by code.
    EXPECT_EQ(hashed, (std::vector<pid_t>{14, 11}));
    hashed.clear();
    EXPECT_EQ(SC::findServingExtension(kQuarrow, own, {11, 12, 13}, pathOf, hashOf),
              std::make_pair(pid_t(12), std::string("path")));
    EXPECT_EQ(hashed, std::vector<pid_t>{11});  // 12's path proves it: no hash read; the scan stops there
    EXPECT_EQ(SC::findServingExtension(kQuarrow, own, {11, 13}, pathOf, hashOf), std::make_pair(pid_t(13), std::string("code")));
    EXPECT_EQ(SC::findServingExtension(kQuarrow, own, {10}, pathOf, hashOf), std::nullopt);
    EXPECT_EQ(SC::findServingExtension(kQuarrow, own, {}, pathOf, hashOf), std::nullopt);
}

// A real child runs a copy of /bin/sleep placed as the extension's executable. The search first
// finds it by its live path, then only by its kernel code hash once the bundle is deleted.
TEST_F(PermissionsTest, ARunningExtensionIsFoundByPathThenByCodeOnceItsFolderIsGone) {
    const std::string app = platform::Paths::home() + "/scratch/Quarrow.app";
    const std::string exe = app + kTail;
    std::filesystem::create_directories(platform::Paths::parent(exe));
    std::filesystem::copy_file("/bin/sleep", exe);
    ::chmod(exe.c_str(), 0755);
    // The hash of the built file becomes the own entry, so the running child's kernel hash must
    // equal it.
    const auto builtHash = platform::ProcessTable::codeHashOfFile(exe);
    ASSERT_TRUE(builtHash);
    const std::map<std::string, SC::CodeHash> own = {{"QuarrowFinder.appex", SC::CodeHash(builtHash->begin(), builtHash->end())}};
    // A hash that differs from the built one, used to show that code matching needs equal hashes.
    const std::map<std::string, SC::CodeHash> other = {{"QuarrowFinder.appex", SC::CodeHash(20, 7)}};

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child replaces itself with the copy; _exit(127) runs only if execl fails.
    if (child == 0) {
        ::execl(exe.c_str(), exe.c_str(), "3600", static_cast<char*>(nullptr));  // outlives the search; killed below
        ::_exit(127);
    }
    // Wait (on the real clock, bounded) until the child runs the copied file.
    for (int i = 0; i < 2000 && SC::livePath(child) != exe; ++i) ::usleep(1000);
    // Polling stops after about two seconds. The child must be running the copied file before the
    // search means anything.
    ASSERT_EQ(SC::livePath(child), exe);
    const auto pids = SC::livePIDs();
    ASSERT_TRUE(pids);
    EXPECT_NE(std::find(pids->begin(), pids->end(), child), pids->end());
    // This overload takes no lookups, so it reads live paths and kernel hashes itself.
    EXPECT_EQ(SC::findServingExtension(app, own, *pids), std::make_pair(child, std::string("path")));

    // With the folder gone, the child has no readable path, but its kernel hash still equals the
    // built one, so it serves by "code". A map with a different hash finds nothing.
    std::filesystem::remove_all(app);
    EXPECT_EQ(SC::livePath(child), std::nullopt);  // the file is gone
    EXPECT_EQ(SC::kernelCodeHash(child), own.begin()->second);
    EXPECT_EQ(SC::findServingExtension(app, own, {child}), std::make_pair(child, std::string("code")));
    EXPECT_EQ(SC::findServingExtension(app, other, {child}), std::nullopt);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // After the kill and waitpid reap the child, its pid has no hash.
    EXPECT_EQ(SC::kernelCodeHash(child), std::nullopt);
}

// ---- the act-request gate ----

TEST(ActGate, AllFiveConditions) {
    // The five conditions are a test-Mac model, a target among the fixture ids, a non-empty nonce,
    // a marker outside the bundle, and an expiry strictly after now but at most 600 seconds ahead.
    const std::string fixture = "com.norvane.upgrade-state-fixture";
    const std::optional<std::string> nonce = "n-1";
    auto allowed = [&](std::optional<double> expires, double now, std::string hw = "VirtualMac2,1",
                       std::string target = "com.norvane.upgrade-state-fixture", std::optional<std::string> n = "n-1",
                       std::string marker = kMarker, std::string bundle = kBundle) {
        return SC::actHookAllowed(hw, target, n, marker, bundle, expires, now);
    };
    // T + 600 is the latest expiry accepted; T + 601 is refused.
    EXPECT_TRUE(allowed(T + 60, T));
    EXPECT_TRUE(allowed(T + 600, T));
    EXPECT_FALSE(allowed(T + 601, T));
    EXPECT_FALSE(allowed(T, T + 60));
    EXPECT_FALSE(allowed(T, T));  // expiring now
    EXPECT_FALSE(allowed(std::nullopt, T));
    EXPECT_FALSE(allowed(T + 60, T, "Mac17,10"));
    EXPECT_FALSE(allowed(T + 60, T, "VirtualMac2,1", "com.apple.finder"));
    // The second fixture id is also accepted; with the first, these are the two counted by
    // actFixtureBundleIDs.
    EXPECT_TRUE(allowed(T + 60, T, "VirtualMac2,1", "com.norvane.permission-fixture"));
    EXPECT_FALSE(allowed(T + 60, T, "VirtualMac2,1", fixture, std::nullopt));
    EXPECT_FALSE(allowed(T + 60, T, "VirtualMac2,1", fixture, std::string()));
    // A marker inside the bundle is refused even when the bundle path ends in a slash. A marker in
    // the sibling App.app2 passes.
    EXPECT_FALSE(allowed(T + 60, T, "VirtualMac2,1", fixture, nonce, "/Applications/App.app/Contents/act.json"));
    EXPECT_FALSE(allowed(T + 60, T, "VirtualMac2,1", fixture, nonce, "/Applications/App.app/act.json", "/Applications/App.app/"));
    EXPECT_TRUE(allowed(T + 60, T, "VirtualMac2,1", fixture, nonce, "/Applications/App.app2/act.json"));
    EXPECT_EQ(SC::actFixtureBundleIDs().size(), 2u);
}

// ---- the decision log's window ----

TEST(DecisionWindow, KeepsTheNewestLines) {
    // trimmed appends the new line and keeps only the newest keep lines, each ending in a newline.
    std::string text;
    // After five appends with keep 3, only n 2, 3 and 4 remain.
    for (int n = 0; n < 5; ++n) text = SC::trimmed(text, "{\"n\":" + std::to_string(n) + "}", 3);
    EXPECT_EQ(text, "{\"n\":2}\n{\"n\":3}\n{\"n\":4}\n");
    EXPECT_EQ(SC::trimmed("a\n\n\nb", "c", 10), "a\nb\nc\n");  // blank lines vanish
    EXPECT_EQ(SC::trimmed("a\nb\n", "c", 0), "c\n");             // at least one line is kept
    // 400 lines plus line400 make 401. Dropping line0 leaves 400, starting at line1, so
    // decisionFileKeepLines keeps 400 lines.
    std::string full;
    for (int n = 0; n < 400; ++n) full += "line" + std::to_string(n) + "\n";
    const std::string after = SC::trimmed(full, "line400", SC::decisionFileKeepLines);
    EXPECT_EQ(after.rfind("line1\n", 0), 0u);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 400);
    EXPECT_EQ(after.substr(after.size() - 8), "line400\n");
}

// ---- the self-test ----

TEST_F(PermissionsTest, SurvivalSelftestPrintsOnlyItsOKLineAndTouchesNoFile) {
    // A recursive listing of home, compared before and after to show that the self-test leaves the
    // files unchanged.
    auto listing = [] {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(platform::Paths::home()))
            files.push_back(e.path().string());
        return files;
    };
    const auto before = listing();
    // Running twice shows that a second run prints the same line and still creates no file.
    for (int run = 0; run < 2; ++run) {
        std::ostringstream out, err;
        EXPECT_TRUE(SC::selftest(out, err));
        EXPECT_EQ(out.str(),
                  "permission survival selftest: OK (8 build-copy decoys refused, held once kept across 4 decoys, login "
                  "clock, forced windows a to d, act hook gated)\n");
        EXPECT_EQ(err.str(), "");
    }
    EXPECT_EQ(listing(), before);
}

TEST_F(PermissionsTest, SurvivalSelftestNamesTheCheckADroppedRuleBreaks) {
    // The seam turns off the resolved-path rule, so the self-test must fail. It prints nothing to
    // out, and the err line names the G1 decoy check that depends on that rule.
    SC::Seams::ignoreResolvedPath(true);
    std::ostringstream out, err;
    const bool ok = SC::selftest(out, err);
    // The seam is switched back before the expectations, so it is off for the tests that follow.
    SC::Seams::ignoreResolvedPath(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "permission survival selftest FAILED:\n"
              "  G1 decoy: a symlink in /Applications pointing into a build folder may not write\n");
}

}  // namespace
