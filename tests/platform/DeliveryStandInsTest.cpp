// The stand-ins text delivery reads and drives: the front application, the focused field's read side,
// synthetic keys with the per-app effects, the mouse counters, and the pasteboard.
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FieldEffects.h"
#include "platform/FocusedField.h"
#include "platform/Pasteboard.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace platform;

namespace {

// Fixture whose SetUp clears the focus script, the running apps, the posted-event log, the per-app
// effects and every pasteboard, so nothing one test scripts reaches the next. TearDown clears all
// of these except the event log and the clock mode, and the next SetUp resets those.
class DeliveryStandIns : public testing::Test {
protected:
    void SetUp() override {
        // The virtual clock comes first, so scheduled front switches, latencies, typing delays and
        // timed copies only move when a test calls Clock::advance, and elapsed times can be
        // checked exactly.
        Clock::useVirtual();
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        FieldEffects::reset();
        Pasteboard::resetAll();
    }
    void TearDown() override {
        AX::Script::reset();
        RunningApps::reset();
        FieldEffects::reset();
        Pasteboard::resetAll();
    }
    static std::u16string text(const AX::Element& e) { return AX::Script::textNow(e).value_or(u"<none>"); }
    // Builds one keyboard event as a sender would: a fresh source, a down or up event for vk, the
    // modifier flags, then the UTF-16 payload. The event is returned by value, so the returned
    // copy outlives the source and event handles made here.
    static SyntheticKey key(bool down, uint16_t vk, uint64_t flags, const std::u16string& payload) {
        auto src = Events::createEventSource(Events::SourceState::combinedSession);
        auto e = Events::createKeyboardEvent(*src, vk, down);
        e->flags = flags;
        Events::keyboardSetUnicodeString(*e, payload);
        return *e;
    }
};

}  // namespace

// Front-application facts are read fresh on each call. An app launched with no facts has no bundle
// identifier, isThisProcess holds for this test's own pid, and a scheduled switch takes effect
// only once the virtual clock reaches its time.
TEST_F(DeliveryStandIns, FrontApplicationFactsAndSwitching) {
    EXPECT_FALSE(Workspace::frontmostApplication());
    const pid_t notes = RunningApps::launch({.bundleIdentifier = "com.apple.Notes", .localizedName = "Notes"});
    // Launched with empty facts, so its bundle identifier reads back as nullopt below.
    const pid_t bare = RunningApps::launch({});
    Workspace::Script::setFront(notes);
    auto front = Workspace::frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, notes);
    EXPECT_EQ(front->bundleIdentifier, "com.apple.Notes");
    EXPECT_FALSE(front->isThisProcess);
    EXPECT_TRUE(front->bundlePath);  // Notes is one of the system's own apps

    Workspace::Script::setFront(bare);
    EXPECT_EQ(Workspace::frontmostApplication()->bundleIdentifier, std::nullopt);

    Workspace::Script::setFront(::getpid());
    EXPECT_TRUE(Workspace::frontmostApplication()->isThisProcess);

    // A schedule: the person switches apps at t + 2 and leaves no app in front at t + 5.
    const double t0 = Clock::monotonic();
    // Both switches are only scheduled here. Until the clock reaches t0 + 2, the earlier
    // setFront(getpid()) still holds. After 2 s Notes is in front, and after 3 s more (t0 + 5)
    // nothing is.
    Workspace::Script::setFrontAt(t0 + 2, notes);
    Workspace::Script::setFrontAt(t0 + 5, std::nullopt);
    EXPECT_EQ(Workspace::frontPid(), ::getpid());
    Clock::advance(2);
    EXPECT_EQ(Workspace::frontPid(), notes);
    Clock::advance(3);
    EXPECT_FALSE(Workspace::frontmostApplication());
}

// Focus is kept per process. focusField brings that app to the front, the one-argument
// focusedElement follows whichever app is in front, and the pid form reads any app's focus even
// when another app, or no app, is in front.
TEST_F(DeliveryStandIns, EachAppKeepsItsFocusWhileAnotherIsInFront) {
    const auto mail = AX::Script::focusField(4'100'001, "mail body");
    const auto chat = AX::Script::focusField(4'100'002, "chat box");
    EXPECT_EQ(Workspace::frontPid(), 4'100'002);  // focusing a field brings its app to the front
    EXPECT_EQ(AX::focusedElement(0.25), chat);
    EXPECT_EQ(AX::focusedElement(4'100'001, 0.25), mail);
    Workspace::Script::setFront(4'100'001);
    EXPECT_EQ(AX::focusedElement(0.25), mail);
    Workspace::Script::clearFront();
    EXPECT_FALSE(AX::focusedElement(0.25));
    EXPECT_EQ(AX::focusedElement(4'100'002, 0.25), chat);
}

// A launched pid counts as existing until it is terminated. This process counts too, while a pid
// that was never launched and pid 0 do not.
TEST_F(DeliveryStandIns, ProcessLiveness) {
    const pid_t app = RunningApps::launch({.bundleIdentifier = "com.norvane.ternwickdesktop", .localizedName = "Ternwick Desktop"});
    EXPECT_TRUE(Workspace::processExists(app));
    RunningApps::terminate(app);
    EXPECT_FALSE(Workspace::processExists(app));
    EXPECT_TRUE(Workspace::processExists(::getpid()));
    EXPECT_FALSE(Workspace::processExists(4'999'999));  // never launched
    EXPECT_FALSE(Workspace::processExists(0));
}

// Ranges are {location, length} in UTF-16 units. "Hi " takes 3 units, the emoji 2, and " there" 6,
// for 11 in all. A freshly focused field's caret therefore sits at {11, 0}, and {3, 2} covers
// exactly the emoji.
TEST_F(DeliveryStandIns, SelectionAndStringForRangeInUtf16Units) {
    const auto f = AX::Script::focusField(4'100'003, "Hi 🎯 there");  // the emoji is two units
    EXPECT_EQ(AX::selectedTextRange(f, 0.25), (AX::Range{11, 0}));
    AX::Script::setSelection(f, {3, 2});
    EXPECT_EQ(AX::selectedTextRange(f, 0.25), (AX::Range{3, 2}));
    EXPECT_EQ(AX::stringForRange(f, {3, 2}, 0.25), u"🎯");
    // {10, 5} reaches unit 15, past the 11 units of text, so the read fails and errIllegalArgument
    // is recorded.
    EXPECT_FALSE(AX::stringForRange(f, {10, 5}, 0.25));  // beyond the text
    EXPECT_EQ(AX::lastError(), AX::errIllegalArgument);
    // With the parameterized read switched off, even an in-range request fails. The whole value
    // stays readable through valueUnits.
    AX::Script::setStringForRangeSupported(f, false);
    EXPECT_FALSE(AX::stringForRange(f, {0, 2}, 0.25));
    EXPECT_EQ(AX::lastError(), AX::errParameterizedAttributeUnsupported);
    EXPECT_EQ(AX::valueUnits(f, 0.25), u"Hi 🎯 there");
    // When the selection holds a value that is not a range, the empty result comes with
    // errSuccess. Callers must check lastError to tell this case from a failed read.
    AX::Script::setSelectionNotRange(f);
    EXPECT_FALSE(AX::selectedTextRange(f, 0.25));
    EXPECT_EQ(AX::lastError(), AX::errSuccess);  // a value, only not a range
}

// The second argument is a timeout in seconds. A responsive app answers "AXApplication". When the
// app's latency exceeds the timeout, the call gives up at the timeout. Once the app is terminated,
// the element is invalid. AX::calls records each of the three attempts, the first being an AXRole
// query for this pid.
TEST_F(DeliveryStandIns, ApplicationRoleBusyAndGone) {
    const pid_t viewer = RunningApps::launch({.bundleIdentifier = "com.norvane.ternwick", .localizedName = "Ternwick"});
    EXPECT_EQ(AX::applicationRole(viewer, 0.5), "AXApplication");
    AX::Script::setLatency(viewer, 2.0);  // busy: answers after the timeout with -25204
    const double t0 = Clock::monotonic();
    EXPECT_FALSE(AX::applicationRole(viewer, 0.5));
    EXPECT_EQ(AX::lastError(), AX::errCannotComplete);
    // The failed call itself advances the virtual clock by the 0.5 s timeout, not by the 2 s
    // latency.
    EXPECT_NEAR(Clock::monotonic() - t0, 0.5, 1e-9);
    RunningApps::terminate(viewer);
    EXPECT_FALSE(AX::applicationRole(viewer, 0.5));
    EXPECT_EQ(AX::lastError(), AX::errInvalidUIElement);
    const auto calls = AX::calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].attribute, "AXRole");
    EXPECT_EQ(calls[0].pid, viewer);
}

// isProcessTrusted reads the accessibility grant on each call, so changing the grant changes the
// answer at once.
TEST_F(DeliveryStandIns, TrustFollowsTheAccessibilityGrant) {
    Privacy::Script::set(Privacy::accessibility, Privacy::State::denied);
    EXPECT_FALSE(AX::isProcessTrusted());
    Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
    EXPECT_TRUE(AX::isProcessTrusted());
}

// A posted payload replaces the field's selection and leaves the caret after it: "Bo" at {5, 2}
// becomes "Anna", so the caret lands at 5 + 4 = 9. Posted events leave the person's key-down count
// and idle time unchanged. The down/up pair appears once in postedLog but twice in posted, and
// each posted entry records the pid it reached and this process as its source.
TEST_F(DeliveryStandIns, PostedPayloadGoesInOverTheSelectionAndNeverCountsAsThePerson) {
    const auto f = AX::Script::focusField(4'100'004, "Dear Bo, thanks");
    AX::Script::setSelection(f, {5, 2});  // "Bo"
    const auto keysBefore = Events::keyDownCount();
    const double idleBefore = Events::secondsSinceLastInput();
    Events::postToHIDTap(key(true, 0, 0, u"Anna"));
    Events::postToHIDTap(key(false, 0, 0, u"Anna"));
    EXPECT_EQ(text(f), u"Dear Anna, thanks");
    EXPECT_EQ(AX::Script::selectionNow(f), (AX::Range{9, 0}));
    EXPECT_EQ(Events::keyDownCount(), keysBefore);
    EXPECT_EQ(Events::secondsSinceLastInput(), idleBefore);
    EXPECT_EQ(EventsScript::postedLog(), (std::vector<std::string>{"typed 'Anna'"}));
    ASSERT_EQ(EventsScript::posted().size(), 2u);
    EXPECT_EQ(EventsScript::posted()[0].delivered, 4'100'004);
    EXPECT_EQ(EventsScript::posted()[0].event.sourcePid, ::getpid());
}

// A 26-unit payload is cut to its first 16 units on a single event. failSourceCreation(n) and
// failEventCreation(n) make only the next n creations fail: one source and then two events here,
// after which creation succeeds again.
TEST_F(DeliveryStandIns, PayloadLimitAndFailingCreation) {
    const auto f = AX::Script::focusField(4'100'005, "");
    Events::postToHIDTap(key(true, 0, 0, u"abcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ(text(f), u"abcdefghijklmnop");  // 16 units ride on one event
    EventsScript::failSourceCreation(1);
    EXPECT_FALSE(Events::createEventSource(Events::SourceState::combinedSession));
    auto src = Events::createEventSource(Events::SourceState::combinedSession);
    ASSERT_TRUE(src);
    EventsScript::failEventCreation(2);
    EXPECT_FALSE(Events::createKeyboardEvent(*src, 0, true));
    EXPECT_FALSE(Events::createKeyboardEvent(*src, 0, false));
    EXPECT_TRUE(Events::createKeyboardEvent(*src, 0, true));
}

// Key 9 with the command flag alone pastes the general pasteboard's string at the caret, and its
// down/up pair logs once as "cmd-v". Adding shift turns it into a plain key-down: it is logged as
// such and leaves the text unchanged.
TEST_F(DeliveryStandIns, CommandVPastesTheGeneralPasteboardString) {
    const auto f = AX::Script::focusField(4'100'006, "Re: ");
    Pasteboard::general()->setString("the minutes");
    Events::postToHIDTap(key(true, 9, EventFlag::command, u""));
    Events::postToHIDTap(key(false, 9, EventFlag::command, u""));
    EXPECT_EQ(text(f), u"Re: the minutes");
    Events::postToHIDTap(key(true, 9, EventFlag::command | EventFlag::shift, u""));  // not a paste
    EXPECT_EQ(text(f), u"Re: the minutes");
    EXPECT_EQ(EventsScript::postedLog(), (std::vector<std::string>{"cmd-v", "down 9 flags=0x120000"}));
}

// The editing keys a typed write selects and breaks lines with; near misses (another modifier, a
// payload) do nothing of the kind.
TEST_F(DeliveryStandIns, EditingKeysMoveTheSelectionAndBreakLines) {
    // Each row starts from "one two three". For example, shift-return over {3, 4} replaces " two"
    // with a line break, giving "one\n three" with the caret at 4. Command-shift-up from {4, 5}
    // keeps the anchor at 4 and extends to the start, giving {0, 4}.
    constexpr uint64_t cmd = EventFlag::command, shift = EventFlag::shift;
    // One row: the starting selection, the key and flags posted down and then up, and the text,
    // selection and single log entry expected afterwards.
    struct Case {
        const char* name;
        AX::Range before;
        uint16_t vk;
        uint64_t flags;
        std::u16string text;
        AX::Range after;
        const char* logged;
    };
    const Case cases[] = {
        {"right collapses to the end", {4, 5}, 124, 0, u"one two three", {9, 0}, "right"},
        {"right at a caret stays", {3, 0}, 124, 0, u"one two three", {3, 0}, "right"},
        {"command-shift-up from a caret", {7, 0}, 126, cmd | shift, u"one two three", {0, 7}, "cmd-shift-up"},
        {"command-shift-up from a selection's anchor", {4, 5}, 126, cmd | shift, u"one two three", {0, 4}, "cmd-shift-up"},
        {"command-a", {2, 0}, 0, cmd, u"one two three", {0, 13}, "cmd-a"},
        {"shift-return types a line break", {3, 4}, 36, shift, u"one\n three", {4, 0}, "shift-return"},
        {"return alone is no line break", {3, 0}, 36, 0, u"one two three", {3, 0}, "down 36 flags=0x0"},
        {"option-right is not right", {4, 5}, 124, EventFlag::option, u"one two three", {4, 5}, "down 124 flags=0x80000"},
        {"up without command", {7, 0}, 126, shift, u"one two three", {7, 0}, "down 126 flags=0x20000"},
    };
    // Each row clears the log and refocuses a fresh field with the same text, so no row sees
    // another row's edits or log entries.
    for (const auto& c : cases) {
        EventsScript::clearPosted();
        const auto f = AX::Script::focusField(4'100'020, "one two three");
        AX::Script::setSelection(f, c.before);
        // Sent with postToPid rather than the HID tap, so the keys reach this pid's field
        // directly.
        Events::postToPid(4'100'020, key(true, c.vk, c.flags, u""));
        Events::postToPid(4'100'020, key(false, c.vk, c.flags, u""));
        EXPECT_EQ(text(f), c.text) << c.name;
        EXPECT_EQ(AX::Script::selectionNow(f), c.after) << c.name;
        EXPECT_EQ(EventsScript::postedLog(), (std::vector<std::string>{c.logged})) << c.name;
    }
    // An app that writes "\r\n" line ends gets Shift-Return's break that way too.
    const auto f = AX::Script::focusField(4'100'021, "ab");
    // The crlf policy also shapes the break typed by Shift-Return: with the caret at 1, "ab"
    // becomes "a\r\nb".
    FieldEffects::set(4'100'021, {.crlf = true});
    AX::Script::setSelection(f, {1, 0});
    Events::postToPid(4'100'021, key(true, 36, shift, u""));
    EXPECT_EQ(text(f), u"a\r\nb");
}

// The focus query hides this app's field until manual accessibility is switched on for the pid,
// failing with errNoValue until then. A script reset removes the hiding, so a field focused
// afterwards is found straight away.
TEST_F(DeliveryStandIns, AFocusHiddenUntilTheManualAccessibilitySwitch) {
    const auto f = AX::Script::focusField(4'100'030, "page");
    AX::Script::hideFocusUntilManualAccessibility(4'100'030);
    EXPECT_EQ(AX::focusedElement(4'100'030, 0.25), std::nullopt);
    EXPECT_EQ(AX::lastError(), AX::errNoValue);
    AX::setManualAccessibility(4'100'030, true);
    EXPECT_EQ(AX::focusedElement(4'100'030, 0.25), f);
    AX::Script::reset();
    const auto g = AX::Script::focusField(4'100'030, "page");
    EXPECT_EQ(AX::focusedElement(4'100'030, 0.25), g) << "a reset shows every focus again";
}

// postToPid types into the named app's focused field while another app is in front, and the front
// field stays as it was. A pid with no app still gets a posted entry, but its delivered pid is
// empty.
TEST_F(DeliveryStandIns, PostToPidReachesABackgroundAppsField) {
    const auto back = AX::Script::focusField(4'100'007, "back ");
    const auto front = AX::Script::focusField(4'100'008, "front ");
    Events::postToPid(4'100'007, key(true, 0, 0, u"words"));
    EXPECT_EQ(text(back), u"back words");
    EXPECT_EQ(text(front), u"front ");
    Events::postToPid(4'100'099, key(true, 0, 0, u"lost"));  // no such app: nothing receives it
    EXPECT_EQ(EventsScript::posted().back().delivered, std::nullopt);
}

// Each policy rewrites the typed payload on its way into the field: a capital at the start or
// after a sentence end, curly quotes, CRLF line ends, or an added trailing newline. The empty
// policy inserts the payload exactly as typed.
TEST_F(DeliveryStandIns, PerAppEffects) {
    struct Case {
        const char* name;
        FieldEffects::Policy policy;
        std::string before;
        std::u16string typed;
        std::u16string after;
    };
    const std::vector<Case> cases{
        {"plain", {}, "", u"it's \"so\"\nok", u"it's \"so\"\nok"},
        {"autocapitalise at start", {.autocapitalize = true}, "", u"hello there", u"Hello there"},
        {"autocapitalise after a sentence", {.autocapitalize = true}, "Done. ", u"next", u"Done. Next"},
        {"no capital mid-sentence", {.autocapitalize = true}, "and ", u"then", u"and then"},
        {"smart quotes", {.smartQuotes = true}, "", u"it's \"so\"", u"it\u2019s \u201Cso\u201D"},
        {"CR LF", {.crlf = true}, "", u"a\nb", u"a\r\nb"},
        {"trailing newline", {.trailingNewline = true}, "", u"hi", u"hi\n"},
    };
    // Pre-incremented, so the first row uses 4'100'101 and each row has its own pid and policy.
    pid_t pid = 4'100'100;
    for (const auto& c : cases) {
        const auto f = AX::Script::focusField(++pid, c.before);
        FieldEffects::set(pid, c.policy);
        Events::postToHIDTap(key(true, 0, 0, c.typed));
        EXPECT_EQ(text(f), c.after) << c.name;
    }
}

// With a 0.2 s typing delay, both payloads are held back and then appear together, in posting
// order, once the virtual clock has moved 0.2 s.
TEST_F(DeliveryStandIns, TypingDelayShowsTheTextLater) {
    const auto f = AX::Script::focusField(4'100'200, "x");
    FieldEffects::set(4'100'200, {.typingDelay = 0.2});
    Events::postToHIDTap(key(true, 0, 0, u"ab"));
    Events::postToHIDTap(key(true, 0, 0, u"cd"));
    EXPECT_EQ(text(f), u"x");
    Clock::advance(0.2);
    EXPECT_EQ(text(f), u"xabcd");
}

// Times are measured back from the final clock: the left click was 2 + 1 = 3 s ago and the right
// clicks 1 s ago. The any-button kind takes the most recent down, so it also reads 1 s.
TEST_F(DeliveryStandIns, MouseCountersAndClocksPerButton) {
    Clock::advance(10);
    EventsScript::click(Events::MouseButton::left);
    Clock::advance(2);
    EventsScript::click(Events::MouseButton::right);
    EventsScript::click(Events::MouseButton::right);
    Clock::advance(1);
    EXPECT_EQ(Events::mouseDownCount(Events::MouseButton::left), 1u);
    EXPECT_EQ(Events::mouseDownCount(Events::MouseButton::right), 2u);
    EXPECT_EQ(Events::mouseDownCount(Events::MouseButton::other), 0u);
    EXPECT_DOUBLE_EQ(Events::secondsSinceLastInput(Events::InputKind::leftMouseDown), 3);
    EXPECT_DOUBLE_EQ(Events::secondsSinceLastInput(Events::InputKind::rightMouseDown), 1);
    EXPECT_DOUBLE_EQ(Events::secondsSinceLastInput(Events::InputKind::mouseDown), 1);
    // Set to the top of the unsigned 32-bit range, so the next click overflows.
    EventsScript::setMouseDownCount(Events::MouseButton::left, 0xFFFFFFFFu);
    EventsScript::click(Events::MouseButton::left);
    EXPECT_EQ(Events::mouseDownCount(Events::MouseButton::left), 0u);  // wraps like the Mac's counter
}

// A person's write raises changeCount, and each item keeps its types in the order written. An
// unreadable type yields no data while the item's other types still read. clearContents returns
// the new count, and each clear and each write adds one: c1 + 1 after the clear, c1 + 3 after the
// two writes.
TEST_F(DeliveryStandIns, PasteboardChangeCountItemsAndUnreadableData) {
    auto pb = Pasteboard::withUniqueName();
    const int64_t c0 = pb->changeCount();
    pb->personWrites({{{"public.html", "<b>x</b>"}, {Pasteboard::typeString, "x"}}, {{"public.png", "PNG"}}});
    EXPECT_GT(pb->changeCount(), c0);
    EXPECT_EQ(pb->itemCount(), 2u);
    EXPECT_EQ(pb->types(0), (std::vector<std::string>{"public.html", Pasteboard::typeString}));
    pb->makeUnreadable(0, "public.html");
    EXPECT_FALSE(pb->data(0, "public.html"));
    EXPECT_EQ(pb->data(0, Pasteboard::typeString), "x");
    const int64_t c1 = pb->changeCount();
    EXPECT_EQ(pb->clearContents(), c1 + 1);
    pb->setString("ours");
    pb->setData("", Pasteboard::typeTransient);
    EXPECT_EQ(pb->changeCount(), c1 + 3);  // every clear and every write
    EXPECT_EQ(pb->string(), "ours");
    // A uniquely named pasteboard is a separate object from the general one.
    EXPECT_NE(Pasteboard::general().get(), pb.get());
    const std::string name = pb->name();
    pb->releaseGlobally();
    // After releaseGlobally, looking the name up again gives a pasteboard with no items.
    EXPECT_EQ(Pasteboard::named(name)->itemCount(), 0u);  // released: the name starts afresh
}

// personCopiesAt schedules the person's copy for a virtual time. At +0.1 s the old string still
// reads, at +0.2 s the copy has landed, and the pasteboard's log holds a "person writes 1" entry.
TEST_F(DeliveryStandIns, PersonCopiesAtAVirtualTime) {
    auto pb = Pasteboard::general();
    pb->setString("before");
    pb->personCopiesAt(Clock::monotonic() + 0.2, "copied later");
    Clock::advance(0.1);
    EXPECT_EQ(pb->string(), "before");
    Clock::advance(0.1);
    EXPECT_EQ(pb->string(), "copied later");
    const auto log = pb->log();
    EXPECT_NE(std::find(log.begin(), log.end(), "person writes 1"), log.end());
}
