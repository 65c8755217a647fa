/*
 * Exercises QMUpdate's feed and download path against a loopback HTTPS server: parsing the
 * appcast, fetching it, and the chain in downloadAndVerify of hash check, unzip, bundle shape and
 * identity checks, code signature, signer team, Gatekeeper and staging. The UpdateFeed fixture
 * resets QMUpdate, points it at a fresh installed bundle, places the tool links and a notary key,
 * and captures the log. Each test serves zipped builds through serve and reads the outcome through
 * refusal, which turns success or the single error into one string, while TearDown checks that the
 * installed bundle's Info.plist is byte for byte what SetUp read.
 */
#include "update/QMUpdate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/PropertyList.h"
#include "platform/SerialQueue.h"
#include "platform/Tools.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestHome.h"

using namespace murmelo;

namespace {

using murmelo::test::LoopbackServer;
using murmelo::test::LoopbackTls;
namespace cs = platform::CodeSignature;

// The team of the fixture's signing key and of QMUpdate alike, so a bundle signed with maker
// carries the expected signer.
const std::string kTeam = "QMTEST1234";
// A well-formed sha256 field of the right length, used where the digest is not the one of the
// served bytes or is never reached.
const std::string kZeros(64, '0');

// Quotes for /bin/sh by wrapping in single quotes and turning each ' into '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s'.
std::string sh(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A small app bundle: its information list, its executable and two resources.
void makeBundle(const std::string& bundle, const std::string& identifier, const std::string& executable = "Murmelo") {
    platform::Files::makeDirs(bundle + "/Contents/MacOS");
    platform::Files::makeDirs(bundle + "/Contents/Resources/en.lproj");
    nlohmann::json info = {{"CFBundleExecutable", executable}, {"CFBundleShortVersionString", "1.5.0"},
                           {"CFBundleVersion", "60"}};
    // An empty identifier leaves CFBundleIdentifier out entirely, which the no-identifier case
    // relies on.
    if (!identifier.empty()) info["CFBundleIdentifier"] = identifier;
    platform::Files::atomicWrite(bundle + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
    // The content is arbitrary; mode 0755 is what marks it executable.
    platform::Files::atomicWrite(bundle + "/Contents/MacOS/" + executable, "\x7f" "ELF the new build", 0755);
    platform::Files::atomicWrite(bundle + "/Contents/Resources/AppIcon.icns", "icon bytes", 0644);
    platform::Files::atomicWrite(bundle + "/Contents/Resources/en.lproj/Localizable.strings", "\"Hi\" = \"Hi\";", 0644);
}

class UpdateFeed : public ::testing::Test {
protected:
    LoopbackServer server;
    std::unique_ptr<LoopbackTls> tls;
    // maker signs builds as kTeam; notary signs notarisations, and its public key is what SetUp
    // writes to the file the notary variable names.
    cs::SigningKey maker{platform::Crypto::ed25519Generate().privateKey, kTeam};
    platform::Crypto::Ed25519Key notary = platform::Crypto::ed25519Generate();
    std::string work, installed, installedPlist;

    // The TLS endpoint is built from the server's port, and its CA file goes to the HTTP config so
    // requests to the loopback server verify.
    void SetUp() override {
        QMUpdate::resetForTesting();
        QMUpdate::setAppKey("murmelo");
        QMUpdate::setTeamID(kTeam);
        tls = std::make_unique<LoopbackTls>(server.port());
        platform::HttpConfig::setCAFile(tls->caFile());
        work = murmelo::test::home() + "/work";
        platform::Files::makeDirs(work);
        // The in-tree tools at the Mac paths the updater runs.
        for (const char* tool : {platform::Tools::kCodesign, platform::Tools::kSpctl, platform::Tools::kXattr}) placeTool(tool);
        const std::string notaryFile = work + "/notary.pub";
        platform::Files::atomicWrite(notaryFile, platform::Crypto::base64(notary.publicKey));
        ::setenv(cs::kNotaryKeyVariable, notaryFile.c_str(), 1);
        // The installed app the update would replace.
        installed = murmelo::test::home() + "/Applications/Murmelo.app";
        // The installed bundle gets the same identifier as the genuine builds; its Info.plist is
        // read back so TearDown can prove nothing wrote to it.
        makeBundle(installed, "com.norvane.murmelo");
        QMUpdate::setTargetBundlePath(installed);
        installedPlist = *platform::Files::read(installed + "/Contents/Info.plist");
        platform::Log::startCapture();
    }
    void TearDown() override {
        // Queued log work is flushed before capture stops, so every line a test caused is written
        // first.
        QMUpdate::logQ().flush();
        platform::Log::stopCapture();
        EXPECT_EQ(platform::Files::read(installed + "/Contents/Info.plist"), installedPlist)
            << "the installed app is never touched";
        ::unsetenv(cs::kNotaryKeyVariable);
        // Every global the tests change is restored here (unzip path, HTTP config and transport,
        // QMUpdate state), so a failing test leaks no setting into the next.
        platform::Tools::setUnzipPath(std::nullopt);
        platform::HttpConfig::reset();
        platform::HttpSession::shared().setTransport({});
        QMUpdate::resetForTesting();
    }

    // Replaces whatever sits at the tool's mapped system path with a symlink to MURMELO_MACTOOLS;
    // removing first lets placeTool run again over an earlier link, since symlink fails when the
    // name exists.
    static void placeTool(const char* macPath) {
        const std::string at = platform::Paths::system(macPath);
        platform::Files::makeDirs(platform::Paths::parent(at));
        platform::Files::remove(at);
        ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0) << at;
    }
    // Leaves that tool absent at its path, which the missing-tool test uses one step at a time.
    static void removeTool(const char* macPath) { platform::Files::remove(platform::Paths::system(macPath)); }

    // A signed (and, unless told otherwise, notarised) build zipped; its archive's bytes.
    std::string build(const std::string& name, const std::function<void(const std::string& bundle)>& before = {},
                      const std::function<void(const std::string& bundle)>& after = {}, bool notarise = true,
                      std::optional<cs::SigningKey> key = std::nullopt, const std::string& id = "com.norvane.murmelo") {
        // The folder is cleared first so a name reused by another test starts from a fresh bundle.
        const std::string dir = work + "/" + name;
        platform::Files::removeTree(dir);
        const std::string bundle = dir + "/Murmelo.app";
        makeBundle(bundle, id);
        // before edits the bundle ahead of signing, so its changes are covered by the signature;
        // after runs once signing and notarising are done, so any change it makes breaks the seal,
        // as the changed-resource decoy shows.
        if (before) before(bundle);
        // With no key given the maker key signs, so the signer team is kTeam.
        EXPECT_EQ(cs::sign(bundle, key ? key : std::optional<cs::SigningKey>(maker)), std::nullopt);
        if (notarise) {
            EXPECT_EQ(cs::notarize(bundle, notary.privateKey), std::nullopt);
        }
        if (after) after(bundle);
        return zip(dir);
    }
    static std::string zip(const std::string& dir) {
        // -r recurses and -y stores symlinks as links rather than following them, which the link
        // cases need; the archive is written beside dir so it never contains itself, and the .app
        // sits at the archive's top level.
        const auto r = platform::Process::run("/bin/sh", {"-c", "cd " + sh(dir) + " && zip -qry ../archive.zip ."});
        EXPECT_TRUE(r.started && r.status == 0);
        const auto bytes = platform::Files::read(dir + "/../archive.zip");
        platform::Files::remove(dir + "/../archive.zip");
        // A missing archive yields an empty string, which is then served as an empty body.
        return bytes.value_or("");
    }

    // The entry of a build served at `path` over https.
    QMUpdate::Appcast serve(const std::string& path, const std::string& archive, const std::string& version = "1.5.0") {
        server.on(path, LoopbackServer::Answer::ok(archive));
        QMUpdate::Appcast e;
        e.version = version;
        // Every served entry uses build 60; entries differ by path and version.
        e.build = 60;
        e.url = tls->url(path);
        // The digest is taken from the served bytes, so even a truncated archive passes the hash
        // check and fails at a later step.
        e.sha256 = platform::Crypto::sha256Hex(archive);
        return e;
    }

    static std::string refusal(const QMUpdate::Appcast& entry) {
        try {
            // Success and failure both become one string, so each case is a single EXPECT_EQ;
            // every refusal must be a DomainError in the QMUpdate domain with code 1.
            return "staged at " + QMUpdate::downloadAndVerify(entry);
        } catch (const platform::DomainError& e) {
            EXPECT_EQ(e.domain(), "QMUpdate");
            EXPECT_EQ(e.code(), 1);
            return e.what();
        }
    }
};

TEST_F(UpdateFeed, EachDecoyIsRefusedWithItsOwnMessageAndTheGenuineBuildIsStaged) {
    const std::string genuine = build("genuine");
    struct {
        QMUpdate::Appcast genuine, halfArchive, changedResource, reSigned;
    } fixture;
    fixture.genuine = serve("/murmelo/Murmelo-1.5.0.zip", genuine);
    // Half of the genuine archive, hashed as served, passes the digest and then breaks at unzip;
    // depending on where the cut falls unzip either fails or yields no bundle, so both messages
    // are accepted below.
    fixture.halfArchive = serve("/murmelo/half.zip", genuine.substr(0, genuine.size() / 2), "1.5.1");
    // One byte added to the first resource in name order that is not a language folder.
    fixture.changedResource = serve("/murmelo/changed.zip", build("changed", {}, [](const std::string& b) {
                                        platform::Files::append(b + "/Contents/Resources/AppIcon.icns", "!");
                                    }),
                                    "1.5.2");
    // Re-signing ad hoc after the maker's signature and notarisation leaves a valid signature with
    // no team, so only the signer check refuses it.
    fixture.reSigned = serve("/murmelo/resigned.zip", build("resigned", {}, [](const std::string& b) {
                                 cs::sign(b, std::nullopt);  // ad hoc, over the whole bundle
                             }),
                             "1.5.3");
    // Each decoy's own message.
    QMUpdate::Appcast zero = fixture.genuine;
    // The mismatch message shows the first 12 hex digits of the received and the manifest digests,
    // each followed by an ellipsis.
    zero.sha256 = kZeros;
    EXPECT_EQ(refusal(zero), "sha256 mismatch (got " + fixture.genuine.sha256.substr(0, 12) + "\u2026, manifest 000000000000\u2026)");
    const std::string half = refusal(fixture.halfArchive);
    EXPECT_TRUE(half == "unzip failed" || half == "no .app in the archive") << half;
    EXPECT_EQ(refusal(fixture.changedResource), "code signature invalid");
    EXPECT_EQ(refusal(fixture.reSigned), "wrong signer (TeamIdentifier != " + kTeam + ")");
    const std::string staged = QMUpdate::stagingFolder(fixture.genuine) + "/Murmelo.app";
    EXPECT_EQ(refusal(fixture.genuine), "staged at " + staged);
    QMUpdate::logQ().flush();
    // Each expected line must appear whole after " app: " in the log file, read only after the
    // flush.
    const std::string log = platform::Files::read(QMUpdate::logPath()).value_or("");
    for (const std::string& line :
         {"downloaded " + std::to_string(genuine.size()) + " bytes from Murmelo-1.5.0.zip", std::string("sha256 matches the manifest"),
          "verified (codesign strict, TeamIdentifier " + kTeam + ", spctl) and staged at " + staged})
        EXPECT_NE(log.find(" app: " + line + "\n"), std::string::npos) << line;
    // Unpacked in a folder of the download's own, which takes the staging folder's name only at the end.
    EXPECT_NE(log.find(" app: unzipped into " + QMUpdate::stagingFolder(fixture.genuine) + ".download-"), std::string::npos);
}

TEST_F(UpdateFeed, ABuildThatIsNotNotarisedIsRefusedByGatekeeper) {
    // Signed by the maker's team but never notarised, so signature and team pass and only the
    // Gatekeeper step refuses it.
    const auto entry = serve("/murmelo/plain.zip", build("plain", {}, {}, false));
    EXPECT_EQ(refusal(entry), "Gatekeeper rejected the update (unnotarized or non-Developer-ID build)");
    // With no notary trusted at all, even the notarised build is refused.
    ::unsetenv(cs::kNotaryKeyVariable);
    // Without the notary key variable no notarisation is trusted, so the genuine build now fails
    // the same step.
    EXPECT_EQ(refusal(serve("/murmelo/genuine.zip", build("genuine"))),
              "Gatekeeper rejected the update (unnotarized or non-Developer-ID build)");
}

TEST_F(UpdateFeed, TheSignerIsTheWholeTeamLineNeverASubstring) {
    // An ad hoc bundle whose executable's path, shown by the display, carries the maker's team.
    const std::string dir = work + "/sneaky";
    const std::string bundle = dir + "/Murmelo.app";
    // The executable is named TeamIdentifier=<team>, so codesign's display shows that text in the
    // executable path while its real TeamIdentifier line reads not set.
    makeBundle(bundle, "com.norvane.murmelo", "TeamIdentifier=" + kTeam);
    cs::sign(bundle, std::nullopt);
    cs::notarize(bundle, notary.privateKey);
    const auto shown = QMUpdate::run(platform::Tools::kCodesign, {"-dv", "--verbose=2", bundle});
    // Together these prove the display holds both: a substring search for the team would pass,
    // while matching the whole line does not.
    ASSERT_NE(shown.output.find("TeamIdentifier=" + kTeam), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("TeamIdentifier=not set\n"), std::string::npos);
    EXPECT_EQ(refusal(serve("/murmelo/sneaky.zip", zip(dir))), "wrong signer (TeamIdentifier != " + kTeam + ")");
    // Another team, notarised: still the wrong signer.
    const cs::SigningKey other{platform::Crypto::ed25519Generate().privateKey, "OTHER12345"};
    // Signed by another team and notarised, so only the team line differs.
    EXPECT_EQ(refusal(serve("/murmelo/other.zip", build("other", {}, {}, true, other))),
              "wrong signer (TeamIdentifier != " + kTeam + ")");
}

TEST_F(UpdateFeed, ArchivesAndBundlesThatAreNotThisAppAreRefused) {
    struct Case {
        const char* name;
        std::function<std::string()> archive;
        std::string want;
    };
    const Case cases[] = {
        {"not a zip", [] { return std::string("this is not a zip archive at all"); }, "unzip failed"},
        {"no bundle",
         [&] {
             platform::Files::makeDirs(work + "/nobundle/Murmelo");
             platform::Files::atomicWrite(work + "/nobundle/Murmelo/readme.txt", "hello");
             return zip(work + "/nobundle");
         },
         "no .app in the archive"},
        {"another app", [&] { return build("another", {}, {}, true, std::nullopt, "com.example.other"); },
         "different app in the feed (com.example.other is not com.norvane.murmelo); keeping this one"},
        {"no identifier", [&] { return build("noid", {}, {}, true, std::nullopt, ""); },
         "different app in the feed (no id is not com.norvane.murmelo); keeping this one"},
        {"no Info.plist", [&] { return build("noplist", [](const std::string& b) { platform::Files::remove(b + "/Contents/Info.plist"); }); },
         "different app in the feed (no id is not com.norvane.murmelo); keeping this one"},
    };
    // Each case is served at its own path with version 2.n, so no entry repeats another.
    int n = 0;
    for (const auto& c : cases) {
        const std::string number = std::to_string(++n);
        const auto entry = serve("/murmelo/" + number + ".zip", c.archive(), "2." + number);
        EXPECT_EQ(refusal(entry), c.want) << c.name;
    }
}

TEST_F(UpdateFeed, TheFirstBundleInNameOrderIsStagedAndNothingLeavesTheStagingFolder) {
    // Two bundles: "Murmelo.app" comes before "Zeta.app". An entry climbing out with ".." stays inside.
    const std::string dir = work + "/two";
    makeBundle(dir + "/Murmelo.app", "com.norvane.murmelo");
    cs::sign(dir + "/Murmelo.app", maker);
    cs::notarize(dir + "/Murmelo.app", notary.privateKey);
    makeBundle(dir + "/Zeta.app", "com.example.zeta");
    // Zeta.app is unsigned; staging still succeeds, showing that only the first bundle in name
    // order counts.
    std::string archive = zip(dir);
    const std::string climbing = work + "/climb.zip";
    // Python's zipfile stores the name ../../escaped.txt as given; this archive holds no bundle at
    // all.
    const auto r = platform::Process::run(
        "/usr/bin/python3",
        {"-c", "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('../../escaped.txt','out'); z.close()",
         climbing});
    ASSERT_TRUE(r.started && r.status == 0);
    const auto entry = serve("/murmelo/two.zip", archive);
    EXPECT_EQ(refusal(entry), "staged at " + QMUpdate::stagingFolder(entry) + "/Murmelo.app");
    const auto climb = serve("/murmelo/climb.zip", *platform::Files::read(climbing), "3.0");
    // Refused for having no .app; the two existence checks then confirm the climbing entry did not
    // land in the temporary folder's parent or grandparent.
    EXPECT_EQ(refusal(climb), "no .app in the archive");
    const std::string tmp = platform::Paths::temporaryDirectory();
    EXPECT_FALSE(platform::Files::exists(platform::Paths::parent(tmp) + "/escaped.txt"));
    EXPECT_FALSE(platform::Files::exists(platform::Paths::parent(platform::Paths::parent(tmp)) + "/escaped.txt"));
}

// Every file and link of a tree with its bytes or its target, so "unchanged" means byte for byte.
std::string treePrint(const std::string& root) {
    namespace fs = std::filesystem;
    std::string out;
    std::error_code ec;
    // An error ends the walk quietly and returns what was printed so far.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status leaves links unresolved, so a link prints its target and nothing behind
        // it is read.
        const auto st = it->symlink_status();
        // Paths are relative to root, so two prints of the same tree compare equal.
        out += it->path().lexically_relative(root).string();
        if (fs::is_symlink(st)) out += " -> " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st)) out += " " + platform::Crypto::sha256Hex(platform::Files::read(it->path()).value_or(""));
        out += "\n";
    }
    return out;
}

TEST_F(UpdateFeed, ABundleThatIsNotAFolderOfItsOwnIsRefusedAndNothingIsStaged) {
    namespace fs = std::filesystem;
    // A genuine, signed and notarised build elsewhere (a download the person keeps).
    const std::string downloads = work + "/Downloads";
    makeBundle(downloads + "/Murmelo.app", "com.norvane.murmelo");
    ASSERT_EQ(cs::sign(downloads + "/Murmelo.app", maker), std::nullopt);
    ASSERT_EQ(cs::notarize(downloads + "/Murmelo.app", notary.privateKey), std::nullopt);
    const std::string outside = work + "/outside.txt";
    platform::Files::atomicWrite(outside, "a file of the person's", 0644);
    // Both trees are printed before any case, so each case can prove them unchanged.
    const std::string downloadsBefore = treePrint(downloads), installedBefore = treePrint(installed);
    // An unpacker that keeps hard links (zip has no such entry; other formats do): it makes the
    // bundle's icon another name of a file outside.
    const std::string linkingUnzip = work + "/linking-unzip";
    // The script runs the real unzip with all arguments, stops on its failure, then hard-links the
    // outside file over the unpacked icon, taking its fifth argument as the destination folder.
    platform::Files::atomicWrite(linkingUnzip,
                                 "#!/bin/sh\n/usr/bin/unzip \"$@\" || exit $?\n"
                                 "/bin/ln -f " + sh(outside) + " \"$5/Murmelo.app/Contents/Resources/AppIcon.icns\"\n",
                                 0755);
    const std::string prefix = "Murmelo.app/Contents/Resources/";
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> arrange;  // the folder that is zipped
        std::string want;
        // When true the case runs with the hard-linking script as its unzip tool.
        bool linkingUnpacker = false;
    };
    const Case cases[] = {
        {"the top-level entry is a link to a genuine build",
         [&](const std::string& dir) { fs::create_directory_symlink(downloads + "/Murmelo.app", dir + "/Murmelo.app"); },
         "Murmelo.app in the archive is a link, not a folder; nothing staged"},
        {"a link inside leads to a file outside",
         [&](const std::string& dir) {
             makeBundle(dir + "/Murmelo.app", "com.norvane.murmelo");
             fs::create_symlink(outside, dir + "/" + prefix + "extra.txt");
         },
         prefix + "extra.txt in the archive is a link that leads outside the bundle; nothing staged"},
        {"a relative link inside climbs out",
         [&](const std::string& dir) {
             makeBundle(dir + "/Murmelo.app", "com.norvane.murmelo");
             fs::create_directory_symlink("../../..", dir + "/" + prefix + "up");
         },
         prefix + "up in the archive is a link that leads outside the bundle; nothing staged"},
        {"a link climbs out of the bundle and back in by its name",
         [&](const std::string& dir) {
             makeBundle(dir + "/Murmelo.app", "com.norvane.murmelo");
             fs::create_symlink("../../../Murmelo.app/Contents/Info.plist", dir + "/" + prefix + "info");
         },
         prefix + "info in the archive is a link that leads outside the bundle; nothing staged"},
        {"a link goes out through another link and back in",
         [&](const std::string& dir) {
             makeBundle(dir + "/Murmelo.app", "com.norvane.murmelo");
             fs::create_directory_symlink("../..", dir + "/" + prefix + "top");
             fs::create_symlink("top/../Murmelo.app/Contents/Info.plist", dir + "/" + prefix + "info");
         },
         prefix + "info in the archive is a link that leads outside the bundle; nothing staged"},
        {"a link loop",
         [&](const std::string& dir) {
             makeBundle(dir + "/Murmelo.app", "com.norvane.murmelo");
             fs::create_symlink("loop", dir + "/" + prefix + "loop");
         },
         prefix + "loop in the archive is a link that leads nowhere (a loop or a missing target); nothing staged"},
        {"a file is a hard link to one outside",
         [&](const std::string& dir) { makeBundle(dir + "/Murmelo.app", "com.norvane.murmelo"); },
         prefix + "AppIcon.icns in the archive is a hard link: its data has another name elsewhere; nothing staged", true},
        {"the bundle is a plain file",
         [&](const std::string& dir) { platform::Files::atomicWrite(dir + "/Murmelo.app", "not a bundle", 0644); },
         "Murmelo.app in the archive is not a folder; nothing staged"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = work + "/case" + std::to_string(++n);
        fs::create_directories(dir);
        c.arrange(dir);
        const auto entry = serve("/murmelo/case" + std::to_string(n) + ".zip", zip(dir), "3." + std::to_string(n));
        // The script is set only for this refusal and reset before the checks, so later cases and
        // tests use the default unzip.
        if (c.linkingUnpacker) platform::Tools::setUnzipPath(linkingUnzip);
        const std::string answer = refusal(entry);
        platform::Tools::setUnzipPath(std::nullopt);
        EXPECT_EQ(answer, c.want);
        // Every refusal is a single line.
        EXPECT_EQ(answer.find('\n'), std::string::npos) << "one line";
        // symlink_status, so a staging folder left behind as a dangling link also counts as
        // present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(QMUpdate::stagingFolder(entry)))) << "nothing staged";
        EXPECT_EQ(treePrint(installed), installedBefore);
        // The link cases point into downloads; an unchanged tree shows no step wrote through a
        // link.
        EXPECT_EQ(treePrint(downloads), downloadsBefore) << "the link's target is never touched";
        EXPECT_EQ(platform::Files::read(outside), "a file of the person's");
    }

    // Links that stay inside are a bundle's own (a framework's "Current"), and a hard link in the
    // folder that was zipped arrives as a copy of its own: both are staged.
    const auto entry = serve("/murmelo/inside.zip", build("inside", [&](const std::string& bundle) {
                                 fs::create_directory_symlink("en.lproj", bundle + "/Contents/Resources/Current");
                                 fs::create_hard_link(bundle + "/Contents/Resources/AppIcon.icns", outside + ".icon");
                             }),
                             "3.9");
    const std::string staged = QMUpdate::stagingFolder(entry) + "/Murmelo.app";
    EXPECT_EQ(refusal(entry), "staged at " + staged);
    EXPECT_EQ(fs::hard_link_count(staged + "/Contents/Resources/AppIcon.icns"), 1u);
    EXPECT_TRUE(fs::is_symlink(staged + "/Contents/Resources/Current"));
}

TEST_F(UpdateFeed, AMissingToolFailsItsStepAndTheQuarantineIsRemovedOrIgnored) {
    const auto entry = serve("/murmelo/genuine.zip", build("genuine"));
    // A path where no unzip exists.
    platform::Tools::setUnzipPath(murmelo::test::home() + "/nowhere/unzip");
    EXPECT_EQ(refusal(entry), "unzip failed");
    platform::Tools::setUnzipPath(std::nullopt);
    // Each tool is removed, its step checked, then put back, so one step fails at a time: without
    // codesign the signature check fails, without spctl Gatekeeper refuses, and a missing xattr is
    // tolerated.
    removeTool(platform::Tools::kCodesign);
    EXPECT_EQ(refusal(entry), "code signature invalid");
    placeTool(platform::Tools::kCodesign);
    removeTool(platform::Tools::kSpctl);
    EXPECT_EQ(refusal(entry), "Gatekeeper rejected the update (unnotarized or non-Developer-ID build)");
    placeTool(platform::Tools::kSpctl);
    removeTool(platform::Tools::kXattr);
    const std::string staged = QMUpdate::stagingFolder(entry) + "/Murmelo.app";
    EXPECT_EQ(refusal(entry), "staged at " + staged) << "the quarantine removal failing does not stop the update";

    // The stand-in removes the attribute from the whole tree.
    placeTool(platform::Tools::kXattr);
    const std::string file = staged + "/Contents/Info.plist";
    // The attribute is set under the user. namespace with a 5-byte value, and the test skips where
    // the filesystem allows no user attributes.
    if (::setxattr(file.c_str(), "user.com.apple.quarantine", "0081;", 5, 0) != 0) GTEST_SKIP() << "no user attributes here";
    EXPECT_TRUE(QMUpdate::run(platform::Tools::kXattr, {"-dr", "com.apple.quarantine", staged}).ok);
    char value[16];
    // A negative getxattr result means xattr -dr removed the attribute.
    EXPECT_LT(::getxattr(file.c_str(), "user.com.apple.quarantine", value, sizeof value), 0);
}

TEST_F(UpdateFeed, AnUnsafeVersionTouchesNothing) {
    // A folder the staging name would reach by climbing out of the temporary folder.
    const std::string tmp = platform::Paths::temporaryDirectory();
    // This folder lets a path that starts with it and climbs back out resolve, and x-60 sits where
    // the version ../../x with build 60 would lead.
    platform::Files::makeDirs(tmp + "/QMUpdate-murmelo-..");
    const std::string victim = tmp + "/x-60";
    platform::Files::makeDirs(victim);
    platform::Files::atomicWrite(victim + "/keep.txt", "mine");
    const std::string feed = R"({"version":"../../x","url":"https://127.0.0.1/a.zip","sha256":")" + kZeros + R"("})";
    // parseAppcast refuses the version; the entry built by hand then shows downloadAndVerify
    // refuses it too, before any request.
    EXPECT_FALSE(QMUpdate::parseAppcast(feed));
    QMUpdate::Appcast entry;
    entry.version = "../../x";
    entry.build = 60;
    entry.url = tls->url("/murmelo/a.zip");
    entry.sha256 = kZeros;
    const std::string why = refusal(entry);
    EXPECT_EQ(why.rfind("unusable version in the feed", 0), 0u) << why;
    EXPECT_EQ(platform::Files::read(victim + "/keep.txt"), "mine");
    // An empty request list proves no download was attempted.
    EXPECT_TRUE(server.requests().empty()) << "nothing was downloaded";
    // The gate's own versions still pass the rule.
    entry.version = "0.0.0-gate-sha";
    // A version with letters and hyphens passes the rule, so the refusal now comes from the
    // download step.
    EXPECT_EQ(refusal(entry), "download failed");
}

TEST(UpdateFeedParse, EachKeyFollowsItsRule) {
    // The digest mixes upper and lower case; the parsed value is expected in lower case.
    const std::string sha = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";
    const auto feed = [&](const std::string& extra, const std::string& version = "\"1.5.0\"",
                          const std::string& url = "\"https://updates.example.com/murmelo/Murmelo-1.5.0.zip\"",
                          const std::string& digest = "") {
        // feed joins raw JSON fragments, so version and url must be passed with their quotes; an
        // empty digest means the default one.
        return "{\"version\":" + version + ",\"url\":" + url + ",\"sha256\":\"" + (digest.empty() ? sha : digest) + "\"" +
               extra + "}";
    };
    // Whole-feed refusals.
    for (const std::string& bad :
         {feed("", "1.5"), feed("", "\"1..5\""), feed("", "\"v1.5\""), feed("", "\"1.5.\""),
          feed("", "\"1.5.0\"", "\"http://updates.example.com/a.zip\""), feed("", "\"1.5.0\"", "\"HTTPS://x.example.com/a.zip\""),
          feed("", "\"1.5.0\"", "\"https://\""), feed("", "\"1.5.0\"", "\"https://x.example.com/a.zip\"", sha.substr(1)),
          feed("", "\"1.5.0\"", "\"https://x.example.com/a.zip\"", sha + "0"), std::string("[") + feed("") + "]",
          std::string("{\"url\":\"https://x.example.com/a.zip\"}"), std::string("{\"version\":\"1\xff\"}"),
          std::string(300, '[') + std::string(300, ']'), std::string("not json")})
        EXPECT_FALSE(QMUpdate::parseAppcast(bad)) << bad;

    // Faults in required fields refuse the whole feed: numeric version, doubled or trailing dots,
    // a leading v, a non-https or upper-case scheme, an empty host, a digest one short or one
    // long, a non-object root, missing keys, invalid UTF-8, nesting 300 deep, non-JSON. The full
    // feed shows each optional key accepted, the build given as a string, and an unknown key
    // ignored.
    const auto full = QMUpdate::parseAppcast(
        feed(",\"build\":\"204\",\"notes\":\"Faster.\",\"notes_url\":\"https://murmelo.example.com/notes\","
             "\"min_macos\":\"14.2\",\"critical\":true,\"pubdate\":\"2027-01-15T08:00:00Z\",\"extra\":1"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version, "1.5.0");
    EXPECT_EQ(full->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(full->build, 204);
    EXPECT_EQ(full->notes, "Faster.");
    EXPECT_EQ(full->notesURL, "https://murmelo.example.com/notes");
    EXPECT_EQ(full->minMacOS, "14.2");
    EXPECT_TRUE(full->critical);
    EXPECT_EQ(full->published, 1'800'000'000.0);

    // Each row adds one optional key in an edge form; a bad optional value never refuses the feed
    // but leaves that field at its default (build 0, no notes or URL, not critical, no date).
    struct Optional {
        std::string extra;
        int64_t build;
        bool notes, notesURL, critical, published;
    };
    const Optional rows[] = {
        {",\"build\":57", 57, false, false, false, false},
        {",\"build\":\"2.0\"", 0, false, false, false, false},
        {",\"build\":3.5", 0, false, false, false, false},
        {",\"build\":true", 0, false, false, false, false},
        {",\"notes\":\"\"", 0, false, false, false, false},
        {",\"notes_url\":\"http://murmelo.example.com/notes\"", 0, false, false, false, false},
        {",\"critical\":\"yes\"", 0, false, false, false, false},
        {",\"pubdate\":\"2027-01-15T08:00:00.5Z\"", 0, false, false, false, false},
        {",\"pubdate\":\"2027-01-15T08:00:00\"", 0, false, false, false, false},
        {",\"pubdate\":\"2027-01-15T03:00:00-05:00\"", 0, false, false, false, true},
    };
    // The offset form names the same instant as the Z form in the full feed, so it parses to the
    // same number; fractional seconds and a missing zone are not accepted.
    for (const auto& r : rows) {
        const auto e = QMUpdate::parseAppcast(feed(r.extra));
        ASSERT_TRUE(e) << r.extra;
        EXPECT_EQ(e->build, r.build) << r.extra;
        EXPECT_EQ(e->notes.has_value(), r.notes) << r.extra;
        EXPECT_EQ(e->notesURL.has_value(), r.notesURL) << r.extra;
        EXPECT_EQ(e->critical, r.critical) << r.extra;
        EXPECT_EQ(e->published.has_value(), r.published) << r.extra;
        if (r.published) {
            EXPECT_EQ(e->published, 1'800'000'000.0);
        }
    }
}

TEST_F(UpdateFeed, TheFeedComesOverHttpsOrFromAFileAndOnlyA200Counts) {
    const std::string body = R"({"version":"1.5.0","build":60,"url":"https://updates.example.com/m.zip","sha256":")" + kZeros + "\"}";
    // The app key's folder and appcast.json are appended to this base, which the path check below
    // confirms.
    QMUpdate::setFeedBase(tls->url());
    struct Case {
        LoopbackServer::Answer answer;
        bool entry;
    };
    // Only a 200 with a body counts: 204, 304 and 500 give nothing even with a body, a 302 is
    // followed to the moved copy, and a 9 << 20 byte (9 MiB) body is rejected.
    const Case cases[] = {
        {LoopbackServer::Answer::ok(body), true},
        {LoopbackServer::Answer::withStatus(204), false},
        {LoopbackServer::Answer::withStatus(304), false},
        {LoopbackServer::Answer::withStatus(500, body), false},
        {LoopbackServer::Answer::withStatus(302, "", {{"Location", tls->url("/moved/appcast.json")}}), true},
        {LoopbackServer::Answer::ok(std::string(9u << 20, ' ')), false},  // over the client's cap
    };
    server.on("/moved/appcast.json", LoopbackServer::Answer::ok(body));
    for (const auto& c : cases) {
        server.on("/murmelo/appcast.json", c.answer);
        const auto entry = QMUpdate::fetchAppcast();
        EXPECT_EQ(entry.has_value(), c.entry) << c.answer.status;
        if (entry) {
            EXPECT_EQ(entry->build, 60);
        }
    }
    EXPECT_EQ(server.requests().front().path, "/murmelo/appcast.json");
    // The first request carries no If-None-Match header.
    EXPECT_EQ(platform::findHeader(server.requests().front().headers, "If-None-Match"), std::nullopt);

    // A feed on disk, through a file URL.
    const std::string folder = work + "/feed/murmelo";
    platform::Files::makeDirs(folder);
    platform::Files::atomicWrite(folder + "/appcast.json", body);
    // A file URL base reads the feed from disk under the same app-key path; once the file is
    // removed the fetch yields nothing.
    QMUpdate::setFeedBase("file://" + work + "/feed");
    ASSERT_TRUE(QMUpdate::fetchAppcast());
    EXPECT_EQ(QMUpdate::fetchAppcast()->version, "1.5.0");
    platform::Files::remove(folder + "/appcast.json");
    EXPECT_FALSE(QMUpdate::fetchAppcast());
}

// A network that answers only when the test lets it: the caller's own wait is what ends the request.
TEST_F(UpdateFeed, AServerThatNeverAnswersCostsTheLimitPlusTwoSeconds) {
    // Shared with the transport's threads, which wake after the last release and may outlive the test.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        int released = 0;
        int asked = 0;
    };
    // Held by a shared_ptr the transport captures by value, so a blocked transport thread still
    // has valid state if it wakes after the test returns.
    const auto gate = std::make_shared<Gate>();
    auto& m = gate->m;
    auto& cv = gate->cv;
    auto& released = gate->released;
    auto& asked = gate->asked;
    // The transport numbers each request, signals the test, and blocks until released reaches its
    // number; only then does it return a 200 with the body late.
    platform::HttpSession::shared().setTransport([gate](const platform::HttpRequest&) -> std::optional<platform::HttpResult> {
        std::unique_lock<std::mutex> held(gate->m);
        const int mine = ++gate->asked;
        gate->cv.notify_all();
        gate->cv.wait(held, [&] { return gate->released >= mine; });
        platform::HttpResult r;
        r.response.status = 200;
        r.response.body = "late";
        return r;
    });
    // On the virtual clock time moves only through advance, so the test decides when the wait runs
    // out.
    platform::Clock::useVirtual();
    struct Case {
        std::string url;
        double limit;
        std::string trace;
    };
    const Case cases[] = {
        {tls->url("/murmelo/appcast.json"), 20, "gave up on appcast.json after 22 s; the request was cancelled"},
        {tls->url("/murmelo/Murmelo-1.5.0.zip"), 300, "gave up on Murmelo-1.5.0.zip after 302 s; the request was cancelled"},
    };
    int round = 0;
    for (const auto& c : cases) {
        // Starts as "unset", so a nullopt afterwards can only come from syncFetch.
        std::optional<std::string> result{"unset"};
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            result = QMUpdate::syncFetch(c.url, c.limit);
            returned = true;
        });
        ++round;
        {
            std::unique_lock<std::mutex> held(m);
            // Waits up to 30 s of real time until this round's request reaches the transport.
            ASSERT_TRUE(cv.wait_for(held, std::chrono::seconds(30), [&] { return asked == round; }));
        }
        // Then polls for up to about 30 s until the caller parks on the virtual clock, so no
        // advance happens before it starts waiting.
        for (int i = 0; i < 30000 && platform::Clock::parkedCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // For the first case, limit 20: advancing 21.9 s leaves the caller waiting, the further
        // 0.2 s brings it to 22.1 s, past limit plus two, and the log reports 22 s.
        platform::Clock::advance(c.limit + 1.9);
        // The short real sleep gives a caller that returned too early time to show it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned) << "still waiting before the limit";
        platform::Clock::advance(0.2);
        caller.join();
        EXPECT_EQ(result, std::nullopt) << "no body after the wait ran out";
        QMUpdate::logQ().flush();
        EXPECT_NE(platform::Files::read(QMUpdate::logPath()).value_or("").find(" app: " + c.trace + "\n"), std::string::npos)
            << c.trace;
        // The late answer finds the box closed and changes nothing.
        std::lock_guard<std::mutex> held(m);
        // Releasing only after the caller returned makes the late answer arrive with nobody
        // waiting.
        ++released;
        cv.notify_all();
    }
    platform::HttpSession::shared().setTransport({});
    platform::Clock::useReal();
}

}  // namespace
