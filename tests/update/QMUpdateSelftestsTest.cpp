// The updater's two self-tests run for real: the running-copy check starts real processes from fake
// bundles, and the install gate is fed archives of a small bundle signed with a key made here (never
// the build folder). Each decoy of a self-test is the updater's own code with one rule swapped in
// through the self-test's seam.
#include "update/QMUpdate.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Bundle.h"
#include "platform/CodeSignature.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Tools.h"
#include "tests/support/TestHome.h"

using namespace murmelo;

namespace {

namespace fs = std::filesystem;
namespace cs = platform::CodeSignature;

// The team identifier is given both to the signing key `maker` and to `QMUpdate::setTeamID`.
// Signatures made in these tests therefore carry the team the updater is told to expect.
const std::string kTeam = "QMGATE1234";
// This is the tail of every copy-check note, whether it reports a pass or a failure count. The
// tests compare whole strings, so any change to the self-test's summary wording must be made here
// too.
const std::string kCopyCheckTail =
    " (1 decoy, 6 controls; paths with a space and a backslash; a plain launch with no argument; numeric roles because "
    "/bin/sleep needs a number)";
// This note is expected as the only note whenever the bundle was signed but not notarised. In that
// case no failure is reported, even though the good case cannot be told apart.
const std::string kLocalBuild =
    "control NOT MEASURED: this bundle is not notarized (a local build), so Gatekeeper rejects the good case too";

// The path is removed before linking because `create_symlink` fails when the path already exists,
// for example one left by an earlier test. Afterwards the mapped tool path is always a link to
// `MURMELO_MACTOOLS`.
void placeTool(const char* macPath) {
    const std::string at = platform::Tools::mappedPath(macPath);
    fs::create_directories(platform::Paths::parent(at));
    fs::remove(at);
    fs::create_symlink(MURMELO_MACTOOLS, at);
}

// Only the first occurrence is replaced. If `from` is absent, the EXPECT records a failure and the
// text comes back unchanged. A decoy whose target text has drifted then fails loudly instead of
// quietly running the real function.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the function no longer holds: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The processes still running whose executable lies in a folder this test made.
std::vector<std::string> leftoverProcesses(const std::string& marker) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only all-digit names in /proc are processes. Entries such as "self" or "sys" are
        // skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        // The error_code form lets processes that end mid-scan, or whose link cannot be read, drop
        // out without throwing. The match is by substring, so `marker` works as a path prefix.
        const auto exe = fs::read_symlink(entry.path() / "exe", ec);
        // Each hit is kept as "pid path", so a failed expectation shows which executable was left
        // running.
        if (!ec && exe.string().find(marker) != std::string::npos) out.push_back(name + " " + exe.string());
    }
    return out;
}

// `rfind(prefix, 0) == 0` is a starts-with test. Because an error_code is passed, an unreadable
// temporary directory yields an empty list rather than an exception.
std::vector<std::string> scratchFolders(const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(platform::Paths::temporaryDirectory(), ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path());
    return out;
}

// ---- the running-copy check ----

class CopyCheck : public ::testing::Test {
protected:
    // Shared QMUpdate state is cleared, and the PlistBuddy and codesign links are laid before each
    // test. The copy check is then measured against these tools.
    void SetUp() override {
        QMUpdate::resetForTesting();
        placeTool(platform::Tools::kPlistBuddy);
        placeTool(platform::Tools::kCodesign);
    }
    void TearDown() override {
        // The seam is cleared first so that a decoy set by one test never carries into the next.
        QMUpdate::copyCheckUnderTest.reset();
        // Only this test's own scratch folder: tests running beside it have folders of their own.
        EXPECT_EQ(leftoverProcesses(platform::Paths::temporaryDirectory() + "/QMUpdate-copycheck-"), std::vector<std::string>{})
            << "every process is stopped";
        EXPECT_EQ(scratchFolders("QMUpdate-copycheck-"), std::vector<std::string>{}) << "the scratch folder is removed";
    }
};

// No seam is set, so the updater's own running-copy function is measured against real processes.
TEST_F(CopyCheck, PassesOnThisMachineWithRealProcesses) {
    const auto result = QMUpdate::copyCheckSelftest();
    EXPECT_EQ(result.failures, std::vector<std::string>{});
    EXPECT_EQ(result.notes, std::vector<std::string>{"copy check: PASSED" + kCopyCheckTail});
}

TEST_F(CopyCheck, ARunningFunctionThatIgnoresTheRolesFailsTheDecoyOnly) {
    // The decoy is always built with an empty role list, whatever roles the self-test passes. A
    // process started with a listed role then still counts as running, and only the decoy case
    // fails.
    QMUpdate::copyCheckUnderTest.set([](const std::vector<std::string>&) { return QMUpdate::shimRunningFunction({}); });
    const auto result = QMUpdate::copyCheckSelftest();
    EXPECT_EQ(result.failures, std::vector<std::string>{"decoy: `<Exe> 31` is a role in the list, yet running() still "
                                                        "reports a copy running"});
    EXPECT_EQ(result.notes, std::vector<std::string>{"copy check: 1 failure(s)" + kCopyCheckTail});
}

TEST_F(CopyCheck, PathsHandedToAwkWithDashVMissTheBackslashFolder) {
    const std::string awk = platform::Tools::kAwk;
    QMUpdate::copyCheckUnderTest.set([awk](const std::vector<std::string>& roles) {
        std::string text = QMUpdate::shimRunningFunction(roles);
        // Only the role-list version is altered. The empty-list version is returned as it stands,
        // so it keeps its real behaviour.
        if (roles.empty()) return text;
        // The environment prefix is dropped from the awk call, the paths are then handed over as
        // -v assignments, and the awk program reads them as awk variables. Because awk processes
        // escape sequences in -v values, a backslash in the folder name is altered. The plain
        // launch at that path is then missed.
        text = replacedOnce(text, "QMU_A=\"$1/Contents/MacOS/$e\" QMU_B=\"$r/Contents/MacOS/$e\" ", "");
        text = replacedOnce(text, awk + " '",
                            awk + " -v QMU_A=\"$1/Contents/MacOS/$e\" -v QMU_B=\"$r/Contents/MacOS/$e\" '");
        return replacedOnce(text, "a = ENVIRON[\"QMU_A\"]; b = ENVIRON[\"QMU_B\"];", "a = QMU_A; b = QMU_B;");
    });
    const auto result = QMUpdate::copyCheckSelftest();
    EXPECT_EQ(result.failures,
              std::vector<std::string>{"a plain launch (`<Exe>` with no argument) at a path holding a backslash is a "
                                       "running copy, yet running() with the role list set did not see it"});
    EXPECT_EQ(result.notes, std::vector<std::string>{"copy check: 1 failure(s)" + kCopyCheckTail});
}

TEST_F(CopyCheck, WithoutAProcessListingEveryStartedProcessIsUnmeasured) {
    QMUpdate::copyCheckUnderTest.set([](const std::vector<std::string>& roles) {
        std::string text = QMUpdate::shimRunningFunction(roles);
        // The text swapped out is the process listing: the process-folder prefix in the empty-list
        // version and the ps command otherwise. Prefixing it with /nonexistent means no started
        // process can ever be seen.
        const std::string listing = roles.empty() ? std::string(platform::Tools::kProcessFolder) + "/"
                                                  : std::string(platform::Tools::kPs) + " ";
        return replacedOnce(text, listing, "/nonexistent" + listing);
    });
    // Nothing can ever appear here, so one ask per process shows the verdict as forty would.
    const auto result = QMUpdate::copyCheckSelftest(1);
    // Each of the four kinds of started process reports NOT MEASURED rather than a pass or a decoy
    // failure.
    EXPECT_EQ(result.failures, (std::vector<std::string>{"NOT MEASURED: the decoy process never appeared in ps",
                                                         "NOT MEASURED: the control process never appeared in ps",
                                                         "NOT MEASURED: the mixed processes never appeared in ps",
                                                         "NOT MEASURED: the plain-launch process never appeared in ps"}));
    EXPECT_EQ(result.notes, std::vector<std::string>{"copy check: 4 failure(s)" + kCopyCheckTail});
}

TEST_F(CopyCheck, AnUnwritableTemporaryFolderGivesOnlyTheBuildLine) {
    const std::string file = murmelo::test::home() + "/not-a-folder";
    platform::Files::atomicWrite(file, "a file", 0644);
    // The saved value is restored right after the call, before any assertion. A failing ASSERT
    // then cannot leave TMPDIR pointing beneath a file for later tests.
    const std::string saved = std::getenv("TMPDIR");
    ::setenv("TMPDIR", (file + "/tmp").c_str(), 1);
    const auto result = QMUpdate::copyCheckSelftest();
    ::setenv("TMPDIR", saved.c_str(), 1);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].rfind("could not build the fake bundle: ", 0), 0u) << result.failures[0];
    // The failure reads "could not build the fake bundle: " plus a reason plus " (NOT MEASURED)".
    // With an empty reason it would equal this literal exactly, so a strictly greater size proves
    // some reason text is present.
    EXPECT_GT(result.failures[0].size(), std::string("could not build the fake bundle:  (NOT MEASURED)").size());
    EXPECT_TRUE(result.failures[0].ends_with(" (NOT MEASURED)")) << result.failures[0];
    // When the bundle cannot be built, no summary note is given at all.
    EXPECT_TRUE(result.notes.empty());
}

// ---- the install gate ----

void makeBundle(const std::string& bundle, bool withIcon) {
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::create_directories(bundle + "/Contents/Resources/en.lproj");
    const nlohmann::json info = {{"CFBundleExecutable", "Murmelo"}, {"CFBundleIdentifier", "com.norvane.murmelo"},
                                 {"CFBundleName", "Murmelo"}, {"CFBundleShortVersionString", "1.5.0"},
                                 {"CFBundleVersion", "60"}};
    platform::Files::atomicWrite(bundle + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
    // The two literals are split because "\x7fELF" would read "\x7fE" as a single hex escape.
    // Split this way, the file begins with the byte 0x7f followed by "ELF".
    platform::Files::atomicWrite(bundle + "/Contents/MacOS/Murmelo", "\x7f" "ELF the running build", 0755);
    // With `withIcon` false, Resources holds only the en.lproj folder. The test of
    // language-folder-only resources relies on this.
    if (withIcon) platform::Files::atomicWrite(bundle + "/Contents/Resources/AppIcon.icns", "icon bytes", 0644);
    platform::Files::atomicWrite(bundle + "/Contents/Resources/en.lproj/Localizable.strings", "\"Hi\" = \"Hi\";", 0644);
}

class Gate : public ::testing::Test {
protected:
    // Both keys are generated fresh for every test. The notary's public half is written to the
    // file named by `kNotaryKeyVariable` in SetUp, and its private half notarises in `install`.
    cs::SigningKey maker{platform::Crypto::ed25519Generate().privateKey, kTeam};
    platform::Crypto::Ed25519Key notary = platform::Crypto::ed25519Generate();
    // `plistBefore` holds the Info.plist content after signing, so TearDown can prove the gate
    // only read the running bundle.
    std::string bundle, plistBefore;

    void SetUp() override {
        QMUpdate::resetForTesting();
        QMUpdate::setAppKey("murmelo");
        QMUpdate::setTeamID(kTeam);
        // The gate needs codesign, spctl and xattr. Each is replaced by a link to
        // `MURMELO_MACTOOLS`.
        for (const char* tool : {platform::Tools::kCodesign, platform::Tools::kSpctl, platform::Tools::kXattr}) placeTool(tool);
        const std::string notaryFile = murmelo::test::home() + "/notary.pub";
        platform::Files::atomicWrite(notaryFile, platform::Crypto::base64(notary.publicKey));
        ::setenv(cs::kNotaryKeyVariable, notaryFile.c_str(), 1);
        bundle = murmelo::test::home() + "/Applications/Murmelo.app";
        // Bundle defaults are reset, then `MURMELO_BUNDLE_PATH` is set. The bundle the gate treats
        // as running is then the one `install` builds in the test home.
        platform::Bundle::resetToDefaults();
        ::setenv("MURMELO_BUNDLE_PATH", bundle.c_str(), 1);
    }
    void TearDown() override {
        // `value_or("")` makes a missing Info.plist compare equal to an empty capture. This covers
        // tests that fail before `install` records anything.
        EXPECT_EQ(platform::Files::read(bundle + "/Contents/Info.plist").value_or(""), plistBefore)
            << "the running bundle is only read";
        EXPECT_EQ(scratchFolders("QMUpdate-gate-"), std::vector<std::string>{}) << "the scratch folder is removed";
        ::unsetenv("MURMELO_BUNDLE_PATH");
        ::unsetenv(cs::kNotaryKeyVariable);
        // The zip path is restored because one test points it at a path that does not exist.
        platform::Tools::setZipPath(std::nullopt);
        QMUpdate::gateUnderTest.reset();
        QMUpdate::resetForTesting();
    }

    // `plistBefore` is read only after signing and notarising, since both steps may write into the
    // bundle. The TearDown comparison then covers only what the gate does.
    void install(bool notarised, bool withIcon = true) {
        makeBundle(bundle, withIcon);
        ASSERT_EQ(cs::sign(bundle, maker), std::nullopt);
        if (notarised) {
            ASSERT_EQ(cs::notarize(bundle, notary.privateKey), std::nullopt);
        }
        plistBefore = platform::Files::read(bundle + "/Contents/Info.plist").value_or("");
    }
};

TEST_F(Gate, ALocalBuildRefusesEveryDecoyAndLeavesTheControlUnmeasured) {
    install(false);
    const auto result = QMUpdate::gateSelftest();
    EXPECT_EQ(result.failures, std::vector<std::string>{});
    EXPECT_EQ(result.notes, std::vector<std::string>{kLocalBuild});
}

TEST_F(Gate, ANotarisedBuildIsAcceptedAndStagedAsTheControl) {
    install(true);
    const auto result = QMUpdate::gateSelftest();
    EXPECT_EQ(result.failures, std::vector<std::string>{});
    EXPECT_EQ(result.notes, std::vector<std::string>{"control: this notarized bundle was accepted and staged"});
    // What the gate staged stays for the next run to clear.
    QMUpdate::Appcast good;
    good.version = "0.0.0-gate-good";
    // The staged copy is looked up under the version "0.0.0-gate-good" that the gate gives its
    // control.
    EXPECT_TRUE(fs::exists(QMUpdate::stagingFolder(good) + "/Murmelo.app/Contents/Info.plist"));
}

TEST_F(Gate, DecoyGatesAreCaught) {
    struct Case {
        const char* name;
        std::function<std::string(const QMUpdate::Appcast&)> gate;
        std::vector<std::string> failures;
    };
    const auto skipsTheDigest = [](const QMUpdate::Appcast& entry) {
        QMUpdate::Appcast e = entry;
        // The digest is recomputed from the downloaded archive itself, read from the path after
        // the URL's first seven characters. The wrong-fingerprint decoy then always matches, and
        // the self-test must report it as accepted.
        e.sha256 = platform::Crypto::sha256Hex(platform::Files::read(entry.url.substr(7)).value_or(""));
        return QMUpdate::downloadAndVerify(e);
    };
    const std::string plist = murmelo::test::home() + "/Applications/Murmelo.app/Contents/Info.plist";
    const auto touchesTheRunningBundle = [plist](const QMUpdate::Appcast& entry) {
        // The modification time moves forward by 7 seconds while the content stays the same. The
        // self-test must still report the Info.plist as changed. TearDown compares content only,
        // so it still passes.
        platform::Files::setModificationTime(plist, platform::Files::modificationTime(plist).value_or(0) + 7);
        return QMUpdate::downloadAndVerify(entry);
    };
    const Case cases[] = {
        {"skips the digest", skipsTheDigest,
         {"decoy 1 (wrong fingerprint) was not refused for its fingerprint: ACCEPTED"}},
        {"writes into the running bundle", touchesTheRunningBundle,
         {"the running app's Info.plist changed during the gate test"}},
    };
    // The bundle is built and notarised once, and both decoy gates run against that same bundle.
    install(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `set` replaces the previous case's gate, so each case measures exactly one swapped-in
        // rule.
        QMUpdate::gateUnderTest.set(c.gate);
        const auto result = QMUpdate::gateSelftest();
        EXPECT_EQ(result.failures, c.failures);
        // The control is still accepted with either decoy in place, because each decoy swaps only
        // the rule it names.
        EXPECT_EQ(result.notes, std::vector<std::string>{"control: this notarized bundle was accepted and staged"});
    }
}

TEST_F(Gate, ResourcesOfLanguageFoldersOnlyLeaveDecoyThreeUnbuilt) {
    install(false, false);
    const auto result = QMUpdate::gateSelftest();
    EXPECT_EQ(result.failures, std::vector<std::string>{"decoy 3 could not be built: NOT MEASURED"});
    EXPECT_EQ(result.notes, std::vector<std::string>{kLocalBuild});
}

TEST_F(Gate, MissingToolsAreNeverAPass) {
    install(false);
    // A zip path with nothing behind it stops the gate before any decoy. The result is one NOT
    // MEASURED failure and no note.
    platform::Tools::setZipPath(murmelo::test::home() + "/no-zip-here");
    auto result = QMUpdate::gateSelftest();
    EXPECT_EQ(result.failures, std::vector<std::string>{"could not zip this bundle: the gate was NOT MEASURED"});
    EXPECT_TRUE(result.notes.empty());

    platform::Tools::setZipPath(std::nullopt);
    // With the zip path restored and the codesign link removed, only decoy 4 cannot be built. The
    // other decoys and the local-build note are unaffected.
    fs::remove(platform::Tools::mappedPath(platform::Tools::kCodesign));
    result = QMUpdate::gateSelftest();
    EXPECT_EQ(result.failures, std::vector<std::string>{"decoy 4 could not be built: NOT MEASURED"});
    EXPECT_EQ(result.notes, std::vector<std::string>{kLocalBuild});
}

}  // namespace
