// The place of a dictation: settling on the virtual clock, carrying a host across key-up, the landing
// rule, and the page-host read over scripted accessibility trees.
#include <gtest/gtest.h>

#include "delivery/TypeAssistField.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/Task.h"
#include "platform/Workspace.h"
#include "polish/PolishHere.h"
#include "polish/PolishPlanRules.h"
#include "polish/PolishPrefs.h"

#include <atomic>
#include <condition_variable>

using namespace murmelo;
namespace AX = platform::AX;
using platform::Clock;

namespace {

using L = PolishLevel;
const std::string chrome = "com.google.Chrome", gmail = "mail.google.com", claude = "claude.ai";

// Answers `host` after `seconds` on the Clock.
PolishHere::Reader after(double seconds, std::optional<std::string> host) {
    return [=](pid_t, double) {
        if (seconds > 0) Clock::sleep(seconds);
        return host;
    };
}

class PolishHereTest : public ::testing::Test {
protected:
    void SetUp() override {
        AX::Script::reset();
        Clock::useVirtual();
        PolishPlanRules::set(plan, L::full, PolishPlace::email);
    }
    void TearDown() override {
        // Let every read end on the clock before the test's clock goes back to real time.
        for (int i = 0; i < 1000 && platform::Task::running() > 0; ++i) Clock::advance(0.05);
        platform::Task::waitAll();
        AX::Script::reset();
    }
    // Waits (in real time) until the place's read parked on the virtual clock or finished.
    static void untilParkedOrDone(const std::shared_ptr<PolishHere>& p) {
        for (int i = 0; i < 20000 && !p->done() && Clock::parkedCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    static void untilDone(const std::shared_ptr<PolishHere>& p) {
        for (int i = 0; i < 20000 && !p->done(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    PolishPlan plan;
};

TEST_F(PolishHereTest, ASlowPageNeverHoldsTheDictation) {
    auto place = PolishHere::make(1, chrome, std::nullopt, after(0.9, claude));
    untilParkedOrDone(place);
    const double start = Clock::monotonic();
    place->settle(0.2);
    EXPECT_NEAR(Clock::monotonic() - start, 0.2, 1e-9);
    EXPECT_FALSE(place->done());
    EXPECT_EQ(place->level(plan), L::light);  // the browser's own level
    // The read keeps going and still fills the place later.
    Clock::advance(1.0);
    untilDone(place);
    EXPECT_EQ(place->host(), claude);
}

TEST_F(PolishHereTest, ACarriedOverHostHalvesTheWait) {
    auto place = PolishHere::make(1, chrome, claude, after(0.9, gmail));
    untilParkedOrDone(place);
    const double start = Clock::monotonic();
    place->settle(PolishHere::waitFor);
    EXPECT_NEAR(Clock::monotonic() - start, 0.15, 1e-9);
    EXPECT_EQ(place->level(plan), L::everyWord);
}

TEST_F(PolishHereTest, SettleReturnsAsSoonAsTheReadIsDone) {
    auto place = PolishHere::make(1, chrome, std::nullopt, after(0, gmail));
    untilDone(place);
    const double start = Clock::monotonic();
    place->settle(PolishHere::waitFor);
    EXPECT_EQ(Clock::monotonic() - start, 0.0);
    EXPECT_EQ(place->level(plan), L::full);
    EXPECT_EQ(place->key(), gmail);
}

TEST_F(PolishHereTest, AReaderThatNeverReturnsCostsOnlyTheWait) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    auto place = PolishHere::make(1, chrome, std::nullopt, [&](pid_t, double) {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
        return std::optional<std::string>(gmail);
    });
    const double start = Clock::monotonic();
    place->settle(PolishHere::waitFor);
    EXPECT_NEAR(Clock::monotonic() - start, PolishHere::waitFor, 1e-9);
    EXPECT_EQ(place->level(plan), L::light);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    platform::Task::waitAll();
}

TEST_F(PolishHereTest, KnownHostStaysWhenTheReadIsSilentAndANewOneReplacesIt) {
    auto silent = PolishHere::make(1, chrome, claude, after(0, std::nullopt));
    untilDone(silent);
    EXPECT_EQ(silent->level(plan), L::everyWord);
    auto replaced = PolishHere::make(1, chrome, claude, after(0, std::string("MAIL.google.com")));
    untilDone(replaced);
    EXPECT_EQ(replaced->host(), gmail);
    EXPECT_EQ(replaced->level(plan), L::full);
}

TEST_F(PolishHereTest, NativeAppsAndAppsWithoutAProcessNeverRead) {
    std::atomic<int> reads{0};
    auto counting = [&](pid_t, double) {
        ++reads;
        return std::optional<std::string>(claude);
    };
    const struct {
        std::optional<pid_t> pid;
        std::optional<std::string> bundle;
        std::optional<std::string> key;
        L level;
    } rows[] = {
        {1, "com.tinyspeck.slackmacgap", "com.tinyspeck.slackmacgap", L::light},
        {1, "com.norvane.wa-web-chromium", "com.norvane.wa-web-chromium", L::light},
        {std::nullopt, chrome, "com.google.chrome", L::light},
        {1, std::nullopt, std::nullopt, L::light},
    };
    for (const auto& r : rows) {
        auto place = PolishHere::make(r.pid, r.bundle, claude, counting);
        EXPECT_TRUE(place->done());
        EXPECT_FALSE(place->host().has_value());
        EXPECT_EQ(place->key(), r.key);
        EXPECT_EQ(place->level(plan), r.level);
    }
    EXPECT_EQ(reads.load(), 0);
    EXPECT_EQ(PolishHere::browsers().size(), 13u);
    EXPECT_TRUE(PolishHere::readsHost(std::string("COM.GOOGLE.CHROME")));
    EXPECT_FALSE(PolishHere::readsHost(std::nullopt));
}

TEST_F(PolishHereTest, LandingRuleNeverGivesMoreThanEitherPlaceAllows) {
    const std::string mail = "com.apple.mail", claudeApp = "com.anthropic.claudefordesktop";
    const struct {
        std::optional<std::string> bundle;
        std::optional<std::string> landing;
        L want;
    } rows[] = {
        {mail, claudeApp, L::everyWord},
        {mail, mail, L::full},
        {mail, std::string("COM.APPLE.MAIL"), L::full},
        {mail, std::nullopt, L::full},
        {claudeApp, mail, L::everyWord},
        {mail, std::string("com.tinyspeck.slackmacgap"), L::light},
        {std::nullopt, mail, L::light},  // no bundle: the landing app is always compared
    };
    for (const auto& r : rows) {
        auto place = PolishHere::make(1, r.bundle, std::nullopt, after(0, std::nullopt));
        EXPECT_EQ(place->level(plan, r.landing), r.want) << r.bundle.value_or("-") << " -> " << r.landing.value_or("-");
    }
    // A page read in a browser still counts as the place's own level before the landing app's.
    auto page = PolishHere::make(1, chrome, gmail, after(0, std::nullopt));
    untilDone(page);
    EXPECT_EQ(page->level(plan, chrome), L::full);
    EXPECT_EQ(page->level(plan, mail), L::full);
    EXPECT_EQ(page->level(plan, claudeApp), L::everyWord);
}

TEST_F(PolishHereTest, BeginAndAgainFollowTheFrontApp) {
    EXPECT_EQ(PolishHere::begin()->name(), "this app");
    EXPECT_FALSE(PolishHere::begin()->key().has_value());
    EXPECT_TRUE(PolishHere::begin()->done());

    platform::Workspace::Script::setFront(platform::Workspace::FrontApplication{7001, std::nullopt, {}, {}, false});
    auto bare = PolishHere::begin();
    EXPECT_EQ(bare->pid, std::optional<pid_t>(7001));
    EXPECT_FALSE(bare->key().has_value());
    EXPECT_EQ(bare->name(), "this app");

    platform::Workspace::Script::setFront(platform::Workspace::FrontApplication{7002, chrome, {}, {}, false});
    std::atomic<int> reads{0};
    auto reader = [&](pid_t, double) {
        return ++reads == 1 ? std::optional<std::string>(claude) : std::nullopt;
    };
    auto down = PolishHere::begin(reader);
    untilDone(down);
    EXPECT_EQ(down->name(), claude);
    auto up = down->again();  // same process: the host carries over while the new read runs
    EXPECT_EQ(up->host(), claude);
    untilDone(up);
    EXPECT_EQ(up->host(), claude);
    EXPECT_EQ(reads.load(), 2);

    platform::Workspace::Script::setFront(platform::Workspace::FrontApplication{7003, chrome, {}, {}, false});
    auto elsewhere = up->again();  // another browser window's process: nothing carries over
    EXPECT_FALSE(elsewhere->host().has_value());
    untilDone(elsewhere);
    EXPECT_FALSE(elsewhere->host().has_value());

    platform::Workspace::Script::clearFront();
    auto gone = up->again();
    EXPECT_TRUE(gone->done());
    EXPECT_FALSE(gone->pid.has_value());
}

TEST_F(PolishHereTest, AReadThatOutlivesItsPlaceIsDiscarded) {
    std::weak_ptr<PolishHere> weak;
    {
        auto place = PolishHere::make(1, chrome, std::nullopt, after(0.1, gmail));
        weak = place;
        untilParkedOrDone(place);
    }
    EXPECT_TRUE(weak.expired());
    Clock::advance(0.2);
    platform::Task::waitAll();
}

// ---- the page-host read over scripted trees ----

class PageHostRead : public PolishHereTest {
protected:
    void SetUp() override {
        PolishHereTest::SetUp();
        platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    }
    // A chain from a focused field up `depth` parents; the top is a web area at `url` when given.
    AX::Element chain(int depth, std::optional<AX::AttributeValue> url) {
        AX::Element top = AX::Script::makeElement(pid, url ? "AXWebArea" : "AXGroup");
        if (url) AX::Script::setAttribute(top, "AXURL", *url);
        AX::Element below = top;
        for (int i = 0; i < depth; ++i) {
            const auto e = AX::Script::makeElement(pid, i + 1 == depth ? "AXTextArea" : "AXGroup");
            AX::Script::setAttribute(e, "AXParent", AX::AttributeValue::ofElement(below));
            below = e;
        }
        AX::Script::focusInBackground(below);
        return below;
    }
    void documentWindow(AX::AttributeValue document) {
        const auto window = AX::Script::makeElement(pid, "AXWindow");
        AX::Script::setAttribute(window, "AXDocument", std::move(document));
        AX::Script::setAttribute(AX::applicationElement(pid), "AXFocusedWindow", AX::AttributeValue::ofElement(window));
        windowElement = window;
    }
    std::optional<std::string> read() { return PolishHere::readHost(pid, Clock::monotonic() + PolishHere::readFor); }
    const pid_t pid = 4202;
    AX::Element windowElement;
};

TEST_F(PageHostRead, FindsTheWebAreaAroundTheFocusedField) {
    chain(3, AX::AttributeValue::ofURL("https://Mail.Google.com/mail/u/0/#inbox"));
    EXPECT_EQ(read(), gmail);
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(pid), 1);
    EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(AX::applicationElement(pid)), PolishHere::axTimeout);
}

TEST_F(PageHostRead, TheFirstWebAreaAnswersEvenWithoutAUsableAddress) {
    // An inner frame with no URL stops the walk: the outer page is not consulted.
    const auto outer = AX::Script::makeElement(pid, "AXWebArea");
    AX::Script::setAttribute(outer, "AXURL", AX::AttributeValue::ofURL("https://claude.ai/"));
    const auto inner = AX::Script::makeElement(pid, "AXWebArea");
    AX::Script::setAttribute(inner, "AXParent", AX::AttributeValue::ofElement(outer));
    AX::Script::setAttribute(inner, "AXURL", AX::AttributeValue::other());
    const auto field = AX::Script::makeElement(pid, "AXTextField");
    AX::Script::setAttribute(field, "AXParent", AX::AttributeValue::ofElement(inner));
    EXPECT_EQ(TypeAssistField::webHost(field, std::nullopt), std::nullopt);
    AX::Script::setAttribute(inner, "AXURL", AX::AttributeValue::ofText("https://web.whatsapp.com/"));
    EXPECT_EQ(TypeAssistField::webHost(field, std::nullopt), "web.whatsapp.com");
}

TEST_F(PageHostRead, TheWalkStopsAfterSixtyElements) {
    const std::pair<int, bool> rows[] = {{0, true}, {59, true}, {60, false}, {75, false}};
    for (const auto& [depth, found] : rows) {
        const auto field = chain(depth, AX::AttributeValue::ofURL("https://claude.ai/chat"));
        EXPECT_EQ(TypeAssistField::webHost(field, std::nullopt).has_value(), found) << depth << " parents";
    }
}

TEST_F(PageHostRead, FallsBackToTheFocusedWindowsDocument) {
    const std::pair<AX::AttributeValue, std::optional<std::string>> rows[] = {
        {AX::AttributeValue::ofText("https://Web.WhatsApp.com/"), "web.whatsapp.com"},
        {AX::AttributeValue::ofText("not a url"), std::nullopt},
        {AX::AttributeValue::ofText("file:///Users/me/page.html"), std::nullopt},
        {AX::AttributeValue::ofURL("https://claude.ai/"), std::nullopt},  // not a text: no host
        {AX::AttributeValue::other(), std::nullopt},
    };
    for (const auto& [document, host] : rows) {
        AX::Script::reset();
        platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
        chain(2, std::nullopt);  // a focused field in no web area
        documentWindow(document);
        EXPECT_EQ(read(), host) << document.text;
        EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(windowElement), PolishHere::axTimeout);
    }
    // A focused window that is not an element gives nothing either.
    AX::Script::setAttribute(AX::applicationElement(pid), "AXFocusedWindow", AX::AttributeValue::ofText("window"));
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(PageHostRead, UntrustedGivesNothingAtOnce) {
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::denied);
    chain(1, AX::AttributeValue::ofURL("https://mail.google.com/"));
    AX::clearCalls();
    const double start = Clock::monotonic();
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(Clock::monotonic(), start);
    EXPECT_TRUE(AX::calls().empty());
    EXPECT_EQ(AX::Script::manualAccessibilityWrites(pid), 0);
}

TEST_F(PageHostRead, TriesEverySixtyMillisecondsUntilTheDeadlineThenOneLastTry) {
    chain(1, std::nullopt);
    AX::clearCalls();
    const double start = Clock::monotonic();
    EXPECT_EQ(read(), std::nullopt);
    const double took = Clock::monotonic() - start;
    EXPECT_GE(took, PolishHere::readFor);
    EXPECT_LE(took, PolishHere::readFor + PolishHere::tryEvery + 1e-6);
    int attempts = 0;
    for (const auto& c : AX::calls()) attempts += c.attribute == "AXFocusedUIElement";
    EXPECT_GE(attempts, 10);
    EXPECT_LE(attempts, 12);
}

TEST_F(PageHostRead, AHungBrowserEndsEachRequestAtItsTimeout) {
    chain(4, AX::AttributeValue::ofURL("https://claude.ai/"));
    AX::Script::setLatency(pid, 30);
    AX::clearCalls();
    const double start = Clock::monotonic();
    EXPECT_EQ(read(), std::nullopt);
    const double took = Clock::monotonic() - start;
    // One try costs the focused-element read (0.25 s) and the window read (0.2 s); the read ends after
    // the try that passes the deadline.
    EXPECT_LE(took, PolishHere::readFor + 2 * (0.25 + 0.2) + PolishHere::tryEvery);
    for (const auto& c : AX::calls()) {
        EXPECT_EQ(c.error, AX::errCannotComplete) << c.attribute;
        EXPECT_LE(c.timeout, 0.25) << c.attribute;
    }
}

TEST_F(PageHostRead, TheWalkGivesUpOnceItsDeadlinePassesBetweenSteps) {
    const auto field = chain(20, AX::AttributeValue::ofURL("https://claude.ai/"));
    AX::Script::setLatency(pid, 0.05);  // a role and a parent read per step: 0.1 s a step
    AX::clearCalls();
    const double start = Clock::monotonic();
    EXPECT_EQ(TypeAssistField::webHost(field, start + 0.35), std::nullopt);
    int roles = 0;
    for (const auto& c : AX::calls()) roles += c.attribute == "AXRole";
    EXPECT_EQ(roles, 4);
    EXPECT_NEAR(Clock::monotonic() - start, 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(AX::Script::messagingTimeout(field), TypeAssistField::webHostTimeout);
    // Without the deadline the same slow walk reaches the page.
    EXPECT_EQ(TypeAssistField::webHost(field, std::nullopt), claude);
}

TEST_F(PageHostRead, ABrowserPlaceReadsThroughTheRealReader) {
    chain(2, AX::AttributeValue::ofURL("https://mail.google.com/mail/"));
    platform::Workspace::Script::setFront(platform::Workspace::FrontApplication{pid, chrome, {}, {}, false});
    auto place = PolishHere::begin();
    untilDone(place);
    EXPECT_EQ(place->key(), gmail);
    EXPECT_EQ(place->level(plan), L::full);
}

}  // namespace
