// Discovery of earlier copies and identities (registry lookups, the lsregister dump, owned folders on
// disk) and the plan made of them, with its report lines.
#include "permissions/QMLegacyIdentityRepair.h"
#include "permissions/QMPermissionProbes.h"
#include "tests/permissions/PermissionsFixture.h"

#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace murmelo {
namespace {

using nlohmann::json;
using Repair = QMLegacyIdentityRepair;
using Disposition = QMOwnedBundleFolder::Disposition;
using Records = std::vector<Repair::DumpRecord>;
namespace Pane = QMPermissionProbes::Pane;

// Tests that build small bundles on disk, register some of them, and then feed names, identifiers
// and the registry dump to discovery, planning and report lines.
class LegacyDiscoveryPlanTest : public test::PermissionsTest {
protected:
    static std::string home() { return platform::Paths::home(); }
    // Creates Contents/MacOS and an Info.plist serialized from info, then returns the bundle path
    // for use in expectations.
    static std::string bundle(const std::string& path, const json& info) {
        platform::Files::makeDirs(path + "/Contents/MacOS", 0755);
        platform::Files::atomicWrite(path + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
        return path;
    }
};

// The 80-dash line that separates records in the dump text.
const std::string kRule(80, '-');

// The second record ends in .appex rather than .app, so it yields nothing. The " (0x1a2b)" handle
// after the path is removed, and the bundle id line plays no part.
TEST_F(LegacyDiscoveryPlanTest, TheTwoEntryDumpParsesToOneRecordWithItsHandleStripped) {
    const std::string dump = kRule + "\n" +
                             "bundle id:                  Old (0x41f4)\n"
                             "path:                       /tmp/x/Old App.app (0x1a2b)\n"
                             "name:                       Old App\n"
                             "identifier:                 com.example.old\n" +
                             kRule + "\n" +
                             "path:                       /tmp/x/Old App.app/Contents/PlugIns/E.appex (0x1a2c)\n"
                             "identifier:                 com.example.old.ext\n";
    EXPECT_EQ(Repair::parseDump(dump), (Records{{"/tmp/x/Old App.app", "com.example.old", {"Old App"}}}));
}

// Each case names the rule it checks, and the name is printed when the parsed records differ.
TEST_F(LegacyDiscoveryPlanTest, DumpRecordRules) {
    const struct {
        const char* what;
        std::string dump;
        Records records;
    } cases[] = {
        {"no identifier: dropped; the last record needs no closing rule",
         kRule + "\npath: /a/A.app\nname: A\n" + kRule + "\npath: /b/B.app (0xff)\nidentifier: b.b",
         {{"/b/B.app", "b.b", {}}}},
        {"first path and identifier win, a second name adds one",
         "path: /a/First.app\nidentifier: first\npath: /a/Second.app\nidentifier: second\nname: One\ndisplayName: Two\nname:  \n",
         {{"/a/First.app", "first", {"One", "Two"}}}},
        {"indented lines, lines without a colon and other keys play no part",
         "    path: /indented/X.app\nno colon here\nbundle id: Y (0x1)\npath: /c/C.app\nidentifier: c\n    name: Hidden\n",
         {{"/c/C.app", "c", {}}}},
        {"a handle in the middle of a path stays", "path: /d/D (0x12) Copy.app\nidentifier: d\n",
         {{"/d/D (0x12) Copy.app", "d", {}}}},
        {"CRLF line ends", "path: /e/E.app (0x1)\r\nidentifier: e\r\nname: E\r\n" + kRule + "\r\n",
         {{"/e/E.app", "e", {"E"}}}},
        {"case of the suffix counts", "path: /f/F.APP\nidentifier: f\n", {}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Repair::parseDump(c.dump), c.records) << c.what;
}

// 100000 records make more than 10 MiB of text. All must come back, in order, with the last path
// last.
TEST_F(LegacyDiscoveryPlanTest, ALargeDumpParsesInOnePass) {
    std::string dump;
    for (int i = 0; i < 100000; ++i)
        dump += kRule + "\nbundle id: N (0x1)\npath: /Apps/App" + std::to_string(i) + ".app (0x2)\nname: App\nidentifier: id" +
                std::to_string(i) + "\n    CFBundleName = \"App\";\n";
    ASSERT_GT(dump.size(), 10u * 1024 * 1024);
    const auto records = Repair::parseDump(dump);
    ASSERT_EQ(records.size(), 100000u);
    EXPECT_EQ(records.back().path, "/Apps/App99999.app");
}

// Four bundles are registered: an old identifier, a differently identified copy named Murmelo Dev,
// the own copy and a second copy under the own identifier. The dump taken afterwards lists all
// four.
TEST_F(LegacyDiscoveryPlanTest, DiscoveryByIdentifierAndThroughTheDump) {
    const std::string old = bundle(home() + "/Stubs/Old Stub.app", {{"CFBundleIdentifier", "com.example.old"}});
    const std::string dev = bundle(home() + "/Build/Murmelo Dev.app", {{"CFBundleIdentifier", "org.other.dev"}, {"CFBundleName", "Murmelo Dev"}});
    const std::string self = bundle(home() + "/Applications/Murmelo.app", {{"CFBundleIdentifier", "com.norvane.murmelo"}, {"CFBundleName", "Murmelo"}});
    const std::string selfOld = bundle(home() + "/Other/Murmelo.app", {{"CFBundleIdentifier", "com.norvane.murmelo"}, {"CFBundleName", "Murmelo"}});
    for (const auto& p : {old, dev, self, selfOld}) platform::LaunchServices::registerBundle(p);
    const std::string dump = platform::LaunchServices::dump();

    // Found by a declared earlier identifier, so the copy is marked declared (true). The dump is
    // not needed here.
    EXPECT_EQ(Repair::discover({"com.example.old"}, {}, "com.qmwizard.selftest.own", "/nonexistent", std::nullopt),
              (std::vector<Repair::Copy>{{old, "com.example.old", true}}));
    // Found only through the dump, under another identifier wearing the app's name: not declared.
    EXPECT_EQ(Repair::discover({}, {"MURMELO DEV"}, "com.norvane.murmelo", self, dump),
              (std::vector<Repair::Copy>{{dev, "org.other.dev", false}}));
    // A name that no registered copy carries yields nothing. Names match without regard to case,
    // as "MURMELO DEV" shows.
    EXPECT_TRUE(Repair::discover({}, {"Nobody Wears This"}, "com.norvane.murmelo", self, dump).empty());
    // The own identifier (even declared as an earlier one) and the own path are never reported; the
    // same copy found both ways is reported once; the result is sorted by path.
    const auto both = Repair::discover({"com.norvane.murmelo", "com.example.old"}, {"Murmelo Dev", "Murmelo"},
                                       "com.norvane.murmelo", self + "/./", dump);
    // self + "/./" is still recognized as the own path. selfOld carries the own identifier and is
    // left out. The two copies come back sorted, with /Build before /Stubs.
    EXPECT_EQ(both, (std::vector<Repair::Copy>{{dev, "org.other.dev", false}, {old, "com.example.old", true}}));
}

// Inside an owned folder, only bundles with an earlier identifier or a matching name are reported.
// A display name "murmelo" matches "Murmelo". The own identifier, strangers, an identifier holding
// path parts, a numeric identifier and a link to a bundle outside the folder are not reported.
TEST_F(LegacyDiscoveryPlanTest, OwnedDiscoveryFindsOnlyEarlierCopiesInsideTheFolder) {
    const std::string owned = home() + "/Applications";
    const std::string earlier = bundle(owned + "/Murmelo Old.app", {{"CFBundleIdentifier", "com.example.old"}});
    bundle(owned + "/Murmelo.app", {{"CFBundleIdentifier", "com.norvane.murmelo"}, {"CFBundleName", "Murmelo"}});
    const std::string named = bundle(owned + "/Zed.app", {{"CFBundleIdentifier", "org.other"}, {"CFBundleDisplayName", "murmelo"}});
    bundle(owned + "/Stranger.app", {{"CFBundleIdentifier", "org.stranger"}, {"CFBundleName", "Stranger"}});
    bundle(owned + "/Evil.app", {{"CFBundleIdentifier", "com.example.old/../../x"}, {"CFBundleName", "Murmelo"}});
    bundle(owned + "/Numeric.app", {{"CFBundleIdentifier", 12}});
    const std::string outside = bundle(home() + "/Outside/Old Too.app", {{"CFBundleIdentifier", "com.example.old"}});
    ASSERT_EQ(::symlink(outside.c_str(), (owned + "/Link.app").c_str()), 0);
    platform::Files::atomicWrite(home() + "/a-file", "x", 0644);

    // The missing folder, the plain file, "/" and "~/.." add no entries; only ~/Applications
    // yields results.
    const std::vector<QMOwnedBundleFolder> folders = {
        {"~/Applications", Disposition::rename}, {"~/Missing", Disposition::remove},
        {"~/a-file", Disposition::remove},       {"/", Disposition::remove},
        {"~/..", Disposition::remove},
    };
    const auto found = Repair::discoverOwned(folders, {"com.example.old"}, {"Murmelo"}, "com.norvane.murmelo", "/nonexistent");
    // Reported paths sit under the folder with links resolved, and each carries its folder's
    // disposition.
    const std::string real = platform::MacFiles::resolvingLinks(owned);
    EXPECT_EQ(found, (std::vector<Repair::OwnedAction>{{real + "/Murmelo Old.app", "com.example.old", Disposition::rename},
                                                      {real + "/Zed.app", "org.other", Disposition::rename}}));
    (void)earlier;
    (void)named;
    // The own copy is skipped by its path too.
    EXPECT_EQ(Repair::discoverOwned({{"~/Applications", Disposition::remove}}, {"com.example.old"}, {}, "x",
                                    owned + "/Murmelo Old.app")
                  .size(),
              0u);
}

// The fourth argument decides the own reset: true plans it, false notes that the own reading is
// on, and nullopt defers it to run time. The fifth argument lists identifiers already reset on an
// earlier launch.
TEST_F(LegacyDiscoveryPlanTest, ThePlanTable) {
    const Repair::Copy oldCopy{"/Apps/Old.app", "com.example.old", true};
    const std::string stubNote = "com.example.old: no copy registered and its grants were already reset on an earlier launch";
    const std::string laterNote = "own Screen Recording reset decided at run time: only when it reads off here and in a fresh process";
    const std::string onNote = "own Screen Recording reads on (here or in a fresh process): not reset";
    const std::vector<std::string> sc = {"ScreenCapture"};
    const std::vector<std::string> defaults = {"ScreenCapture", "Accessibility", "AppleEvents"};

    // With a registered copy, the legacy reset is marked as not needing a stub bundle.
    auto p = Repair::plan({"com.example.old"}, {oldCopy}, sc, true, {}, {});
    EXPECT_EQ(p.legacyResets, (std::vector<Repair::LegacyReset>{{"com.example.old", sc, false}}));
    EXPECT_EQ(p.ownResets, sc);
    EXPECT_TRUE(p.notes.empty());

    // Without a registered copy, the legacy reset goes through a stub (true).
    p = Repair::plan({"com.example.old"}, {}, sc, false, {}, {});
    EXPECT_EQ(p.legacyResets, (std::vector<Repair::LegacyReset>{{"com.example.old", sc, true}}));
    EXPECT_TRUE(p.ownResets.empty());
    EXPECT_EQ(p.notes, std::vector<std::string>{onNote});

    // An identifier already reset is skipped with its note, and the nullopt own decision adds the
    // run-time note.
    p = Repair::plan({"com.example.old"}, {}, sc, std::nullopt, {"com.example.old"}, {});
    EXPECT_TRUE(p.legacyResets.empty());
    EXPECT_TRUE(p.ownResets.empty());
    EXPECT_EQ(p.notes, (std::vector<std::string>{stubNote, laterNote}));
    EXPECT_TRUE(p.isEmpty()) << "notes alone are nothing to carry out";

    // No services given means the three defaults for each identifier, and no own reset even though
    // the fourth argument is true.
    p = Repair::plan({"a.old", "b.old"}, {}, {}, true, {}, {});
    EXPECT_EQ(p.legacyResets, (std::vector<Repair::LegacyReset>{{"a.old", defaults, true}, {"b.old", defaults, true}}));
    EXPECT_TRUE(p.ownResets.empty()) << "the default services never plan an own reset";

    const Repair::OwnedAction action{"/Users/u/Applications/Old.app", "com.example.old", Disposition::remove};
    // With no earlier identifiers, only the copy to unregister and the owned action remain, and no
    // reset is planned.
    p = Repair::plan({}, {oldCopy}, sc, true, {}, {action});
    EXPECT_EQ(p, (Repair::Plan{{oldCopy}, {}, {action}, {}, {}}));
    EXPECT_TRUE(Repair::plan({}, {}, sc, true, {}, {}).isEmpty());
}

// Lines follow a fixed order: legacy resets, unregisters, owned actions, the own reset, then
// notes. A legacy reset through a stub gets its suffix. A copy not found by a declared identifier
// is labelled "same name, other id".
TEST_F(LegacyDiscoveryPlanTest, PlanLines) {
    Repair::Plan p;
    p.legacyResets = {{"com.example.old", {"ScreenCapture", "Accessibility"}, true}, {"com.example.older", {"Camera"}, false}};
    p.copies = {{"/Apps/Old.app", "com.example.old", true}, {"/x/Murmelo.app", "org.other", false}};
    p.ownedActions = {{"/Users/u/Applications/Old.app", "com.example.old", Disposition::rename}};
    p.ownResets = {"ScreenCapture"};
    p.notes = {"something left"};
    EXPECT_EQ(p.lines("com.norvane.murmelo"),
              (std::vector<std::string>{
                  "reset ScreenCapture,Accessibility for legacy id com.example.old (no copy registered: via a stub bundle)",
                  "reset Camera for legacy id com.example.older",
                  "unregister /Apps/Old.app  [com.example.old, legacy id]",
                  "unregister /x/Murmelo.app  [org.other, same name, other id]",
                  "rename /Users/u/Applications/Old.app  [com.example.old, in a folder this app owns]",
                  "reset ScreenCapture for this app (com.norvane.murmelo) so its prompt re-arms",
                  "note: something left",
              }));
    EXPECT_TRUE(Repair::Plan().lines("x").empty());
}

// tccService maps only whole pane links it knows, and the login items pane has no service.
// services keeps the first-seen order, drops duplicates and skips panes without a service.
TEST_F(LegacyDiscoveryPlanTest, ServiceNamesOfPrivacyLists) {
    EXPECT_EQ(Repair::tccService(Pane::screenRecording()), "ScreenCapture");
    EXPECT_EQ(Repair::tccService(Pane::fullDisk()), "SystemPolicyAllFiles");
    EXPECT_EQ(Repair::tccService(Pane::inputMonitoring()), "ListenEvent");
    EXPECT_EQ(Repair::tccService(Pane::loginItems()), std::nullopt);
    EXPECT_EQ(Repair::tccService(Pane::screenRecording() + "&x"), std::nullopt) << "whole links only";
    const std::vector<QMPermission> permissions = {entry(Pane::microphone(), "mic"), entry(Pane::screenRecording(), "screen"),
                                                   entry(Pane::microphone(), "mic2"), entry(Pane::loginItems(), "login")};
    EXPECT_EQ(Repair::services(permissions), (std::vector<std::string>{"Microphone", "ScreenCapture"}));
    EXPECT_TRUE(Repair::services({}).empty());
}

// dumpText yields nullopt when there is no tool, when the tool prints nothing, and when it exits
// with status 1. The reset before each change drops the tool path found earlier.
TEST_F(LegacyDiscoveryPlanTest, DumpTextComesFromTheToolOrNotAtAll) {
    Repair::resetLsregisterPathForTesting();
    EXPECT_EQ(Repair::dumpText(), std::nullopt) << "no lsregister";
    const std::string at = platform::Paths::system(platform::Tools::kLsregister);
    platform::Files::makeDirs(platform::Paths::parent(at));
    // A link at the system tool location makes lsregister available for the rest of this test.
    ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0);
    Repair::resetLsregisterPathForTesting();
    EXPECT_EQ(Repair::dumpText(), std::nullopt) << "an empty registry prints nothing";
    platform::LaunchServices::registerBundle(bundle(home() + "/Old.app", {{"CFBundleIdentifier", "com.example.old"}}));
    EXPECT_EQ(Repair::dumpText(), platform::LaunchServices::dump());
    platform::Tools::setBehaviour("lsregister", platform::Tools::Behaviour{1, "lsregister: database busy", 0});
    EXPECT_EQ(Repair::dumpText(), std::nullopt);
    Repair::resetLsregisterPathForTesting();
}

}  // namespace
}  // namespace murmelo
