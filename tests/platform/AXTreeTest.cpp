// The accessibility stand-in's element trees: attribute values, per-element messaging timeouts, the
// app's latency and refusals on the Clock, and the application element.
#include <gtest/gtest.h>

#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/URLHost.h"

namespace AX = platform::AX;
using platform::Clock;

namespace {

class AXTree : public ::testing::Test {
protected:
    void SetUp() override {
        AX::Script::reset();
        Clock::useVirtual();
    }
    void TearDown() override { AX::Script::reset(); }
    const pid_t pid = 4101;
};

TEST_F(AXTree, AttributesReadBackByKindAndMissingOnesAnswerNoValue) {
    const auto web = AX::Script::makeElement(pid, "AXWebArea");
    const auto field = AX::Script::makeElement(pid, "AXTextArea");
    AX::Script::setAttribute(field, "AXParent", AX::AttributeValue::ofElement(web));
    AX::Script::setAttribute(web, "AXURL", AX::AttributeValue::ofURL("https://claude.ai/new"));

    AX::AttributeValue v;
    ASSERT_EQ(AX::copyAttributeValue(field, "AXParent", v), AX::errSuccess);
    EXPECT_EQ(v.kind, AX::AttributeValue::Kind::element);
    EXPECT_EQ(v.element, web);
    ASSERT_EQ(AX::copyAttributeValue(web, "AXRole", v), AX::errSuccess);
    EXPECT_EQ(v.text, "AXWebArea");
    ASSERT_EQ(AX::copyAttributeValue(web, "AXURL", v), AX::errSuccess);
    EXPECT_EQ(v.kind, AX::AttributeValue::Kind::url);
    EXPECT_EQ(AX::copyAttributeValue(web, "AXParent", v), AX::errNoValue);
    EXPECT_EQ(AX::lastError(), AX::errNoValue);

    AX::Script::setAttribute(web, "AXURL", std::nullopt);
    EXPECT_EQ(AX::copyAttributeValue(web, "AXURL", v), AX::errNoValue);
}

TEST_F(AXTree, PositionAndSizeReadBackAsPointAndSizeValues) {
    const auto field = AX::Script::makeElement(pid, "AXTextArea");
    AX::Script::setAttribute(field, "AXPosition", AX::AttributeValue::ofPoint(12.5, -40));
    AX::Script::setAttribute(field, "AXSize", AX::AttributeValue::ofSize(300, 0));
    AX::AttributeValue v;
    ASSERT_EQ(AX::copyAttributeValue(field, "AXPosition", v), AX::errSuccess);
    EXPECT_EQ(v.kind, AX::AttributeValue::Kind::point);
    EXPECT_EQ(v.x, 12.5);
    EXPECT_EQ(v.y, -40);
    ASSERT_EQ(AX::copyAttributeValue(field, "AXSize", v), AX::errSuccess);
    EXPECT_EQ(v.kind, AX::AttributeValue::Kind::size);
    EXPECT_EQ(v.width, 300);
    EXPECT_EQ(v.height, 0);
    // The same element keeps its identity and values across reads; another kind reads as set.
    AX::Script::setAttribute(field, "AXSize", AX::AttributeValue::ofText("300x40"));
    ASSERT_EQ(AX::copyAttributeValue(field, "AXSize", v), AX::errSuccess);
    EXPECT_EQ(v.kind, AX::AttributeValue::Kind::text);
}

TEST_F(AXTree, ApplicationElementAnswersItsRoleFocusAndWindow) {
    const auto app = AX::applicationElement(pid);
    AX::AttributeValue v;
    ASSERT_EQ(AX::copyAttributeValue(app, "AXRole", v), AX::errSuccess);
    EXPECT_EQ(v.text, "AXApplication");
    EXPECT_EQ(AX::copyAttributeValue(app, "AXFocusedUIElement", v), AX::errNoValue);

    const auto field = AX::Script::makeElement(pid, "AXTextField");
    AX::Script::focusInBackground(field);
    ASSERT_EQ(AX::copyAttributeValue(app, "AXFocusedUIElement", v), AX::errSuccess);
    EXPECT_EQ(v.element, field);

    const auto window = AX::Script::makeElement(pid, "AXWindow");
    AX::Script::setAttribute(app, "AXFocusedWindow", AX::AttributeValue::ofElement(window));
    ASSERT_EQ(AX::copyAttributeValue(app, "AXFocusedWindow", v), AX::errSuccess);
    EXPECT_EQ(v.element, window);
}

TEST_F(AXTree, ASlowAppEndsAtTheElementsOwnTimeoutWithCannotComplete) {
    const auto slow = AX::Script::makeElement(pid, "AXGroup");
    const auto other = AX::Script::makeElement(pid, "AXGroup");
    AX::Script::setLatency(pid, 1.0);
    ASSERT_EQ(AX::setMessagingTimeout(slow, 0.2), AX::errSuccess);
    EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(other), AX::defaultMessagingTimeout);

    AX::AttributeValue v;
    double start = Clock::monotonic();
    EXPECT_EQ(AX::copyAttributeValue(slow, "AXRole", v), AX::errCannotComplete);
    EXPECT_NEAR(Clock::monotonic() - start, 0.2, 1e-9);

    // The other element keeps the system's default, so the same latency is merely slow.
    start = Clock::monotonic();
    EXPECT_EQ(AX::copyAttributeValue(other, "AXRole", v), AX::errSuccess);
    EXPECT_NEAR(Clock::monotonic() - start, 1.0, 1e-9);

    EXPECT_EQ(AX::setMessagingTimeout(slow, -1), AX::errIllegalArgument);
    ASSERT_EQ(AX::setMessagingTimeout(slow, 0), AX::errSuccess);
    EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(slow), AX::defaultMessagingTimeout);

    const auto log = AX::calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].error, AX::errCannotComplete);
    EXPECT_DOUBLE_EQ(log[log.size() - 2].timeout, 0.2);
}

TEST_F(AXTree, RefusalsApplyAndResetForgetsTheTree) {
    const auto web = AX::Script::makeElement(pid, "AXWebArea");
    AX::Script::refuse(pid, AX::errAPIDisabled);
    AX::AttributeValue v;
    EXPECT_EQ(AX::copyAttributeValue(web, "AXRole", v), AX::errAPIDisabled);
    AX::Script::reset();
    EXPECT_EQ(AX::copyAttributeValue(web, "AXRole", v), AX::errNoValue);
}

TEST(URLHost, AnswersTheHostOfAbsoluteURLsOnly) {
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {"https://mail.google.com/mail/u/0/#inbox", "mail.google.com"},
        {"http://user:pw@Example.org:8080/x?y", "Example.org"},
        {"https://app.slack.com", "app.slack.com"},
        {"file:///Users/me/notes.txt", std::nullopt},
        {"about:blank", std::nullopt},
        {"not a url", std::nullopt},
        {"claude.ai", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, host] : rows) EXPECT_EQ(platform::urlHost(text), host) << text;
}

}  // namespace
