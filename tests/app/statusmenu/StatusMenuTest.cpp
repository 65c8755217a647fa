// The status menu's content, compared as text dumps of whole menus for the states it must show:
// row order and conditions, texts, key equivalents, actions, targets and represented objects.
#include "app/StatusMenu.h"
#include "app/MenuRows.h"

#include "MenuFixture.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Prefs.h"
#include "core/Transcript.h"
#include "platform/Defaults.h"
#include "platform/System.h"
#include "tests/support/TestHome.h"

namespace murmelo {
namespace {

// Splits the menu's text dump into one entry per line, so whole menus compare line by line.
std::vector<std::string> lines(const platform::Menu& menu) {
    std::vector<std::string> out;
    std::istringstream in(menu.dump());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The strip's dump line for a state with no pending update: three verbs, the gear and "no note".
const std::string kStrip =
    "[strip: Permissions (Permissions and setup) -> openPermissions; Updates (Check for updates now) -> checkUpdates; "
    "Quit (Quit Murmelo  ⌘Q) -> terminate:; gear Settings (Settings) -> openSettings; no note]";
// The hidden quit item answers ⌘Q and sends terminate: to the responder chain. It keeps its key
// equivalent while hidden.
const std::string kQuit = "Quit Murmelo key=q action=terminate: ->chain hidden keyWhenHidden";

// Builds a history entry that counts as delivered unless told otherwise.
TranscriptEntry entry(std::string t, std::string text, bool delivered = true) {
    TranscriptEntry e;
    e.t = std::move(t);
    e.text = std::move(text);
    e.delivered = delivered;
    return e;
}

// Every test gets the same UTC time zone and en_US locale, so times read "4:12 PM" and counts get
// comma grouping. The System fake is reset, and built menus send to a recording delegate.
class StatusMenuTest : public test::MenuTest {
public:
    void SetUp() override {
        test::MenuTest::SetUp();
        // adoptDefault takes ownership of the created zone.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        platform::System::resetToDefaults();
    }
    std::shared_ptr<test::RecordingTarget> delegate = std::make_shared<test::RecordingTarget>();
    // The delegate is each built row's target, so clicks can be read back from its records.
    std::shared_ptr<platform::Menu> build(const StatusMenuState& s) { return StatusMenu::build(s, delegate); }
};

// With the listener off, the header and trouble row ask for Accessibility and the empty history's
// invite does too. Presence defaults to the menu bar, which is chosen and carries object 0.
TEST_F(StatusMenuTest, ListenerOffAndNoHistory) {
    StatusMenuState s;
    s.meetingsSupported = true;
    const std::vector<std::string> expected = {
        "[header: Needs Accessibility to hear your key (inert)]",
        "[trouble: Allow Accessibility | Murmelo listens for your key once it is allowed] action=openPermissions ->target",
        "[action: Dictate now [⌘D] (primary)] key=d action=toggleDictation ->target",
        "[action: Use Option-Shift-W for Murmelo [⌥⇧W] | Zidor Flow answers it now] action=toggleZidorKey ->target",
        "[action: Start meeting notes [⌘M]] key=m action=toggleMeeting ->target",
        "[action: Ask your day [⌘A] | What you missed, what to say, your notes] key=a action=openAskDay ->target",
        "[action: Open Murmelo [⌘O] | History, dictionary and settings] key=o action=openWindow ->target",
        "[action: Sign in to your Norvane account…] action=signInToNorvane ->target",
        "[section: RECENT (inert)]",
        "[invite: Nothing yet. Allow Accessibility first. (inert)]",
        "[action: Meeting notes folder…] action=openMeetingsFolder ->target",
        "[section: SHOW IN (inert)]",
        "[choice: Menu bar (chosen)] action=pickPresence: ->target object=0",
        "[choice: Dock only] action=pickPresence: ->target object=1",
        kStrip,
        kQuit,
    };
    EXPECT_EQ(lines(*build(s)), expected);
}

// With the listener running, the header shows the instruction and no trouble row appears. Owning
// the shortcut flips its row's wording, only four of five entries show, and 1234 reads "1,234
// kept". In UTC, 16:12Z shows as 4:12 PM.
TEST_F(StatusMenuTest, ReadyWithFiveRowsSignedInAndTheShortcutHere) {
    StatusMenuState s;
    s.listenerRunning = true;
    s.triggerMode = TriggerMode::autoMode;
    s.holdKey = HoldKey::fn;
    s.signedIn = true;
    s.murmeloOwnsShortcut = true;
    s.recent = {entry("2026-10-02T16:12:00Z", "Newest"), entry("2026-10-02T15:58:00Z", "Nowhere", false),
                entry("not a date", "Still copies"), entry("2026-10-02T11:03:00Z", "Fourth"),
                entry("2026-10-02T10:00:00Z", "Fifth never shows")};
    s.historyCount = 1234;
    const std::vector<std::string> expected = {
        "[header: Tap Fn / Globe (🌐) and speak, or hold it (inert)]",
        "[action: Dictate now [⌘D] (primary)] key=d action=toggleDictation ->target",
        "[action: Give Option-Shift-W back to Zidor Flow [⌥⇧W] | Murmelo answers Option-Shift-W now] "
        "action=toggleZidorKey ->target",
        "[action: Open Murmelo [⌘O] | History, dictionary and settings] key=o action=openWindow ->target",
        "[section: RECENT | 1,234 kept (inert)]",
        "[dictation: 4:12 PM | Newest] action=copyHistoryEntry: ->target object=\"Newest\" tip=\"Click to copy\"",
        "[dictation: 3:58 PM | Nowhere (not delivered)] action=copyHistoryEntry: ->target object=\"Nowhere\" "
        "tip=\"Never delivered. Click to copy\"",
        "[dictation: -- | Still copies] action=copyHistoryEntry: ->target object=\"Still copies\" tip=\"Click to copy\"",
        "[dictation: 11:03 AM | Fourth] action=copyHistoryEntry: ->target object=\"Fourth\" tip=\"Click to copy\"",
        "[action: Search history…] action=searchHistory ->target",
        "[section: SHOW IN (inert)]",
        "[choice: Menu bar (chosen)] action=pickPresence: ->target object=0",
        "[choice: Dock only] action=pickPresence: ->target object=1",
        kStrip,
        kQuit,
    };
    EXPECT_EQ(lines(*build(s)), expected);
}

// The invite repeats the header's instruction with a period added. A section with no history shows
// no count.
TEST_F(StatusMenuTest, EmptyHistoryInvitesWithTheInstructionWhenReady) {
    StatusMenuState s;
    s.listenerRunning = true;
    s.triggerMode = TriggerMode::autoMode;
    s.holdKey = HoldKey::fn;
    const auto l = lines(*build(s));
    EXPECT_NE(std::find(l.begin(), l.end(), "[invite: Nothing yet. Tap Fn / Globe (🌐) and speak, or hold it. (inert)]"),
              l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "[section: RECENT (inert)]"), l.end());
}

TEST_F(StatusMenuTest, AMeetingRunningAndADictationRunning) {
    StatusMenuState s;
    s.listenerRunning = true;
    s.meetingsSupported = true;
    s.meetingRunning = true;
    s.dictationRunning = true;
    const auto l = lines(*build(s));
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[1], "[action: Stop dictating [⌘D] (primary)] key=d action=toggleDictation ->target");
    EXPECT_EQ(l[3], "[action: Stop meeting notes [⌘M]] key=m action=toggleMeeting ->target");
    EXPECT_EQ(l[4], "[action: Show the meeting window] action=showMeeting ->target");
    EXPECT_EQ(l[5].substr(0, 20), "[action: Ask your da");
}

// Without meeting support, exactly three lines vanish: the meeting toggle, "Ask your day" and the
// meetings folder row. Every other line stays in the same order.
TEST_F(StatusMenuTest, BeforeMacOS26TheMeetingRowsLeaveNoGap) {
    StatusMenuState with, without;
    with.meetingsSupported = true;
    const auto a = lines(*build(with)), b = lines(*build(without));
    std::vector<std::string> stripped;
    for (const auto& l : a)
        if (l.find("meeting") == std::string::npos && l.find("Ask your day") == std::string::npos &&
            l.find("Meeting") == std::string::npos)
            stripped.push_back(l);
    EXPECT_EQ(b, stripped);
    EXPECT_EQ(a.size(), b.size() + 3);
    // The stored state reads the system's version.
    platform::System::setOSVersion({15, 4, 0});
    EXPECT_FALSE(StatusMenuState::stored().meetingsSupported);
    platform::System::setOSVersion({26, 0, 0});
    EXPECT_TRUE(StatusMenuState::stored().meetingsSupported);
}

// While the shortcut is being handed over, its row shows the hand-over note as its detail and
// becomes inert. It then takes no plate and ignores a click.
TEST_F(StatusMenuTest, AHandOverUnderWayShowsItsNoteAndIsInert) {
    StatusMenuState s;
    s.listenerRunning = true;
    s.handOverMoving = true;
    s.handOverNote = "Handing Option-Shift-W to Zidor Flow…";
    auto menu = build(s);
    const auto l = lines(*menu);
    EXPECT_EQ(l[2], "[action: Use Option-Shift-W for Murmelo [⌥⇧W] | Handing Option-Shift-W to Zidor Flow… (inert)]");
    auto* row = static_cast<MenuRowView*>(menu->items()[2]->view());
    menu->open();
    menu->highlight(menu->items()[2].get());
    EXPECT_FALSE(row->highlighted());
    row->mouseUp();
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(menu->isTracking());
    EXPECT_TRUE(delegate->got.empty());
}

// A staged update turns the second verb into Install, with the version in its help text, and adds
// "<version> ready" as the note. The strip is the second-last line, just before the hidden quit
// item.
TEST_F(StatusMenuTest, AStagedUpdateTurnsTheSecondVerbToInstall) {
    StatusMenuState s;
    s.pendingUpdate = "2.4.1";
    const auto l = lines(*build(s));
    EXPECT_EQ(l[l.size() - 2],
              "[strip: Permissions (Permissions and setup) -> openPermissions; Install (Install Murmelo 2.4.1 and "
              "relaunch) -> installUpdate; Quit (Quit Murmelo  ⌘Q) -> terminate:; gear Settings (Settings) -> "
              "openSettings; note 2.4.1 ready]");
}

// The two choices sit just above the strip and the quit item, so they are the fourth- and
// third-last lines.
TEST_F(StatusMenuTest, DockOnlyIsDrawnChosen) {
    StatusMenuState s;
    s.presence = PresenceChoice::dockOnly;
    const auto l = lines(*build(s));
    EXPECT_EQ(l[l.size() - 4], "[choice: Menu bar] action=pickPresence: ->target object=0");
    EXPECT_EQ(l[l.size() - 3], "[choice: Dock only (chosen)] action=pickPresence: ->target object=1");
}

// ⌘Q goes through the hidden quit item only while the menu is open. It closes the menu and sends
// terminate: down the responder chain, not to the delegate.
TEST_F(StatusMenuTest, CommandQQuitsThroughTheHiddenItemWhileOpen) {
    auto menu = build(StatusMenuState{});
    std::vector<std::string> chain;
    const auto token = platform::Actions::addResponder([&](const std::string& a) {
        chain.push_back(a);
        return true;
    });
    EXPECT_FALSE(menu->performKeyEquivalent("q")) << "a closed menu answers no keys";
    menu->open();
    EXPECT_TRUE(menu->performKeyEquivalent("q"));
    EXPECT_FALSE(menu->isTracking());
    platform::RunLoop::main().drainPosted();
    platform::Actions::removeResponder(token);
    EXPECT_EQ(chain, std::vector<std::string>{"terminate:"});
    EXPECT_TRUE(delegate->got.empty());
}

// Each copy or presence row is clicked, and the menu is reopened before every click because a
// click closes it. The delegate must get the row's exact object, a string or an int, after the
// menu has closed.
TEST_F(StatusMenuTest, ClicksHandTheRowsExactObjectsToTheDelegate) {
    StatusMenuState s;
    s.recent = {entry("2026-10-02T16:12:00Z", "copy me")};
    s.historyCount = 1;
    auto menu = build(s);
    delegate->watched = menu;
    for (const auto& item : menu->items()) {
        if (item->action != "copyHistoryEntry:" && item->action != "pickPresence:") continue;
        menu->open();
        static_cast<MenuRowView*>(item->view())->mouseUp();
        platform::RunLoop::main().drainPosted();
    }
    ASSERT_EQ(delegate->got.size(), 3u);
    EXPECT_EQ(std::any_cast<std::string>(delegate->got[0].object), "copy me");
    EXPECT_EQ(std::any_cast<int>(delegate->got[1].object), 0);
    EXPECT_EQ(std::any_cast<int>(delegate->got[2].object), 1);
    for (const auto& g : delegate->got) EXPECT_FALSE(g.menuWasOpen);
}

// Stored words that match no known value fall back to the defaults: the right Option key and hold
// mode. The instruction text follows them.
TEST_F(StatusMenuTest, StoredStateReadsWordsThatNameNothingAsTheDefaults) {
    auto& d = platform::Defaults::standard();
    d.setString("holdKey", "leftPinky");
    d.setString("triggerMode", "sometimes");
    const auto s = StatusMenuState::stored();
    EXPECT_EQ(s.holdKey, HoldKey::rightOption);
    EXPECT_EQ(s.triggerMode, TriggerMode::hold);
    EXPECT_EQ(StatusMenu::instruction(s), "Hold Right Option (⌥) and speak");
}

// The stored state reads the history file through the test URL, newest entry first, and counts
// every line. Five lines with hours 10 to 14 give "row 4" first and a count of 5.
TEST_F(StatusMenuTest, StoredStateReadsTheLastFourRowsAndCountsAll) {
    const std::string path = test::home() + "/history.jsonl";
    Transcript::setTestURL(path);
    {
        std::ofstream f(path);
        // Each line is a JSON record whose hour is 1 followed by i, so later lines are newer.
        for (int i = 0; i < 5; ++i)
            f << R"({"t":"2026-10-02T1)" << i << R"(:00:00Z","text":"row )" << i
              << R"(","seconds":1,"words":2,"delivered":true})" << "\n";
    }
    auto s = StatusMenuState::stored();
    ASSERT_EQ(s.recent.size(), 4u);
    EXPECT_EQ(s.recent[0].text, "row 4");
    EXPECT_EQ(s.historyCount, 5);
    const auto l = lines(*build(s));
    EXPECT_NE(std::find(l.begin(), l.end(), "[section: RECENT | 5 kept (inert)]"), l.end());
    // Fewer than four rows, and none.
    {
        std::ofstream f(path);
        // A single entry with a bad time and empty text still counts as one row.
        f << R"({"t":"x","text":"","seconds":1,"words":0,"delivered":false})" << "\n";
    }
    s = StatusMenuState::stored();
    ASSERT_EQ(s.recent.size(), 1u);
    const auto one = lines(*build(s));
    EXPECT_NE(std::find(one.begin(), one.end(), "[section: RECENT | 1 kept (inert)]"), one.end());
    // Once the file is gone, the stored state has no recent rows and a count of zero.
    std::filesystem::remove(path);
    s = StatusMenuState::stored();
    EXPECT_TRUE(s.recent.empty());
    EXPECT_EQ(s.historyCount, 0);
    // The history path is put back so later tests read the default location.
    Transcript::setTestURL(std::nullopt);
}

// In the fixture's UTC zone, 00:05Z shows as "12:05 AM" and 16:12+02:00 shows as "2:12 PM". A time
// without the T and zone, an empty string or out-of-range fields all give "".
TEST_F(StatusMenuTest, TimesAndCounts) {
    const std::vector<std::pair<std::string, std::string>> times = {
        {"2026-10-02T16:12:00Z", "4:12 PM"}, {"2026-10-02T00:05:00Z", "12:05 AM"},
        {"2026-10-02T16:12:00+02:00", "2:12 PM"}, {"2026-10-02 16:12", ""}, {"", ""}, {"2026-13-40T99:00:00Z", ""}};
    for (const auto& [t, want] : times) EXPECT_EQ(StatusMenu::timeText(t), want) << t;
    EXPECT_EQ(StatusMenu::countText(0), "0");
    EXPECT_EQ(StatusMenu::countText(1234567), "1,234,567");
}

// A menu rebuilt before any status item exists is kept. attach hands over the kept menu at once,
// and later rebuilds are handed straight to the attached setter.
TEST_F(StatusMenuTest, ARebuildBeforeTheStatusItemIsKeptForIt) {
    StatusMenuSlot slot;
    auto early = build(StatusMenuState{});
    slot.rebuilt(early);  // no status item yet: nothing to assign, nothing lost
    std::vector<std::shared_ptr<platform::Menu>> assigned;
    slot.attach([&](std::shared_ptr<platform::Menu> m) { assigned.push_back(std::move(m)); });
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0], early);
    auto later = build(StatusMenuState{});
    slot.rebuilt(later);
    ASSERT_EQ(assigned.size(), 2u);
    EXPECT_EQ(assigned[1], later);
    EXPECT_EQ(slot.latest(), later);
}

// A 2000-character undelivered entry with a line feed is painted on one row. Nothing may spill
// into the last 13 points, the row's right inset, which are doubled in the image's pixels.
TEST_F(StatusMenuTest, LongAndMultiLineTextsStayOnTheRow) {
    StatusMenuState s;
    s.recent = {entry("2026-10-02T16:12:00Z", std::string(2000, 'w') + "\nend", false)};
    s.historyCount = 1;
    auto menu = build(s);
    MenuRowView* row = nullptr;
    for (const auto& item : menu->items())
        if (item->action == "copyHistoryEntry:") row = static_cast<MenuRowView*>(item->view());
    ASSERT_NE(row, nullptr);
    const QImage img = test::paint(*row);
    // Nothing is drawn in the last 13 points: the row's right inset.
    EXPECT_EQ(test::inked(img, QRect(2 * 287, 0, 2 * 13, img.height())), 0);
}

}  // namespace
}  // namespace murmelo
