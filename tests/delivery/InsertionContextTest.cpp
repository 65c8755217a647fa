// The two questions asked of the focused field before delivery, per accessibility outcome.
#include "DeliveryFixture.h"

#include "delivery/InsertionContext.h"

namespace IC = murmelo::InsertionContext;
namespace AX = platform::AX;

// arrange builds the virtual desktop for one case. target is what hasEditableTarget should answer,
// and preceding is what precedingText should return, with nullopt where no text is read.
struct FieldCase {
    const char* name;
    std::function<void(DeliveryTest&)> arrange;
    bool target;
    std::optional<std::string> preceding;
};

// A named subclass of the delivery fixture, so the table test can call SetUp and TearDown itself
// for each case.
class InsertionContextTable : public DeliveryTest {};

TEST_F(InsertionContextTable, EachAccessibilityOutcome) {
    const std::vector<FieldCase> cases{
        {"not trusted",
         [](DeliveryTest& t) {
             t.frontField("com.apple.TextEdit", "some text");
             platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::denied);
         },
         true, std::nullopt},
        {"no front app", [](DeliveryTest&) {}, true, std::nullopt},
        {"busy app past 0.25 s",
         [](DeliveryTest& t) { AX::Script::setLatency(t.frontField("com.apple.Mail", "hello").pid, 0.3); }, true,
         std::nullopt},
        {"refused with another error",
         [](DeliveryTest& t) { AX::Script::refuse(t.frontField("com.apple.Mail", "hello").pid, AX::errAPIDisabled); }, false,
         std::nullopt},
        {"no focused element", [](DeliveryTest& t) { t.frontField("com.apple.Mail", "x"); AX::Script::clearFocus(); }, false,
         std::nullopt},
        {"caret at the start",
         [](DeliveryTest& t) { AX::Script::setSelection(t.frontField("com.apple.Notes", "Hello world"), {0, 0}); }, true,
         std::string()},
        {"after the fifth of eleven",
         [](DeliveryTest& t) { AX::Script::setSelection(t.frontField("com.apple.Notes", "Hello world"), {5, 3}); }, true,
         std::string("Hello")},
        {"at 30 of a longer text",
         [](DeliveryTest& t) {
             // The first 30 characters end in "over". The last 12 of them start at the x of "fox",
             // giving "x jumps over".
             AX::Script::setSelection(t.frontField("com.apple.Notes", "The quick brown fox jumps over the lazy dog"), {30, 0});
         },
         true, std::string("x jumps over")},
        {"no string for range, value read instead",
         [](DeliveryTest& t) {
             const auto f = t.frontField("com.apple.Notes", "Hello world");
             AX::Script::setStringForRangeSupported(f, false);
             AX::Script::setSelection(f, {5, 0});
         },
         true, std::string("Hello")},
        {"value not text",
         [](DeliveryTest& t) {
             const auto f = t.frontField("com.apple.Notes", "Hello world");
             AX::Script::setSelection(f, {5, 0});
             AX::Script::setStringForRangeSupported(f, false);
             AX::Script::setValueNotText(f);
         },
         true, std::nullopt},
        {"selection that is no range",
         [](DeliveryTest& t) { AX::Script::setSelectionNotRange(t.frontField("com.apple.Notes", "Hello")); }, true, std::nullopt},
        {"caret beyond the value",
         [](DeliveryTest& t) { AX::Script::setSelection(t.frontField("com.apple.Notes", "short text, twenty!!"), {50, 0}); },
         true, std::string("xt, twenty!!")},
        {"window starting inside a pair",
         [](DeliveryTest& t) { t.frontField("com.apple.Notes", "a🎯bcdefghijkl"); }, true, std::string("bcdefghijkl")},
    };
    for (const auto& c : cases) {
        // Every case runs inside one test, so the fixture is torn down and rebuilt around each
        // case to keep scripted state from leaking into the next.
        SetUp();
        c.arrange(*this);
        EXPECT_EQ(IC::hasEditableTarget(), c.target) << c.name;
        EXPECT_EQ(IC::precedingText(), c.preceding) << c.name;
        TearDown();
    }
}

TEST_F(InsertionContextTable, RemoteViewerIsATargetWithoutAnyRead) {
    platform::RunningApps::Launch how;
    how.bundleIdentifier = "com.norvane.ternwick";
    // Makes an app with this bundle identifier the front app without giving it any field.
    platform::Workspace::Script::setFront(platform::RunningApps::launch(how));
    AX::clearCalls();
    EXPECT_TRUE(IC::hasEditableTarget());
    // That app counts as a target with no accessibility call made at all.
    EXPECT_TRUE(AX::calls().empty());
}

TEST_F(InsertionContextTable, EveryReadUsesTheQuarterSecondTimeout) {
    AX::Script::setSelection(frontField("com.apple.Notes", "Hello world"), {5, 0});
    AX::clearCalls();
    IC::hasEditableTarget();
    IC::precedingText();
    const auto calls = AX::calls();
    ASSERT_FALSE(calls.empty());
    // Each attribute read by either question, whatever it is, carries the same 0.25 s timeout.
    for (const auto& c : calls) EXPECT_DOUBLE_EQ(c.timeout, 0.25) << c.attribute;
}
