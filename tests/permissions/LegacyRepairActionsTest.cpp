// The legacy repair's actions against the in-tree lsregister, tccutil and codesign stand-ins placed at
// the tools' mapped paths: the process runner, the commands' argument order, moving earlier copies out
// of owned folders, the path rules, and stub bundles.
#include "permissions/QMLegacyIdentityRepair.h"
#include "permwizard/QMPermissionWizard.h"
#include "tests/permissions/PermissionsFixture.h"

#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/PropertyList.h"
#include "platform/Tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace murmelo {
namespace {

using nlohmann::json;
using Repair = QMLegacyIdentityRepair;
using Disposition = QMOwnedBundleFolder::Disposition;
namespace Tools = platform::Tools;

// Tests the legacy identity repair's actions by linking the MURMELO_MACTOOLS program at the mapped
// system paths of lsregister, tccutil and codesign, then checking results, files on disk and the
// calls that program logs through Tools::calls. The fixture clears the cached lsregister path
// before and after each test, because the repair works that path out once per process. Helpers
// build bundles, scripts and Info.plist readers under the test home. pastTheLimit runs a call on a
// worker thread under the virtual clock, so timeout tests can move time forward while a tool
// hangs.
class LegacyRepairActionsTest : public test::PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        // Without this reset, a path found by an earlier test would be reused; the test at 214
        // relies on a fresh lookup.
        Repair::resetLsregisterPathForTesting();
    }
    void TearDown() override {
        Repair::resetLsregisterPathForTesting();
        PermissionsTest::TearDown();
    }

    // Paths::system maps the Mac path into the test's system root. Anything already at that place
    // is removed first, so the symlink call does not fail when a test places the same tool twice.
    static void placeTool(const char* macPath) {
        const std::string at = platform::Paths::system(macPath);
        platform::Files::makeDirs(platform::Paths::parent(at));
        platform::Files::remove(at);
        ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0) << at;
    }
    static void placeTools() {
        placeTool(Tools::kLsregister);
        placeTool(Tools::kTccutil);
        placeTool(Tools::kCodesign);
    }

    static std::string home() { return platform::Paths::home(); }

    // A bundle at `path` (under the home folder) whose Info.plist holds `info`.
    static std::string bundle(const std::string& path, const json& info) {
        // Only the empty MacOS folder is made, so the bundle has no executable; the codesign test
        // at 428 depends on that.
        platform::Files::makeDirs(path + "/Contents/MacOS", 0755);
        // The plist is written atomically with mode 0644, so readers never see a half-written
        // file.
        platform::Files::atomicWrite(path + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
        return path;
    }
    static std::string script(const std::string& name, const std::string& text) {
        // Scripts live directly in the test home and get mode 0755, so Repair::run can start them.
        const std::string path = home() + "/" + name;
        platform::Files::atomicWrite(path, text, 0755);
        return path;
    }
    static json infoAt(const std::string& bundlePath) {
        const auto bytes = platform::Files::read(bundlePath + "/Contents/Info.plist");
        // A missing file or a plist that does not parse both end in an empty json, so callers
        // compare against a value instead of handling errors.
        const auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
        return info ? *info : json();
    }

    // Runs `work` on a thread while virtual time stands still until the runner's watcher waits on it
    // and the hanging tool has logged its call, then moves the clock `seconds` on; the work must
    // still be going before that.
    template <typename T>
    static T pastTheLimit(const std::function<T()>& work, double seconds) {
        // The check keeps a clock that a test has already made virtual, so its readings, as at
        // 193, stay on the same timeline.
        if (!platform::Clock::isVirtual()) platform::Clock::useVirtual();
        // Counting the calls beforehand lets the loop below notice the one new call that the
        // hanging tool logs.
        const size_t callsBefore = Tools::calls().size();
        // Atomic, because the worker sets it while the main thread reads it at 95.
        std::atomic<bool> finished{false};
        T result{};
        // The worker captures by reference; `result` is written before `finished`, and both are
        // read only after join or as a plain flag.
        std::thread worker([&] {
            result = work();
            finished = true;
        });
        // A real-time cap of 60 seconds ends the wait if the runner never parks or the tool never
        // logs, so a broken runner cannot block the suite.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Both conditions must hold: a parked clock waiter means the watcher has set its deadline,
        // and a new call means the child has started. Advancing any earlier would let the time
        // pass before the deadline exists.
        while ((platform::Clock::parkedCount() == 0 || Tools::calls().size() == callsBefore) &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // If the work already finished, the tool did not hang and the timeout path was never
        // exercised.
        EXPECT_FALSE(finished.load()) << "a hanging tool ended on its own";
        // Moving the virtual clock past the limit wakes the watcher, which ends the child and lets
        // the worker return.
        platform::Clock::advance(seconds);
        worker.join();
        return result;
    }
};

// ---- the process runner ----

TEST_F(LegacyRepairActionsTest, RunnerGivesTheStatusWithOutputAndErrorInOnePipe) {
    // The script writes to stdout and stderr in turn and exits with 3; one pipe keeps the lines in
    // the order they were written, and valid non-ASCII text such as "Zürich" comes back unchanged.
    const auto r = Repair::run(script("both.sh", "#!/bin/sh\necho out\necho err >&2\necho Zürich\nexit 3\n"), {}, 30);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "out\nerr\nZürich\n");
}

// Each case fails before the child can run, and the result names the path: a missing file, a file
// without the execute bit, and a Mac tool path with nothing placed at its mapped place.
TEST_F(LegacyRepairActionsTest, RunnerAnswersMinusOneWithTheStartError) {
    platform::Files::atomicWrite(home() + "/plain.txt", "not a program", 0644);
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {home() + "/missing-tool", "missing-tool"},
        {home() + "/plain.txt", "plain.txt"},
        {Tools::kTccutil, "tccutil"},  // a Mac tool not installed on this system
    };
    for (const auto& c : cases) {
        // The "reset" argument does not matter here; the start fails before any argument is used.
        const auto r = Repair::run(c.path, {"reset"}, 30);
        EXPECT_EQ(r.status, -1) << c.path;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST_F(LegacyRepairActionsTest, RunnerGivesEmptyTextForInvalidUTF8AndReadsLargeOutputWhole) {
    // \377\376 is not valid UTF-8, so the whole output becomes empty, not just the bad part, while
    // the exit status 0 is still reported.
    const auto bad = Repair::run(script("bad.sh", "#!/bin/sh\nprintf 'ok \\377\\376 then'\n"), {}, 30);
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.output, "");
    // Far more than a pipe holds: the pipe is read while the child runs, so neither side waits forever.
    const auto big = Repair::run(script("big.sh", "#!/bin/sh\nhead -c 2097152 /dev/zero | tr '\\000' a\necho done >&2\n"), {}, 30);
    EXPECT_EQ(big.status, 0);
    ASSERT_EQ(big.output.size(), 2097152u + 5);
    EXPECT_EQ(big.output.substr(2097152), "done\n");
}

TEST_F(LegacyRepairActionsTest, RunnerTerminatesAChildPastItsLimitAndKeepsWhatItPrinted) {
    placeTools();
    // The behaviour here prints "working" and then hangs for 3600 seconds without exiting on its
    // own, so only the runner's limit can end it.
    Tools::setBehaviour("tccutil", Tools::Behaviour{std::nullopt, "working", 3600});
    // Advancing 31 virtual seconds moves past the 30-second limit passed to run.
    const auto r = pastTheLimit<Repair::RunResult>(
        [] { return Repair::run(Tools::kTccutil, {"reset", "ScreenCapture", "com.example.old"}, 30); }, 31);
    // 15 is the number of the termination signal, so a child ended by the runner reports that
    // number as its status.
    EXPECT_EQ(r.status, 15) << "ended by the termination signal";
    EXPECT_EQ(r.output, "working\n");
}

// ---- lsregister and tccutil ----

TEST_F(LegacyRepairActionsTest, RegisterUnregisterAndResetPassTheirArgumentsInTheMacOrder) {
    placeTools();
    // The space, the quotes and the β in the path show that it reaches lsregister as one argument,
    // as the expected calls at 165 confirm.
    const std::string copy = bundle(home() + "/Old Builds/Murmelo \"β\".app", {{"CFBundleIdentifier", "com.example.old"}});
    // Both services are granted so the reset at 157 can be shown to clear only the service it
    // names.
    platform::Privacy::Script::set("ScreenCapture", platform::Privacy::State::granted, "com.example.old");
    platform::Privacy::Script::set("Accessibility", platform::Privacy::State::granted, "com.example.old");

    EXPECT_TRUE(Repair::registerBundle(copy));
    EXPECT_EQ(platform::LaunchServices::urlsForApplications("com.example.old"), std::vector<std::string>{copy});
    // After the reset, ScreenCapture reads as notDetermined while Accessibility keeps its grant.
    EXPECT_TRUE(Repair::tccReset("ScreenCapture", "com.example.old"));
    EXPECT_EQ(platform::Privacy::Script::stateOf("ScreenCapture", "com.example.old"), platform::Privacy::State::notDetermined);
    EXPECT_EQ(platform::Privacy::Script::stateOf("Accessibility", "com.example.old"), platform::Privacy::State::granted);
    EXPECT_TRUE(Repair::unregister(copy));
    EXPECT_TRUE(platform::LaunchServices::urlsForApplications("com.example.old").empty());
    // With no copy registered the system cannot name the identity any more.
    EXPECT_FALSE(Repair::tccReset("Accessibility", "com.example.old"));

    // Register passes "-f -R <path>", unregister "-u <path>", and a reset "reset <service>
    // <identifier>", each as separate arguments in this order.
    const std::vector<Tools::Call> expected = {
        {"lsregister", {"-f", "-R", copy}},
        {"tccutil", {"reset", "ScreenCapture", "com.example.old"}},
        {"lsregister", {"-u", copy}},
        {"tccutil", {"reset", "Accessibility", "com.example.old"}},
    };
    EXPECT_EQ(Tools::calls(), expected);
}

TEST_F(LegacyRepairActionsTest, OnlyExitStatusZeroCountsAsSuccess) {
    placeTools();
    bundle(home() + "/Old.app", {{"CFBundleIdentifier", "com.example.old"}});
    // The copy is registered first so the identity is known, which leaves the exit status as the
    // only reason each call fails.
    platform::LaunchServices::registerBundle(home() + "/Old.app");
    // Any status other than zero fails, including 255; tccutil prints nothing and lsregister
    // prints a refusal, so the printed text does not decide it.
    for (const int status : {1, 2, 255}) {
        Tools::setBehaviour("tccutil", Tools::Behaviour{status, std::nullopt, 0});
        Tools::setBehaviour("lsregister", Tools::Behaviour{status, "lsregister: refused", 0});
        EXPECT_FALSE(Repair::tccReset("ScreenCapture", "com.example.old")) << status;
        EXPECT_FALSE(Repair::registerBundle(home() + "/Old.app")) << status;
        EXPECT_FALSE(Repair::unregister(home() + "/Old.app")) << status;
    }
}

TEST_F(LegacyRepairActionsTest, AResetThatHangsIsTerminatedAtThirtySecondsAndFails) {
    placeTools();
    bundle(home() + "/Old.app", {{"CFBundleIdentifier", "com.example.old"}});
    platform::LaunchServices::registerBundle(home() + "/Old.app");
    Tools::setBehaviour("tccutil", Tools::Behaviour{std::nullopt, std::nullopt, 3600});
    // Switching to the virtual clock before reading `before` puts both readings on the same
    // virtual timeline.
    platform::Clock::useVirtual();
    const double before = platform::Clock::monotonic();
    const bool ok = pastTheLimit<bool>([] { return Repair::tccReset("ScreenCapture", "com.example.old"); }, 30.5);
    EXPECT_FALSE(ok);
    // The elapsed virtual time equals the one advance of 30.5 seconds, so the reset gave up at its
    // limit and did not wait any longer.
    EXPECT_NEAR(platform::Clock::monotonic() - before, 30.5, 0.01);
}

TEST_F(LegacyRepairActionsTest, WithoutLsregisterNothingIsStarted) {
    // Only tccutil is placed, so any lsregister call made here would have to come from a wrong
    // lookup.
    placeTool(Tools::kTccutil);
    // A file at the tool's place that is not executable is no tool either.
    const std::string notATool = platform::Paths::system(Tools::kLsregisterVersioned);
    platform::Files::makeDirs(platform::Paths::parent(notATool));
    // A script with mode 0644 at the versioned place lacks the execute bit, so the lookup must
    // pass it over.
    platform::Files::atomicWrite(notATool, "#!/bin/sh\nexit 0\n", 0644);
    EXPECT_EQ(Repair::lsregisterPath(), std::nullopt);
    const std::string copy = bundle(home() + "/Old.app", {{"CFBundleIdentifier", "com.example.old"}});
    EXPECT_FALSE(Repair::registerBundle(copy));
    EXPECT_FALSE(Repair::unregister(copy));
    // removeStub still deletes the bundle when no lsregister exists; only the unregister step is
    // skipped.
    Repair::removeStub(copy);
    // Not even tccutil was started; register and unregister fail before starting any process.
    EXPECT_TRUE(Tools::calls().empty());
    EXPECT_FALSE(platform::Files::exists(copy)) << "the stub is still deleted";
}

TEST_F(LegacyRepairActionsTest, LsregisterIsTheFirstExecutableOfItsTwoPlacesFoundOnce) {
    placeTool(Tools::kLsregisterVersioned);
    // With only the versioned place filled, that place is the answer.
    EXPECT_EQ(Repair::lsregisterPath(), std::string(Tools::kLsregisterVersioned));
    placeTool(Tools::kLsregister);
    EXPECT_EQ(Repair::lsregisterPath(), std::string(Tools::kLsregisterVersioned)) << "worked out once per process";
    Repair::resetLsregisterPathForTesting();
    // Once the cache is cleared and both places are filled, the plain kLsregister path wins, so it
    // is checked before the versioned one.
    EXPECT_EQ(Repair::lsregisterPath(), std::string(Tools::kLsregister));
}

// ---- owned copies ----

TEST_F(LegacyRepairActionsTest, ApplyOwnedRemovesRenamesAndLeavesAloneWithItsLines) {
    placeTools();
    const std::string owned = home() + "/Applications";
    const std::string gone = bundle(owned + "/Murmelo Old.app", {{"CFBundleIdentifier", "com.example.old"}});
    const std::string moved = bundle(owned + "/Murmelo Beta.app", {{"CFBundleIdentifier", "com.example.beta"}});
    // This bundle's Info.plist names a different identifier from the one in its action, so it must
    // be left alone.
    const std::string ours = bundle(owned + "/Murmelo Now.app", {{"CFBundleIdentifier", "com.norvane.murmelo"}});
    const std::string unreadable = owned + "/Broken.app";
    // A bundle folder without an Info.plist carries no identifier, so it is also left alone, even
    // though its action asks for a rename.
    platform::Files::makeDirs(unreadable, 0755);
    platform::LaunchServices::registerBundle(gone);
    // A copy renamed on an earlier run already sits at the new name.
    platform::Files::atomicWrite(moved + ".com.example.beta.disabled", "left by an earlier run", 0644);

    const std::vector<Repair::OwnedAction> actions = {
        {gone, "com.example.old", Disposition::remove},
        {moved, "com.example.beta", Disposition::rename},
        {ours, "com.example.old", Disposition::remove},
        {unreadable, "com.example.old", Disposition::rename},
    };
    std::vector<std::string> lines;
    // The returned count is 2: one removal and one rename. The two bundles left alone are not
    // counted but still get a line.
    EXPECT_EQ(Repair::applyOwned(actions, [&](const std::string& l) { lines.push_back(l); }), 2);
    const std::vector<std::string> expected = {
        "legacy repair: removed " + gone +
            " [com.example.old], a copy in a folder this app owns, so Spotlight cannot register it again",
        "legacy repair: renamed to " + moved + ".com.example.beta.disabled " + moved +
            " [com.example.beta], a copy in a folder this app owns, so Spotlight cannot register it again",
        "legacy repair: " + ours + " no longer carries com.example.old; left alone",
        "legacy repair: " + unreadable + " no longer carries com.example.old; left alone",
    };
    EXPECT_EQ(lines, expected);

    EXPECT_FALSE(platform::Files::exists(gone));
    EXPECT_FALSE(platform::Files::exists(moved));
    EXPECT_EQ(infoAt(moved + ".com.example.beta.disabled").value("CFBundleIdentifier", ""), "com.example.beta")
        << "the earlier file at the new name was replaced by the bundle";
    EXPECT_TRUE(platform::Files::exists(ours));
    // `gone` was registered at 233; after the run nothing is registered for its identifier, so it
    // was unregistered before being deleted.
    EXPECT_TRUE(platform::LaunchServices::urlsForApplications("com.example.old").empty()) << "unregistered first";
    const auto calls = Tools::calls();
    ASSERT_GE(calls.size(), 2u);
    // The last two calls are the unregisters of `gone` and `moved`, in that order; the two bundles
    // left alone after them started no lsregister.
    EXPECT_EQ(calls[calls.size() - 2], (Tools::Call{"lsregister", {"-u", gone}}));
    EXPECT_EQ(calls.back(), (Tools::Call{"lsregister", {"-u", moved}}));
}

TEST_F(LegacyRepairActionsTest, ApplyOwnedReportsAFailedMoveAndStillWorksWithoutLsregister) {
    // No tools are placed here, so lsregister is missing for the whole test.
    const std::string copy = bundle(home() + "/Applications/Old.app", {{"CFBundleIdentifier", "com.example.old"}});
    platform::Files::injectFailure(copy, platform::Files::Op::rename, EACCES);
    std::vector<std::string> lines;
    EXPECT_EQ(Repair::applyOwned({{copy, "com.example.old", Disposition::rename}}, [&](const std::string& l) { lines.push_back(l); }), 0);
    ASSERT_EQ(lines.size(), 1u);
    // The line ends with the system's text for EACCES, and the copy stays where it was.
    EXPECT_EQ(lines[0], "legacy repair: could not rename " + copy + ": Permission denied");
    EXPECT_TRUE(platform::Files::exists(copy));

    platform::Files::injectFailure(copy, platform::Files::Op::remove, EACCES);
    lines.clear();
    EXPECT_EQ(Repair::applyOwned({{copy, "com.example.old", Disposition::remove}}, [&](const std::string& l) { lines.push_back(l); }), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"legacy repair: could not remove " + copy + ": Permission denied"});

    // No lsregister on this Mac: the copy is still moved aside, nothing is started.
    EXPECT_EQ(Repair::applyOwned({{copy, "com.example.old", Disposition::rename}}, nullptr), 1);
    // The new name is the bundle path, a dot, the identifier, then ".disabled".
    EXPECT_TRUE(platform::Files::exists(copy + ".com.example.old.disabled"));
    EXPECT_TRUE(Tools::calls().empty());
}

TEST_F(LegacyRepairActionsTest, AnIdentifierThatIsNotAPlainNameNeverSteersARemovalOutside) {
    // A copy's own Info.plist names an identifier that climbs out of the owned folder; an earlier
    // folder is in place so the climbing path resolves to something the person keeps.
    const std::string owned = home() + "/Applications";
    // Built naively, the new name would be owned/Old.app.x/../../Documents/keep.disabled. With
    // Old.app.x present, that resolves to home/Documents/keep.disabled, the person's file.
    const std::string evilID = "x/../../Documents/keep";
    const std::string copy = bundle(owned + "/Old.app", {{"CFBundleIdentifier", evilID}});
    platform::Files::makeDirs(owned + "/Old.app.x", 0755);
    platform::Files::makeDirs(home() + "/Documents", 0755);
    platform::Files::atomicWrite(home() + "/Documents/keep.disabled", "the person's file", 0644);

    std::vector<std::string> lines;
    // The identifier is refused before any move, so the count is 0 and one line explains why.
    EXPECT_EQ(Repair::applyOwned({{copy, evilID, Disposition::rename}}, [&](const std::string& l) { lines.push_back(l); }), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"legacy repair: " + copy +
                                              " carries an identifier that is not a plain name; left alone"});
    // The person's file keeps its content, and the copy stays in place.
    EXPECT_EQ(platform::Files::read(home() + "/Documents/keep.disabled"), "the person's file");
    EXPECT_TRUE(platform::Files::exists(copy));
}

TEST_F(LegacyRepairActionsTest, RecordTextsFollowTheirFields) {
    // Two spaces separate the path from the bracket; a true third field reads "legacy id", and a
    // false one reads "same name, other id".
    EXPECT_EQ((Repair::Copy{"/Applications/Old.app", "com.example.old", true}).description(),
              "/Applications/Old.app  [com.example.old, legacy id]");
    EXPECT_EQ((Repair::Copy{"/x/Murmelo.app", "org.other", false}).description(), "/x/Murmelo.app  [org.other, same name, other id]");
    const Repair::OwnedAction a{"/Users/u/Applications/Old.app", "com.example.old", Disposition::rename};
    // renamedPath is the bundle path, a dot, the identifier and ".disabled", with no check of the
    // identifier at this point.
    EXPECT_EQ(a.renamedPath(), "/Users/u/Applications/Old.app.com.example.old.disabled");
    EXPECT_EQ(a.description(), "rename /Users/u/Applications/Old.app  [com.example.old, in a folder this app owns]");
    EXPECT_EQ(std::string(Repair::cliFlag), "--permission-repair-legacy");
    // tccutilPath is the Mac path as written, not one mapped into the test system root.
    EXPECT_EQ(Repair::tccutilPath(), "/usr/bin/tccutil");
}

// ---- path rules ----

TEST_F(LegacyRepairActionsTest, IsInsideIsStrictPlainTextContainment) {
    // The containment test is on plain text: a folder is not inside itself, a trailing slash on
    // the folder does not matter, a longer name sharing the folder's prefix is outside, and case
    // counts.
    const struct {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/Applications/Murmelo.app", "/Applications", true},
        {"/Applications/Murmelo.app", "/Applications/", true},
        {"/Applications/Deep/Murmelo.app", "/Applications", true},
        {"/Applications/", "/Applications/", false},
        {"/Applications", "/Applications", false},
        {"/Applications Old/Murmelo.app", "/Applications", false},
        {"/ApplicationsX/Murmelo.app", "/Applications", false},
        {"/applications/Murmelo.app", "/Applications", false},
        {"/Ünïcode/Ö.app", "/Ünïcode", true},
        {"/x.app", "/", true},
        {"/", "/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Repair::isInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST_F(LegacyRepairActionsTest, OwnedFolderResolvesTildeLinksAndDots) {
    // The home is resolved too, because the expected results are compared with fully resolved
    // paths.
    const std::string realHome = platform::MacFiles::resolvingLinks(home());
    platform::Files::makeDirs(home() + "/Elsewhere/Apps", 0755);
    ASSERT_EQ(::symlink((home() + "/Elsewhere/Apps").c_str(), (home() + "/Linked").c_str()), 0);
    // A link pointing at itself makes a loop; case 352 expects resolving to stop there and keep
    // the rest of the path as written.
    ASSERT_EQ(::symlink((home() + "/loop").c_str(), (home() + "/loop").c_str()), 0);
    const struct {
        std::string path;
        std::string resolved;
    } cases[] = {
        {"~/Applications", realHome + "/Applications"},  // not there yet: kept as written below the home
        {"~/Applications/./../Applications/", realHome + "/Applications"},
        {"~/Linked", realHome + "/Elsewhere/Apps"},
        {"~/Linked/../Apps", realHome + "/Elsewhere/Apps"},
        {"~/loop/Apps", realHome + "/loop/Apps"},  // a link loop ends the resolving, never the app
        {"~/My 'Apps' \"β\"", realHome + "/My 'Apps' \"β\""},
        {"/", "/"},
        {"/Applications/..", "/"},
        {"/Applications", "/Applications"},
    };
    for (const auto& c : cases)
        EXPECT_EQ((QMOwnedBundleFolder{c.path, Disposition::rename}).resolvedPath(), c.resolved) << c.path;
    platform::Files::makeDirs(home() + "/Applications", 0755);
    // Once the folder exists, it resolves to the same path, so the answer does not depend on
    // whether the folder is there.
    EXPECT_EQ((QMOwnedBundleFolder{"~/Applications", Disposition::remove}).resolvedPath(), realHome + "/Applications");
}

// ---- stub bundles ----

TEST_F(LegacyRepairActionsTest, AStubWithoutAFolderLivesInTheProductsCacheUnderItsIdentifier) {
    placeTools();
    // With no folder given, the stub goes under the product's caches folder. The "/" in the
    // identifier becomes "-" in the bundle name, while the Info.plist keeps the identifier
    // unchanged.
    const auto stub = Repair::makeStub("com.example/old", "murmelo");
    const std::string expected = platform::Paths::caches() + "/murmelo/tcc-stub/com.example-old.app";
    ASSERT_EQ(stub, expected);
    const json info = infoAt(*stub);
    EXPECT_EQ(info, (json{{"CFBundleIdentifier", "com.example/old"},
                          {"CFBundleExecutable", "stub"},
                          {"CFBundlePackageType", "APPL"},
                          {"CFBundleVersion", "1"},
                          {"CFBundleName", "TCC Reset Stub"}}));
    // The plist is written as XML, so its text starts with "<?xml".
    EXPECT_EQ(platform::Files::read(*stub + "/Contents/Info.plist")->rfind("<?xml", 0), 0u) << "an XML list";
    EXPECT_EQ(platform::Files::read(*stub + "/Contents/MacOS/stub"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(platform::Files::mode(*stub + "/Contents/MacOS/stub"), 0755);
    // A nullopt from verify means the bundle checks as validly signed.
    EXPECT_EQ(platform::CodeSignature::verify(*stub), std::nullopt) << "signed ad hoc over the whole bundle";
    // Exactly one tool call is made: codesign with "--force -s -", an ad hoc signature, on the
    // whole bundle path.
    EXPECT_EQ(Tools::calls(), (std::vector<Tools::Call>{{"codesign", {"--force", "-s", "-", *stub}}}));
    EXPECT_EQ(Repair::run(*stub + "/Contents/MacOS/stub", {}, 30).status, 0) << "the stub runs and exits at once";
}

TEST_F(LegacyRepairActionsTest, AStubInAFolderTakesItsNameAndExtraInfoReplacesOnlyTheProperty) {
    placeTools();
    const std::string folder = home() + "/Self Test";
    // A folder and a name put the stub at <folder>/<name>.app. The extra info replaces or adds
    // single keys, and the last argument becomes the executable's script text.
    const auto stub = Repair::makeStub("com.qmwizard.selftest.old", "murmelo", "Decoy App", folder,
                                       json{{"CFBundleName", "Shown Elsewhere"}, {"LSBackgroundOnly", true}},
                                       "#!/bin/sh\necho decoy\n");
    ASSERT_EQ(stub, folder + "/Decoy App.app");
    const json info = infoAt(*stub);
    EXPECT_EQ(info["CFBundleIdentifier"], "com.qmwizard.selftest.old");
    EXPECT_EQ(info["CFBundleName"], "Shown Elsewhere");
    EXPECT_EQ(info["LSBackgroundOnly"], true);
    // The extra info did not name CFBundleExecutable, so it stays "stub".
    EXPECT_EQ(info["CFBundleExecutable"], "stub");
    EXPECT_EQ(Repair::run(*stub + "/Contents/MacOS/stub", {}, 30).output, "decoy\n");
}

TEST_F(LegacyRepairActionsTest, RebuildingAStubReplacesItWhole) {
    placeTools();
    const auto first = Repair::makeStub("com.example.old", "murmelo");
    ASSERT_TRUE(first);
    // This file is not part of a stub, so it shows whether a rebuild keeps old contents.
    platform::Files::atomicWrite(*first + "/Contents/Resources/leftover", "from the first build", 0644);
    const auto second = Repair::makeStub("com.example.old", "murmelo");
    EXPECT_EQ(second, first);
    // The leftover is gone, so the second build replaced the whole bundle rather than writing over
    // the first one's files.
    EXPECT_FALSE(platform::Files::exists(*first + "/Contents/Resources/leftover"));
    EXPECT_EQ(platform::CodeSignature::verify(*second), std::nullopt);
}

TEST_F(LegacyRepairActionsTest, AStubThatCannotBeSignedOrBuiltLeavesNothing) {
    // No codesign on this system, codesign refusing, codesign hanging past its limit.
    const std::string bundlePath = platform::Paths::caches() + "/murmelo/tcc-stub/com.example.old.app";
    // No tools are placed yet, so codesign cannot start; no stub is returned and no bundle is left
    // behind.
    EXPECT_EQ(Repair::makeStub("com.example.old", "murmelo"), std::nullopt);
    EXPECT_FALSE(platform::Files::exists(bundlePath));

    placeTools();
    // codesign exits with 1; the half-built bundle is removed again.
    Tools::setBehaviour("codesign", Tools::Behaviour{1, "codesign: refused", 0});
    EXPECT_EQ(Repair::makeStub("com.example.old", "murmelo"), std::nullopt);
    EXPECT_FALSE(platform::Files::exists(bundlePath));

    Tools::setBehaviour("codesign", Tools::Behaviour{std::nullopt, std::nullopt, 3600});
    // codesign hangs until the 31-second advance ends it, and the unsigned bundle is removed as in
    // the other two cases.
    const bool built = pastTheLimit<bool>([] { return Repair::makeStub("com.example.old", "murmelo").has_value(); }, 31);
    EXPECT_FALSE(built);
    EXPECT_FALSE(platform::Files::exists(bundlePath));
}

TEST_F(LegacyRepairActionsTest, CodesignRefusesABundleWithoutItsExecutable) {
    placeTools();
    const std::string noExe = bundle(home() + "/NoExe.app", {{"CFBundleIdentifier", "a.b"}, {"CFBundleExecutable", "stub"}});
    // Both the bundle without its executable and a missing bundle make codesign exit with 1.
    EXPECT_EQ(Repair::run(Tools::kCodesign, {"--force", "-s", "-", noExe}, 30).status, 1);
    EXPECT_EQ(Repair::run(Tools::kCodesign, {"--force", "-s", "-", home() + "/Nothing.app"}, 30).status, 1);
    // A non-nullopt result from verify means the unsigned bundle does not check.
    EXPECT_NE(platform::CodeSignature::verify(noExe), std::nullopt);
}

TEST_F(LegacyRepairActionsTest, ACachesFolderThatCannotBeMadeGivesNoStub) {
    placeTools();
    platform::Files::makeDirs(platform::Paths::library(), 0700);
    // A plain file sits where the caches folder belongs, so the stub's folders cannot be made.
    platform::Files::atomicWrite(platform::Paths::caches(), "a file where the folder belongs", 0644);
    EXPECT_EQ(Repair::makeStub("com.example.old", "murmelo"), std::nullopt);
    // The build stops before signing, so codesign is never started.
    EXPECT_TRUE(Tools::calls().empty()) << "nothing to sign";
}

TEST_F(LegacyRepairActionsTest, RemoveStubUnregistersAndDeletes) {
    placeTools();
    const auto stub = Repair::makeStub("com.example.old", "murmelo");
    ASSERT_TRUE(stub);
    // The stub is registered first so the test can show that removeStub also unregisters it.
    ASSERT_TRUE(Repair::registerBundle(*stub));
    Repair::removeStub(*stub);
    EXPECT_FALSE(platform::Files::exists(*stub));
    EXPECT_TRUE(platform::LaunchServices::urlsForApplications("com.example.old").empty());
    // A second removal of a missing stub must end quietly; it returns nothing and must not fail
    // the test.
    Repair::removeStub(*stub);  // already gone: nothing to complain about
}

TEST_F(LegacyRepairActionsTest, StubRecordsHoldEachIdentifierOncePerProduct) {
    EXPECT_TRUE(Repair::stubDone("murmelo").empty());
    Repair::markStubDone("com.example.old", "murmelo");
    // Marking the same identifier twice stores it once.
    Repair::markStubDone("com.example.old", "murmelo");
    Repair::markStubDone("com.example.older", "murmelo");
    // Each product keeps its own record, so "other" does not share "murmelo"'s set.
    Repair::markStubDone("com.example.old", "other");
    EXPECT_EQ(Repair::stubDone("murmelo"), (std::set<std::string>{"com.example.old", "com.example.older"}));
    EXPECT_EQ(Repair::stubDone("other"), (std::set<std::string>{"com.example.old"}));
    // The record is stored under "QMLegacyIdentityRepair.stubReset.<product>" as an array, here
    // with 2 entries after the duplicate was dropped.
    const auto stored = qmStore().array("QMLegacyIdentityRepair.stubReset.murmelo");
    ASSERT_TRUE(stored && stored->is_array());
    EXPECT_EQ(stored->size(), 2u);

    // A key holding a text (an edit by hand) reads as no record and is replaced by a proper one.
    qmStore().set("QMLegacyIdentityRepair.stubReset.edited", platform::DefaultsValue::string("com.example.old"));
    // A text value where an array is expected reads as an empty set.
    EXPECT_TRUE(Repair::stubDone("edited").empty());
    Repair::markStubDone("com.example.new", "edited");
    // Marking an identifier replaces the text value with an array holding only the new identifier.
    EXPECT_EQ(Repair::stubDone("edited"), (std::set<std::string>{"com.example.new"}));
}

}  // namespace
}  // namespace murmelo
