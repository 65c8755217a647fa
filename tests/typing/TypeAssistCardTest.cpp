// The suggestion card: placement and its clamp order, the size choices as read from the defaults,
// each content's timer on the virtual clock, the top-left corner kept while the card grows, the
// "Copied" flash, fit and resize writing the three keys, the use-offer hot key's life, and the
// self-test's PASS and FAIL lines.
#include "typing/TypeAssistCard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/Battery.h"
#include "delivery/TypeAssistPrefs.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/HotKeys.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "polishview/PolishPanel.h"
#include "typing/TypeAssistCardView.h"

using namespace murmelo;
using platform::DefaultsValue;
using platform::Rect;
namespace HK = platform::HotKeys;

namespace {

// Drives the suggestion card through its public calls, using a virtual clock, a scripted hot-key
// registry and scripted screens, so each test sets the timers, key presses and mouse positions
// itself. Before each test the fixture switches to virtual time and installs one 1440×900 screen.
// Afterwards it restores the self-test flag, runs work still posted to the main loop, and resets
// the hot keys, screens and view classes so no state carries into the next test. Most checks are
// tables of cases: content equality, stored preferences, placement and per-content timers. The
// fixture's advance helper moves time and then drains posted work, so a timer's effects are
// visible before the test checks them.
platform::Defaults& store() { return platform::Defaults::standard(); }

// The defaults give a usable first offer of three, with two of its three pieces marked changed.
// Callers vary the use flag, count and index to show an offer that differs from the one already
// shown.
TypeAssistCard::Offer offer(bool canUse = true, int64_t count = 3, int64_t index = 0) {
    TypeAssistCard::Offer o;
    o.pieces = {{"Hi", true}, {" there, ", false}, {"Sam.", true}};
    o.seat = "ChatGPT";
    o.app = "WhatsApp";
    o.when = "4:31pm";
    o.index = index;
    o.count = count;
    o.canUse = canUse;
    return o;
}

// Full and visible frames are the same rectangle, so every placement margin below is measured from
// the screen edge itself.
platform::Screen screen(Rect frame) {
    platform::Screen s;
    s.frame = frame;
    s.visibleFrame = frame;
    return s;
}

class CardTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        HK::Script::reset();
        platform::Screens::set({screen({0, 0, 1440, 900})});
    }
    void TearDown() override {
        // The self-test case turns this flag off. Restoring it here keeps that change from making
        // later below-the-field placements fail.
        TypeAssistCard::flipBelowWhenNoRoom = true;
        // Runs anything still posted, so a callback queued by this test cannot fire during the
        // next one.
        platform::RunLoop::main().drainPosted();
        HK::Script::reset();
        platform::Screens::reset();
        platform::ViewClasses::reset();
    }
    // Time moves first and the drain follows, so work posted by an expiring timer has run before
    // the caller checks its effects.
    static void advance(double s) {
        platform::Clock::advance(s);
        platform::RunLoop::main().drainPosted();
    }
    // Only registrations under the card's own signature count, so keys held by other owners in the
    // scripted registry do not change the result.
    static size_t mutaKeys() {
        size_t n = 0;
        for (const auto& r : HK::Script::registrations())
            if (r.id.signature == TypeAssistCard::signature) ++n;
        return n;
    }
};

}  // namespace

// Contents are equal only with the same kind and the same payload. An offer that differs only in
// its used flag is unequal, notes with different text are unequal, and a note never equals a fixed
// line with the same text.
TEST(CardContent, ComparedByCaseAndPayload) {
    TypeAssistCard::Offer a = offer(), usedA = offer();
    usedA.used = true;
    using C = TypeAssistCard::Content;
    struct Case {
        C left, right;
        bool equal;
    } cases[] = {
        {C::ofOffer(a), C::ofOffer(a), true},
        {C::ofOffer(a), C::ofOffer(usedA), false},
        {C::note("x"), C::note("x"), true},
        {C::note("x"), C::fixed("x"), false},
        {C::note("x"), C::note("y"), false},
        {C::replaced(), C::replaced(), true},
        {C::replaced(), C::polished(), false},
    };
    // The streamed index names the failing row of the table.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].left == cases[i].right, cases[i].equal) << i;
}

// Absent, zero, NaN, text and boolean values all fall back to 400. Numbers are clamped to 320…900,
// so 250 and -40 read as 320 and 1e9 reads as 900, while 500 and 640.5 read back exactly.
TEST(CardPrefsTest, StoredValuesReadWithTheirFallbacksAndClamp) {
    struct Case {
        const char* what;
        std::optional<DefaultsValue> stored;
        double width;
    } cases[] = {
        {"absent", std::nullopt, 400},
        {"zero", DefaultsValue::integer(0), 400},
        {"integer", DefaultsValue::integer(500), 500},
        {"real", DefaultsValue::real(640.5), 640.5},
        {"narrow", DefaultsValue::real(250), 320},
        {"wide", DefaultsValue::real(1000), 900},
        {"negative", DefaultsValue::integer(-40), 320},
        {"huge", DefaultsValue::real(1e9), 900},
        {"nan", DefaultsValue::real(std::numeric_limits<double>::quiet_NaN()), 400},
        {"text", DefaultsValue::string("wide"), 400},
        {"flag", DefaultsValue::boolean(true), 400},
    };
    for (const Case& c : cases) {
        // Removing the key first means a value stored by the previous case cannot leak into this
        // one.
        store().remove(CardPrefs::widthKey);
        if (c.stored) store().set(CardPrefs::widthKey, *c.stored);
        EXPECT_EQ(CardPrefs::width(), c.width) << c.what;
    }

    // Fitting defaults to on, and a stored string is not taken as false; only the setter turns it
    // off.
    EXPECT_TRUE(CardPrefs::autoFit());
    store().setString(CardPrefs::autoFitKey, "no");
    EXPECT_TRUE(CardPrefs::autoFit());
    CardPrefs::setAutoFit(false);
    EXPECT_FALSE(CardPrefs::autoFit());

    // With nothing stored the manual text height is empty, and a stored string reads as 190.
    // Clearing it removes the key rather than storing an empty value.
    EXPECT_EQ(CardPrefs::manualText(), std::nullopt);
    store().setString(CardPrefs::manualTextKey, "tall");
    EXPECT_EQ(CardPrefs::manualText(), 190);
    CardPrefs::setManualText(75);
    EXPECT_EQ(CardPrefs::manualText(), 75);
    CardPrefs::setManualText(std::nullopt);
    EXPECT_FALSE(store().object(CardPrefs::manualTextKey).has_value());

    // The width is stored as given; only reading clamps it.
    CardPrefs::setWidth(2000);
    // The raw 2000 stays in the store, and the same 900 clamp as above applies on the way out.
    EXPECT_EQ(store().real(CardPrefs::widthKey), 2000);
    EXPECT_EQ(CardPrefs::width(), 900);
}

// Y grows upward. The card sits 8 points above the field, with its right edge aligned to the
// field's right edge. For the field {500, 40, 600, 36}: x = 500 + 600 - 400 = 700 and y = 40 + 36
// + 8 = 84.
TEST(CardPlace, AboveBelowOnTheFieldsScreenAndClampedInOrder) {
    const std::vector<Rect> one = {{0, 0, 1440, 900}};
    const std::vector<Rect> two = {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
    const std::vector<Rect> small = {{0, 0, 300, 200}};
    struct Case {
        const char* what;
        double w, h;
        std::optional<Rect> field;
        std::vector<Rect> screens;
        Rect expected;
    } cases[] = {
        {"above, right-aligned", 400, 160, Rect{500, 40, 600, 36}, one, {700, 84, 400, 160}},
        {"below when no room above", 400, 160, Rect{500, 820, 600, 60}, one, {700, 652, 400, 160}},
        {"off the left edge", 400, 160, Rect{0, 400, 120, 30}, one, {8, 438, 400, 160}},
        {"off the right edge", 400, 160, Rect{1300, 400, 400, 30}, one, {1032, 438, 400, 160}},
        {"no field: lower right", 400, 160, std::nullopt, one, {1016, 24, 400, 160}},
        {"no screens: the assumed screen", 400, 160, Rect{500, 40, 600, 36}, {}, {1016, 24, 400, 160}},
        {"on the field's screen", 400, 160, Rect{2000, 300, 500, 30}, two, {2100, 338, 400, 160}},
        {"a field on no screen goes to the first", 400, 160, Rect{5000, 300, 100, 30}, two, {1032, 338, 400, 160}},
        // Wider and taller than the screen: the later bound wins, 8 points from the left and bottom.
        {"wider than the screen", 400, 100, Rect{50, 20, 100, 20}, small, {8, 48, 400, 100}},
        {"taller than the screen", 200, 400, Rect{50, 20, 100, 20}, small, {8, 8, 200, 400}},
    };
    // Placing above the field at y 820 would put the top at 820+60+8+160 = 1048, past 900, so the
    // card goes below at 820-8-160 = 652. A right edge at 1300 is pulled to 1440-8-400 = 1032.
    // With no field the card sits 24 points in from the lower right: 1440-24-400 = 1016. On the
    // 300×200 screen the right bound is 300-8-400 = -108, and the left bound of 8 is applied last,
    // so x becomes 8; y ends at 8 for the same reason.
    for (const Case& c : cases) {
        const Rect r = TypeAssistCard::place(c.w, c.h, c.field, c.screens);
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
        EXPECT_EQ(r.width, c.expected.width) << c.what;
        EXPECT_EQ(r.height, c.expected.height) << c.what;
    }
}

TEST_F(CardTest, EachContentEndsOnItsOwnTimerAndAnOfferAsksToBeDismissed) {
    struct Case {
        const char* what;
        std::function<void(TypeAssistCard&)> show;
        double seconds;
        bool offer;
    } cases[] = {
        {"offer", [](TypeAssistCard& c) { c.showOffer(offer(), std::nullopt); }, 60, true},
        {"fixed", [](TypeAssistCard& c) { c.showFixed("Fixed a word.", std::nullopt); }, 5, false},
        {"note", [](TypeAssistCard& c) { c.showNote("A note.", std::nullopt); }, 5, false},
        {"replaced", [](TypeAssistCard& c) { c.showReplaced(std::nullopt); }, 8, false},
        {"polished", [](TypeAssistCard& c) { c.showPolished(std::nullopt); }, 8, false},
    };
    for (const Case& c : cases) {
        // A fresh card per case keeps one case's pending timer from firing during the next.
        TypeAssistCard card;
        int dismissed = 0;
        card.onDismiss = [&] { ++dismissed; };
        c.show(card);
        ASSERT_TRUE(card.isShown) << c.what;
        ASSERT_TRUE(card.frame()) << c.what;
        EXPECT_TRUE(card.panel()->visible()) << c.what;
        advance(c.seconds - 0.1);
        EXPECT_TRUE(card.isShown) << c.what;
        EXPECT_EQ(dismissed, 0) << c.what;
        advance(0.2);
        // The offer stays until its owner hides it; everything else hides itself.
        EXPECT_EQ(card.isShown, c.offer) << c.what;
        EXPECT_EQ(dismissed, c.offer ? 1 : 0) << c.what;
        EXPECT_EQ(card.frame().has_value(), c.offer) << c.what;
    }
}

// Style, level and collection behaviour are compared as stored values. The panel refuses key and
// main status, and its host view class accepts the first mouse click.
TEST_F(CardTest, PanelIsANonActivatingFloatingPanelWhoseHostTakesTheFirstClick) {
    TypeAssistCard card;
    card.showNote("Hello", Rect{500, 40, 600, 36});
    const PolishPanel* p = card.panel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->settings().styleMask, platform::WindowStyle::nonactivatingPanel);
    EXPECT_EQ(p->settings().level, 3);
    EXPECT_EQ(p->settings().collectionBehavior, 0x10Au);
    EXPECT_FALSE(p->canBecomeKey());
    EXPECT_FALSE(p->canBecomeMain());
    EXPECT_EQ(p->record()->title(), "Murmelo");
    platform::MouseEvent click;
    EXPECT_TRUE(platform::ViewClasses::acceptsFirstMouse(p->settings().hostClass, click));
    // Notes are 400 wide whatever the stored offer width.
    EXPECT_EQ(card.frame()->width, 400);
    // One panel for the card's life; a new view each showing.
    const TypeAssistCardView* first = card.view();
    card.showReplaced(std::nullopt);
    EXPECT_EQ(card.panel(), p);
    EXPECT_NE(card.view(), first);
}

TEST_F(CardTest, OfferWidthFollowsTheStoredChoice) {
    TypeAssistCard card;
    // Each stored width goes through the same read-time clamp as the preferences test: 250 becomes
    // 320, 1000 becomes 900 and 0 falls back to 400.
    for (auto [stored, width] : {std::pair{250.0, 320.0}, {1000.0, 900.0}, {0.0, 400.0}, {560.0, 560.0}}) {
        CardPrefs::setWidth(stored);
        card.showOffer(offer(), std::nullopt);
        EXPECT_EQ(card.frame()->width, width) << stored;
    }
    // Notes ignore the stored offer width and stay at 400.
    card.showNote("n", std::nullopt);
    EXPECT_EQ(card.frame()->width, 400);
}

// The current content is shown again with the top kept and a fixed 600-point text area. The card
// grows, but x and the top edge (y + height) stay put. Its bottom moves below the 8-point margin
// instead of being clamped back onto the screen.
TEST_F(CardTest, ShowingAgainWithKeepTopGrowsDownFromTheTopLeftCornerEvenPastTheEdge) {
    TypeAssistCard card;
    card.showOffer(offer(), Rect{500, 40, 600, 36});  // just above the field, near the bottom
    const Rect before = *card.frame();
    CardPrefs::setAutoFit(false);
    CardPrefs::setManualText(600);
    card.show(*card.content(), std::nullopt, 60, true);
    const Rect after = *card.frame();
    EXPECT_GT(after.height, before.height);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y + after.height, before.y + before.height);
    EXPECT_LT(after.y, 8);  // not pulled back onto the screen
}

TEST_F(CardTest, CopiedFlashesFor1point6SecondsAndANewOfferEndsIt) {
    TypeAssistCard card;
    // With nothing shown, a flash changes nothing and does not even create the panel.
    card.flashCopied();  // nothing shown: nothing happens
    EXPECT_FALSE(card.copied());
    EXPECT_FALSE(card.panel());

    card.showOffer(offer(), Rect{500, 40, 600, 36});
    const Rect shown = *card.frame();
    // The flash lasts 1.6 seconds: it is still on at 1.5 and gone by 1.7. The copy button reads
    // "Copied" and then "Copy" again, and the card does not move.
    card.flashCopied();
    EXPECT_TRUE(card.copied());
    ASSERT_NE(card.view(), nullptr);
    EXPECT_TRUE(card.view()->layout().copied);
    EXPECT_NE(card.view()->button("Copied"), nullptr);
    EXPECT_EQ(card.frame()->x, shown.x);
    advance(1.5);
    EXPECT_TRUE(card.copied());
    advance(0.2);
    EXPECT_FALSE(card.copied());
    EXPECT_NE(card.view()->button("Copy"), nullptr);

    // A new offer during the flash clears it; the flash's end then leaves the new showing alone.
    card.flashCopied();
    card.showOffer(offer(true, 5, 1), Rect{500, 40, 600, 36});
    EXPECT_FALSE(card.copied());
    const TypeAssistCardView* fresh = card.view();
    advance(1.7);
    EXPECT_EQ(card.view(), fresh);
    EXPECT_FALSE(card.copied());

    // A hidden card does not flash.
    card.hide();
    card.flashCopied();
    EXPECT_FALSE(card.copied());
}

TEST_F(CardTest, ToggleFitAndResizeWriteTheThreeKeysAndClamp) {
    TypeAssistCard card;
    // Before any panel exists, resizing writes nothing. Toggling fit with no content only flips
    // the stored setting.
    card.resize(true, false);  // no panel yet: nothing
    EXPECT_FALSE(store().object(CardPrefs::widthKey));
    card.toggleFit();  // no content: only the settings change
    EXPECT_FALSE(CardPrefs::autoFit());
    CardPrefs::setAutoFit(true);

    card.showOffer(offer(), Rect{500, 300, 600, 36});
    const Rect start = *card.frame();
    const double text = card.lastTextHeight();

    // Right by 100 and down by 40: wider, a taller text area, grown from the top-left corner.
    platform::Screens::setMouseLocation({800, 500});
    card.resize(true, false);
    platform::Screens::setMouseLocation({900, 460});
    card.resize(false, false);
    EXPECT_EQ(store().real(CardPrefs::widthKey), start.width + 100);
    EXPECT_FALSE(CardPrefs::autoFit());
    EXPECT_EQ(CardPrefs::manualText(), text + 40);
    EXPECT_EQ(card.frame()->width, start.width + 100);
    EXPECT_EQ(card.frame()->x, start.x);
    EXPECT_EQ(card.frame()->y + card.frame()->height, start.y + start.height);
    EXPECT_EQ(card.view()->textRect().height(), text + 40);

    // Far left and far up: the narrowest card and a 60-point text area.
    platform::Screens::setMouseLocation({-3000, 3000});
    card.resize(false, true);
    EXPECT_EQ(store().real(CardPrefs::widthKey), 320);
    EXPECT_EQ(CardPrefs::manualText(), 60);
    // Far right: the widest.
    platform::Screens::setMouseLocation({800, 500});
    card.resize(true, false);
    platform::Screens::setMouseLocation({9000, 500});
    card.resize(false, true);
    EXPECT_EQ(store().real(CardPrefs::widthKey), 900);

    // Fit turned back on: the dragged height is forgotten.
    card.toggleFit();
    EXPECT_TRUE(CardPrefs::autoFit());
    EXPECT_FALSE(store().object(CardPrefs::manualTextKey));
    EXPECT_TRUE(card.view()->layout().fitting);
    EXPECT_FALSE(card.view()->layout().textFixed);
    card.toggleFit();
    EXPECT_EQ(card.view()->layout().textMax, TypeAssistCard::compactText);
}

// The use key is registered only while an offer shows, under identifier 1. A flash keeps it; a new
// offer releases it and registers it again. A note or hide releases it, but the event handler
// stays installed.
TEST_F(CardTest, HotKeyIsHeldOnlyWhileAnOfferShows) {
    TypeAssistCard card;
    EXPECT_EQ(mutaKeys(), 0u);
    card.showOffer(offer(), std::nullopt);
    ASSERT_EQ(mutaKeys(), 1u);
    const auto reg = HK::Script::registrations().front();
    EXPECT_EQ(reg.keyCode, 36u);
    EXPECT_EQ(reg.modifiers, 768u);
    EXPECT_EQ(reg.id.id, 1u);

    card.flashCopied();
    EXPECT_EQ(mutaKeys(), 1u) << "kept by the flash";
    card.showOffer(offer(true, 3, 1), std::nullopt);
    EXPECT_EQ(mutaKeys(), 1u) << "a fresh offer releases and registers again";
    card.showNote("n", std::nullopt);
    EXPECT_EQ(mutaKeys(), 0u) << "released by a note";
    card.showOffer(offer(), std::nullopt);
    card.hide();
    EXPECT_EQ(mutaKeys(), 0u) << "released by hide";
    EXPECT_TRUE(card.handlerInstalled());

    // A recorded shortcut is what the next offer registers.
    TypeAssistPrefs::setUseKey(40, 256 | 512, "K");
    card.showOffer(offer(), std::nullopt);
    ASSERT_EQ(mutaKeys(), 1u);
    EXPECT_EQ(HK::Script::registrations().front().keyCode, 40u);
}

// A combination already held elsewhere, a key code of -1 or 2^33, or modifiers of 2^40 each leave
// the offer shown with no registration and no error. Passing false to holdElsewhere releases the
// scripted hold.
TEST_F(CardTest, RefusedOrImpossibleRegistrationIsSilent) {
    HK::Script::holdElsewhere(36, 768);
    TypeAssistCard card;
    card.showOffer(offer(), std::nullopt);
    EXPECT_TRUE(card.isShown);
    EXPECT_FALSE(card.hotKeyRegistered());
    HK::Script::holdElsewhere(36, 768, false);

    for (int64_t bad : {int64_t(-1), int64_t(1) << 33}) {
        TypeAssistPrefs::setUseKeyCode(bad);
        card.showOffer(offer(), std::nullopt);
        EXPECT_FALSE(card.hotKeyRegistered()) << bad;
    }
    TypeAssistPrefs::resetUseKey();
    TypeAssistPrefs::setUseKeyMods(int64_t(1) << 40);
    card.showOffer(offer(), std::nullopt);
    EXPECT_FALSE(card.hotKeyRegistered());
}

TEST_F(CardTest, HotKeyEventsUseOrCopyAndForeignOnesPassOn) {
    TypeAssistCard card;
    int used = 0, copied = 0;
    card.onUse = [&] { ++used; };
    card.onCopy = [&] { ++copied; };
    card.showOffer(offer(), std::nullopt);

    // The press is reported as handled at once, but onUse runs only after the main loop drains.
    EXPECT_EQ(HK::Script::press(36, 768), HK::Script::Outcome::handled);
    EXPECT_EQ(used, 0) << "the action runs on the main loop, not inside the handler";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(used, 1);

    // The number is not looked at; another signature or no identifier is not ours.
    EXPECT_EQ(HK::Script::dispatch({HK::kEventClassKeyboard, HK::kEventHotKeyPressed, HK::HotKeyID{TypeAssistCard::signature, 9}}),
              HK::noErr);
    EXPECT_EQ(HK::Script::dispatch({HK::kEventClassKeyboard, HK::kEventHotKeyPressed, HK::HotKeyID{HK::fourCharCode("mesc"), 1}}),
              HK::eventNotHandledErr);
    EXPECT_EQ(HK::Script::dispatch({HK::kEventClassKeyboard, HK::kEventHotKeyPressed, std::nullopt}), HK::eventNotHandledErr);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(used, 2);

    // An offer that can no longer be used is copied instead, by the key and by the button.
    card.showOffer(offer(false), std::nullopt);
    HK::Script::press(36, 768);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(copied, 1);
    card.view()->button("Copy")->action();
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(used, 2);

    // Not an offer, or nothing shown yet: use.
    card.showNote("n", std::nullopt);
    card.useOrCopy();
    EXPECT_EQ(used, 3);
    TypeAssistCard empty;
    empty.onUse = [&] { ++used; };
    empty.useOrCopy();
    EXPECT_EQ(used, 4);
}

// Destroying the card releases the key, removes the handler and cancels its timers. So 61 seconds
// later neither the offer's 60-second timer nor the flash timer fires, and onDismiss is never
// called.
TEST_F(CardTest, AnEndedCardLeavesNoHotKeyHandlerOrTimerBehind) {
    const size_t timersBefore = platform::RunLoop::main().scheduledTimerCount();
    int dismissed = 0;
    {
        TypeAssistCard card;
        card.onDismiss = [&] { ++dismissed; };
        card.showOffer(offer(), std::nullopt);
        card.flashCopied();
        EXPECT_EQ(HK::Script::handlerCount(), 1u);
    }
    EXPECT_EQ(mutaKeys(), 0u);
    EXPECT_EQ(HK::Script::handlerCount(), 0u);
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timersBefore);
    advance(61);
    EXPECT_EQ(dismissed, 0);
}

TEST_F(CardTest, ViewActionsReachTheCallbacksAndUnsetOnesAreSkipped) {
    TypeAssistCard card;
    card.showOffer(offer(true, 3, 1), std::nullopt);
    // Nothing set: every button is safe.
    for (const char* b : {"Use it", "Copy", "Not now", "Earlier suggestion", "Newer suggestion"})
        card.view()->button(b)->action();
    std::vector<std::string> log;
    card.onUse = [&] { log.push_back("use"); };
    card.onCopy = [&] { log.push_back("copy"); };
    card.onDismiss = [&] { log.push_back("dismiss"); };
    card.onStep = [&](int n) { log.push_back("step " + std::to_string(n)); };
    card.onPutBack = [&] { log.push_back("put back"); };
    for (const char* b : {"Use it", "Copy", "Not now", "Earlier suggestion", "Newer suggestion"})
        card.view()->button(b)->action();
    card.showReplaced(std::nullopt);
    card.view()->button("Put back")->action();
    card.showPolished(std::nullopt);
    card.view()->button("Undo")->action();
    // Earlier steps by +1 and Newer by -1. Put back and Undo both reach onPutBack.
    EXPECT_EQ(log, (std::vector<std::string>{"use", "copy", "dismiss", "step 1", "step -1", "put back", "put back"}));
}

// A passing run prints one PASS line. With placing below turned off, the check for a field at the
// top fails: it prints its case name and the rect it got, followed by the overall FAIL line.
TEST_F(CardTest, SelftestPassesAndADecoyRulePrintsTheFailedCheck) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(TypeAssistCard::selftest());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "PASS type-assist-card: placed above or below the field, on its screen, never off the edge; shortcut "
              "defaults to Command-Shift-Return and refuses a bare key\n");

    TypeAssistCard::flipBelowWhenNoRoom = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(TypeAssistCard::selftest());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "FAIL type-assist-card/below-a-field-at-the-top (700, 732, 400, 160)\nFAIL type-assist-card\n");
}

TEST(TypeAssistCardBattery, RowFiveRunsTheCardsSelftest) {
    const BatteryRow* five = nullptr;
    for (const auto& r : batteryRows())
        if (r.number == 5) five = &r;
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->name, "TypeAssistCard");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(five->run());
    // rfind with position 0 tests that the captured output starts with the PASS prefix.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("PASS type-assist-card: ", 0), 0u);
}
