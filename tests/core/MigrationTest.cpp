/*
 * Tests the carrying of data, preferences and the app bundle from two older names to the current
 * one, with helpers that write files under the home folder. run() moves one legacy folder and
 * links its old path to the new place, copies from the other, and imports preferences once. The
 * lower-level copy, moveAndLink and importDefaults are also tested on their own, some with
 * injected file failures. The bundle tests cover the target name, the shell reopen command and the
 * rename itself.
 */
#include "core/Migration.h"

#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace murmelo;
namespace Files = platform::Files;
namespace Paths = platform::Paths;
using platform::Defaults;
using platform::DefaultsValue;

namespace {
std::string home(const std::string& rel) { return Paths::join(Paths::home(), rel); }
// This creates parent folders first and fails the test if the atomic write fails.
void put(const std::string& path, const std::string& text) {
    Files::makeDirs(Paths::parent(path), 0755);
    ASSERT_TRUE(Files::atomicWrite(path, text));
}
// A missing file reads as "<missing>", so a wrong comparison shows what was absent.
std::string text(const std::string& path) { return Files::read(path).value_or("<missing>"); }
// lstat judges a link itself rather than its target.
bool isLink(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
}  // namespace

// The .amblet folder is moved and linked, and .brisol is not copied over it, so formatting stays
// AMBLET. Only historyHours is imported because holdKey is already set. The log joins the result
// lines with "; " into a single line.
TEST(Migration, RunMovesAmbletLinksItAndAmbletWinsOverBrisol) {
    put(home(".amblet/formatting.json"), "AMBLET");
    put(home(".amblet/voice/names.json"), "NAMES");
    ::chmod(home(".amblet").c_str(), 0755);
    put(home(".brisol/formatting.json"), "BRISOL");
    Defaults::setPersistentDomain("app.norvane.amblet", {{"holdKey", DefaultsValue::string("fn")},
                                                         {"historyHours", DefaultsValue::integer(48)}});
    Defaults::standard().setString("holdKey", "rightCommand");
    platform::Log::startCapture();
    const auto lines = Migration::run();
    platform::Log::stopCapture();
    EXPECT_EQ(lines, (std::vector<std::string>{"moved ~/.amblet", "imported 1 preferences from app.norvane.amblet"}));
    EXPECT_EQ(platform::Log::captured(),
              (std::vector<std::string>{
                  "Murmelo migration: moved ~/.amblet; imported 1 preferences from app.norvane.amblet"}));
    EXPECT_EQ(text(home(".murmelo/formatting.json")), "AMBLET");
    EXPECT_EQ(text(home(".murmelo/voice/names.json")), "NAMES");
    EXPECT_TRUE(isLink(home(".amblet")));
    EXPECT_EQ(text(home(".amblet/formatting.json")), "AMBLET");
    EXPECT_EQ(Files::mode(home(".murmelo")), 0700u);
    EXPECT_EQ(Defaults::standard().string("holdKey"), "rightCommand");   // never overwritten
    EXPECT_EQ(Defaults::standard().integer("historyHours"), 48);         // kind kept
    EXPECT_EQ(Defaults::standard().boolean("migration.importedLegacyDefaults"), true);
    // Everything has been carried over: a later start does nothing.
    EXPECT_TRUE(Migration::run().empty());
}

TEST(Migration, RunCopiesBrisolIntoAFreshOwnerOnlyFolder) {
    put(home(".brisol/history.jsonl"), "ROWS");
    put(home(".brisol/.DS_Store"), "hidden");
    put(home(".brisol/recordings/a.flac"), "AUDIO");
    const auto lines = Migration::run();
    EXPECT_EQ(lines, (std::vector<std::string>{"copied ~/.brisol/history.jsonl", "copied ~/.brisol/recordings"}));
    EXPECT_EQ(Files::mode(home(".murmelo")), 0700u);
    EXPECT_EQ(text(home(".murmelo/recordings/a.flac")), "AUDIO");
    EXPECT_FALSE(Files::exists(home(".murmelo/.DS_Store")));
    EXPECT_EQ(text(home(".brisol/history.jsonl")), "ROWS");  // the source stays
}

// A destination holding only hidden entries counts as empty, and the names copied are returned.
// Once a and b exist there, a second copy returns nothing.
TEST(Migration, CopyIntoAFolderHoldingOnlyHiddenEntriesSkipsNamesThatExist) {
    put(home("old/a"), "A");
    put(home("old/b"), "B");
    put(home("new/.a"), "hidden");
    EXPECT_EQ(Migration::copy(home("old"), home("new")), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(Migration::copy(home("old"), home("new")).empty());  // now live data
}

TEST(Migration, MoveLeavesADestinationThatCannotBeListedAlone) {
    put(home("src/a.json"), "OLD");
    put(home("dst/a.json"), "LIVE");
    // When the destination cannot be listed, moveAndLink returns false and changes neither side.
    Files::injectFailure(home("dst"), Files::Op::read, EACCES, 1);
    EXPECT_FALSE(Migration::moveAndLink(home("src"), home("dst")));
    EXPECT_EQ(text(home("dst/a.json")), "LIVE");
    EXPECT_EQ(text(home("src/a.json")), "OLD");
    EXPECT_FALSE(isLink(home("src")));
}

TEST(Migration, MoveReplacesADestinationHoldingOnlyHiddenEntries) {
    put(home("src/a.json"), "OLD");
    put(home("dst/.hidden"), "x");
    EXPECT_TRUE(Migration::moveAndLink(home("src"), home("dst")));
    EXPECT_EQ(text(home("dst/a.json")), "OLD");
    EXPECT_FALSE(Files::exists(home("dst/.hidden")));
    EXPECT_TRUE(isLink(home("src")));
}

// A cross-device rename error makes it copy instead. It reports success but leaves the source in
// place with no link.
TEST(Migration, MoveThatFailsFallsBackToACopyWithoutALink) {
    put(home("src/a.json"), "OLD");
    Files::injectFailure(home("src"), Files::Op::rename, EXDEV, 1);
    EXPECT_TRUE(Migration::moveAndLink(home("src"), home("dst")));
    EXPECT_EQ(text(home("dst/a.json")), "OLD");
    EXPECT_FALSE(isLink(home("src")));
    EXPECT_EQ(text(home("src/a.json")), "OLD");
}

TEST(Migration, MoveIgnoresALinkOrAFile) {
    put(home("real/a"), "A");
    ASSERT_EQ(::symlink(home("real").c_str(), home("link").c_str()), 0);
    // A source that is a link or a plain file is refused, and no destination is created.
    EXPECT_FALSE(Migration::moveAndLink(home("link"), home("dst")));
    put(home("plain"), "file");
    EXPECT_FALSE(Migration::moveAndLink(home("plain"), home("dst")));
    EXPECT_FALSE(Files::exists(home("dst")));
}

// The marker is written even when no domain exists. A set marker stops later imports. Once the
// marker reads false through the plain boolean, the next call imports the one key.
TEST(Migration, ImportRunsOnceEvenWhenNothingWasFound) {
    auto into = Defaults::suite("murmelo.selftest.into");
    ASSERT_TRUE(into);
    EXPECT_EQ(Migration::importDefaults({"no.such.domain"}, *into, "marker"), 0);
    EXPECT_EQ(into->boolean("marker"), true);
    Defaults::setPersistentDomain("some.domain", {{"k", DefaultsValue::boolean(true)}});
    EXPECT_EQ(Migration::importDefaults({"some.domain"}, *into, "marker"), 0);
    into->setString("marker", "NO");  // the marker is read as the store's plain boolean
    EXPECT_EQ(Migration::importDefaults({"some.domain"}, *into, "marker"), 1);
    EXPECT_EQ(into->boolean("k"), true);
}

TEST(Migration, RelocationTargets) {
    auto none = [](const std::string&) { return false; };
    struct Case {
        const char* path;
        std::optional<std::string> target;
    };
    // Only an exact bundle name maps to Murmelo.app in the same folder; a trailing slash is
    // allowed. Another case, a suffix or a path inside the bundle gives none, and so does an
    // existing target.
    const std::vector<Case> cases = {
        {"/Applications/Amblet.app", "/Applications/Murmelo.app"},
        {"/Applications/Brisol.app/", "/Applications/Murmelo.app"},
        {"/Applications/Murmelo.app", std::nullopt},
        {"/Applications/amblet.app", std::nullopt},
        {"/Applications/Amblet copy.app", std::nullopt},
        {"/Applications/Amblet.app/Contents", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Migration::relocationTarget(c.path, none), c.target) << c.path;
    EXPECT_FALSE(Migration::relocationTarget("/Applications/Amblet.app", [](const std::string& p) {
        return p == "/Applications/Murmelo.app";
    }));
}

TEST(Migration, ReopenCommandQuotesThePathForTheShell) {
    const std::string path = "/Users/o'brien/Apps $HOME/Murmelo.app";
    // The path is wrapped in single quotes, and each embedded quote becomes '\'' so $HOME stays
    // literal.
    EXPECT_EQ(Migration::reopenCommand(42, path, "/usr/bin/open"),
              "while /bin/kill -0 42 2>/dev/null; do /bin/sleep 0.3; done; /usr/bin/open -g "
              "'/Users/o'\\''brien/Apps $HOME/Murmelo.app'");
    // Run it for a process that has already ended, with a tool that records its arguments.
    const std::string tool = home("record-args");
    const std::string out = home("args.txt");
    put(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n");
    ::chmod(tool.c_str(), 0755);
    // The child is reaped before the command runs, so kill -0 fails and the loop ends at once.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    auto r = platform::Process::run("/bin/sh", {"-c", Migration::reopenCommand(gone, path, tool)});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(text(out), "-g\n" + path + "\n");
}

TEST(Migration, RelocateRenamesTheRunningBundleAndStartsTheReopen) {
    // The open tool is set to /bin/true. It and the bundle path are reset at the end.
    setenv("MURMELO_OPEN_TOOL", "/bin/true", 1);
    put(home("Applications/Amblet.app/Contents/Info.plist"), "<plist/>");
    platform::Bundle::setBundlePath(home("Applications/Amblet.app"));
    EXPECT_TRUE(Migration::relocateBundleIfNeeded());
    EXPECT_EQ(text(home("Applications/Murmelo.app/Contents/Info.plist")), "<plist/>");
    EXPECT_FALSE(Files::exists(home("Applications/Amblet.app")));
    EXPECT_EQ(platform::Bundle::bundlePath(), home("Applications/Murmelo.app"));
    // Now named Murmelo.app: nothing more to do.
    EXPECT_FALSE(Migration::relocateBundleIfNeeded());
    platform::Bundle::resetToDefaults();
    unsetenv("MURMELO_OPEN_TOOL");
}

TEST(Migration, RelocateNeverClobbersAndReportsAFailedRename) {
    put(home("Apps/Brisol.app/x"), "old");
    put(home("Apps/Murmelo.app/x"), "current");
    platform::Bundle::setBundlePath(home("Apps/Brisol.app"));
    // An existing Murmelo.app is left untouched and the call reports false.
    EXPECT_FALSE(Migration::relocateBundleIfNeeded());
    EXPECT_EQ(text(home("Apps/Murmelo.app/x")), "current");
    Files::removeTree(home("Apps/Murmelo.app"));
    // After the target is removed, a failed rename yields one log line with the path and the error
    // text, and the source survives.
    Files::injectFailure(home("Apps/Brisol.app"), Files::Op::rename, EACCES, 1);
    platform::Log::startCapture();
    EXPECT_FALSE(Migration::relocateBundleIfNeeded());
    platform::Log::stopCapture();
    ASSERT_EQ(platform::Log::captured().size(), 1u);
    EXPECT_EQ(platform::Log::captured()[0],
              "Murmelo: could not rename " + home("Apps/Brisol.app") + " to Murmelo.app: Permission denied");
    EXPECT_EQ(text(home("Apps/Brisol.app/x")), "old");
    platform::Bundle::resetToDefaults();
}

TEST(Migration, SelftestPassesAndCleansUp) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Migration::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "migration selftest OK (copy, move-and-link, preferences and bundle rename: controls clean, decoys caught)\n");
    // No preference domain with the selftest prefix remains afterwards.
    for (const auto& d : Defaults::listDomains()) EXPECT_EQ(d.name.find("murmelo.selftest."), std::string::npos) << d.name;
}
