// Writes into another app's field on the virtual desktop and clock: the accessibility routes per app
// write policy, the typed route's selection paths, lines, deletes and checks on the clock, and every
// way the field can stop being ours before or during a write.
#include "delivery/TypeAssistField.h"
#include "delivery/TypeAssistLog.h"

#include "tests/delivery/fields/FieldDesk.h"

#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FieldEffects.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace platform;
using fielddesk::S;
using fielddesk::U;
using Written = TypeAssistField::Written;

namespace {

class TypeAssistWrite : public testing::Test {
public:
    void SetUp() override {
        fielddesk::reset();
        chat = RunningApps::launch({.bundleIdentifier = "com.x.chat", .localizedName = "Chat"});
        other = RunningApps::launch({.bundleIdentifier = "com.x.other", .localizedName = "Other"});
    }
    void TearDown() override {
        EventsScript::setSecureInput(false);
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        FieldEffects::reset();
    }
    // A focused field of the chat app holding `text`, and its snapshot.
    TypeAssistField field(const std::string& text, AX::Range selection, bool wholeField, bool typed = false) {
        el = AX::Script::focusField(chat, text);
        AX::Script::setSelection(el, selection);
        TypeAssistField f;
        f.element = el;
        f.pid = chat;
        f.app = {"chat", "Chat", {"com.x.chat"}, {}, wholeField, {}, typed};
        f.text = U(text);
        f.cursor = selection.location;
        f.selected = selection.length;
        f.session = 3;
        return f;
    }
    std::string now() const { return S(AX::Script::textNow(el)); }
    std::optional<AX::Range> selection() const { return AX::Script::selectionNow(el); }
    // Runs the clock until the typed write answers (at most 5 s); counts the answers.
    std::optional<Written> typed(const TypeAssistField& f, AX::Range r, const std::string& with, const std::string& expect,
                                 bool caseFree = false) {
        answers = 0;
        std::optional<Written> got;
        f.writeTyped(r, U(with), U(expect), caseFree, [&](Written w) {
            ++answers;
            got = w;
        });
        EXPECT_EQ(answers, 0) << "the answer comes later, on the main loop";
        for (int i = 0; i < 100 && !got; ++i) Clock::advance(0.05);
        Clock::advance(3);  // nothing more arrives afterwards
        EXPECT_EQ(answers, 1);
        return got;
    }

    pid_t chat = 0, other = 0;
    AX::Element el;
    int answers = 0;
};

}  // namespace

TEST_F(TypeAssistWrite, DerivedValuesAndEquality) {
    auto f = field("Hi there, Bo", {3, 5}, false);
    EXPECT_EQ(f.key(), std::to_string(chat) + ":3");
    EXPECT_EQ(f.before(), u"Hi ");
    EXPECT_EQ(f.after(), u", Bo");
    EXPECT_EQ(f.messageRange(), (AX::Range{0, 3}));
    EXPECT_EQ(f.message(), u"Hi ");
    f.app.wholeField = true;
    EXPECT_EQ(f.message(), u"Hi there, Bo");
    f.selected = 99;  // clamped
    EXPECT_EQ(f.after(), u"");
    EXPECT_EQ(Written::done("typed"), Written::done("typed"));
    EXPECT_NE(Written::done("typed"), Written::done("whole-value"));
    EXPECT_EQ(Written::unknown(), Written::unknown());
    EXPECT_NE(Written::untouched(), Written::unknown());
    EXPECT_EQ(Written::done("typed").route(), "typed");
    EXPECT_EQ(Written::untouched().route(), std::nullopt);
    EXPECT_EQ(TypeAssistField::maxLength, 8000);
    EXPECT_EQ(TypeAssistField::roles(), std::set<std::string>{"AXTextArea"});
}

TEST_F(TypeAssistWrite, AccessibilityRoutesPerAppPolicy) {
    struct Case {
        const char* name;
        AX::WritePolicy policy;
        bool wholeField;
        Written answer;
        std::string after;
        std::optional<AX::Range> selectionAfter;
        std::vector<std::string> writes;
    };
    const std::string sel = "AXSelectedTextRange ";
    const Case cases[] = {
        {"selected text", {}, false, Written::done("selected-text"), "I'm here now", AX::Range{8, 0},
         {sel + "4,4", "AXSelectedText here"}},
        {"whole value when the selection cannot be written", {.selectedTextSettable = false}, true,
         Written::done("whole-value"), "I'm here now", AX::Range{8, 0}, {"AXValue I'm here now", sel + "8,0"}},
        {"no whole value outside whole-field apps", {.selectedTextSettable = false}, false, Written::untouched(),
         "I'm hear now", AX::Range{12, 0}, {}},
        {"refused everywhere", {.mode = AX::WritePolicy::Mode::refuses}, true, Written::untouched(), "I'm hear now",
         AX::Range{12, 0}, {sel + "4,4", "AXValue I'm here now"}},
        {"partly applied: unknown, no second route", {.mode = AX::WritePolicy::Mode::partly}, true, Written::unknown(),
         "I'm he now", std::nullopt, {sel + "4,4", "AXSelectedText here"}},
        {"applied but reported failed", {.reportsFailure = true}, true, Written::unknown(), "I'm here now", std::nullopt,
         {sel + "4,4", "AXSelectedText here"}},
        {"selection cannot be set: whole value", {.ignoresCursorMove = true}, true, Written::done("whole-value"),
         "I'm here now", AX::Range{12, 0}, {sel + "4,4", "AXValue I'm here now", sel + "8,0"}},
        {"applies late: the selection never confirms, nothing is written", {.lateSeconds = 1}, false,
         Written::untouched(), "I'm hear now", AX::Range{12, 0}, {sel + "4,4"}},
    };
    for (const auto& c : cases) {
        AX::Script::reset();
        fielddesk::reset();
        const auto f = field("I'm hear now", {12, 0}, c.wholeField);
        AX::Script::setWritePolicy(chat, c.policy);
        EXPECT_EQ(f.write({4, 4}, u"here", u"I'm here now"), c.answer) << c.name;
        EXPECT_EQ(now(), c.after) << c.name;
        if (c.selectionAfter) {
            EXPECT_EQ(selection(), c.selectionAfter) << c.name;
        }
        EXPECT_EQ(AX::Script::writes(el), c.writes) << c.name;
    }
}

TEST_F(TypeAssistWrite, AnAppThatCapitalisesIsNotConfirmed) {
    const auto f = field("ok. ", {4, 0}, true);
    FieldEffects::set(chat, {.autocapitalize = true});
    EXPECT_EQ(f.write({4, 0}, u"see you", u"ok. see you"), Written::unknown());
    EXPECT_EQ(now(), "ok. See you");
}

TEST_F(TypeAssistWrite, NothingIsWrittenWhenTheFieldIsNoLongerOurs) {
    struct Case {
        const char* name;
        std::function<void(TypeAssistWrite&)> change;
        AX::Range range;
        Written answer;
    };
    const Case cases[] = {
        {"range past the text", [](TypeAssistWrite&) {}, {8, 9}, Written::untouched()},
        {"negative start", [](TypeAssistWrite&) {}, {-1, 2}, Written::untouched()},
        {"negative length", [](TypeAssistWrite&) {}, {2, -1}, Written::untouched()},
        {"edited since the snapshot", [](TypeAssistWrite& t) { AX::Script::setValue(t.el, "Hello there!"); }, {0, 5},
         Written::unknown()},
        {"secure input on", [](TypeAssistWrite&) { EventsScript::setSecureInput(true); }, {0, 5}, Written::untouched()},
        {"another app in front", [](TypeAssistWrite& t) { Workspace::Script::setFront(t.other); }, {0, 5},
         Written::untouched()},
        {"value is not text", [](TypeAssistWrite& t) { AX::Script::setValueNotText(t.el); }, {0, 5}, Written::unknown()},
    };
    for (const auto& c : cases) {
        EventsScript::setSecureInput(false);
        const auto f = field("Hello there", {11, 0}, true, true);
        c.change(*this);
        EXPECT_EQ(f.write(c.range, u"Hi", u"Hi there"), c.answer) << c.name;
        EXPECT_TRUE(AX::Script::writes(el).empty()) << c.name;
        EXPECT_EQ(typed(f, c.range, "Hi", "Hi there"), c.answer) << c.name;
        EXPECT_TRUE(EventsScript::postedLog().empty()) << c.name;
    }
}

TEST_F(TypeAssistWrite, TypedWriteSelectsByEachPath) {
    struct Case {
        const char* name;
        std::string text;
        AX::Range selection;
        bool ignoresCursorMove;
        bool wholeField;
        AX::Range range;
        std::string with, expect;
        std::optional<Written> answer;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"range set directly", "Hi there", {8, 0}, false, false, {3, 5}, "you", "Hi you", Written::done("typed"),
         {"typed 'you'"}},
        {"range already selected", "Hi there", {3, 5}, true, false, {3, 5}, "you", "Hi you", Written::done("typed"),
         {"typed 'you'"}},
        {"to the start from a caret", "Hi there", {8, 0}, true, false, {0, 8}, "Yo", "Yo", Written::done("typed"),
         {"cmd-shift-up", "typed 'Yo'"}},
        {"to the start from a selection", "Hi there", {3, 5}, true, false, {0, 8}, "Yo", "Yo", Written::done("typed"),
         {"right", "cmd-shift-up", "typed 'Yo'"}},
        {"whole field by command-a", "Hi there", {2, 0}, true, true, {0, 8}, "Yo", "Yo", Written::done("typed"),
         {"cmd-a", "typed 'Yo'"}},
        {"whole text but not a whole-field app", "Hi there", {2, 0}, true, false, {0, 8}, "Yo", "Yo",
         Written::untouched(), {}},
        {"a middle range that cannot be selected", "Hi there", {8, 0}, true, true, {3, 2}, "wh", "Hi whre",
         Written::untouched(), {}},
        {"lines with shift-return between", "x", {1, 0}, false, false, {0, 1}, "a\nb\n\nc", "a\nb\n\nc",
         Written::done("typed"), {"typed 'a'", "shift-return", "typed 'b'", "shift-return", "shift-return", "typed 'c'"}},
        {"an empty replacement is one delete", "Hi there", {8, 0}, false, false, {2, 6}, "", "Hi",
         Written::done("typed"), {"down 51 flags=0x0"}},
        {"nothing over nothing types no key", "Hi there", {8, 0}, false, false, {8, 0}, "", "Hi there",
         Written::done("typed"), {}},
    };
    for (const auto& c : cases) {
        AX::Script::reset();
        fielddesk::reset();
        const auto f = field(c.text, c.selection, c.wholeField, true);
        AX::Script::setWritePolicy(chat, {.ignoresCursorMove = c.ignoresCursorMove});
        EXPECT_EQ(typed(f, c.range, c.with, c.expect), c.answer) << c.name;
        EXPECT_EQ(EventsScript::postedLog(), c.keys) << c.name;
        EXPECT_EQ(now(), c.answer == Written::untouched() ? c.text : c.expect) << c.name;
    }
}

TEST_F(TypeAssistWrite, TypedChecksRunOnTheClockAndForgiveWhatAppsDo) {
    struct Case {
        const char* name;
        FieldEffects::Policy effects;
        bool caseFree;
        Written answer;
    };
    const Case cases[] = {
        {"applies at once", {}, false, Written::done("typed")},
        {"applies late, within the checks", {.typingDelay = 1.4}, false, Written::done("typed")},
        {"applies after the last check", {.typingDelay = 1.7}, false, Written::untouched()},
        {"keeps a trailing line break", {.trailingNewline = true}, false, Written::done("typed")},
        {"writes CR LF", {.crlf = true}, false, Written::done("typed")},
        {"capitalises, case-free", {.autocapitalize = true}, true, Written::done("typed")},
        {"capitalises, case counts", {.autocapitalize = true}, false, Written::unknown()},
    };
    for (const auto& c : cases) {
        AX::Script::reset();
        fielddesk::reset();
        const auto f = field("", {0, 0}, true, true);
        FieldEffects::set(chat, c.effects);
        EXPECT_EQ(typed(f, {0, 0}, "ok\nsee you", "ok\nsee you", c.caseFree), c.answer) << c.name;
    }
}

TEST_F(TypeAssistWrite, TheLastCheckComesAfterEightOnTheClock) {
    const auto f = field("", {0, 0}, true, true);
    FieldEffects::set(chat, {.typingDelay = 60});
    std::optional<Written> got;
    f.writeTyped({0, 0}, u"hello", u"hello", false, [&](Written w) { got = w; });
    // The first check 0.15 s plus 1 ms per unit after typing, then seven more 0.2 s apart.
    const double last = 0.15 + 0.005 + 7 * 0.2;
    Clock::advance(last - 0.01);
    EXPECT_FALSE(got);
    Clock::advance(0.02);
    EXPECT_EQ(got, Written::untouched());
}

TEST_F(TypeAssistWrite, TypedWriteStopsWhenFocusMovesOrTheAppIsNotTyped) {
    {
        auto f = field("Hi there", {8, 0}, true, false);
        EXPECT_EQ(typed(f, {3, 5}, "you", "Hi you"), Written::untouched()) << "not a typed app";
        EXPECT_TRUE(EventsScript::postedLog().empty());
    }
    {
        const auto f = field("Hi there", {8, 0}, true, true);
        AX::Script::focus(AX::Script::makeField(chat, "elsewhere"));
        EXPECT_EQ(typed(f, {3, 5}, "you", "Hi you"), Written::untouched()) << "focus moved before";
        EXPECT_TRUE(EventsScript::postedLog().empty());
    }
}

TEST_F(TypeAssistWrite, SelectionMismatchIsLoggedAndNothingIsTyped) {
    const std::string log = TypeAssistLog::url();
    Files::remove(log);
    // The field takes no selection, so Command-A selects; the app goes to the back before typing.
    const auto f = field("Hi there", {2, 0}, true, true);
    AX::Script::setWritePolicy(chat, {.ignoresCursorMove = true});
    std::optional<Written> got;
    f.writeTyped({0, 8}, u"Yo", u"Yo", false, [&](Written w) { got = w; });
    Workspace::Script::setFront(other);
    Clock::advance(1);
    EXPECT_EQ(got, Written::untouched());
    EXPECT_EQ(EventsScript::postedLog(), std::vector<std::string>{"cmd-a"});
    EXPECT_EQ(now(), "Hi there");
    TypeAssistLog::waitForQueue();
    EXPECT_EQ(Files::read(log), "{\"app\":\"chat\",\"at\":\"2027-01-15T08:00:00Z\",\"characters\":8,"
                                "\"code\":\"selection-mismatch\",\"how\":\"sel 0,8 of 8; selected text 8\","
                                "\"kind\":\"write\"}\n");
}

TEST_F(TypeAssistWrite, SelectionCoversAcrossLineBreaksSpaceAndBullets) {
    struct Case {
        const char* name;
        std::string live;       // the field now, all of it selected
        std::string snapshot;   // the snapshot's text, all of it the range
        bool covers;
    };
    const Case cases[] = {
        {"the same", "Hi there", "Hi there", true},
        {"CR LF and trailing space", "a\r\nb \n", "a\nb", true},
        {"a private-use bullet made readable", "Ideas:\n\uE506remove dates\n\uE506fix slide 4",
         "Ideas:\n\u2022 remove dates\n\u2022 fix slide 4", true},
        {"one word differs", "Ideas:\n\uE506remove dates", "Ideas:\n\u2022 remove date", false},
        {"nothing selected", "", "Hi", false},
    };
    for (const auto& c : cases) {
        auto f = field(c.live, {0, static_cast<int64_t>(U(c.live).size())}, true, true);
        f.text = U(c.snapshot);
        EXPECT_EQ(f.selectionCovers({0, static_cast<int64_t>(f.text.size())}), c.covers) << c.name;
    }
}

TEST(TypeAssistReadable, BulletsAtLineStartsOthersDropped) {
    struct Case {
        std::u16string in, out;
    };
    const Case cases[] = {
        {u"Ideas:\n\uE506remove dates\n\uE506fix slide 4", u"Ideas:\n\u2022 remove dates\n\u2022 fix slide 4"},
        {u"Ideas:\n\u2022 a\n\u2022 b", u"Ideas:\n\u2022 a\n\u2022 b"},
        {u"  \uE506indented", u"  \u2022 indented"},
        {u"mid\uE506word", u"midword"},
        {u"\uE506\uE506 twice", u"\u2022  twice"},
        {u"\r\n\uF8FFend", u"\r\n\u2022 end"},
        {u"\uF900 past the range", u"\uF900 past the range"},
        {u"e\u0301\uE000", u"e\u0301"},
    };
    for (const auto& c : cases) EXPECT_EQ(TypeAssistField::readable(c.in), c.out) << S(c.in);
}

TEST_F(TypeAssistWrite, OneKeyPressGoesToTheProcessAndStopsWhenAnEventCannotBeMade) {
    const auto back = AX::Script::focusField(chat, "ab");
    AX::Script::focusField(other, "front");
    TypeAssistField::key(0, EventFlag::command, chat);
    ASSERT_EQ(EventsScript::posted().size(), 2u);
    EXPECT_TRUE(EventsScript::posted()[0].event.keyDown && !EventsScript::posted()[1].event.keyDown);
    EXPECT_EQ(EventsScript::posted()[1].target, chat);
    EXPECT_EQ(EventsScript::posted()[1].event.flags, EventFlag::command);
    EXPECT_EQ(AX::Script::selectionNow(back), (AX::Range{0, 2})) << "Command-A reached the app in the back";
    EventsScript::clearPosted();
    EventsScript::failSourceCreation(1);
    TypeAssistField::key(124, 0, chat);
    EventsScript::failEventCreation(1);
    TypeAssistField::key(124, 0, chat);
    EXPECT_TRUE(EventsScript::posted().empty());
    EventsScript::failEventCreation(0);
}
