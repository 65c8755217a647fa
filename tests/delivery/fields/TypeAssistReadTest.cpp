// Reading the focused field of a watched app on the virtual desktop and clock: which fields count,
// browser pages matched by host, focus sessions, the host reused within one session, the tree asked
// for once per process, the length limit, the frame flip, `again`, and the sparse miss lines.
#include "delivery/TypeAssistField.h"
#include "delivery/TypeAssistLog.h"
#include "delivery/TypeAssistPrefs.h"

#include "tests/delivery/fields/FieldDesk.h"

#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace murmelo;
using namespace platform;
using fielddesk::U;
using Value = AX::AttributeValue;

namespace {

class TypeAssistRead : public testing::Test {
public:
    void SetUp() override {
        fielddesk::reset();
        Screens::reset();
        Defaults::standard().remove(TypeAssistPrefs::appsKey);
        TypeAssistField::lastElement.reset();
        TypeAssistField::sessions = 0;
        TypeAssistField::lastMiss = -1000;  // the first miss of each test is logged
        TypeAssistField::hostCache.reset();
        TypeAssistField::treeAsked.clear();
        log = TypeAssistLog::url();
        Files::remove(log);
        messages = RunningApps::launch({.bundleIdentifier = "com.apple.MobileSMS", .localizedName = "Messages"});
        chrome = RunningApps::launch({.bundleIdentifier = "com.google.Chrome", .localizedName = "Google Chrome"});
        notes = RunningApps::launch({.bundleIdentifier = "com.x.notes", .localizedName = "Notes"});
    }
    void TearDown() override {
        TypeAssistLog::waitForQueue();
        Files::remove(log);
        EventsScript::setSecureInputAtQuery(0);
        EventsScript::setSecureInput(false);
        Defaults::standard().remove(TypeAssistPrefs::appsKey);
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        Screens::reset();
    }
    // A focused field of `pid` with this role (and subrole, description) holding `text`, caret at the end.
    AX::Element field(pid_t pid, const std::string& role, const std::string& text = "hello",
                      std::optional<std::string> subrole = std::nullopt, std::optional<std::string> description = std::nullopt) {
        const auto el = AX::Script::focusField(pid, text);
        AX::Script::setAttribute(el, "AXRole", Value::ofText(role));
        if (subrole) AX::Script::setSubrole(el, *subrole);
        if (description) AX::Script::setAttribute(el, "AXDescription", Value::ofText(*description));
        return el;
    }
    // A browser field `depth` parents below a web area showing `url`.
    AX::Element page(const std::string& url, int depth = 2, bool asURL = true) {
        const auto el = field(chrome, "AXTextArea");
        const auto area = AX::Script::makeElement(chrome, "AXWebArea");
        AX::Script::setAttribute(area, "AXURL", asURL ? Value::ofURL(url) : Value::ofText(url));
        AX::Element child = el;
        for (int i = 1; i < depth; ++i) {
            const auto mid = AX::Script::makeElement(chrome, "AXGroup");
            AX::Script::setAttribute(child, "AXParent", Value::ofElement(mid));
            child = mid;
        }
        AX::Script::setAttribute(child, "AXParent", Value::ofElement(area));
        return el;
    }
    std::vector<nlohmann::json> lines() {
        TypeAssistLog::waitForQueue();
        std::vector<nlohmann::json> out;
        std::istringstream in(Files::read(log).value_or(""));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    int parentReads() const {
        int n = 0;
        for (const auto& c : AX::calls()) n += c.attribute == "AXParent";
        return n;
    }

    pid_t messages = 0, chrome = 0, notes = 0;
    std::string log;
};

struct RoleCase {
    const char* name;
    std::string role;
    std::optional<std::string> subrole, description;
    bool anywhere;
    bool reads;
    std::optional<std::string> how;  // the "no-box" line's detail, when one is logged
};

TEST_F(TypeAssistRead, WhichFieldsCount) {
    const std::vector<RoleCase> cases = {
        {"text area", "AXTextArea", {}, {}, false, true, {}},
        {"message box by description", "AXTextField", {}, "Message", false, true, {}},
        {"other one-line field", "AXTextField", {}, "To:", false, false, "AXTextField"},
        {"other one-line field with a subrole", "AXTextField", "AXSomething", {}, false, false, "AXTextField/AXSomething"},
        {"one-line field anywhere", "AXTextField", {}, {}, true, true, {}},
        {"password field", "AXTextArea", "AXSecureTextField", {}, false, false, {}},
        {"password field anywhere", "AXTextField", "AXSecureTextField", {}, true, false, {}},
        {"search field anywhere", "AXTextField", "AXSearchField", {}, true, false, {}},
        {"a button", "AXButton", {}, {}, true, false, "AXButton"},
        {"no role", "", {}, {}, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files::remove(log);
        TypeAssistField::lastMiss = -1000;
        const auto el = field(messages, c.role, "hi there", c.subrole, c.description);
        const auto got = TypeAssistField::read(c.anywhere);
        ASSERT_EQ(got.has_value(), c.reads);
        if (got) {
            EXPECT_EQ(got->element, el);
            EXPECT_EQ(got->app.id, "messages");
            EXPECT_EQ(got->text, U("hi there"));
            EXPECT_EQ(got->cursor, 8);
        }
        const auto l = lines();
        if (c.how) {
            ASSERT_EQ(l.size(), 1u);
            EXPECT_EQ(l[0]["kind"], "read");
            EXPECT_EQ(l[0]["code"], "no-box");
            EXPECT_EQ(l[0]["app"], "messages");
            EXPECT_EQ(l[0]["characters"], 0);
            EXPECT_EQ(l[0]["how"], *c.how);
            EXPECT_TRUE(l[0].contains("at"));
        } else {
            EXPECT_TRUE(l.empty());
        }
    }
}

TEST_F(TypeAssistRead, FailuresBeforeTheFieldGiveNoneAndLogOnlyAMissingFocus) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool anywhere;
        std::optional<std::string> code;
    };
    const std::vector<Case> cases = {
        {"not trusted", [] { Privacy::Script::set(Privacy::accessibility, Privacy::State::denied); }, true, {}},
        {"secure entry on", [] { EventsScript::setSecureInput(true); }, true, {}},
        {"secure entry comes on during the reading", [] { EventsScript::setSecureInputAtQuery(2); }, true, {}},
        {"no front app", [] { Workspace::Script::clearFront(); }, true, {}},
        {"front app without a bundle id", [] {
             Workspace::FrontApplication bare;
             bare.pid = 77;
             Workspace::Script::setFront(bare);
         }, true, {}},
        {"unwatched app", [this] { field(notes, "AXTextArea"); }, false, {}},
        {"no focused element", [this] { field(messages, "AXTextArea"); AX::Script::clearFocus(); }, false, "no-focus"},
        {"value not text", [this] { AX::Script::setValueNotText(field(messages, "AXTextArea")); }, false, {}},
        {"selection not a range", [this] { AX::Script::setSelectionNotRange(field(messages, "AXTextArea")); }, false, {}},
        {"selection past the text", [this] { AX::Script::setSelection(field(messages, "AXTextArea", "abc"), {2, 2}); }, false, {}},
        {"an app that hangs", [this] { field(messages, "AXTextArea"); AX::Script::setLatency(messages, 10); }, false, "no-focus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files::remove(log);
        TypeAssistField::lastMiss = -1000;
        field(messages, "AXTextArea");
        c.setup();
        EXPECT_FALSE(TypeAssistField::read(c.anywhere));
        const auto l = lines();
        if (c.code) {
            ASSERT_EQ(l.size(), 1u);
            EXPECT_EQ(l[0]["code"], *c.code);
            EXPECT_EQ(l[0]["how"], "");
        } else {
            EXPECT_TRUE(l.empty());
        }
        EventsScript::setSecureInputAtQuery(0);
        EventsScript::setSecureInput(false);
        AX::Script::setLatency(messages, 0);
        Privacy::Script::set(Privacy::accessibility, Privacy::State::granted);
    }
}

TEST_F(TypeAssistRead, LengthLimitAtItsBoundary) {
    field(messages, "AXTextArea", std::string(8000, 'a'));
    EXPECT_TRUE(TypeAssistField::read());
    field(messages, "AXTextArea", std::string(8001, 'a'));
    EXPECT_FALSE(TypeAssistField::read());
}

TEST_F(TypeAssistRead, BrowserPagesMatchedByHost) {
    TypeAssistPrefs::setApps({"messages", "gmail"});
    page("https://Mail.Google.com/mail/u/0/");
    auto got = TypeAssistField::read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->app.id, "gmail");
    EXPECT_EQ(got->pid, chrome);
    // A URL given as text still names its host.
    TypeAssistField::hostCache.reset();
    page("https://mail.google.com/", 1, false);
    ASSERT_TRUE(TypeAssistField::read());
    // Another site: none, and one line for the web.
    Clock::advance(2);
    page("https://example.com/");
    EXPECT_FALSE(TypeAssistField::read());
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["code"], "other-site");
    EXPECT_EQ(l[0]["app"], "web");
    EXPECT_EQ(l[0]["how"], "AXTextArea");
    // Anywhere, the same page is read as the made-up app.
    got = TypeAssistField::read(true);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->app, (TypeAssistApp{"other", "Google Chrome", {"com.google.Chrome"}, {}, false, {}, true}));
}

TEST_F(TypeAssistRead, BrowsersAreNotReadWhenNoWatchedAppHasHosts) {
    TypeAssistPrefs::setApps({"messages"});
    page("https://mail.google.com/");
    EXPECT_FALSE(TypeAssistField::read());
    EXPECT_TRUE(lines().empty());
}

TEST_F(TypeAssistRead, AWebAreaTooFarUpGivesNoHost) {
    TypeAssistPrefs::setApps({"gmail"});
    page("https://mail.google.com/", 59);
    EXPECT_TRUE(TypeAssistField::read());
    TypeAssistField::hostCache.reset();
    page("https://mail.google.com/", 60);
    EXPECT_FALSE(TypeAssistField::read());
}

TEST_F(TypeAssistRead, HostLookedUpOncePerSessionWithinItsTime) {
    TypeAssistPrefs::setApps({"gmail"});
    page("https://mail.google.com/", 3);
    AX::clearCalls();
    ASSERT_TRUE(TypeAssistField::read());
    const int walk = parentReads();
    EXPECT_EQ(walk, 3);
    Clock::advance(1.5);  // exactly its time: reused
    ASSERT_TRUE(TypeAssistField::read());
    EXPECT_EQ(parentReads(), walk);
    Clock::advance(0.01);  // past it: walked again
    ASSERT_TRUE(TypeAssistField::read());
    EXPECT_EQ(parentReads(), 2 * walk);
    // Another field is another session: walked again at once. Without a deadline the walk keeps each
    // ancestor's own messaging timeout.
    const auto el = page("https://mail.google.com/", 3);
    AX::clearCalls();
    ASSERT_TRUE(TypeAssistField::read());
    EXPECT_EQ(parentReads(), walk);
    for (const auto& c : AX::calls()) {
        if (c.attribute == "AXParent" && c.element != el.id) {
            EXPECT_EQ(c.timeout, AX::defaultMessagingTimeout);
        }
    }
}

TEST_F(TypeAssistRead, ManualAccessibilityAskedOncePerProcessForWebPagesAndAnywhere) {
    TypeAssistPrefs::setApps({"messages", "gmail"});
    page("https://mail.google.com/");
    TypeAssistField::read();
    TypeAssistField::read();
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(chrome), 1);
    field(messages, "AXTextArea");
    TypeAssistField::read();
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(messages), 0);
    TypeAssistField::read(true);
    TypeAssistField::read(true);
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(messages), 1);
    field(notes, "AXTextArea");
    TypeAssistField::read();
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(notes), 0);
}

TEST_F(TypeAssistRead, FrameFlippedIntoScreenSpace) {
    struct Case {
        const char* name;
        std::optional<Value> position, size;
        bool screens;
        std::optional<std::vector<double>> want;
    };
    const double h = Screens::builtIn().frame.height;
    const std::vector<Case> cases = {
        {"flipped", Value::ofPoint(100, 200), Value::ofSize(300, 40), true, std::vector<double>{100, h - 240, 300, 40}},
        {"zero size", Value::ofPoint(100, 200), Value::ofSize(0, 0), true, {}},
        {"zero height", Value::ofPoint(100, 200), Value::ofSize(300, 0), true, {}},
        {"no position", {}, Value::ofSize(300, 40), true, {}},
        {"position of the wrong kind", Value::ofText("100,200"), Value::ofSize(300, 40), true, {}},
        {"size of the wrong kind", Value::ofPoint(100, 200), Value::ofPoint(300, 40), true, {}},
        {"no screens", Value::ofPoint(100, 200), Value::ofSize(300, 40), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screens::set(c.screens ? std::vector<Screen>{Screens::builtIn()} : std::vector<Screen>{});
        const auto el = field(messages, "AXTextArea");
        if (c.position) AX::Script::setAttribute(el, "AXPosition", *c.position);
        if (c.size) AX::Script::setAttribute(el, "AXSize", *c.size);
        const auto got = TypeAssistField::read();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->frame, c.want);
    }
}

TEST_F(TypeAssistRead, SessionsFollowTheFocusAndAgainKeepsToTheSameField) {
    const auto first = field(messages, "AXTextArea", "one");
    const auto a = TypeAssistField::read();
    ASSERT_TRUE(a);
    const auto b = TypeAssistField::read();
    ASSERT_TRUE(b);
    EXPECT_EQ(a->key(), b->key());
    EXPECT_EQ(a->key(), std::to_string(messages) + ":1");
    EXPECT_TRUE(TypeAssistField::again(*a));
    // Another field of the same app: a new session, and `again` refuses it.
    const auto second = AX::Script::makeField(messages, "two");
    AX::Script::setAttribute(second, "AXRole", Value::ofText("AXTextArea"));
    AX::Script::focus(second);
    EXPECT_FALSE(TypeAssistField::again(*a));
    const auto c = TypeAssistField::read();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->session, 2);
    // Back to the first field: another stay, another session.
    AX::Script::focus(first);
    EXPECT_EQ(TypeAssistField::read()->session, 3);
    // Another app in front: none.
    const auto elsewhere = TypeAssistField::read();
    field(notes, "AXTextArea");
    EXPECT_FALSE(TypeAssistField::again(*elsewhere));
    // A failed `again` forgets the element, so the same field read next starts a new session.
    AX::Script::focus(first);
    EXPECT_EQ(TypeAssistField::read()->session, 4);
    AX::Script::clearFocus();
    EXPECT_FALSE(TypeAssistField::again(*elsewhere));
    AX::Script::focus(first);
    EXPECT_EQ(TypeAssistField::read()->session, 5);
    // A failed plain reading leaves the element, and the session, as they were.
    AX::Script::clearFocus();
    EXPECT_FALSE(TypeAssistField::read());
    AX::Script::focus(first);
    EXPECT_EQ(TypeAssistField::read()->session, 5);
}

TEST_F(TypeAssistRead, AgainReadsAnywhereForTheMadeUpApp) {
    field(notes, "AXTextField");
    const auto got = TypeAssistField::read(true);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->app.id, "other");
    EXPECT_EQ(got->app.name, "Notes");
    EXPECT_TRUE(TypeAssistField::again(*got));
}

TEST_F(TypeAssistRead, MissLinesAtMostOncePer30Seconds) {
    TypeAssistField::lastMiss = Clock::uptime();
    struct Step {
        double after;  // seconds since the step before
        bool logged;
    };
    for (const auto& s : std::vector<Step>{{30, false}, {0.01, true}, {10, false}, {20, false}, {0.01, true}}) {
        Files::remove(log);
        Clock::advance(s.after);
        TypeAssistField::miss("no-box", "messages", "AXButton");
        EXPECT_EQ(lines().size(), s.logged ? 1u : 0u) << s.after;
    }
    // One limit for every code.
    Files::remove(log);
    TypeAssistField::miss("no-focus", "web", "");
    EXPECT_TRUE(lines().empty());
}

}  // namespace
