/*
 * Tests the typed preference layer over the standard defaults store. Every reader falls back to
 * its default on a missing, wrong-kind or unknown value and never rewrites the store. Writers
 * store enums as raw text and numbers and flags in their exact kind. Several writers have side
 * effects checked here: a position write clears the anchor, a caption compact style is ignored,
 * turning instant text on clears miss counts, mic UID writes post a notice, and pill writes call
 * the ink hook.
 */
#include "core/Prefs.h"

#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace murmelo;
using platform::Defaults;
using platform::DefaultsValue;

namespace {
Defaults& store() { return Defaults::standard(); }
}  // namespace

TEST(Prefs, EmptyStoreReadsEveryDefault) {
    EXPECT_EQ(Prefs::holdKey(), HoldKey::rightOption);
    EXPECT_EQ(Prefs::triggerMode(), TriggerMode::hold);
    EXPECT_EQ(Prefs::injection(), InjectionMode::autoMode);
    EXPECT_EQ(Prefs::transcriber(), TranscriberKind::personal);
    EXPECT_EQ(Prefs::speechEngine(), SpeechEngine::automatic);
    EXPECT_EQ(Prefs::localeID(), "en-US");
    EXPECT_EQ(Prefs::accuracyModel(), "large-v3-v20240930");
    EXPECT_EQ(Prefs::historyHours(), 24);
    EXPECT_EQ(Prefs::keepRecordingsDays(), 7);
    EXPECT_EQ(Prefs::hudStyle(), HUDStyle::caption);
    EXPECT_EQ(Prefs::hudSize(), HUDSize::medium);
    EXPECT_EQ(Prefs::hudPosition(), HUDPosition::bottom);
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::bottom);
    EXPECT_EQ(Prefs::hudCompactStyle(), HUDStyle::ribbon);
    EXPECT_EQ(Prefs::hudWave(), HUDWave::bars);
    EXPECT_EQ(Prefs::pillColor(), PillColor::midnight);
    EXPECT_EQ(Prefs::pillColorHex(), "#1F2753");
    for (bool v : {Prefs::doubleTapLatch(), Prefs::escapeCancels(), Prefs::accuracyPass(), Prefs::instantText(),
                   Prefs::keepHistory(), Prefs::autoAddToDictionary(), Prefs::syncZidorDictionary(),
                   Prefs::followZidorMic(), Prefs::recordThroughCorvinet(), Prefs::hudShowsText(),
                   Prefs::hudShowsMeter()})
        EXPECT_TRUE(v);
    for (bool v : {Prefs::studioAhead(), Prefs::instantShort(), Prefs::typeAsYouSpeak(), Prefs::draftFirst(),
                   Prefs::cleanupAllowance(), Prefs::tidyRules(), Prefs::localCleanup(), Prefs::cloudCleanup(),
                   Prefs::hasShownReady()})
        EXPECT_FALSE(v);
    EXPECT_FALSE(Prefs::micChoiceUID());
    EXPECT_FALSE(Prefs::micChoiceName());
    EXPECT_FALSE(Prefs::legacyCleanupLevel());
    // Reading registered nothing.
    EXPECT_TRUE(store().all().empty());
}

// Wrong-kind or unknown values read as the default and stay in the store untouched.
TEST(Prefs, ReadingRulesTable) {
    // Each row sets one stored value, reads it through Prefs and gives the expected text.
    struct Case {
        const char* key;
        DefaultsValue stored;
        std::function<std::string()> read;
        std::string expected;
    };
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    // Raw text must match exactly, so "Toggle" and "center" fall back, and "caption" is refused as
    // a compact style. Enum keys reject numbers. Typed flags need a real boolean, so "NO" and 0
    // read true. Counts need an integer, so "48" and 48.0 give 24, while 0 is kept.
    const std::vector<Case> cases = {
        {"triggerMode", DefaultsValue::string("sometimes"), [] { return rawValue(Prefs::triggerMode()); }, "hold"},
        {"triggerMode", DefaultsValue::string("Toggle"), [] { return rawValue(Prefs::triggerMode()); }, "hold"},
        {"triggerMode", DefaultsValue::string("toggle"), [] { return rawValue(Prefs::triggerMode()); }, "toggle"},
        {"holdKey", DefaultsValue::integer(2), [] { return rawValue(Prefs::holdKey()); }, "rightOption"},
        {"holdKey", DefaultsValue::string("fn"), [] { return rawValue(Prefs::holdKey()); }, "fn"},
        {"injection", DefaultsValue::string("auto"), [] { return rawValue(Prefs::injection()); }, "auto"},
        {"keepHistory", DefaultsValue::string("NO"), [&] { return b(Prefs::keepHistory()); }, "true"},
        {"keepHistory", DefaultsValue::integer(0), [&] { return b(Prefs::keepHistory()); }, "true"},
        {"keepHistory", DefaultsValue::boolean(false), [&] { return b(Prefs::keepHistory()); }, "false"},
        {"instantShort", DefaultsValue::string("YES"), [&] { return b(Prefs::instantShort()); }, "false"},
        {"instantShort", DefaultsValue::integer(1), [&] { return b(Prefs::instantShort()); }, "false"},
        {"instantShort", DefaultsValue::boolean(true), [&] { return b(Prefs::instantShort()); }, "true"},
        // The plain boolean read bridges numbers and words, as the store's own read does.
        {"hasShownReady", DefaultsValue::string("YES"), [&] { return b(Prefs::hasShownReady()); }, "true"},
        {"hasShownReady", DefaultsValue::integer(1), [&] { return b(Prefs::hasShownReady()); }, "true"},
        {"hasShownReady", DefaultsValue::string("no"), [&] { return b(Prefs::hasShownReady()); }, "false"},
        {"historyHours", DefaultsValue::string("48"), [] { return std::to_string(Prefs::historyHours()); }, "24"},
        {"historyHours", DefaultsValue::real(48.0), [] { return std::to_string(Prefs::historyHours()); }, "24"},
        {"historyHours", DefaultsValue::integer(0), [] { return std::to_string(Prefs::historyHours()); }, "0"},
        {"keepRecordingsDays", DefaultsValue::boolean(true),
         [] { return std::to_string(Prefs::keepRecordingsDays()); }, "7"},
        {"locale", DefaultsValue::integer(5), [] { return Prefs::localeID(); }, "en-US"},
        {"locale", DefaultsValue::string("de-DE"), [] { return Prefs::localeID(); }, "de-DE"},
        {"hudCompactStyle", DefaultsValue::string("caption"), [] { return rawValue(Prefs::hudCompactStyle()); },
         "ribbon"},
        {"hudCompactStyle", DefaultsValue::string("orb"), [] { return rawValue(Prefs::hudCompactStyle()); }, "orb"},
        {"hudPosition", DefaultsValue::string("center"), [] { return rawValue(Prefs::hudPosition()); }, "bottom"},
        {"cleanupLevel", DefaultsValue::integer(3),
         [] { return Prefs::legacyCleanupLevel().value_or("none"); }, "none"},
    };
    for (const auto& c : cases) {
        // The key is removed first so a value from an earlier row cannot linger.
        store().remove(c.key);
        store().set(c.key, c.stored);
        EXPECT_EQ(c.read(), c.expected) << c.key << " holding " << c.stored.toStored().dump();
        ASSERT_TRUE(store().object(c.key));
        // This comparison proves the read left the stored value as it was.
        EXPECT_EQ(*store().object(c.key), c.stored) << c.key << " was changed by a read";
    }
}

TEST(Prefs, WritesStoreRawTextAndExactKinds) {
    Prefs::setTriggerMode(TriggerMode::autoMode);
    EXPECT_EQ(store().string("triggerMode"), "auto");
    Prefs::setHudPosition(HUDPosition::centre);
    EXPECT_EQ(store().string("hudPosition"), "centre");
    Prefs::setHistoryHours(48);
    EXPECT_EQ(store().integer("historyHours"), 48);
    Prefs::setKeepHistory(false);
    EXPECT_EQ(store().boolean("keepHistory"), false);
    Prefs::setLocaleID("fr-FR");
    EXPECT_EQ(store().string("locale"), "fr-FR");
    Prefs::setMicChoiceName(std::string("USB Mic"));
    EXPECT_EQ(store().string("micChoiceName"), "USB Mic");
    Prefs::setMicChoiceName(std::nullopt);
    // Writing none removes the key instead of storing an empty value.
    EXPECT_FALSE(store().object("micChoiceName"));
}

// A position write removes any stored anchor, so the anchor follows the position until it is set
// again. An unknown stored word also falls back to the position.
TEST(Prefs, PositionWriteMakesTheAnchorFollowAgain) {
    Prefs::setHudAnchor(HUDAnchor::left);
    Prefs::setHudPosition(HUDPosition::top);
    EXPECT_FALSE(store().object("hudAnchor"));
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::top);
    Prefs::setHudAnchor(HUDAnchor::bottomRight);
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::bottomRight);
    Prefs::setHudPosition(HUDPosition::centre);
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::centre);
    store().setString("hudAnchor", "middle");  // unknown word: follows the position
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::centre);
}

// Caption cannot be a compact style. The write is ignored whether or not a value was stored.
TEST(Prefs, CompactStyleIgnoresCaption) {
    Prefs::setHudCompactStyle(HUDStyle::orb);
    Prefs::setHudCompactStyle(HUDStyle::caption);
    EXPECT_EQ(store().string("hudCompactStyle"), "orb");
    store().remove("hudCompactStyle");
    Prefs::setHudCompactStyle(HUDStyle::caption);
    EXPECT_FALSE(store().object("hudCompactStyle"));
}

// Only switching instant text on clears the miss counts; switching it off keeps them.
TEST(Prefs, InstantTextOnClearsMissCounts) {
    store().setString("instantTextMisses", "x");
    Prefs::setInstantText(false);
    EXPECT_TRUE(store().object("instantTextMisses"));
    Prefs::setInstantText(true);
    EXPECT_FALSE(store().object("instantTextMisses"));
}

// Every mic UID write posts a notice with no object, including a clear. A name write posts none,
// giving 2.
TEST(Prefs, MicChoicePostsOnEveryWriteIncludingNone) {
    int posts = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "MurmeloMicChoiceChanged", [&](const platform::Notification& n) {
            ++posts;
            EXPECT_FALSE(n.object.has_value());
        });
    Prefs::setMicChoiceUID(std::string("BuiltInMic"));
    EXPECT_EQ(store().string("micChoiceUID"), "BuiltInMic");
    Prefs::setMicChoiceUID(std::nullopt);
    EXPECT_FALSE(store().object("micChoiceUID"));
    Prefs::setMicChoiceName(std::string("no notice for the name"));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 2);
}

TEST(Prefs, PillWritesRefreshTheInk) {
    int refreshed = 0;
    Prefs::pillInkRefresh() = [&] { ++refreshed; };
    Prefs::setPillColor(PillColor::custom);
    Prefs::setPillColorHex("#000000");
    Prefs::setHudWave(HUDWave::aurora);
    // The hook is cleared before the checks because it refers to a local that ends with the test.
    // The colour and hex writes called it, but the wave write did not.
    Prefs::pillInkRefresh() = nullptr;
    EXPECT_EQ(refreshed, 2);
    EXPECT_EQ(Prefs::pillColor(), PillColor::custom);
    EXPECT_EQ(Prefs::pillColorHex(), "#000000");
}

// Reads go to the store each time, so a write through a second handle on the same domain shows at
// once.
TEST(Prefs, ReadsSeeAnotherWritersChangeAtOnce) {
    EXPECT_EQ(Prefs::holdKey(), HoldKey::rightOption);
    Defaults other(Defaults::standardDomain);  // a second handle, as another writer would hold
    other.setString("holdKey", "rightCommandOption");
    EXPECT_EQ(Prefs::holdKey(), HoldKey::rightCommandOption);
}

// The first call turns draftFirst off and writes the marker. With the marker present, a later call
// leaves a value switched on again.
TEST(Prefs, RetireDraftFirstOnce) {
    Prefs::setDraftFirst(true);
    Prefs::retireDraftFirstOnce();
    EXPECT_EQ(store().boolean("draftFirst"), false);
    EXPECT_EQ(store().boolean("draftFirstRetired20261111"), true);
    Prefs::setDraftFirst(true);  // switched on again later: left alone for good
    Prefs::retireDraftFirstOnce();
    EXPECT_TRUE(Prefs::draftFirst());
}

// With no draftFirst entry, none is created, and only the marker is written.
TEST(Prefs, RetireDraftFirstWithoutEntryWritesOnlyTheMarker) {
    Prefs::retireDraftFirstOnce();
    EXPECT_FALSE(store().object("draftFirst"));
    EXPECT_EQ(store().boolean("draftFirstRetired20261111"), true);
}

// Raw text round-trips for every case of three enums and is spelled exactly. Positions list bottom
// first. Orb counts as compact, caption does not.
TEST(RawText, EveryEnumRoundTripsAndRefusesOtherWords) {
    for (auto k : allCases<HoldKey>()) EXPECT_EQ(holdKeyFromRaw(rawValue(k)), k);
    for (auto k : allCases<HUDAnchor>()) EXPECT_EQ(hudAnchorFromRaw(rawValue(k)), k);
    for (auto k : allCases<PillColor>()) EXPECT_EQ(pillColorFromRaw(rawValue(k)), k);
    EXPECT_EQ(allCases<HUDPosition>().front(), HUDPosition::bottom);
    EXPECT_EQ(rawValue(HUDAnchor::centre), "centre");
    EXPECT_FALSE(hudAnchorFromRaw("center"));
    EXPECT_FALSE(holdKeyFromRaw("RightOption"));
    EXPECT_FALSE(triggerModeFromRaw(""));
    EXPECT_EQ(rawValue(TriggerMode::autoMode), "auto");
    EXPECT_EQ(rawValue(SpeechEngine::onDevice), "onDevice");
    EXPECT_TRUE(isCompact(HUDStyle::orb));
    EXPECT_FALSE(isCompact(HUDStyle::caption));
}
