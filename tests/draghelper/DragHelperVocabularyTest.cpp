// The drag helper's vocabulary, its panel's key rule and Escape, and the check tables its self-test
// runs.
#include "draghelper/QMDragHelperChecks.h"
#include "draghelper/QMDragHelperContrast.h"
#include "draghelper/QMDragHelperModel.h"
#include "draghelper/QMDragHelperPanel.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "platform/AppWindow.h"
#include "platform/Defaults.h"
#include "platform/LocalEvents.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <map>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;
using Pane = Helper::Pane;
using Style = Helper::Style;
using Skin = Helper::Skin;
using platform::AppEventType;

// Tests the permission drag helper's fixed vocabulary: the pane words and their System Settings
// links, the titles that change with the macOS version, the style chosen from an explicit value or
// a defaults text, and the skin chosen per bundle identifier. It then tests the panel's rule for
// taking key focus, Escape's teardown of a showing, and the self-test's check tables with their
// per-group counts. The fixture resets the OS version, VoiceOver, the current event and the
// configured remote-desktop viewer identifiers before and after each test. kViewers holds those
// viewer identifiers, and only they select the Ternwick skin.
const std::vector<std::string> kViewers = {"com.norvane.ternwickdesktop", "com.norvane.ternwick"};

class DragHelper : public testing::Test {
protected:
    void SetUp() override { reset(); }
    // Hiding comes first so that a showing's panel, timer and actions are dropped before the
    // controller-owned fields below are reset, because hide leaves those fields as they are.
    void TearDown() override {
        auto& helper = Helper::shared();
        helper.hide();
        // A closed panel is freed only on the next run-loop turn, so draining here frees it before
        // the next test builds its own windows.
        platform::RunLoop::main().drainPosted();
        // What outlives a showing goes back to a fresh controller's values for the next test.
        helper.shownAt = Helper::distantPast;
        helper.lastSeenSettings.reset();
        helper.ticks = 0;
        helper.style = Style::glass;
        helper.arrivalGeneration = 0;
        helper.yieldedAt.reset();
        helper.lastYieldReason.reset();
        reset();
    }
    static void reset() {
        // Major version 26 keeps the accessibility title at "Accessibility" unless a test moves
        // the system to 27 or later.
        platform::System::setOSVersion({26, 0, 0});
        platform::System::setVoiceOverEnabled(false);
        platform::LocalEvents::reset();
        // Without configured viewers no identifier selects the Ternwick skin, and the skin tests
        // and the skins check would fail.
        Helper::setRemoteDesktopBundleIDs(kViewers);
    }
};

TEST_F(DragHelper, PanesComeInOrderWithTheirWordsAndSettingsLinks) {
    // allCases follows declaration order, and the self-test and the settings links depend on this
    // exact order.
    const std::vector<Pane> order = allCases<Pane>();
    ASSERT_EQ(order, (std::vector<Pane>{Pane::accessibility, Pane::screenRecording, Pane::inputMonitoring,
                                        Pane::fullDiskAccess}));
    const std::map<Pane, std::pair<std::string, std::string>> expected = {
        {Pane::accessibility, {"accessibility", "Privacy_Accessibility"}},
        {Pane::screenRecording, {"screenRecording", "Privacy_ScreenCapture"}},
        {Pane::inputMonitoring, {"inputMonitoring", "Privacy_ListenEvent"}},
        {Pane::fullDiskAccess, {"fullDiskAccess", "Privacy_AllFiles"}},
    };
    for (Pane pane : order) {
        const auto& [word, anchor] = expected.at(pane);
        EXPECT_EQ(rawValue(pane), word);
        EXPECT_EQ(enumFromRaw<Pane>(word), pane);
        // Each link is the shared prefix plus the pane's anchor, and paneForSettingsURL must map
        // the link back to the same pane.
        const std::string url = "x-apple.systempreferences:com.apple.preference.security?" + anchor;
        EXPECT_EQ(Helper::settingsURL(pane), url);
        EXPECT_EQ(Helper::paneForSettingsURL(url), pane) << url;
    }
    // Parsing the raw word is exact, so a different case, surrounding spaces, an empty word or an
    // unknown word all yield nothing.
    for (const char* word : {"Accessibility", " accessibility", "accessibility ", "", "card"})
        EXPECT_FALSE(enumFromRaw<Pane>(word)) << word;
}

TEST_F(DragHelper, OnlyTheWholeSettingsLinkOfAServedListNamesAPane) {
    const std::string prefix = Helper::settingsURLPrefix;
    // Only a whole link for one of the four served lists names a pane. Other privacy lists, a
    // lower-case anchor, an upper-case scheme, a trailing slash or space, the bare prefix, an
    // empty string and a trailing query all yield nothing.
    for (const std::string& url : std::vector<std::string>{prefix + "Privacy_Microphone", prefix + "Privacy_Camera", prefix + "Privacy_Automation",
          prefix + "privacy_accessibility", std::string("X-APPLE.SYSTEMPREFERENCES:com.apple.preference.security?Privacy_Accessibility"),
          prefix + "Privacy_Accessibility/", prefix + "Privacy_Accessibility ", prefix, std::string(),
          prefix + "Privacy_AllFiles&x=1"})
        EXPECT_FALSE(Helper::paneForSettingsURL(url)) << url;
}

TEST_F(DragHelper, TheAccessibilityListIsRenamedFromMacOS27) {
    struct Row {
        int major;
        const char* accessibility;
    };
    // Rows at 0, 26, 27 and 99 pin the switch at major 27, where the accessibility title changes
    // and then stays. The other three titles never change.
    for (const Row& r : {Row{0, "Accessibility"}, Row{26, "Accessibility"}, Row{27, "Device Control and Data Access"},
                         Row{99, "Device Control and Data Access"}}) {
        EXPECT_EQ(Helper::title(Pane::accessibility, r.major), r.accessibility) << r.major;
        EXPECT_EQ(Helper::title(Pane::screenRecording, r.major), "Screen Recording");
        EXPECT_EQ(Helper::title(Pane::inputMonitoring, r.major), "Input Monitoring");
        EXPECT_EQ(Helper::title(Pane::fullDiskAccess, r.major), "Full Disk Access");
    }
    // Without a major argument, title reads the system version, which the fixture set to 26.
    EXPECT_EQ(Helper::title(Pane::accessibility), "Accessibility");
    platform::System::setOSVersion({27, 0, 0});
    EXPECT_EQ(Helper::title(Pane::accessibility), "Device Control and Data Access");
}

TEST_F(DragHelper, AnExplicitStyleWinsAndOnlyTheExactWordCardChoosesTheCard) {
    struct Row {
        std::optional<Style> explicitStyle;
        std::optional<std::string> setting;
        Style expected;
    };
    // An explicit style always wins over the setting, in both directions. With no explicit style,
    // only the exact text "card" gives the card. Any other text, a different case, a leading
    // space, an empty text or no setting at all falls back to glass.
    const Row rows[] = {
        {std::nullopt, "card", Style::card},       {std::nullopt, "neon", Style::glass},
        {std::nullopt, std::nullopt, Style::glass}, {Style::card, "glass", Style::card},
        {std::nullopt, "Card", Style::glass},      {std::nullopt, " card", Style::glass},
        {std::nullopt, "", Style::glass},          {std::nullopt, "glass", Style::glass},
        {Style::glass, "card", Style::glass},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Helper::resolvedStyle(r.explicitStyle, r.setting), r.expected) << r.setting.value_or("<none>");
    // drovemarkStyle is pinned to glass here.
    EXPECT_EQ(Helper::drovemarkStyle, Style::glass);
    EXPECT_EQ(rawValue(Style::card), "card");
    EXPECT_FALSE(enumFromRaw<Style>(" card"));
}

TEST_F(DragHelper, TheStyleSettingCountsOnlyWhenItIsAText) {
    auto& defaults = platform::Defaults::standard();
    // An integer stored under the style key is not a text, so styleSetting yields nothing and the
    // style resolves to glass.
    defaults.set(Helper::styleDefaultsKey, platform::DefaultsValue::integer(1));
    EXPECT_FALSE(Helper::styleSetting());
    EXPECT_EQ(Helper::resolvedStyle(std::nullopt, Helper::styleSetting()), Style::glass);
    defaults.set(Helper::styleDefaultsKey, platform::DefaultsValue::string("card"));
    EXPECT_EQ(Helper::resolvedStyle(std::nullopt, Helper::styleSetting()), Style::card);
    // Once the key is removed, styleSetting yields nothing again.
    defaults.remove(Helper::styleDefaultsKey);
    EXPECT_FALSE(Helper::styleSetting());
}

TEST_F(DragHelper, TheRemoteDesktopViewersGetTheTernwickSkin) {
    EXPECT_EQ(Skin::ternwick.cornerScale, 0.7);
    EXPECT_TRUE(Skin::ternwick.alwaysDark);
    EXPECT_EQ(Skin::ternwick.groundHex, 0x15171Fu);
    // The standard skin has scale 1.0, is not always dark, and has no ground colour.
    EXPECT_EQ(Skin::standard, (Skin{1.0, false, std::nullopt}));
    for (const auto& id : kViewers) EXPECT_EQ(Skin::forBundle(id), Skin::ternwick) << id;
    // Matching the identifier is exact, so an unknown identifier, an empty one, a missing one, an
    // upper-case viewer identifier and one with a trailing space all get the standard skin.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>("com.example.x"), std::optional<std::string>(""), std::optional<std::string>(),
          std::optional<std::string>("COM.NORVANE.TERNWICK"), std::optional<std::string>("com.norvane.ternwick ")})
        EXPECT_EQ(Skin::forBundle(id), Skin::standard) << id.value_or("<none>");
    // Until the app configures the viewers, no identifier selects the Ternwick skin.
    Helper::setRemoteDesktopBundleIDs({});
    EXPECT_EQ(Skin::forBundle(kViewers[0]), Skin::standard);
}

TEST_F(DragHelper, SkinsAreEqualOnlyWhenAllThreeFieldsAre) {
    // A missing ground colour differs from a set one, even when the other two fields match.
    EXPECT_NE((Skin{0.7, true, std::nullopt}), Skin::ternwick);
    EXPECT_NE((Skin{0.7, true, 0x0115171Fu}), Skin::ternwick);  // bits above 24 still count for equality
    EXPECT_NE((Skin{0.7, false, 0x15171Fu}), Skin::ternwick);
    EXPECT_EQ((Skin{0.7, true, 0x15171Fu}), Skin::ternwick);
}

// Each KeyEvent pairs an event type with whether it is aimed at the panel. With VoiceOver on, the
// panel always takes key, even with no event or with a stray mouse move. Otherwise only a left,
// right or other mouse-down, or a key-down, aimed at the panel allows it. Mouse-ups, moves and
// scrolls never do, and neither does a mouse-down aimed elsewhere.
TEST_F(DragHelper, TheKeyRuleTakesKeyOnlyForAClickOrKeyAimedAtThePanelOrWithVoiceOver) {
    using P = QMDragHelperPanel;
    struct Row {
        std::optional<P::KeyEvent> event;
        bool voiceOver;
        bool expected;
    };
    const Row rows[] = {
        {std::nullopt, false, false},
        {P::KeyEvent{AppEventType::keyDown, false}, false, false},
        {P::KeyEvent{AppEventType::mouseMoved, true}, false, false},
        {P::KeyEvent{AppEventType::leftMouseUp, true}, false, false},
        {P::KeyEvent{AppEventType::scrollWheel, true}, false, false},
        {P::KeyEvent{AppEventType::leftMouseDown, false}, false, false},
        {P::KeyEvent{AppEventType::leftMouseDown, true}, false, true},
        {P::KeyEvent{AppEventType::rightMouseDown, true}, false, true},
        {P::KeyEvent{AppEventType::otherMouseDown, true}, false, true},
        {P::KeyEvent{AppEventType::keyDown, true}, false, true},
        {std::nullopt, true, true},
        {P::KeyEvent{AppEventType::mouseMoved, false}, true, true},
    };
    // On failure the message names the row's event type, its aim and the VoiceOver flag, so the
    // failing row can be found.
    for (const Row& r : rows)
        EXPECT_EQ(P::allowsKey(r.event, r.voiceOver), r.expected)
            << (r.event ? platform::LocalEvents::typeName(r.event->first) : "none") << " aimed "
            << (r.event && r.event->second) << " voiceOver " << r.voiceOver;
}

TEST_F(DragHelper, ARealPanelRefusesKeyWithoutACurrentEventUntilVoiceOverIsOn) {
    platform::AppWindow other({0, 0, 200, 100}, platform::WindowStyle::titled);
    other.makeKeyAndOrderFront();
    QMDragHelperPanel panel({0, 0, 380, 84}, platform::WindowStyle::nonactivatingPanel);
    EXPECT_EQ(panel.className(), "QMDragHelperPanel");
    EXPECT_FALSE(panel.canBecomeMain());

    panel.makeKeyAndOrderFront();  // an order-front from a timer
    EXPECT_TRUE(panel.isVisible());
    // With no current event and VoiceOver off, the order-front shows the panel but keeps it from
    // becoming key.
    EXPECT_FALSE(panel.isKey());
    EXPECT_TRUE(other.isKey()) << "the window the person works in keeps the keyboard";

    // Keys aimed at another window and mouse movement over the panel never make it key.
    platform::LocalEvents::setCurrentEvent({{AppEventType::keyDown, other.windowNumber()}});
    panel.makeKeyWindow();
    EXPECT_FALSE(panel.isKey());
    platform::LocalEvents::setCurrentEvent({{AppEventType::mouseMoved, panel.windowNumber()}});
    panel.makeKeyWindow();
    EXPECT_FALSE(panel.isKey());

    platform::LocalEvents::setCurrentEvent(std::nullopt);
    // With VoiceOver on, the panel takes key even without a current event, and the other window
    // loses key.
    platform::System::setVoiceOverEnabled(true);
    panel.makeKeyWindow();
    EXPECT_TRUE(panel.isKey());
    EXPECT_FALSE(other.isKey());
}

TEST_F(DragHelper, AClickDeliveredToThePanelMakesItKey) {
    QMDragHelperPanel panel({0, 0, 380, 84}, platform::WindowStyle::nonactivatingPanel);
    panel.orderFront();
    std::optional<bool> keyDuringClick;
    // The monitor runs while the click is the current event, so allowsKey sees a left mouse-down
    // aimed at the panel and lets it take key.
    platform::LocalEvents::addMouseMonitor({AppEventType::leftMouseDown}, [&](const platform::MouseEvent& e) {
        panel.makeKeyWindow();  // what the window server does for a click on a panel that may take key
        keyDuringClick = panel.isKey();
        return std::optional<platform::MouseEvent>(e);
    });
    platform::MouseEvent click;
    click.type = AppEventType::leftMouseDown;
    click.windowNumber = panel.windowNumber();
    platform::LocalEvents::deliverMouse(click);
    EXPECT_EQ(keyDuringClick, true);
    EXPECT_FALSE(platform::LocalEvents::currentEvent()) << "no current event once the click is handed on";
}

TEST_F(DragHelper, ThePanelIsMadeAsAFloatingClearNonActivatingPanel) {
    // Both skins build the same kind of panel. Only darkAppearance differs: it is set for an
    // always-dark skin and left unset otherwise.
    for (const Skin& skin : {Skin::standard, Skin::ternwick}) {
        auto panel = QMDragHelperPanel::make(nullptr, 380, 84, skin);
        EXPECT_EQ(panel->styleMask(), platform::WindowStyle::nonactivatingPanel);
        EXPECT_TRUE(panel->isPanel());
        EXPECT_TRUE(panel->bufferedBacking);
        EXPECT_FALSE(panel->deferred);
        EXPECT_TRUE(panel->floatingPanel);
        EXPECT_EQ(panel->level(), 3);
        EXPECT_EQ(panel->platform::Window::level, 3);
        EXPECT_FALSE(panel->hidesOnDeactivate);
        EXPECT_TRUE(panel->becomesKeyOnlyIfNeeded);
        EXPECT_FALSE(panel->opaque);
        ASSERT_TRUE(panel->backgroundColor);
        // A non-opaque panel with a zero-alpha background is fully clear, while hasShadow keeps
        // its outline visible.
        EXPECT_EQ(panel->backgroundColor->srgb(false)->a, 0);
        EXPECT_TRUE(panel->hasShadow);
        EXPECT_FALSE(panel->isReleasedWhenClosed());
        EXPECT_TRUE(panel->joinsAllSpaces);
        EXPECT_TRUE(panel->fullScreenAuxiliary);
        EXPECT_EQ(panel->frame().width, 380);
        EXPECT_EQ(panel->frame().height, 84);
        // The hosted content is sized to match the panel's 380 by 84 frame.
        ASSERT_NE(panel->host(), nullptr);
        EXPECT_EQ(panel->host()->size(), QSize(380, 84));
        if (skin.alwaysDark) EXPECT_EQ(panel->darkAppearance, true);
        else EXPECT_FALSE(panel->darkAppearance) << "a standard skin follows the system's appearance";
    }
}

TEST_F(DragHelper, TheControllerStartsHiddenWithItsFieldsAtTheirStartValues) {
    auto& helper = Helper::shared();
    // shared returns one instance, so state set by one test persists into the next unless TearDown
    // resets it.
    EXPECT_EQ(&helper, &Helper::shared());
    EXPECT_FALSE(helper.isShowing());
    EXPECT_FALSE(helper.pane);
    EXPECT_FALSE(helper.model);
    EXPECT_FALSE(helper.timer);
    EXPECT_EQ(helper.shownAt, Helper::distantPast);
    EXPECT_EQ(helper.ticks, 0);
    EXPECT_FALSE(helper.confirming);
    EXPECT_EQ(helper.style, Style::glass);
    EXPECT_EQ(helper.arrivalGeneration, 0);
    EXPECT_FALSE(Helper::lastOpenedPane());
    EXPECT_STREQ(Helper::settingsBundleID, "com.apple.systempreferences");
    EXPECT_STREQ(Helper::styleDefaultsKey, "QMDragPanelStyle");
}

// A showing as presenting leaves it: panel, model, pane, the caller's actions, a running timer.
void stageShowing(bool& grantedCalled, int& timerFired) {
    auto& helper = Helper::shared();
    helper.panel = QMDragHelperPanel::make(nullptr, 380, 84, Skin::standard);
    helper.model = std::make_shared<QMDragHelperModel>("Example", "Accessibility", Helper::Mode::add,
                                                       "/Applications/Example.app", Skin::standard,
                                                       [](bool) { return platform::Color::controlAccent(); });
    helper.pane = Pane::accessibility;
    helper.probe = [] { return false; };
    helper.onGranted = [&grantedCalled] { grantedCalled = true; };
    helper.pendingArrival = [](platform::Rect, const std::optional<QImage>&) {};
    helper.landingArrival = [](platform::Rect, const std::optional<QImage>&) {};
    helper.confirming = true;
    // The arrival generation, yield time and yield reason belong to the controller rather than to
    // the showing, so hide must leave them unchanged.
    helper.arrivalGeneration = 4;
    helper.yieldedAt = 12.0;
    helper.lastYieldReason = "dialog";
    // The timer repeats every 0.2 seconds, and the Escape test expects it to be unscheduled before
    // it ever fires.
    helper.timer = platform::RunLoop::main().addTimer(0.2, true, [&timerFired] { ++timerFired; });
}

TEST_F(DragHelper, EscapeWhileKeyHidesTheHelperAndRunsNoneOfTheCallersActions) {
    bool grantedCalled = false;
    int timerFired = 0;
    stageShowing(grantedCalled, timerFired);
    auto& helper = Helper::shared();
    const uint64_t timer = *helper.timer;
    // A left mouse-down aimed at the panel lets it take key. The current event is then cleared so
    // that Escape depends only on the panel being key.
    platform::LocalEvents::setCurrentEvent({{AppEventType::leftMouseDown, helper.panel->windowNumber()}});
    helper.panel->makeKeyWindow();
    platform::LocalEvents::setCurrentEvent(std::nullopt);
    ASSERT_TRUE(helper.panel->isKey());
    const int number = helper.panel->windowNumber();

    // cancelOperation: is the standard action Escape sends to the key window, and true means the
    // action was handled.
    EXPECT_TRUE(platform::AppWindows::performStandardAction("cancelOperation:"));

    EXPECT_FALSE(helper.isShowing());
    EXPECT_FALSE(helper.pane);
    EXPECT_FALSE(helper.model);
    EXPECT_FALSE(helper.probe);
    EXPECT_FALSE(helper.onGranted);
    EXPECT_FALSE(helper.pendingArrival);
    EXPECT_FALSE(helper.landingArrival);
    EXPECT_FALSE(helper.confirming);
    EXPECT_FALSE(helper.timer);
    // The timer is unscheduled on the run loop, not just dropped from the controller.
    EXPECT_FALSE(platform::RunLoop::main().isScheduled(timer));
    // What belongs to the controller rather than the showing stays.
    EXPECT_EQ(helper.arrivalGeneration, 4);
    EXPECT_EQ(helper.yieldedAt, 12.0);
    EXPECT_EQ(helper.lastYieldReason, "dialog");
    EXPECT_FALSE(grantedCalled);

    // The closed panel is out of the key window's place and freed on the next turn.
    auto* record = platform::AppWindows::byNumber(number);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->isVisible());
    EXPECT_FALSE(record->isKey());
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(platform::AppWindows::byNumber(number), nullptr);
    EXPECT_EQ(timerFired, 0);
}

TEST_F(DragHelper, HidingWithNothingShownChangesNothing) {
    auto& helper = Helper::shared();
    // A second hide with nothing shown must also change nothing.
    helper.hide();
    helper.hide();
    EXPECT_FALSE(helper.isShowing());
    EXPECT_FALSE(helper.pane);
}

TEST_F(DragHelper, TheCheckTablesHoldWithTheirCounts) {
    std::map<std::string, int> counts;
    std::vector<std::string> failed;
    for (const auto& c : QMDragHelperChecks::all()) {
        ++counts[c.group];
        // Failures are recorded as group and name, so one run reports every failing check.
        if (!c.passed) failed.push_back(c.group + ": " + c.name);
    }
    EXPECT_TRUE(failed.empty()) << testing::PrintToString(failed);
    // The self-test's summary line names these counts.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"placement", 9}, {"panes", 7}, {"titles", 2}, {"relaunch", 4},
                                                  {"payload", 6}, {"style", 4}, {"skins", 3}, {"glass", 2},
                                                  {"copy", 66}, {"contrast", 6}, {"yield", 9}, {"churn", 2},
                                                  {"key", 6}}));
    // The key checks leave the application's state as they found it.
    EXPECT_FALSE(platform::System::voiceOverEnabled());
    EXPECT_FALSE(platform::LocalEvents::currentEvent());
}

TEST_F(DragHelper, TheSkinCheckFailsWhenTheViewersAreNotConfigured) {
    Helper::setRemoteDesktopBundleIDs({});
    // The first skins check needs the viewer identifiers, so it fails once they are cleared.
    const auto skins = QMDragHelperChecks::skins();
    EXPECT_FALSE(skins.at(0).passed);
}

TEST_F(DragHelper, AGuardWhoseBlendFractionNeverGrowsFailsTheContrastChecks) {
    int failed = 0;
    // contrastUnderDecoy swaps in a guard whose blend fraction never grows, and at least one
    // contrast check must catch this. The plain contrast run afterwards shows that the original
    // guard is restored.
    for (const auto& c : QMDragHelperChecks::contrastUnderDecoy()) failed += c.passed ? 0 : 1;
    EXPECT_GE(failed, 1);
    // The seam is back in place afterwards.
    for (const auto& c : QMDragHelperChecks::contrast()) EXPECT_TRUE(c.passed) << c.name;
}

}  // namespace
}  // namespace murmelo
