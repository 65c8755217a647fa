// The desktop set-up a command-line run loads: what it sets up, and the files it refuses whole.
#include "platform/DesktopSetup.h"

#include "DeliveryFixture.h"
#include "platform/System.h"

namespace {

// Puts the system overrides a scenario can set, such as the hypervisor flag and the OS version,
// back to their defaults before the base teardown, so one scenario never leaks into the next test.
class ScenarioTest : public DeliveryTest {
public:
    void TearDown() override {
        platform::System::resetToDefaults();
        DeliveryTest::TearDown();
    }
};

// One scenario sets up two apps, a front app with its field, typing effects, a write mode, a grant
// and the hypervisor flag. The unknown key is ignored rather than refused.
TEST_F(ScenarioTest, SetsUpTheAppInFrontItsFieldGrantsAndTheHypervisorFlag) {
    // The privacy grants are cleared first, so the trusted check below can only pass because the
    // scenario granted Accessibility.
    platform::Privacy::Script::reset();
    std::string error;
    ASSERT_TRUE(platform::DesktopSetup::apply(R"({
        "apps": [{"bundle": "com.example.notes", "name": "Notes",
                  "field": {"text": "Notes: ", "selection": [2, 3]},
                  "typing": {"autocapitalize": true}, "writes": {"mode": "refuses", "ignoresCursorMove": true}},
                 {"bundle": "com.example.other"}],
        "front": "com.example.notes", "grants": ["Accessibility"], "hypervisor": 1, "unknown": 5})",
                                                 error))
        << error;
    const auto front = platform::Workspace::frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->bundleIdentifier, "com.example.notes");
    const auto field = platform::AX::Script::focusedNow(front->pid);
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(text(*field), "Notes: ");
    // The two-number selection array becomes a Range with the same two values.
    EXPECT_EQ(platform::AX::Script::selectionNow(*field), (platform::AX::Range{2, 3}));
    EXPECT_TRUE(platform::FieldEffects::of(front->pid).autocapitalize);
    // A write mode of "refuses" makes the app reject the selection change.
    EXPECT_EQ(platform::AX::setSelectedTextRange(*field, {0, 0}, 0.25), platform::AX::errFailure);
    EXPECT_TRUE(platform::AX::isProcessTrusted());
    EXPECT_EQ(platform::System::hypervisorPresent(), std::optional<int>(1));
}

TEST_F(ScenarioTest, RefusesWhatIsNotAScenarioAndChangesNothing) {
    // Each scenario must be refused whole. Even where an earlier key is valid, nothing may be
    // applied when a later one is bad.
    const char* bad[] = {
        "not json",
        "[1, 2]",
        R"({"apps": {"bundle": "x"}})",
        R"({"apps": [{"name": "no bundle"}]})",
        R"({"apps": [{"bundle": "x", "field": {"text": "a", "selection": [-1, 0]}}]})",
        R"({"apps": [{"bundle": "x", "field": {"text": "a", "selection": [1]}}]})",
        R"({"apps": [{"bundle": "x", "writes": {"mode": "sometimes"}}]})",
        R"({"grants": "Accessibility"})",
        R"({"hypervisor": "yes"})",
        R"({"denied": "Microphone"})",
        R"({"osVersion": 15})",
        R"({"osVersion": "15."})",
        R"({"osVersion": "15.0.0.1"})",
        R"({"osVersion": "v26"})",
        R"({"speech": {"backend": "scripted"}})",
        R"({"speech": {"backend": "whisper"}})",
        R"({"microphone": {"file": "/nonexistent/take.wav"}})",
        R"({"microphone": {}})",
        // A line feed in a bundle id or a mode must not split the refusal.
        R"({"apps": [{"bundle": "x\ny", "field": 3}]})",
        R"({"apps": [{"bundle": "x\ny", "field": {"selection": [1]}}]})",
        R"({"apps": [{"bundle": "x\ny", "writes": {"mode": "some\ntimes"}}]})",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(platform::DesktopSetup::apply(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // A bundle id or mode containing a line feed still has to give a one-line error, which the
        // last three entries exercise.
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        // With no front app, hypervisor at 0 and OS version 26.0, the defaults are still in place
        // after each refusal.
        EXPECT_FALSE(platform::Workspace::frontmostApplication().has_value()) << text;
        EXPECT_EQ(platform::System::hypervisorPresent(), std::optional<int>(0)) << text;
        EXPECT_EQ(platform::System::osVersionString(), "26.0") << text;
    }
    std::string mode;
    EXPECT_FALSE(platform::DesktopSetup::apply(R"({"apps": [{"bundle": "x\ny", "writes": {"mode": "a\nb"}}]})", mode));
    // Line feeds in the quoted mode and bundle id come back escaped as \n, which keeps the error
    // on one line.
    EXPECT_EQ(mode, R"(unknown write mode "a\nb" of "x\ny")");
    std::string error;
    // A file that cannot be read is refused with an error that names its path.
    EXPECT_FALSE(platform::DesktopSetup::load("/nonexistent/scenario.json", error));
    EXPECT_NE(error.find("/nonexistent/scenario.json"), std::string::npos);
}

// A named older OS version makes atLeast(26) false, and each name in "denied" sets that privacy
// state to denied.
TEST_F(ScenarioTest, PlaysAnOlderSystemAndDeniesWhatItNames) {
    platform::Privacy::Script::reset();
    std::string error;
    ASSERT_TRUE(platform::DesktopSetup::apply(R"({"osVersion": "15.4.1", "denied": ["Microphone"]})", error)) << error;
    EXPECT_EQ(platform::System::osVersionString(), "15.4.1");
    EXPECT_FALSE(platform::System::atLeast(26));
    EXPECT_EQ(platform::Privacy::state(platform::Privacy::microphone), platform::Privacy::State::denied);
}

}  // namespace
