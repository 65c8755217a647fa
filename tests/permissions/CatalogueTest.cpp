// The catalogue: the Accessibility list's name on each system, the route to Input Monitoring, the
// product's texts and the dialog picture lookup.
#include "PermissionsFixture.h"

#include "permissions/QMPermissionProbes.h"
#include "permissions/QMWizardProduct.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "tests/support/CaseName.h"

#include <filesystem>

using namespace murmelo;
using murmelo::test::PermissionsTest;
namespace Pane = murmelo::QMPermissionProbes::Pane;
using platform::Privacy::State;

namespace {
// The Accessibility list's name that QMPermissionProbes reports from macOS 27 on; the rows below
// use it both as the name to put in and inside the texts they expect back.
const std::string kNewName = "Device Control and Data Access";

// One paneWord case: name labels the generated test through ByName, text is the input, pane the
// link it is shown for, listName the name that goes in, expected the result.
struct PaneWordRow {
    std::string name;
    std::string text;
    std::string pane;
    std::string listName;
    std::string expected;
};

class PaneWord : public testing::TestWithParam<PaneWordRow> {};

// paneWord returns text unchanged unless pane is exactly Pane::accessibility() and listName
// differs from "Accessibility"; then each whole, case-sensitive "Accessibility" becomes listName.
TEST_P(PaneWord, ReplacesOnlyTheWholeCaseSensitiveWordForTheAccessibilityList) {
    const auto& row = GetParam();
    EXPECT_EQ(QMPermission::paneWord(row.text, row.pane, row.listName), row.expected);
}

// The rows map out the rule: punctuation or "'s" after the word still ends it, a lower-case,
// all-capitals or embedded word stays, every match is replaced, and any other link leaves the text
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaneWord,
    testing::Values(
        PaneWordRow{"bare", "Accessibility", Pane::accessibility(), kNewName, kNewName},
        PaneWordRow{"sentence", "Opens the Accessibility list.", Pane::accessibility(), kNewName,
                    "Opens the Device Control and Data Access list."},
        PaneWordRow{"possessive", "Accessibility's switch", Pane::accessibility(), kNewName,
                    kNewName + "'s switch"},
        PaneWordRow{"full_stop", "Turn on Accessibility.", Pane::accessibility(), kNewName,
                    "Turn on " + kNewName + "."},
        PaneWordRow{"lower_case", "uses accessibility features", Pane::accessibility(), kNewName,
                    "uses accessibility features"},
        PaneWordRow{"inside_a_word", "inaccessibility", Pane::accessibility(), kNewName, "inaccessibility"},
        PaneWordRow{"capitals", "ACCESSIBILITY", Pane::accessibility(), kNewName, "ACCESSIBILITY"},
        PaneWordRow{"twice", "Accessibility, then Accessibility", Pane::accessibility(), kNewName,
                    kNewName + ", then " + kNewName},
        PaneWordRow{"full_disk_link", "Opens the Accessibility list.", Pane::fullDisk(), kNewName,
                    "Opens the Accessibility list."},
        PaneWordRow{"old_name", "Opens the Accessibility list.", Pane::accessibility(), "Accessibility",
                    "Opens the Accessibility list."},
        // Links are compared whole: another case or a trailing "/" is another link.
        PaneWordRow{"link_in_capitals", "Accessibility",
                    "X-APPLE.SYSTEMPREFERENCES:com.apple.preference.security?Privacy_Accessibility", kNewName,
                    "Accessibility"},
        PaneWordRow{"link_with_slash", "Accessibility", Pane::accessibility() + "/", kNewName, "Accessibility"},
        // The name is put in as it stands, never read as a group reference.
        PaneWordRow{"name_with_dollar", "Accessibility", Pane::accessibility(), "$1 \\0", "$1 \\0"}),
    murmelo::test::ByName());

// Before setOSVersion the fixture's system gives the old name, so an entry made at that point
// carries "Accessibility" in every text.
TEST_F(PermissionsTest, TheAccessibilityListKeepsItsNameBeforeMacOS27AndChangesItFrom27) {
    EXPECT_EQ(QMPermissionProbes::accessibilityPaneName(), "Accessibility");
    // entry() from the fixture builds the Accessibility permission with the texts checked below;
    // paneWord is applied while it is built, so the pane name in force at that moment is baked in.
    const QMPermission old = entry(Pane::accessibility());
    EXPECT_EQ(old.title, "Accessibility");
    EXPECT_EQ(old.paneTitle(), "Accessibility");
    EXPECT_EQ(old.bullets[0], "Opens the Accessibility list.");

    // Only entries made after this call and fresh calls to accessibilityPaneName see version 27;
    // the entry in old was already made.
    platform::System::setOSVersion({27, 0, 0});
    EXPECT_EQ(QMPermissionProbes::accessibilityPaneName(), kNewName);
    const QMPermission now = entry(Pane::accessibility());
    EXPECT_EQ(now.title, kNewName);
    EXPECT_EQ(now.benefit, kNewName + " lets it type for you.");
    // The third bullet keeps "accessibility" because the replacement is case-sensitive, the same
    // rule as the lower_case row above.
    EXPECT_EQ(now.bullets, (std::vector<std::string>{"Opens the " + kNewName + " list.", kNewName + "'s switch",
                                                    "uses accessibility features"}));
    EXPECT_EQ(now.boundary, "Only types where you ask, never reads " + kNewName + " data.");
    EXPECT_EQ(now.costOfSkipping, "Without " + kNewName + " nothing is typed.");
    EXPECT_EQ(now.rowNote, "Tick " + kNewName + " for both rows.");
    EXPECT_EQ(now.paneTitle(), kNewName);
    // Identifiers and names the system matches stay as given.
    EXPECT_EQ(now.id, "accessibility");
    // rowsToTick and dialogImageName still hold "Accessibility": they are matched against rows and
    // resources, not shown as list names, so paneWord is not applied to them.
    EXPECT_EQ(now.rowsToTick, std::vector<std::string>{"Murmelo Accessibility helper"});
    EXPECT_EQ(now.dialogImageName, "Accessibility-dialog");
    // An entry made on 26 is not renamed later: the texts were set when it was made.
    EXPECT_EQ(old.title, "Accessibility");
    EXPECT_EQ(old.paneTitle(), kNewName);  // the pane's title is read afresh
}

// Only the Accessibility link is renamed, so on both 26 and 27 entries for other links keep the
// word in their texts and open the link they were given.
TEST_F(PermissionsTest, OtherListsKeepTheWordOnEverySystem) {
    for (int major : {26, 27}) {
        platform::System::setOSVersion({major, 0, 0});
        for (const std::string& url :
             {Pane::microphone(),
              std::string("x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition")}) {
            // The second argument to entry() stands in place of the Accessibility entry's own
            // identifier here.
            const QMPermission p = entry(url, "other");
            EXPECT_EQ(p.title, "Accessibility") << major << " " << url;
            EXPECT_EQ(p.bullets[0], "Opens the Accessibility list.");
            EXPECT_EQ(p.paneTitle(), p.title);
            // openURL hands back the link unchanged because the Input Monitoring route applies
            // only to the Accessibility link.
            EXPECT_EQ(p.openURL(), url);
        }
    }
}

// replacingProbe returns a copy that differs only in its probe; first keeps the fixture's probe,
// which reports granted, while the copy's reports not granted.
TEST_F(PermissionsTest, ReplacingTheProbeKeepsTheTextsAsTheyWere) {
    platform::System::setOSVersion({27, 0, 0});
    const QMPermission first = entry(Pane::accessibility());
    // Every text and flag compared below must carry over; a copy that rebuilt its texts on 27
    // would differ from first only if first had been made on another system.
    const QMPermission copy = first.replacingProbe([] { return false; });
    EXPECT_FALSE(copy.probe());
    EXPECT_TRUE(first.probe());
    EXPECT_EQ(copy.title, first.title);
    EXPECT_EQ(copy.bullets, first.bullets);
    EXPECT_EQ(copy.boundary, first.boundary);
    EXPECT_EQ(copy.costOfSkipping, first.costOfSkipping);
    EXPECT_EQ(copy.rowNote, first.rowNote);
    EXPECT_EQ(copy.isOptional, first.isOptional);
    EXPECT_EQ(copy.rowsAreAllRequired, first.rowsAreAllRequired);
    EXPECT_EQ(copy.requiresManualDrag, first.requiresManualDrag);
    EXPECT_EQ(copy.restartsOnStaleGrant, first.restartsOnStaleGrant);
}

// With only the seven constructor arguments, every optional member stays empty and every flag is
// false, except rowsAreAllRequired and restartsOnStaleGrant, which start true.
TEST_F(PermissionsTest, TheInitialiserDefaults) {
    const QMPermission p("mic", "Microphone", "b", {"1", "2", "3"}, "never", Pane::microphone(), [] { return true; });
    EXPECT_FALSE(p.checkboxProbe);
    EXPECT_FALSE(p.request);
    EXPECT_FALSE(p.isOptional);
    EXPECT_FALSE(p.costOfSkipping);
    EXPECT_TRUE(p.rowsToTick.empty());
    EXPECT_FALSE(p.rowNote);
    EXPECT_TRUE(p.rowsAreAllRequired);
    EXPECT_FALSE(p.dialogImageName);
    EXPECT_FALSE(p.hero);
    EXPECT_FALSE(p.requiresManualDrag);
    EXPECT_TRUE(p.restartsOnStaleGrant);
}

// Trust (accessibility) and listen-event state as the grant table holds them; the route holds on
// every system.
struct RouteRow {
    std::string name;
    State accessibility;
    State listenEvent;
    bool routes;
};
// Deriving from PermissionsTest as well as the parameter interface gives each row the fixture's
// fresh privacy script and system version.
class Route : public PermissionsTest, public testing::WithParamInterface<RouteRow> {};

// Each row sets the Accessibility trust and the Input Monitoring state in the scripted grant table
// before any entry is built.
TEST_P(Route, TrustedButDeniedListenEventGoesToInputMonitoring) {
    const auto& row = GetParam();
    platform::Privacy::Script::set(platform::Privacy::accessibility, row.accessibility);
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, row.listenEvent);
    // listenEventDenied looks only at the Input Monitoring state: it is true for every denied row,
    // trusted or not.
    EXPECT_EQ(QMPermissionProbes::listenEventDenied(), row.listenEvent == State::denied);
    for (int major : {26, 27}) {
        platform::System::setOSVersion({major, 0, 0});
        // The Accessibility entry and a microphone entry are made on each version, because routing
        // is decided when they are asked, on either system.
        const QMPermission acc = entry(Pane::accessibility());
        const QMPermission mic = entry(Pane::microphone(), "microphone");
        EXPECT_EQ(acc.routesToInputMonitoring(), row.routes) << major;
        EXPECT_EQ(acc.openURL(), row.routes ? Pane::inputMonitoring() : Pane::accessibility()) << major;
        // When routed, the pane title is "Input Monitoring"; otherwise it is whatever
        // accessibilityPaneName gives on the current version.
        EXPECT_EQ(acc.paneTitle(), row.routes ? "Input Monitoring" : QMPermissionProbes::accessibilityPaneName())
            << major;
        EXPECT_FALSE(mic.routesToInputMonitoring());
        EXPECT_EQ(mic.openURL(), Pane::microphone());
    }
}

// Only the granted-trust, denied-listen row routes: an undetermined listen state or missing trust
// leaves the Accessibility link in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, Route,
    testing::Values(RouteRow{"trusted_denied", State::granted, State::denied, true},
                    RouteRow{"trusted_undetermined", State::granted, State::notDetermined, false},
                    RouteRow{"trusted_granted", State::granted, State::granted, false},
                    RouteRow{"untrusted_denied", State::denied, State::denied, false},
                    RouteRow{"undetermined_denied", State::notDetermined, State::denied, false}),
    murmelo::test::ByName());

// paneFor(link, a, b) returns the Input Monitoring link only for the exact Accessibility link with
// both flags true; any other link, including one with a trailing "/", is returned as is for all
// four flag pairs.
TEST(PaneFor, NeedsTheAccessibilityLinkAndBothFlags) {
    EXPECT_EQ(QMPermissionProbes::paneFor(Pane::accessibility(), true, true), Pane::inputMonitoring());
    EXPECT_EQ(QMPermissionProbes::paneFor(Pane::accessibility(), true, false), Pane::accessibility());
    EXPECT_EQ(QMPermissionProbes::paneFor(Pane::accessibility(), false, true), Pane::accessibility());
    EXPECT_EQ(QMPermissionProbes::paneFor(Pane::accessibility(), false, false), Pane::accessibility());
    for (const std::string& other : {Pane::microphone(), Pane::fullDisk(), Pane::accessibility() + "/"})
        for (bool a : {false, true})
            for (bool b : {false, true}) EXPECT_EQ(QMPermissionProbes::paneFor(other, a, b), other);
}

// The pane functions return references; holding their addresses checks that repeated calls hand
// back the same string object.
TEST(PaneLinks, TheEightListsAreDistinctSystemSettingsLinksMadeOnce) {
    const std::vector<const std::string*> links = {&Pane::accessibility(), &Pane::screenRecording(),
                                                   &Pane::inputMonitoring(), &Pane::fullDisk(),
                                                   &Pane::microphone(),      &Pane::camera(),
                                                   &Pane::automation(),      &Pane::loginItems()};
    // The same address from a second call shows the link is made once, not rebuilt per call.
    EXPECT_EQ(&Pane::accessibility(), links[0]);
    EXPECT_EQ(Pane::screenRecording(), "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
    EXPECT_EQ(Pane::loginItems(), "x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
    // All 28 pairs of the eight links are compared, so no two lists share a link.
    for (size_t i = 0; i < links.size(); ++i)
        for (size_t j = i + 1; j < links.size(); ++j) EXPECT_NE(*links[i], *links[j]);
}

// ---- the product ----

TEST_F(PermissionsTest, TheAppsProductHeadsWithItsHeadline) {
    // The third argument is the reopen-place hint, the fourth the summary lead and the fifth the
    // headline, as ProductTexts also passes them.
    const QMWizardProduct murmelo("Murmelo", "murmelo", std::nullopt, std::nullopt, "Type as easy as you speak.");
    EXPECT_EQ(murmelo.setupHeading(), "Type as easy as you speak.");
    // With a headline but no summary lead, the lead line becomes "Set up <name>." with a full
    // stop, unlike the heading used when there is no headline.
    EXPECT_EQ(murmelo.leadLine(), "Set up Murmelo.");
    // Without a hint, reopenPlace falls back to the product name followed by " Settings".
    EXPECT_EQ(murmelo.reopenPlace(), "Murmelo Settings");
    EXPECT_TRUE(murmelo.legacyBundleIdentifiers.empty());
    EXPECT_TRUE(murmelo.ownedBundleFolders.empty());
}

// summaryLead and headline are the optional inputs; heading and lead are what setupHeading and
// leadLine must return for them.
struct ProductRow {
    std::string name;
    std::optional<std::string> summaryLead;
    std::optional<std::string> headline;
    std::string heading;
    std::optional<std::string> lead;
};
class ProductTexts : public testing::TestWithParam<ProductRow> {};

TEST_P(ProductTexts, HeadingAndLeadLine) {
    const auto& row = GetParam();
    const QMWizardProduct p("Acme", "acme", std::nullopt, row.summaryLead, row.headline);
    EXPECT_EQ(p.setupHeading(), row.heading);
    EXPECT_EQ(p.leadLine(), row.lead);
}

// A headline of only spaces, tabs or line breaks counts as none, giving "Set up Acme" without a
// stop; a lead is trimmed, and a blank lead with a real headline gives "Set up Acme.".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductTexts,
    testing::Values(
        ProductRow{"nothing", std::nullopt, std::nullopt, "Set up Acme", std::nullopt},
        ProductRow{"blank_headline", std::nullopt, std::string(" \t\n "), "Set up Acme", std::nullopt},
        ProductRow{"blank_headline_with_lead", std::string("Lead."), std::string("   "), "Set up Acme", "Lead."},
        ProductRow{"lead_trimmed", std::string(" \n It types for you.\n "), std::nullopt, "Set up Acme",
                   "It types for you."},
        ProductRow{"blank_lead_with_headline", std::string(" \t\n"), std::string("Go."), "Go.", "Set up Acme."},
        // A non-blank headline is kept as given, spaces and all.
        ProductRow{"headline_kept_untrimmed", std::nullopt, std::string(" Go. "), " Go. ", "Set up Acme."}),
    murmelo::test::ByName());

TEST_F(PermissionsTest, ReopenPlaceTakesTheHint) {
    EXPECT_EQ(QMWizardProduct("Acme", "acme", "the menu bar").reopenPlace(), "the menu bar");
}

// bundleDisplayName takes CFBundleDisplayName, then CFBundleName, then the product name, skipping
// a key that is missing or does not hold text.
TEST_F(PermissionsTest, BundleDisplayNameFallsBackOnlyToTexts) {
    const QMWizardProduct p("Acme", "acme");
    platform::Bundle::setInfo("CFBundleDisplayName", "Acme Display");
    platform::Bundle::setInfo("CFBundleName", "AcmeName");
    EXPECT_EQ(p.bundleDisplayName(), "Acme Display");
    platform::Bundle::setInfo("CFBundleDisplayName", std::nullopt);
    EXPECT_EQ(p.bundleDisplayName(), "AcmeName");
    // A number under either key is not held as text.
    platform::Bundle::setInfoNumber("CFBundleDisplayName", 7);
    EXPECT_EQ(p.bundleDisplayName(), "AcmeName");
    platform::Bundle::setInfoNumber("CFBundleName", 12);
    EXPECT_EQ(p.bundleDisplayName(), "Acme");
    // The number set under CFBundleName is still stored and readable as a number;
    // bundleDisplayName only declines to use it.
    EXPECT_EQ(platform::Bundle::infoNumber("CFBundleName"), 12);
    platform::Bundle::setInfo("CFBundleName", std::nullopt);
    EXPECT_EQ(p.bundleDisplayName(), "Acme");
}

// The dispositions round-trip through their lower-case words, and enumFromRaw is case-sensitive:
// "Rename" gives an empty optional.
TEST_F(PermissionsTest, OwnedFolderDispositionsAreStoredByTheirWords) {
    EXPECT_EQ(rawValue(QMOwnedBundleFolder::Disposition::remove), "remove");
    EXPECT_EQ(enumFromRaw<QMOwnedBundleFolder::Disposition>("rename"), QMOwnedBundleFolder::Disposition::rename);
    EXPECT_FALSE(enumFromRaw<QMOwnedBundleFolder::Disposition>("Rename"));
}

// ---- the dialog picture ----

TEST_F(PermissionsTest, DialogPictureTakesTheAppearancesVariantElseTheBareImage) {
    // setImageResource fills the bundle's image lookup directly; std::nullopt later removes an
    // entry.
    platform::Bundle::setImageResource("dlg", std::string("bare"));
    platform::Bundle::setImageResource("dlg-dark", std::string("dark"));
    // With the dark appearance the "-dark" variant wins over the bare image; with the light one
    // the bare image is taken.
    EXPECT_EQ(QMPermission::resolveDialogImage("dlg", true), "dark");
    EXPECT_EQ(QMPermission::resolveDialogImage("dlg", false), "bare");
    platform::Bundle::setImageResource("dlg", std::nullopt);
    // With the bare image gone and no "-light" variant, the light appearance finds nothing; a name
    // with no images at all gives nothing either.
    EXPECT_EQ(QMPermission::resolveDialogImage("dlg", false), std::nullopt);
    EXPECT_EQ(QMPermission::resolveDialogImage("missing", true), std::nullopt);
}

TEST_F(PermissionsTest, DialogPicturesAreReadFromTheBundlesResources) {
    // Here the images come from real files: the light appearance picks up "<name>-light.png" from
    // the bundle's Contents/Resources.
    platform::Bundle::setBundlePath("/Applications/Acme.app");
    const std::string resources = platform::Paths::system("/Applications/Acme.app/Contents/Resources");
    std::filesystem::create_directories(resources);
    ASSERT_TRUE(platform::Files::atomicWrite(resources + "/Allow Dialog-light.png", "light-bytes"));
    EXPECT_EQ(QMPermission::resolveDialogImage("Allow Dialog", false), "light-bytes");
    // The dark appearance finds no "-dark" file and does not fall back to the light variant, so it
    // gets nothing.
    EXPECT_EQ(QMPermission::resolveDialogImage("Allow Dialog", true), std::nullopt);
    // A name cannot reach outside the resources.
    ASSERT_TRUE(platform::Files::atomicWrite(
        platform::Paths::system("/Applications/Acme.app/Contents/secret.png"), "x"));
    // A file does exist one level above Resources, yet a name climbing out with ".." still reads
    // as no image.
    EXPECT_EQ(platform::Bundle::imageResource("../secret"), std::nullopt);
}

}  // namespace
