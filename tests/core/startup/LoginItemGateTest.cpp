/*
 * Tests the gate that lets only an installed copy query or change its login items. The pure tests
 * cover finding bundle parents in a path, the Applications roots for a home, matching paths
 * without regard to case, resolving a symlinked spelling on disk, and where the account home comes
 * from. The service tests run on LoginFixture and move the running copy with runFrom or installed.
 * They check that a refused copy never calls the service and logs once per operation, and that an
 * installed copy passes service errors on as exceptions. They also check that the selftest command
 * reports its verdicts on standard output.
 */
#include <unistd.h>

#include <iostream>
#include <sstream>

#include "core/LoginItemGate.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "tests/core/startup/LoginFixture.h"

using namespace murmelo;
using Gate = LoginItemGate;

// In these cases an .app component yields its parent folder only when it ends the path or Contents
// follows it, so Archive.app and x.app, each followed by another name, yield nothing. The suffix
// matches without case, a bare .app names no bundle, and a bundle at the root gives "/".
TEST(LoginItemGatePaths, BundleParents) {
    struct Case {
        std::string path;
        std::vector<std::string> parents;
    } cases[] = {
        {"/Applications/My App.app/Contents/Library/LoginItems/Helper.app",
         {"/Applications", "/Applications/My App.app/Contents/Library/LoginItems"}},
        {"/Applications/Archive.app/My App.app", {"/Applications/Archive.app"}},
        {"/Users/x.app/Developer/build.noindex/My App.app", {"/Users/x.app/Developer/build.noindex"}},
        {"/Users/x/Developer/myapp/.build/debug/myapp", {}},
        {"/Applications/.app/x", {}},           // too short to name a bundle
        {"/Applications/a.APP", {"/Applications"}},
        {"/X.app/Contents/MacOS/x", {"/"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Gate::appParents(c.path), c.parents) << c.path;
}

TEST(LoginItemGatePaths, RootsAndInstalledByName) {
    EXPECT_EQ(Gate::roots("/Users/x"),
              (std::vector<std::string>{"/Applications", "/Users/x/Applications", "/System/Volumes/Data/Applications",
                                        "/System/Volumes/Data/Users/x/Applications"}));
    struct Case {
        const char* path;
        bool installed;
    } cases[] = {
        {"/Applications/My App.app", true},
        {"/System/Volumes/Data/Users/x/Applications/My App.app", true},
        {"/APPLICATIONS/my app.app/Contents/MacOS/myapp", true},
        {"/Applications/Old/My App.app", false},
        {"/Users/y/Applications/My App.app", false},
        {"/private/tmp/capture/My App.app", false},
        {"/Applications/Archive.app/My App.app", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Gate::installed(c.path, "/Users/x"), c.installed) << c.path;
}

// The symlink points at the real Applications folder, so the string check rejects the alias path
// while installedOnDisk, resolving it on disk, accepts it. A plain temporary folder is rejected
// either way.
TEST(LoginItemGatePaths, IdentityFindsAnotherSpellingOfApplications) {
    const std::string alias = platform::Paths::join(platform::Paths::temporaryDirectory(), "AppsAlias");
    ASSERT_EQ(::symlink(platform::MacFiles::onDisk("/Applications").c_str(), alias.c_str()), 0);
    const std::string path = alias + "/Probe.app";
    EXPECT_FALSE(Gate::installed(path, "/Users/x"));
    EXPECT_TRUE(Gate::installedOnDisk(path, "/Users/x"));
    EXPECT_FALSE(Gate::installedOnDisk(platform::Paths::temporaryDirectory() + "/stage/Probe.app", "/Users/x"));
}

// accountHome prefers the home in the account record. Without one, it falls back to the process
// home with links resolved.
TEST(LoginItemGatePaths, AccountHomeComesFromTheRecordAndFallsBackToHome) {
    platform::UserAccount::setRecordHome(std::string("/Users/x"));
    EXPECT_EQ(Gate::accountHome(), "/Users/x");
    platform::UserAccount::setRecordHome(std::nullopt);
    EXPECT_EQ(Gate::accountHome(), platform::MacFiles::resolvingLinks(platform::Paths::home()));
    platform::UserAccount::resetToDefaults();
}

class LoginItemGateService : public murmelo::test::LoginFixture {};

// A copy under a build folder is refused, so status, register and the launch read never call the
// service. Repeating a refusal for the same operation and item adds no log line, which leaves one
// status line and one register line.
TEST_F(LoginItemGateService, RefusedCopyNeverCallsTheServiceAndLogsEachRefusalOnce) {
    runFrom("/Users/x/Developer/build.noindex/Murmelo.app");
    const auto item = Gate::Item::agent("refusal-once.plist");
    EXPECT_FALSE(Gate::status(item));
    EXPECT_FALSE(Gate::status(item));
    EXPECT_FALSE(Gate::registerItem(item));
    EXPECT_FALSE(Gate::readAtLaunch({item}));
    EXPECT_TRUE(platform::LoginItems::calls().empty());
    EXPECT_EQ(platform::Log::captured(),
              (std::vector<std::string>{
                  "[login-gate] skipped status agent refusal-once.plist: not an installed copy "
                  "(/Users/x/Developer/build.noindex/Murmelo.app)",
                  "[login-gate] skipped register agent refusal-once.plist: not an installed copy "
                  "(/Users/x/Developer/build.noindex/Murmelo.app)"}));
}

// For an installed copy, failNext makes the next register of mainApp fail, and registerItem must
// throw ServiceError carrying the service's message. The retry then succeeds and status reads
// enabled.
TEST_F(LoginItemGateService, InstalledCopyAsksAndPassesTheServiceErrorOn) {
    installed();
    EXPECT_EQ(Gate::status(), Gate::notRegistered);
    platform::LoginItems::failNext("mainApp", "register", "Operation not permitted");
    try {
        Gate::registerItem();
        FAIL() << "the service's refusal must reach the caller";
    } catch (const Gate::ServiceError& e) {
        EXPECT_STREQ(e.what(), "Operation not permitted");
    }
    EXPECT_TRUE(Gate::registerItem());
    EXPECT_EQ(Gate::status(), Gate::enabled);
    // Status 9 is outside the known values, so readAtLaunch labels it unknown. An empty item list
    // reads mainApp alone.
    platform::LoginItems::setStatus("loginItem x", 9);
    EXPECT_EQ(Gate::readAtLaunch({}), "mainApp=enabled");
    EXPECT_EQ(Gate::readAtLaunch({Gate::Item::mainApp(), Gate::Item::loginItem("x")}), "mainApp=enabled loginItem x=unknown");
}

// Raw statuses 0 to 4 map to names, and a missing status, meaning the service was not asked, has
// its own text.
TEST(LoginItemGateLabel, EveryStatus) {
    EXPECT_EQ(Gate::label(std::nullopt), "not asked (not an installed copy)");
    EXPECT_EQ(Gate::label(0), "notRegistered");
    EXPECT_EQ(Gate::label(1), "enabled");
    EXPECT_EQ(Gate::label(2), "requiresApproval");
    EXPECT_EQ(Gate::label(3), "notFound");
    EXPECT_EQ(Gate::label(4), "unknown");
}

namespace {
// Sends std::cout into a string while the selftest runs, then restores the old buffer and returns
// the exit code together with the captured text.
std::pair<int, std::string> runSelftest(const std::vector<std::string>& args) {
    std::ostringstream out;
    auto* old = std::cout.rdbuf(out.rdbuf());
    int rc = Gate::selftestCLI(args);
    std::cout.rdbuf(old);
    return {rc, out.str()};
}
}  // namespace

// With no options the selftest passes and prints a PASS summary. --force-fail adds a decoy check
// that must fail, giving exit code 1 and a one-failure summary. Afterwards trap and testPath must
// be cleared.
TEST_F(LoginItemGateService, SelftestVerdictsAndOptions) {
    auto [rc, text] = runSelftest({"murmelo", "--selftest-login-gate"});
    EXPECT_EQ(rc, 0) << text;
    EXPECT_NE(text.find("\nlogin gate selftest: PASS\n"), std::string::npos);

    std::tie(rc, text) = runSelftest({"murmelo", "--selftest-login-gate", "--force-fail"});
    EXPECT_EQ(rc, 1);
    EXPECT_NE(text.find("FAIL  force-fail decoy (must FAIL)\nlogin gate selftest: 1 FAIL\n"), std::string::npos);

    installed();  // an installed copy is not refused, so expecting a refusal fails
    std::tie(rc, text) = runSelftest({"murmelo", "--selftest-login-gate", "--expect-refused"});
    EXPECT_EQ(rc, 1);
    EXPECT_NE(text.find("FAIL  this copy (/Applications/Murmelo.app) is refused by the gate"), std::string::npos);
    EXPECT_FALSE(Gate::trap);
    EXPECT_FALSE(Gate::testPath);
    EXPECT_TRUE(platform::LoginItems::calls().empty());  // the service checks never reach the service
}
