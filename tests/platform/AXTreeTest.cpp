// The accessibility stand-in's element trees: attribute values, per-element messaging timeouts, the
// app's latency and refusals on the Clock, and the application element.
#include <gtest/gtest.h>

#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/URLHost.h"

namespace AX = platform::AX;
using platform::Clock;

namespace {

// Scripted AX state is cleared before and after each test, and the Clock runs virtually, so a
// scripted latency shows up as exactly that much elapsed monotonic time.
class AXTree : public ::testing::Test {
protected:
    void SetUp() override {
        AX::Script::reset();
        Clock::useVirtual();
    }
    void TearDown() override { AX::Script::reset(); }
    // Elements are made for this pid directly; no app is launched for it.
    const pid_t pid = 4101;
};

TEST_F(AXTree, AttributesReadBackByKindAndMissingOnesAnswerNoValue) {
    // makeElement's second argument becomes the element's AXRole, read back below as text.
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
    // Only the field was given an AXParent, so the web area's read fails with errNoValue and
    // lastError records the same code.
    EXPECT_EQ(AX::copyAttributeValue(web, "AXParent", v), AX::errNoValue);
    EXPECT_EQ(AX::lastError(), AX::errNoValue);

    // Setting nullopt removes the attribute, so a later read answers errNoValue as though it had
    // never been set.
    AX::Script::setAttribute(web, "AXURL", std::nullopt);
    EXPECT_EQ(AX::copyAttributeValue(web, "AXURL", v), AX::errNoValue);
}

TEST_F(AXTree, PositionAndSizeReadBackAsPointAndSizeValues) {
    const auto field = AX::Script::makeElement(pid, "AXTextArea");
    // Negative and zero numbers are stored as given; the point and size kinds keep x, y, width and
    // height apart.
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
    // The application element answers for the pid without being made, and its focused element has
    // no value until a field is focused.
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
    // The focused window is set like any other attribute on the application element and reads back
    // as that element.
    AX::Script::setAttribute(app, "AXFocusedWindow", AX::AttributeValue::ofElement(window));
    ASSERT_EQ(AX::copyAttributeValue(app, "AXFocusedWindow", v), AX::errSuccess);
    EXPECT_EQ(v.element, window);
}

TEST_F(AXTree, ASlowAppEndsAtTheElementsOwnTimeoutWithCannotComplete) {
    const auto slow = AX::Script::makeElement(pid, "AXGroup");
    const auto other = AX::Script::makeElement(pid, "AXGroup");
    // The app's latency of 1.0 applies to both elements; only slow gets a shorter timeout of 0.2,
    // and other keeps defaultMessagingTimeout.
    AX::Script::setLatency(pid, 1.0);
    ASSERT_EQ(AX::setMessagingTimeout(slow, 0.2), AX::errSuccess);
    EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(other), AX::defaultMessagingTimeout);

    AX::AttributeValue v;
    double start = Clock::monotonic();
    EXPECT_EQ(AX::copyAttributeValue(slow, "AXRole", v), AX::errCannotComplete);
    // The read stops at slow's own timeout, so the virtual clock moves by 0.2 instead of the full
    // 1.0.
    EXPECT_NEAR(Clock::monotonic() - start, 0.2, 1e-9);

    // The other element keeps the system's default, so the same latency is merely slow.
    start = Clock::monotonic();
    // This read waits out the whole 1.0 latency and still succeeds, which shows the default
    // timeout exceeds 1.0.
    EXPECT_EQ(AX::copyAttributeValue(other, "AXRole", v), AX::errSuccess);
    EXPECT_NEAR(Clock::monotonic() - start, 1.0, 1e-9);

    // A negative timeout is refused with errIllegalArgument; setting 0 restores the default rather
    // than meaning no wait.
    EXPECT_EQ(AX::setMessagingTimeout(slow, -1), AX::errIllegalArgument);
    ASSERT_EQ(AX::setMessagingTimeout(slow, 0), AX::errSuccess);
    EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(slow), AX::defaultMessagingTimeout);

    // The two reads are the last two log entries, and the second-last is the timed-out one, logged
    // with its error and the 0.2 timeout it ran under.
    const auto log = AX::calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].error, AX::errCannotComplete);
    EXPECT_DOUBLE_EQ(log[log.size() - 2].timeout, 0.2);
}

TEST_F(AXTree, RefusalsApplyAndResetForgetsTheTree) {
    const auto web = AX::Script::makeElement(pid, "AXWebArea");
    // A refusal set on the pid covers its elements; after reset the tree is forgotten, so the same
    // handle no longer has a role and answers errNoValue.
    AX::Script::refuse(pid, AX::errAPIDisabled);
    AX::AttributeValue v;
    EXPECT_EQ(AX::copyAttributeValue(web, "AXRole", v), AX::errAPIDisabled);
    AX::Script::reset();
    EXPECT_EQ(AX::copyAttributeValue(web, "AXRole", v), AX::errNoValue);
}

// Four names go out in one request: answered ones come back in place, and a missing one comes back
// as an entry of Kind::error holding its code, while the whole call still succeeds.
TEST_F(AXTree, MultipleAttributesComeInOneRequestWithErrorsInPlace) {
    const auto row = AX::Script::makeElement(pid, "AXGroup");
    const auto child = AX::Script::makeElement(pid, "AXStaticText");
    AX::Script::setAttribute(row, "AXChildren", AX::AttributeValue::ofElements({child}));
    AX::Script::setAttribute(row, "AXDOMClassList", AX::AttributeValue::ofTexts({"message-in", "focusable"}));
    AX::Script::setLatency(pid, 0.01);
    // The log is cleared first, so a size of 1 below counts this request alone.
    AX::clearCalls();

    const double start = Clock::monotonic();
    std::optional<std::vector<AX::AttributeValue>> out;
    ASSERT_EQ(AX::copyMultipleAttributeValues(row, {"AXRole", "AXTitle", "AXChildren", "AXDOMClassList"}, out),
              AX::errSuccess);
    // Only one latency of 0.01 passes for the whole request, not one per name.
    EXPECT_NEAR(Clock::monotonic() - start, 0.01, 1e-9);  // one latency for the whole request
    EXPECT_EQ(AX::calls().size(), 1u);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 4u);
    EXPECT_EQ((*out)[0].text, "AXGroup");
    EXPECT_EQ((*out)[1].kind, AX::AttributeValue::Kind::error);
    EXPECT_EQ((*out)[1].error, AX::errNoValue);
    EXPECT_EQ((*out)[2].kind, AX::AttributeValue::Kind::elements);
    EXPECT_EQ((*out)[2].elements, std::vector<AX::Element>{child});
    EXPECT_EQ((*out)[3].texts, (std::vector<std::string>{"message-in", "focusable"}));
}

// Each scripted fault is given by position as an error code, a flag for answering with no list,
// and an optional answer count; the table pairs each with the status and list size it produces.
TEST_F(AXTree, MultipleRequestFaultsAreScriptedPerElement) {
    const auto el = AX::Script::makeElement(pid, "AXGroup");
    const std::vector<std::string> names = {"AXRole", "AXTitle", "AXValue"};
    struct Case {
        const char* name;
        AX::Script::MultipleFault fault;
        int error;
        std::optional<size_t> answered;
    };
    // Traced: error errFailure fails the call and leaves no list; the flag gives success with no
    // list; a count of 2 returns two values; a count of 9 is cut to the three names asked.
    const Case cases[] = {
        {"whole request fails", {AX::errFailure, false, std::nullopt}, AX::errFailure, std::nullopt},
        {"no list", {0, true, std::nullopt}, AX::errSuccess, std::nullopt},
        {"short answer", {0, false, 2}, AX::errSuccess, 2},
        {"keep beyond the list", {0, false, 9}, AX::errSuccess, 3},
    };
    for (const auto& c : cases) {
        AX::Script::setMultipleFault(el, c.fault);
        std::optional<std::vector<AX::AttributeValue>> out;
        EXPECT_EQ(AX::copyMultipleAttributeValues(el, names, out), c.error) << c.name;
        EXPECT_EQ(out ? std::optional<size_t>(out->size()) : std::nullopt, c.answered) << c.name;
    }
    // Clearing the fault restores the normal answer of one value per name.
    AX::Script::setMultipleFault(el, std::nullopt);
    std::optional<std::vector<AX::AttributeValue>> out;
    ASSERT_EQ(AX::copyMultipleAttributeValues(el, names, out), AX::errSuccess);
    EXPECT_EQ(out->size(), 3u);
}

TEST_F(AXTree, AnElementsOwnLatencyTimesOutAloneAndAQuitAppAnswersInvalid) {
    const auto slow = AX::Script::makeElement(pid, "AXGroup");
    const auto quick = AX::Script::makeElement(pid, "AXGroup");
    // Only slow gets the 10-second element latency; both elements get a 0.05 timeout, so slow
    // times out at 0.05 and quick answers at once.
    AX::Script::setElementLatency(slow, 10);
    AX::setMessagingTimeout(slow, 0.05);
    AX::setMessagingTimeout(quick, 0.05);
    AX::AttributeValue v;
    double start = Clock::monotonic();
    EXPECT_EQ(AX::copyAttributeValue(slow, "AXRole", v), AX::errCannotComplete);
    EXPECT_NEAR(Clock::monotonic() - start, 0.05, 1e-9);
    std::optional<std::vector<AX::AttributeValue>> out;
    // A timed-out multiple request fails the same way and leaves out empty.
    EXPECT_EQ(AX::copyMultipleAttributeValues(slow, {"AXRole"}, out), AX::errCannotComplete);
    EXPECT_FALSE(out);
    start = Clock::monotonic();
    EXPECT_EQ(AX::copyAttributeValue(quick, "AXRole", v), AX::errSuccess);
    EXPECT_DOUBLE_EQ(Clock::monotonic(), start);

    // The app quits while a request waits on it: that request and every later one answer invalid.
    AX::Script::setElementLatency(slow, 0.04);
    AX::Script::quitAt(pid, Clock::monotonic() + 0.02);
    EXPECT_EQ(AX::copyAttributeValue(slow, "AXRole", v), AX::errInvalidUIElement);
    // After the quit, every element of the pid answers invalid, the untouched quick element and
    // the application element alike.
    EXPECT_EQ(AX::copyAttributeValue(quick, "AXRole", v), AX::errInvalidUIElement);
    EXPECT_EQ(AX::copyAttributeValue(AX::applicationElement(pid), "AXRole", v), AX::errInvalidUIElement);
}

TEST_F(AXTree, TreesLoadFromJsonWithFocusFramesAndParents) {
    // The root becomes the focused window and the "focused" child the focused element; "children"
    // sets AXChildren and each child's AXParent, "domID" AXDOMIdentifier, "frame" position and
    // size as x, y, width, height, "latency" the element's own delay, and "name" the key in
    // tree->named.
    const auto tree = AX::Script::loadTree(pid, nlohmann::json::parse(R"({
        "role": "AXWindow", "children": [
          {"role": "AXGroup", "domID": "main", "classes": ["message-out"], "frame": [10, 20, 300, 40],
           "name": "row", "latency": 0.2},
          {"role": "AXTextArea", "subrole": "AXSecureTextField", "value": "hunter2", "focused": true,
           "name": "entry"}
        ]})"));
    ASSERT_TRUE(tree);
    const auto row = tree->named.at("row"), entry = tree->named.at("entry");
    const auto app = AX::applicationElement(pid);
    AX::AttributeValue v;
    ASSERT_EQ(AX::copyAttributeValue(app, "AXFocusedWindow", v), AX::errSuccess);
    EXPECT_EQ(v.element, tree->root);
    ASSERT_EQ(AX::copyAttributeValue(app, "AXFocusedUIElement", v), AX::errSuccess);
    EXPECT_EQ(v.element, entry);
    ASSERT_EQ(AX::copyAttributeValue(tree->root, "AXChildren", v), AX::errSuccess);
    EXPECT_EQ(v.elements, (std::vector<AX::Element>{row, entry}));
    ASSERT_EQ(AX::copyAttributeValue(row, "AXParent", v), AX::errSuccess);
    EXPECT_EQ(v.element, tree->root);
    ASSERT_EQ(AX::copyAttributeValue(row, "AXDOMIdentifier", v), AX::errSuccess);
    EXPECT_EQ(v.text, "main");
    // The frame [10, 20, 300, 40] gives a size of 300 by 40, so width reads 300.
    ASSERT_EQ(AX::copyAttributeValue(row, "AXSize", v), AX::errSuccess);
    EXPECT_EQ(v.kind, AX::AttributeValue::Kind::size);
    EXPECT_EQ(v.width, 300);
    EXPECT_EQ(AX::subrole(entry, 1), "AXSecureTextField");
    ASSERT_EQ(AX::copyAttributeValue(entry, "AXSubrole", v), AX::errSuccess);
    EXPECT_EQ(v.text, "AXSecureTextField");
    const double start = Clock::monotonic();
    // The row's own latency of 0.2 is charged on its reads.
    EXPECT_EQ(AX::copyAttributeValue(row, "AXRole", v), AX::errSuccess);
    EXPECT_NEAR(Clock::monotonic() - start, 0.2, 1e-9);
    // Leaves have no children attribute at all.
    EXPECT_EQ(AX::copyAttributeValue(row, "AXChildren", v), AX::errNoValue);
}

TEST_F(AXTree, AWronglyShapedTreeLoadsNothing) {
    // Each shape is wrong in one way: an array at the top, a non-string role, a frame of three
    // numbers, a non-string class, children as an object, a non-boolean focused, a negative
    // latency.
    const char* bad[] = {
        R"([1, 2])",
        R"({"role": 7})",
        R"({"children": [{"frame": [1, 2, 3]}]})",
        R"({"children": [{"classes": ["a", 1]}]})",
        R"({"children": {"role": "AXGroup"}})",
        R"({"focused": "yes"})",
        R"({"latency": -1})",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(AX::Script::loadTree(pid, nlohmann::json::parse(text))) << text;
        AX::AttributeValue v;
        // A rejected tree loads nothing at all, so the application element still has no focused
        // window.
        EXPECT_EQ(AX::copyAttributeValue(AX::applicationElement(pid), "AXFocusedWindow", v), AX::errNoValue) << text;
    }
    // An unreadable file loads nothing, as a wrongly shaped tree does.
    EXPECT_FALSE(AX::Script::loadTreeFile(pid, "/nonexistent/tree.json"));
}

TEST(URLHost, AnswersTheHostOfAbsoluteURLsOnly) {
    // Only URLs with a scheme and a host count: user info and port are dropped, case is kept, and
    // file URLs with an empty host, about:blank, bare host names and empty text answer nullopt.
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

// The address the HTTP client dials, numbers in any form it takes already settled.
TEST(URLHost, AnEndpointIsWhereTheHttpClientConnects) {
    // Each row gives the text, the host the client would connect to, the port, and whether the URL
    // carries user info.
    struct Row {
        const char* text;
        std::optional<std::string> host;
        int port;
        bool userInfo;
    };
    const Row rows[] = {
        {"http://010.0.0.2:8/", "8.0.0.2", 8, false},
        {"http://0x0a.0.0.2/", "10.0.0.2", 80, false},
        {"http://167772162:8/v1/polish", "10.0.0.2", 8, false},
        {"http://10.0.2:8/", "10.0.0.2", 8, false},
        {"https://u:p@10.0.0.2/", "10.0.0.2", 443, true},
        {"http://10.0.0.2:65536/", std::nullopt, 0, false},
        {"file:///etc/hosts", std::nullopt, 0, false},
        {"not a url", std::nullopt, 0, false},
    };
    for (const auto& r : rows) {
        const auto e = platform::urlEndpoint(r.text);
        ASSERT_EQ(e.has_value(), r.host.has_value()) << r.text;
        if (!e) continue;
        EXPECT_EQ(e->host, *r.host) << r.text;
        EXPECT_EQ(e->port, r.port) << r.text;
        EXPECT_EQ(e->userInfo, r.userInfo) << r.text;
    }
}

}  // namespace
