// The permission screen's words and block choices read from its model: the step row and badge, the
// blocks between the boundary callout and the actions for each reading, the rows-to-tick heading, the
// repair and hint texts, the System Settings restart line's four rules, the primary label and its
// width rule, the skip link, the status line, the wait line with and without other copies, and the
// waiting status's link.
#include "ScreensFixture.h"

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <cmath>

namespace murmelo::test {
namespace {

using Block = PermissionScreen::Block;
using Status = PermissionScreen::Status;
using Blocks = std::vector<Block>;

// Builds screens through ScreensTest's screen() and plain() and drives their wait counter
// directly.
class PermissionScreenTexts : public ScreensTest {
protected:
    // The screen after `seconds` counted seconds of waiting (no fresh hook installed).
    static void wait(const PermissionScreen& s, int seconds) {
        // Each waitTick() counts one second of waiting, so wait(s, 45) puts a screen at 45 counted
        // seconds.
        for (int i = 0; i < seconds; ++i) s.waitTick();
    }
    // Writes a minimal app bundle (an Info.plist with a bundle identifier and display name) at
    // path and registers it with LaunchServices, so it counts as another installed copy. It
    // returns the same path.
    static std::string bundleCopy(const std::string& path, const std::string& display) {
        platform::Files::makeDirs(path + "/Contents", 0755);
        const nlohmann::json info = {{"CFBundleIdentifier", "com.norvane.murmelo"}, {"CFBundleDisplayName", display}};
        platform::Files::atomicWrite(path + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
        platform::LaunchServices::registerBundle(path);
        return path;
    }
};

TEST_F(PermissionScreenTexts, StepRowBadgeAndMark) {
    auto optional = plain("screen", "Screen", Pane::screenRecording(), true);
    // The step text shows index + 1, so index 1 of 4 reads "Step 2 of 4".
    EXPECT_EQ(screen(mic(), {.index = 1, .total = 4}).stepText(), "Step 2 of 4");
    EXPECT_EQ(screen(mic(), {.index = 0, .total = 1}).stepText(), "Step 1 of 1");
    EXPECT_EQ(screen(mic()).badge(), PermissionScreen::Badge::none);
    EXPECT_EQ(screen(optional).badge(), PermissionScreen::Badge::optional);
    // Granted wins over optional.
    EXPECT_EQ(screen(optional, {.granted = true}).badge(), PermissionScreen::Badge::granted);
    // The mark shows only when the permission has no hero picture; setting a hero, even one that
    // returns null, hides it.
    EXPECT_TRUE(screen(mic()).showsMark());
    auto withHero = mic();
    withHero.hero = QMPermission::Hero([](bool) { return nullptr; });
    EXPECT_FALSE(screen(withHero).showsMark());
}

// Worked cases: after pressing, guidance stays alone at 44 counted seconds, and the stale row hint
// joins it at 45. A staged asked flag gets no hint even at 90 seconds. The legacy notice needs the
// cleared set to hold this permission's service name ("Camera" does not count) and a pane that has
// a service. A dead tick shows only the repair callout.
TEST_F(PermissionScreenTexts, MiddleBlocksByReading) {
    auto withService = mic();  // the microphone list has a privacy service name
    auto noService = plain("auto", "Automation", Pane::loginItems());
    struct Case {
        const char* name;
        QMPermission permission;
        Staged staged;
        int waited;
        std::set<std::string> cleared;
        Blocks blocks;
    };
    const std::vector<Case> cases = {
        {"granted", withService, {.granted = true}, 0, {}, {}},
        {"off, not asked", withService, {}, 0, {}, {Block::guidance}},
        {"off, asked, 44 s", withService, {}, 44, {}, {Block::guidance}},
        {"off, asked, 45 s", withService, {}, 45, {}, {Block::guidance, Block::staleRowHint}},
        {"staged as asked, 90 s", withService, {.asked = true}, 90, {}, {Block::guidance}},
        {"legacy cleared", withService, {}, 0, {"Microphone"}, {Block::legacyNotice, Block::guidance}},
        {"cleared for another service only", withService, {}, 0, {"Camera"}, {Block::guidance}},
        {"staged legacy notice", withService, {.legacy = true}, 0, {}, {Block::legacyNotice, Block::guidance}},
        {"staged legacy, no service for the pane", noService, {.legacy = true}, 0, {"Microphone"}, {Block::guidance}},
        {"dead tick, no relaunch", withService, {.dead = true}, 0, {}, {Block::repairCallout}},
        {"dead tick, relaunched, 90 s", withService, {.dead = true, .relaunched = true}, 90, {}, {Block::repairCallout}},
    };
    for (const auto& c : cases) {
        // The legacy repair state is reset and refilled on every case so cleared service names
        // from one case do not carry into the next.
        QMLegacyIdentityRepair::resetRunForTesting();
        QMLegacyIdentityRepair::Status::shared().add(c.cleared);
        const auto s = screen(c.permission, c.staged);
        // Only the cases that wait without a staged asked flag are marked as pressed. The counted
        // seconds then belong to a real ask, while the staged case keeps didAsk as staged.
        if (c.waited > 0 && !c.staged.asked) s.state->didAsk = true;
        wait(s, c.waited);
        EXPECT_EQ(s.middleBlocks(), c.blocks) << c.name;
    }
}

TEST_F(PermissionScreenTexts, StaleRowHintIsWithheldWhileRestarting) {
    const auto s = screen(mic());
    s.state->didAsk = true;
    wait(s, 50);
    // Even past the 45-second threshold, a restarting screen keeps only the guidance block.
    s.state->restarting = true;
    EXPECT_EQ(s.middleBlocks(), Blocks{Block::guidance});
}

TEST_F(PermissionScreenTexts, RowsPartAndHeading) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool allRequired;
        std::optional<std::string> note;
        bool part, list;
        std::string heading;
    };
    // Headings by row count: one row always reads "Turn on this entry:", whatever allRequired
    // says. Two or three rows with allRequired take the both or all-3 text, and without it the
    // per-app text.
    const std::string three = "Turn on all 3 of these entries. macOS treats them as separate apps, and Murmelo only works when all of them are on:";
    const std::string two = "Turn on both of these entries. macOS treats them as separate apps, and Murmelo only works when both are on:";
    const std::string each = "Turn on each one you want. macOS asks per app, so turning on one does not turn on the others:";
    // A single row equal to the product name, with no note, shows no rows part at all. The
    // comparison is case-sensitive, so "murmelo" is a real entry. A note alone, even an empty
    // string, shows the part without a list.
    const std::vector<Case> cases = {
        {"no rows, no note", {}, true, std::nullopt, false, false, ""},
        {"exactly the product name", {"Murmelo"}, true, std::nullopt, false, false, ""},
        {"exactly the product name, with a note", {"Murmelo"}, true, "Look under M.", true, false, ""},
        {"the name in another case is a real entry", {"murmelo"}, true, std::nullopt, true, true, "Turn on this entry:"},
        {"one row, all required", {"Helper"}, true, std::nullopt, true, true, "Turn on this entry:"},
        {"one row, not all required", {"Helper"}, false, std::nullopt, true, true, "Turn on this entry:"},
        {"two rows, all required", {"A", "B"}, true, std::nullopt, true, true, two},
        {"three rows, all required", {"A", "B", "C"}, true, std::nullopt, true, true, three},
        {"three rows, each", {"A", "B", "C"}, false, std::nullopt, true, true, each},
        {"an empty note still shows", {}, true, "", true, false, ""},
    };
    for (const auto& c : cases) {
        auto p = mic();
        p.rowsToTick = c.rows;
        p.rowsAreAllRequired = c.allRequired;
        p.rowNote = c.note;
        const auto s = screen(p);
        EXPECT_EQ(s.showsRowsPart(), c.part) << c.name;
        EXPECT_EQ(s.showsRowList(), c.list) << c.name;
        if (c.list) {
            EXPECT_EQ(s.rowsHeading(), c.heading) << c.name;
        }
    }
}

TEST_F(PermissionScreenTexts, LegacyNoticeCarriesTheRestartLineAndDropsTheRowNote) {
    auto p = plain("accessibility", "Accessibility", Pane::accessibility());
    p.rowNote = "Look for the helper too.";
    const auto normal = screen(p);
    EXPECT_EQ(normal.rowNote(), std::optional<std::string>("Look for the helper too."));
    const auto staged = screen(p, {.legacy = true});
    // With the legacy notice staged, the row note is dropped and the guidance block's restart line
    // is withheld. The restart sentence is carried inside the notice text instead.
    EXPECT_FALSE(staged.rowNote());
    EXPECT_FALSE(staged.showsGuidanceRestartLine());
    const std::string text = staged.legacyNoticeText();
    EXPECT_EQ(text.rfind("Old copies of Murmelo were holding this permission; they are cleared. Turn on ", 0), 0u) << text;
    // Accessibility takes the app by dragging: the plus line, then the still-open line.
    const auto plus = QMPermissionWizard::plusLine(p, platform::Bundle::bundlePath());
    ASSERT_TRUE(plus);
    // The plus line sits between " once more. " and the still-open sentence in the notice.
    EXPECT_NE(text.find(" once more. " + *plus + " System Settings is still open from before"), std::string::npos) << text;
}

TEST_F(PermissionScreenTexts, SettingsRestartLineRules) {
    const std::string stillOpen =
        "System Settings is still open from before, so it points at the old copy. Opening it quits it in the background "
        "and reopens it at this list; nothing else on your screen is touched.";
    const std::string restarted =
        "System Settings was restarted in the background so it lists this copy; nothing else on your screen was touched.";
    // A product whose last argument lists an old bundle identifier, the case the restart rules
    // check against.
    const QMWizardProduct legacy("Murmelo", "murmelo", std::nullopt, std::nullopt, std::nullopt, {"com.example.old"});

    // 4: nothing applies.
    EXPECT_FALSE(screen(mic(), {}, legacy).settingsRestartLine());
    // 1: staged.
    EXPECT_EQ(screen(mic(), {.legacy = true}).settingsRestartLine(), stillOpen);
    // 2: not asked, and opening now would quit a System Settings that predates the identity change.
    platform::RunningApps::Launch how;
    how.bundleIdentifier = QMSystemSettingsRefresh::bundleID;
    how.localizedName = "System Settings";
    platform::RunningApps::launch(how);
    // Advancing 5 s puts the System Settings launch before the identity change recorded at the new
    // time, so wouldQuitNow holds.
    platform::Clock::advance(5);
    QMSystemSettingsRefresh::recordIdentityChange("murmelo", platform::Clock::now());
    ASSERT_TRUE(QMSystemSettingsRefresh::wouldQuitNow(legacy));
    EXPECT_EQ(screen(mic(), {}, legacy).settingsRestartLine(), stillOpen);
    EXPECT_TRUE(screen(mic(), {}, legacy).showsGuidanceRestartLine());
    // Once asked, rule 2 no longer applies and rule 3 needs a restart time.
    EXPECT_FALSE(screen(mic(), {.asked = true}, legacy).settingsRestartLine());
    // After a restart time is recorded, the restarted line shows for an asked screen, whether the
    // ask was staged or set by pressing.
    QMSystemSettingsRefresh::Status::shared().setRestartedAt(platform::Clock::now());
    EXPECT_EQ(screen(mic(), {.asked = true}, legacy).settingsRestartLine(), restarted);
    const auto pressed = screen(mic(), {}, legacy);
    pressed.state->didAsk = true;
    EXPECT_EQ(pressed.settingsRestartLine(), restarted);
}

TEST_F(PermissionScreenTexts, RepairTextsBeforeAndAfterARelaunch) {
    const auto before = screen(mic(), {.dead = true});
    EXPECT_EQ(before.repairParagraph(),
              "System Settings already lists Murmelo as on, yet macOS is not honoring that grant for this copy of the app. "
              "A grant takes effect at the app's next launch, so start with a relaunch. Murmelo comes straight back, and "
              "this window reopens if there is anything left to do.");
    EXPECT_TRUE(before.repairSteps().empty());
    // The relaunch mark counts like the staged flag.
    QMPermissionWizard::markRelaunchAttempted("mic");
    const auto after = screen(mic(), {.dead = true});
    EXPECT_EQ(after.repairParagraph(),
              "A relaunch did not fix it, so the row that is on almost certainly belongs to an older copy of Murmelo. macOS "
              "ties each grant to the exact app that asked, and a moved or updated copy inherits nothing. Repair it in the "
              "pane:");
    EXPECT_EQ(after.repairSteps(),
              (std::vector<std::string>{"Turn the Murmelo row off, and remove it with the minus button if one is shown.",
                                        "Back here, click Enable Microphone: macOS adds this copy to the list.",
                                        "Turn the new row on, then relaunch Murmelo once more."}));
    EXPECT_EQ(after.staleHintParagraph(),
              "If Murmelo already shows as on in that list, the switch belongs to an earlier copy of the app, and macOS "
              "honors it only for that copy. Adding it again takes a few seconds:");
    EXPECT_EQ(after.staleHintSteps(),
              (std::vector<std::string>{
                  "In System Settings, turn Murmelo off, select it, and click the minus button under the list.",
                  "Back here, click Waiting for macOS. It reopens the list and macOS adds this copy.",
                  "Switch the new Murmelo row on. This screen moves on by itself."}));
}

// Worked cases: a dead tick before a relaunch always offers "Relaunch Murmelo" and is never
// waiting, even when asked. After a relaunch, an asked dead tick waits with the repair status. A
// granted screen offers Continue and no skip link. An optional permission's link reads "Skip". A
// cost of skipping replaces the hint in the status line.
TEST_F(PermissionScreenTexts, PrimaryLabelSkipAndStatusByState) {
    auto costly = mic();
    costly.costOfSkipping = "Without it nothing is heard.";
    struct Case {
        const char* name;
        QMPermission permission;
        Staged staged;
        std::string label;
        bool waiting;
        std::optional<std::string> skip;
        Status status;
        std::string statusText;
    };
    const std::string hint = "Opens System Settings at the Microphone list.";
    const std::string dead =
        "The repair above is the path here. This screen keeps checking, and the moment the grant really works it turns green.";
    const std::vector<Case> cases = {
        {"off, not asked", mic(), {}, "Open Microphone Settings", false, "Skip for now", Status::hint, hint},
        {"off, not asked, with a cost", costly, {}, "Open Microphone Settings", false, "Skip for now",
         Status::costOfSkipping, "Without it nothing is heard."},
        {"asked", mic(), {.asked = true}, "Waiting for macOS", true, "Skip for now", Status::waiting,
         "Switch on Murmelo in the list that just opened. This screen moves on by itself. Still waiting after a minute?"},
        {"dead tick, no relaunch", mic(), {.dead = true}, "Relaunch Murmelo", false, "Skip for now", Status::waiting, dead},
        {"dead tick, relaunched, not asked", mic(), {.dead = true, .relaunched = true}, "Open Microphone Settings", false,
         "Skip for now", Status::waiting, dead},
        {"dead tick, relaunched, asked", mic(), {.dead = true, .asked = true, .relaunched = true}, "Waiting for macOS", true,
         "Skip for now", Status::waiting, dead},
        {"dead tick, asked, no relaunch: not waiting", mic(), {.dead = true, .asked = true}, "Relaunch Murmelo", false,
         "Skip for now", Status::waiting, dead},
        {"granted", mic(), {.granted = true, .asked = true}, "Continue", false, std::nullopt, Status::granted,
         "Microphone is on."},
        {"optional", plain("cam", "Camera", Pane::camera(), true), {}, "Open Camera Settings", false, "Skip", Status::hint,
         "Opens System Settings at the Camera list."},
    };
    for (const auto& c : cases) {
        const auto s = screen(c.permission, c.staged);
        EXPECT_EQ(s.primaryLabel(), c.label) << c.name;
        EXPECT_EQ(s.isWaiting(), c.waiting) << c.name;
        EXPECT_EQ(s.skipLabel(), c.skip) << c.name;
        EXPECT_EQ(s.statusKind(), c.status) << c.name;
        EXPECT_EQ(s.statusText(), c.statusText) << c.name;
        // The accessibility label is the visible label, except while waiting, when it becomes a
        // sentence naming the permission and what pressing does.
        EXPECT_EQ(s.primaryAccessibilityLabel(),
                  c.waiting ? "Waiting for macOS to switch on " + c.permission.title + ". Press to open System Settings again."
                            : c.label)
            << c.name;
    }
}

// With Accessibility reading granted and Input Monitoring denied, the primary action is sent to
// the Input Monitoring list, and its label names that list.
TEST_F(PermissionScreenTexts, AccessibilityRoutedToInputMonitoringNamesThatList) {
    auto p = plain("accessibility", "Accessibility", Pane::accessibility());
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::denied);
    EXPECT_EQ(screen(p).primaryLabel(), "Open Input Monitoring Settings");
}

// Worked numbers: the widest of the three labels is "Open Microphone Settings", 24 × 7 = 168.
// Adding 26 gives 194, and the button is 194 + 44 = 238 for every state. A 10-point measure gives
// far less, so the button is floored at 230. A 100.2 measure gives 126.2, rounded up to 127. The
// 47-character relaunch label gives 7 × 47 + 44 = 373, wider than 238.
TEST_F(PermissionScreenTexts, ButtonWidthIsOneForTheThreeLabelsAndGrowsForALongRelaunch) {
    // A fixed measure: 7 points a character.
    const PermissionScreen::Measure measure = [](const std::string& s) { return 7.0 * double(s.size()); };
    const auto open = screen(mic());
    const auto waiting = screen(mic(), {.asked = true});
    const auto done = screen(mic(), {.granted = true});
    // "Open Microphone Settings" (24 characters) is the widest: W = 168 + 26.
    EXPECT_EQ(open.labelMinimumWidth(measure), 194);
    EXPECT_EQ(open.primaryButtonWidth(measure), 194 + 44);
    EXPECT_EQ(waiting.primaryButtonWidth(measure), open.primaryButtonWidth(measure));
    EXPECT_EQ(done.primaryButtonWidth(measure), open.primaryButtonWidth(measure));
    // Short labels still make a button 230 wide.
    auto tiny = plain("x", "X", Pane::camera());
    EXPECT_EQ(screen(tiny).primaryButtonWidth([](const std::string&) { return 10.0; }), 230);
    // W rounds up to a whole point.
    EXPECT_EQ(screen(tiny).labelMinimumWidth([](const std::string&) { return 100.2; }), 127);
    // A long product name's relaunch label widens the button.
    const QMWizardProduct longName("Murmelo Dictation Professional Edition", "m");
    const auto relaunch = screen(mic(), {.dead = true}, longName);
    EXPECT_EQ(relaunch.primaryLabel(), "Relaunch Murmelo Dictation Professional Edition");
    EXPECT_EQ(relaunch.primaryButtonWidth(measure), 7.0 * 47 + 44);
    EXPECT_GT(relaunch.primaryButtonWidth(measure), open.primaryButtonWidth(measure));
}

TEST_F(PermissionScreenTexts, DialogPictureWidth) {
    // Zero, negative and NaN second arguments all give the same width, 298.08, for a first
    // argument of 600.
    EXPECT_DOUBLE_EQ(PermissionScreen::dialogWidth(600, 276), 300);
    EXPECT_DOUBLE_EQ(PermissionScreen::dialogWidth(600, 0), 298.08);
    EXPECT_DOUBLE_EQ(PermissionScreen::dialogWidth(600, -3), 298.08);
    EXPECT_DOUBLE_EQ(PermissionScreen::dialogWidth(600, std::nan("")), 298.08);
}

// Each case installs this copy and a twin copy under their own display names. The wait line names
// the other listing at once, and gains the tail only when 25 counted seconds are reached, not at
// 24.
TEST_F(PermissionScreenTexts, WaitLineWithOtherCopies) {
    const std::string home = platform::Paths::home();
    struct Case {
        const char* name;
        std::string selfName, twinName;
        std::string before25, tail;
    };
    const std::string tail = " Already on? macOS is reporting it only to a newly launched copy:";
    const std::vector<Case> cases = {
        {"listed under another name", "Murmelo", "Murmelo Dev",
         "Switch on Murmelo in the list that just opened. It may be listed as \u201CMurmelo Dev\u201D, the name of another "
         "copy of this app on this Mac. Look for that row too.",
         tail},
        {"this copy listed under the twin's name, other case", "murmelo beta", "Murmelo Beta",
         "Switch on Murmelo in the list that just opened. Some lists show it as \u201Cmurmelo beta\u201D.", tail},
    };
    for (const auto& c : cases) {
        // Forgets the twins found in the previous case, so each case sees only its own two
        // bundles.
        QMBundleTwins::resetAllForTesting();
        // File names count as listed names too: this copy's is the product's own.
        const std::string self = bundleCopy(home + "/Apps-" + c.selfName + "/Murmelo.app", c.selfName);
        bundleCopy(home + "/Build-" + c.twinName + "/" + c.twinName + ".app", c.twinName);
        // Makes the first bundle the running copy, so the other one is the twin.
        platform::Bundle::setBundlePath(self);
        const auto s = screen(mic());
        s.state->didAsk = true;
        wait(s, 24);
        EXPECT_EQ(s.waitLine(), c.before25) << c.name;
        wait(s, 1);
        EXPECT_EQ(s.waitLine(), c.before25 + c.tail) << c.name;
    }
}

TEST_F(PermissionScreenTexts, WaitLineWithoutOtherCopiesKeepsItsQuestion) {
    const auto s = screen(mic());
    s.state->didAsk = true;
    const std::string line =
        "Switch on Murmelo in the list that just opened. This screen moves on by itself. Still waiting after a minute?";
    EXPECT_EQ(s.waitLine(), line);
    // With no other copies, the wait line never changes over time; 30 counted seconds leave it as
    // it was.
    wait(s, 30);
    EXPECT_EQ(s.waitLine(), line);
    // A drag-capable list gets the plus line before the question.
    const auto acc = screen(plain("accessibility", "Accessibility", Pane::accessibility()), {.asked = true});
    const auto plus = QMPermissionWizard::plusLine(acc.permission, platform::Bundle::bundlePath());
    ASSERT_TRUE(plus);
    EXPECT_EQ(acc.waitLine(), "Switch on Murmelo in the list that just opened. " + *plus +
                                  " This screen moves on by itself. Still waiting after a minute?");
}

TEST_F(PermissionScreenTexts, WaitingStatusLink) {
    struct Case {
        const char* name;
        Staged staged;
        bool restarting;
        bool link;
    };
    // The link is offered while asked and not restarting. For a dead tick, it appears only after a
    // relaunch. In every case the status text is the wait line itself.
    const std::vector<Case> cases = {
        {"asked", {.asked = true}, false, true},
        {"restarting", {.asked = true}, true, false},
        {"dead tick before a relaunch", {.dead = true}, false, false},
        {"dead tick after a relaunch", {.dead = true, .relaunched = true}, false, true},
    };
    for (const auto& c : cases) {
        const auto s = screen(mic(), c.staged);
        s.state->restarting = c.restarting;
        const auto w = s.waitingStatus();
        EXPECT_EQ(w.link, c.link) << c.name;
        EXPECT_EQ(w.text, s.waitLine()) << c.name;
    }
    const auto restarting = screen(mic(), {.asked = true});
    restarting.state->restarting = true;
    EXPECT_EQ(restarting.waitLine(), "macOS has switched it on. Restarting Murmelo so it can see that.");
    EXPECT_EQ(PermissionScreen::quitAndReopenURL, "qm-wizard://quit-and-reopen");
}

TEST_F(PermissionScreenTexts, LinksRelaunchOrGoToTheOpener) {
    // The quit-and-reopen URL is handled in place: it counts one quit and opens nothing.
    EXPECT_TRUE(PermissionScreen::handleLink("qm-wizard://quit-and-reopen"));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(platform::URLOpener::opened().empty());
    // Any other URL returns false and goes to the opener, in the order given; only the exact
    // quit-and-reopen URL is treated as handled.
    EXPECT_FALSE(PermissionScreen::handleLink("https://example.com/help"));
    EXPECT_FALSE(PermissionScreen::handleLink("qm-wizard://something-else"));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(platform::URLOpener::opened(),
              (std::vector<std::string>{"https://example.com/help", "qm-wizard://something-else"}));
}

// The drag guide shows only for a manual-drag permission that is not granted, not a dead tick and
// has no dialog picture; a list that is not manual never shows it.
TEST_F(PermissionScreenTexts, DragGuideOnlyForAHandFilledListWithoutADialogPicture) {
    auto manual = plain("disk", "Full Disk Access", Pane::fullDisk());
    manual.requiresManualDrag = true;
    EXPECT_TRUE(screen(manual).showsDragGuide());
    EXPECT_FALSE(screen(manual, {.granted = true}).showsDragGuide());
    EXPECT_FALSE(screen(manual, {.dead = true}).showsDragGuide());
    auto pictured = manual;
    pictured.dialogImageName = "disk-dialog";
    EXPECT_FALSE(screen(pictured).showsDragGuide());
    EXPECT_FALSE(screen(mic()).showsDragGuide());
}

}  // namespace
}  // namespace murmelo::test
