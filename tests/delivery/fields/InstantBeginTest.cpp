/*
 * Pins `InstantText::begin`, which decides whether instant text may start in the focused field.
 * When it may, it returns a snapshot: element, pid, bundle identifier, value, selection, and a
 * `typed` flag that is set for web-like apps. `SetUp` makes every check pass: the setting is on,
 * live words are shown, there is no swap and no secure input, accessibility is granted, and Notes
 * is in front with "Hello world" and the caret after "Hello ". Each test then breaks one check or
 * pushes one edge. Retired apps are tied to the `CFBundleVersion` set here, and web-like apps get
 * one manual accessibility write per process.
 */
#include "delivery/InstantText.h"

#include "core/Prefs.h"
#include "delivery/LiveWords.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/ProcessInfo.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace InstantText = murmelo::InstantText;
using namespace platform;

namespace {

class InstantBeginTest : public testing::Test {
public:
    void SetUp() override {
        Clock::useVirtual();
        AX::Script::reset();
        Workspace::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        EventsScript::setSecureInput(false);
        Bundle::setInfo("CFBundleVersion", "500");
        Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
        murmelo::Prefs::setInstantText(true);
        murmelo::LiveWords::setForced(true);
        InstantText::setSwapping(false);
        InstantText::forgetOnNewBuild();  // the counts now belong to this build
        notes = RunningApps::launch({.bundleIdentifier = "com.apple.Notes", .localizedName = "Notes"});
        field = AX::Script::focusField(notes, "Hello world");
        // `{6, 0}` is a caret at unit 6 of "Hello world", just after "Hello ".
        AX::Script::setSelection(field, {6, 0});
    }
    void TearDown() override {
        murmelo::LiveWords::setForced(std::nullopt);
        InstantText::setSwapping(false);
        EventsScript::setSecureInput(false);
        Bundle::setInfo("CFBundleVersion", std::nullopt);
        AX::Script::reset();
        Workspace::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
    }
    // Bring an app with this bundle identifier to the front with a plain field.
    AX::Element frontApp(const std::string& bundle) {
        // Launched without a localized name, so only the identifier tells these apps apart.
        const pid_t pid = RunningApps::launch({.bundleIdentifier = bundle, .localizedName = std::nullopt});
        return AX::Script::focusField(pid, "x");
    }
    pid_t notes = 0;
    AX::Element field;
};

TEST_F(InstantBeginTest, SnapshotOfTheFocusedField) {
    // With no argument this is the normal start, not an undo.
    const auto start = InstantText::begin();
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->element, field);
    EXPECT_EQ(start->pid, notes);
    EXPECT_EQ(start->bundle, "com.apple.Notes");
    EXPECT_EQ(start->value, u"Hello world");
    EXPECT_EQ(start->selection, (AX::Range{6, 0}));
    EXPECT_FALSE(start->typed);
    // `preceding()` is the value up to the selection's start: 6 units, "Hello ".
    EXPECT_EQ(start->preceding(), u"Hello ");
    // Taking the snapshot writes nothing to the app.
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(notes), 0);
    // Every element read is bounded by 0.25 s.
    for (const auto& c : AX::calls()) {
        if (c.element) {
            EXPECT_DOUBLE_EQ(c.timeout, 0.25) << c.attribute;
        }
    }
}

// One refusal case: the change that breaks a check, and whether `begin` is asked for an undo.
struct Refusal {
    const char* name;
    std::function<void(InstantBeginTest&)> setUp;
    bool forUndo;
};

TEST_F(InstantBeginTest, EachRefusal) {
    // The two settings cases use the normal start, because an undo ignores those settings; every
    // other check refuses an undo too. The value limit is 20000 units, `{9, 5}` ends at 14 in an
    // 11-unit value, and a 1.0 s latency is past the 0.25 s read timeout.
    const Refusal cases[] = {
        {"instant text off", [](auto&) { murmelo::Prefs::setInstantText(false); }, false},
        {"live words not shown", [](auto&) { murmelo::LiveWords::setForced(false); }, false},
        {"a swap is writing", [](auto&) { InstantText::setSwapping(true); }, true},
        {"not trusted", [](auto&) { Privacy::Script::set(Privacy::accessibility, Privacy::State::denied); }, true},
        {"secure input", [](auto&) { EventsScript::setSecureInput(true); }, true},
        {"no front app", [](auto&) { Workspace::Script::clearFront(); }, true},
        {"front app without a bundle identifier",
         [](auto&) { AX::Script::focusField(RunningApps::launch({}), "x"); }, true},
        {"our own process",
         [](auto&) {
             Workspace::FrontApplication self;
             self.pid = ProcessInfo::processIdentifier();
             self.bundleIdentifier = "com.norvane.murmelo";
             self.isThisProcess = true;
             Workspace::Script::setFront(self);
         },
         true},
        {"a terminal on the skip list", [](auto& t) { t.frontApp("com.apple.Terminal"); }, true},
        {"kitty on the skip list", [](auto& t) { t.frontApp("net.kovidgoyal.kitty"); }, true},
        {"a retired app", [](auto&) { InstantText::refused("com.apple.Notes"); }, true},
        {"a remote viewer", [](auto& t) { t.frontApp("com.norvane.ternwick"); }, true},
        {"no focused element", [](auto&) { AX::Script::clearFocus(); }, true},
        {"a secure text field", [](auto& t) { AX::Script::setSubrole(t.field, "AXSecureTextField"); }, true},
        {"a value that is not text", [](auto& t) { AX::Script::setValueNotText(t.field); }, true},
        {"a value over 20000 units", [](auto& t) { AX::Script::setValue(t.field, std::string(20001, 'a')); }, true},
        {"a selection past the end", [](auto& t) { AX::Script::setSelection(t.field, {9, 5}); }, true},
        {"a selection that is no range", [](auto& t) { AX::Script::setSelectionNotRange(t.field); }, true},
        {"a hung app", [](auto& t) { AX::Script::setLatency(t.notes, 1.0); }, true},
    };
    for (const auto& c : cases) {
        // `SetUp` and `TearDown` are called by hand so each case starts fresh; the fixture's own
        // calls still run around the whole loop.
        SetUp();
        c.setUp(*this);
        EXPECT_FALSE(InstantText::begin(c.forUndo).has_value()) << c.name;
        TearDown();
    }
}

TEST_F(InstantBeginTest, EdgesThatStillStart) {
    // The 20000-unit limit is inclusive.
    AX::Script::setValue(field, std::string(20000, 'a'));
    EXPECT_TRUE(InstantText::begin().has_value()) << "exactly 20000 units";
    // One miss does not retire an app, while one `refused()` call does, as the refusal table
    // shows.
    InstantText::missed("com.apple.Notes");
    EXPECT_TRUE(InstantText::begin().has_value()) << "one miss";
    // A search-field subrole is let through, unlike a secure text field.
    AX::Script::setSubrole(field, "AXSearchField");
    EXPECT_TRUE(InstantText::begin().has_value());
    // For an undo the settings do not matter.
    murmelo::Prefs::setInstantText(false);
    murmelo::LiveWords::setForced(false);
    EXPECT_TRUE(InstantText::begin(true).has_value());
}

TEST_F(InstantBeginTest, ANewBuildGivesARetiredAppItsChanceAgain) {
    InstantText::refused("com.apple.Notes");
    EXPECT_FALSE(InstantText::begin().has_value());
    // Moving `CFBundleVersion` off the 500 set in `SetUp` is enough for `begin` to let the retired
    // app through again.
    Bundle::setInfo("CFBundleVersion", "501");
    EXPECT_TRUE(InstantText::begin().has_value());
}

TEST_F(InstantBeginTest, WebLikeAppsAreAskedForTheirTreeOncePerProcess) {
    // All three starts in the same process return typed snapshots, yet only one manual
    // accessibility write reaches it.
    const auto chrome = frontApp("com.google.Chrome");
    for (int i = 0; i < 3; ++i) {
        const auto start = InstantText::begin();
        ASSERT_TRUE(start.has_value());
        EXPECT_TRUE(start->typed);
    }
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(chrome.pid), 1);
    // The pid is recorded, so later starts for that process add no further write.
    EXPECT_TRUE(InstantText::treeAsked().count(chrome.pid));
    // A refused switch changes nothing.
    const auto slack = frontApp("com.tinyspeck.slackmacgap");
    // The second web-like app fails every accessibility call with an unsupported-attribute error.
    AX::Script::refuse(slack.pid, AX::errAttributeUnsupported);
    EXPECT_FALSE(InstantText::begin().has_value());  // its reads fail too
    // The write was still tried, and counted, once, even though it was refused.
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(slack.pid), 1);
}

TEST_F(InstantBeginTest, ElectronAppsAreWebLike) {
    // The bundle lives under the test home and starts without the framework directory.
    const std::string bundle = murmelo::test::home() + "/Applications/Chatter.app";
    EXPECT_FALSE(InstantText::webLike(bundle, "com.example.chatter"));
    // An Electron framework under the bundle's Contents/Frameworks makes any identifier web-like.
    std::filesystem::create_directories(bundle + "/Contents/Frameworks/Electron Framework.framework");
    EXPECT_TRUE(InstantText::webLike(bundle, "com.example.chatter"));
    // With no bundle path only the identifier counts: the known browser is web-like, while Notes
    // and the unknown identifier are not.
    EXPECT_FALSE(InstantText::webLike(std::nullopt, "com.example.chatter"));
    EXPECT_TRUE(InstantText::webLike(std::nullopt, "com.apple.Safari"));
    EXPECT_FALSE(InstantText::webLike(std::nullopt, "com.apple.Notes"));
}

}  // namespace
