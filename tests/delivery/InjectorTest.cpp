// Routing, chunking and typing into a focused virtual field.
#include "DeliveryFixture.h"

#include "delivery/Injector.h"

using murmelo::InjectionMode;
using murmelo::Injector;

namespace {
// Concatenates n copies of s; n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
// Converts UTF-8 to UTF-16 through ICU, building the result from the UnicodeString's buffer and
// length.
std::u16string u16(const std::string& s) {
    const auto u = icu::UnicodeString::fromUTF8(s);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}
}  // namespace

// In automatic mode the cut-off is 200 characters: 200 types and 201 pastes. 200 flags are 800
// units but still 200 characters, so they type. 199 letters plus e with a combining accent count
// as 200 characters, so they type too. An explicit mode is never rerouted, whatever the length.
TEST(InjectorRoute, ThresholdCountsCharactersNotUnits) {
    struct Case {
        const char* name;
        std::string text;
        InjectionMode mode;
        InjectionMode routed;
    };
    const std::string flag = "🇳🇱";         // four UTF-16 units, one character
    const std::string accent = "e\xCC\x81";  // e + combining acute: two units, one character
    const std::vector<Case> cases{
        {"200 letters", repeat("a", 200), InjectionMode::autoMode, InjectionMode::type},
        {"201 letters", repeat("a", 201), InjectionMode::autoMode, InjectionMode::paste},
        {"200 flags (800 units)", repeat(flag, 200), InjectionMode::autoMode, InjectionMode::type},
        {"201 flags", repeat(flag, 201), InjectionMode::autoMode, InjectionMode::paste},
        {"199 letters and a combined accent", repeat("a", 199) + accent, InjectionMode::autoMode, InjectionMode::type},
        {"empty", "", InjectionMode::autoMode, InjectionMode::type},
        {"paste stays paste when short", "hi", InjectionMode::paste, InjectionMode::paste},
        {"type stays type when long", repeat("a", 5000), InjectionMode::type, InjectionMode::type},
    };
    for (const auto& c : cases) EXPECT_EQ(Injector::route(c.text, c.mode), c.routed) << c.name;
}

TEST(InjectorRoute, ModeTitlesInPickerOrder) {
    std::vector<std::string> titles;
    // allCases yields the modes in the order the picker lists them.
    for (auto m : murmelo::allCases<InjectionMode>()) titles.push_back(murmelo::title(m));
    EXPECT_EQ(titles, (std::vector<std::string>{"Type it (clipboard untouched)", "Paste it (faster for long text)", "Automatic"}));
}

// textChunks cuts UTF-16 into pieces of at most size units without splitting a surrogate pair. For
// example, 15 letters, a 2-unit pair and 5 more units with size 16: a cut at 16 would split the
// pair, so the first chunk stops at 15 and leaves 7. A size of 1 still splits the pair, and a size
// of zero or less or empty input gives no chunks.
TEST(InjectorChunks, PairsAtChunkEdges) {
    struct Case {
        const char* name;
        std::u16string units;
        int size;
        std::vector<size_t> sizes;
    };
    const std::u16string pair = u16("🎯");
    // A high surrogate with no low half after it. The case below expects it kept in the last
    // chunk: "aa", then "a" plus the lone unit.
    const std::u16string lone = std::u16string(1, char16_t(0xD83C));
    const std::vector<Case> cases{
        {"pair straddles the edge", std::u16string(15, u'a') + pair + u" done", 16, {15, 7}},
        {"pair ends exactly at the edge", std::u16string(14, u'a') + pair + u"x", 16, {16, 1}},
        {"pair starts the second chunk", std::u16string(16, u'a') + pair, 16, {16, 2}},
        {"pairs only", pair + pair + pair, 3, {2, 2, 2}},
        {"lone high surrogate at the end stays", std::u16string(3, u'a') + lone, 2, {2, 2}},
        {"size 1 is plain splitting", pair, 1, {1, 1}},
        {"size 0", u"abc", 0, {}},
        {"negative size", u"abc", -3, {}},
        {"empty input", u"", 16, {}},
    };
    for (const auto& c : cases) {
        const auto chunks = Injector::textChunks(c.units, c.size);
        std::vector<size_t> sizes;
        std::u16string joined;
        for (const auto& ch : chunks) {
            sizes.push_back(ch.size());
            joined += ch;
        }
        EXPECT_EQ(sizes, c.sizes) << c.name;
        // The joined text is checked only where chunks are expected, since the zero-size cases
        // return none.
        if (!c.sizes.empty()) {
            EXPECT_EQ(joined, c.units) << c.name;
        }
    }
    // The generic overload splits any vector the same way, with a shorter last chunk when the
    // length is not a multiple.
    EXPECT_EQ(Injector::chunks(std::vector<int>{1, 2, 3, 4, 5}, 2), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
}

TEST_F(DeliveryTest, InsertInEachModeReachesTheFocusedField) {
    struct Case {
        const char* name;
        std::string text;
        InjectionMode mode;
        bool pasted;
    };
    const std::vector<Case> cases{
        {"type", "Meet at 10 — café 🎯 ok", InjectionMode::type, false},
        {"paste", "Meet at 10 — café 🎯 ok", InjectionMode::paste, true},
        {"auto short types", "Short note.", InjectionMode::autoMode, false},
        {"auto long pastes", repeat("Long words here. ", 13), InjectionMode::autoMode, true},
    };
    for (const auto& c : cases) {
        general()->personCopies("the person's clipboard");
        const auto field = frontField("com.apple.TextEdit", "Re: ");
        platform::EventsScript::clearPosted();
        notes.clear();
        Injector::insert(c.text, c.mode);
        EXPECT_EQ(text(field), "Re: " + c.text) << c.name;
        const auto log = platform::EventsScript::postedLog();
        // A paste is recognised by the first posted event being cmd-v. Typed delivery must not
        // start with one.
        EXPECT_EQ(!log.empty() && log[0] == "cmd-v", c.pasted) << c.name;
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_EQ(notes[0].name, "MurmeloInjectorInserted");
        // The inserted notification goes out before the first key event is posted.
        EXPECT_EQ(notes[0].keysPostedBefore, 0u) << "posted before any key";
        // After 0.35 s on the virtual clock, the person's own clipboard text is back.
        platform::Clock::advance(0.35);
        EXPECT_EQ(clipboard(), "the person's clipboard") << c.name;
    }
}

// Empty text in either mode posts no notification and no events, and leaves the pasteboard's
// change count unchanged.
TEST_F(DeliveryTest, EmptyTextDoesNothingAtAll) {
    frontField("com.apple.TextEdit");
    const int64_t count = general()->changeCount();
    Injector::insert("", InjectionMode::paste);
    Injector::insert("", InjectionMode::type);
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(platform::EventsScript::posted().empty());
    EXPECT_EQ(general()->changeCount(), count);
}

TEST_F(DeliveryTest, TypingToAPidReachesABackgroundField) {
    const auto back = frontField("com.apple.Notes", "note: ");
    frontField("com.apple.TextEdit", "front");
    // Typing aimed at the Notes pid lands in its field even though TextEdit is in front.
    Injector::typeText("typed behind", back.pid, 0);
    EXPECT_EQ(text(back), "note: typed behind");
}

TEST_F(DeliveryTest, AKeyEventThatCannotBeMadeLosesOnlyItsChunk) {
    const auto field = frontField("com.apple.TextEdit");
    platform::EventsScript::failEventCreation(1);  // the first chunk's key-down
    // The first 16 characters form the chunk whose key-down fails. Only that chunk is lost, and
    // "XYZ" still arrives.
    Injector::typeText("0123456789abcdefXYZ", std::nullopt, 0);
    EXPECT_EQ(text(field), "XYZ");
}

TEST_F(DeliveryTest, PacedTypingWaitsOnTheClock) {
    frontField("com.apple.TextEdit");
    const double t0 = platform::Clock::monotonic();
    // 80 characters make 5 chunks of 16. The clock advances by 4 paces, so the wait comes between
    // chunks and not after the last.
    Injector::typeText(repeat("x", 16 * 5), std::nullopt, 0.003);
    EXPECT_NEAR(platform::Clock::monotonic() - t0, 4 * 0.003, 1e-9);
}

TEST_F(DeliveryTest, SelftestPassesOnTheVirtualClock) {
    testing::internal::CaptureStdout();
    const bool ok = Injector::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // 3,000 characters in chunks of 16 is 187.5, which rounds up to 188 chunks.
    EXPECT_NE(out.find("PASS injector-pace: 3,000 characters in 188 chunks of 16, in order, 0.56 s paced"), std::string::npos) << out;
    EXPECT_EQ(general()->changeCount(), 0) << "the self-test never touches the general pasteboard";
}
