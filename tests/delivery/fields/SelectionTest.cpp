// The selection reader on the virtual desktop: blanks, trust, the one manual-accessibility request
// and retry per process, values that are not text, the second-reading test, and the write with its
// fallback to text delivery.
#include "delivery/Selection.h"

#include "tests/delivery/fields/FieldDesk.h"

#include "core/Prefs.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace platform;
using fielddesk::S;
using fielddesk::U;

namespace {

// Each test starts on a fresh virtual desktop with a launched app whose pid is kept in `app`; the
// fields below are made in that app.
class SelectionTest : public testing::Test {
protected:
    void SetUp() override {
        fielddesk::reset();
        app = RunningApps::launch({.bundleIdentifier = "com.x.notes", .localizedName = "Notes"});
    }
    void TearDown() override {
        // Only the scripted layers touched here are reset; fielddesk::reset in SetUp rebuilds the
        // rest before the next test.
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
    }
    // A focused field of the app holding `text`, with `selection` selected.
    AX::Element field(const std::string& text, AX::Range selection) {
        const auto f = AX::Script::focusField(app, text);
        // The selection is set after focusing, on the element focusField returned, so each call
        // replaces the previous field's state.
        AX::Script::setSelection(f, selection);
        return f;
    }
    pid_t app = 0;
};

}  // namespace

TEST_F(SelectionTest, WhatASelectionReadsAs) {
    struct Case {
        const char* name;
        std::string text;
        AX::Range selection;
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"a word", "one two three", {4, 3}, "two"},
        {"blanks kept around a word", "a  word\nb", {1, 7}, "  word\n"},
        {"only blanks", "a \n b", {1, 3}, std::nullopt},
        {"nothing selected", "abc", {1, 0}, std::nullopt},
        {"a surrogate pair", "x😀y", {1, 2}, "😀"},
    };
    for (const auto& c : cases) {
        const auto f = field(c.text, c.selection);
        // read returns the selection verbatim, blanks included, and gives nullopt for an empty or
        // all-blank selection. The range {1, 2} covering one emoji shows that ranges count UTF-16
        // units.
        EXPECT_EQ(Selection::read(), c.read) << c.name;
        if (c.read) {
            const auto s = Selection::spot();
            ASSERT_TRUE(s) << c.name;
            EXPECT_EQ(s->pid, app);
            EXPECT_EQ(s->field, f);
        }
    }
    // The application element is asked under 0.5 s, the selected text under the default limit.
    AX::clearCalls();
    field("one two", {0, 3});
    ASSERT_TRUE(Selection::spot());
    bool focus = false, selected = false;
    for (const auto& c : AX::calls()) {
        // A later call for the same attribute overwrites the flag, so the check reflects the last
        // query of each kind.
        if (c.attribute == "AXFocusedUIElement") focus = c.timeout == Selection::appTimeout;
        if (c.attribute == "AXSelectedText") selected = c.timeout == AX::defaultMessagingTimeout;
    }
    EXPECT_TRUE(focus && selected);
    const auto f = field("one two", {0, 3});
    AX::Script::setValueNotText(f);
    // A focused element whose value is not text yields no spot, even with a valid selection range.
    EXPECT_EQ(Selection::spot(), std::nullopt) << "a value that is not text";
    Privacy::Script::set(Privacy::accessibility, Privacy::State::denied);
    field("one two", {0, 3});
    EXPECT_EQ(Selection::spot(), std::nullopt) << "not trusted";
    Workspace::Script::clearFront();
    Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
    // Restoring trust does not help once there is no front app; both checks come before any
    // element lookup succeeds.
    EXPECT_EQ(Selection::spot(), std::nullopt) << "no front app";
}

TEST_F(SelectionTest, OneManualAccessibilityRequestAndRetryPerProcess) {
    const pid_t web = RunningApps::launch({.bundleIdentifier = "com.x.web", .localizedName = "Web"});
    AX::Script::focusField(web, "hello world");
    AX::Script::setSelection(*AX::Script::focusedNow(web), {6, 5});
    // The web app's focused element stays hidden until the manual-accessibility attribute is
    // written. read writes it once, waits retryWait, then finds the selection, and the pid is
    // recorded in asked().
    AX::Script::hideFocusUntilManualAccessibility(web);
    const double start = Clock::monotonic();
    EXPECT_EQ(Selection::read(), "world");
    EXPECT_NEAR(Clock::monotonic() - start, Selection::retryWait, 1e-6);
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(web), 1);
    EXPECT_TRUE(Selection::asked().count(web));
    // A process whose focus never shows: asked once, then nothing at once.
    const pid_t blank = RunningApps::launch({.bundleIdentifier = "com.x.blank", .localizedName = "Blank"});
    AX::Script::focusField(blank, "x");
    AX::Script::clearFocus();
    // The first spot writes the attribute, waits and still finds nothing. Because the pid is now
    // in asked(), the second spot neither writes nor waits.
    EXPECT_EQ(Selection::spot(), std::nullopt);
    const double second = Clock::monotonic();
    EXPECT_EQ(Selection::spot(), std::nullopt);
    EXPECT_EQ(Clock::monotonic(), second) << "no wait the second time";
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(blank), 1);
}

TEST_F(SelectionTest, ASecondReadingIsTheSameSelectionOnlyWhenEverythingMatches) {
    const auto f = field("Café ok", {0, 4});
    const auto first = Selection::spot();
    ASSERT_TRUE(first);
    const auto other = AX::Script::makeField(app, "x");
    struct Case {
        const char* name;
        std::optional<Selection::Spot> second;
        bool same;
    };
    const Case cases[] = {
        {"the same", first, true},
        {"composed differently", Selection::Spot{app, f, "Cafe\xcc\x81"}, true},
        {"a full stop added", Selection::Spot{app, f, "Café."}, false},
        {"a trailing space", Selection::Spot{app, f, "Café "}, false},
        {"another process", Selection::Spot{app + 1, f, "Café"}, false},
        {"another element", Selection::Spot{app, other, "Café"}, false},
        {"no second reading", std::nullopt, false},
    };
    // unchanged needs the same pid, the same element and the same text after Unicode
    // normalization. A decomposed "Cafe" plus combining accent matches the composed form, but any
    // added character, even a trailing space, counts as a change, and no second reading never
    // matches.
    for (const auto& c : cases) EXPECT_EQ(Selection::unchanged(*first, c.second), c.same) << c.name;
}

TEST_F(SelectionTest, ReplaceWritesTheSelectionOrFallsBackToDelivery) {
    const InjectionMode before = Prefs::injection();
    Prefs::setInjection(InjectionMode::type);
    const auto f = field("one two three", {4, 3});
    // With trust and a writable field, the new text is written straight into the selected range
    // and no events are posted.
    EXPECT_TRUE(Selection::replace("2"));
    EXPECT_EQ(S(AX::Script::textNow(f)), "one 2 three");
    EXPECT_TRUE(EventsScript::postedLog().empty()) << "written, not typed";
    // The field refuses the write: the text is typed over the selection.
    AX::Script::setWritePolicy(app, {.mode = AX::WritePolicy::Mode::refuses});
    AX::Script::setSelection(f, {0, 3});
    EXPECT_TRUE(Selection::replace("1"));
    EXPECT_EQ(S(AX::Script::textNow(f)), "1 2 three");
    EXPECT_EQ(EventsScript::postedLog(), std::vector<std::string>{"typed '1'"});
    // Without trust the text is typed too; with no front app nothing can take it.
    Privacy::Script::set(Privacy::accessibility, Privacy::State::denied);
    AX::Script::setSelection(f, {8, 1});
    // Without trust, the typed text still lands on the field's selection {8, 1}, turning "three"
    // into "threE".
    EXPECT_TRUE(Selection::replace("E"));
    EXPECT_EQ(S(AX::Script::textNow(f)), "1 2 threE");
    Workspace::Script::clearFront();
    EventsScript::clearPosted();
    // replace returns false only when no app is in front, and then posts nothing.
    EXPECT_FALSE(Selection::replace("lost"));
    EXPECT_TRUE(EventsScript::postedLog().empty());
    // The injection preference is global, so it is put back to what it held before the test.
    Prefs::setInjection(before);
}
