// Type-as-you-speak at the finish: the writer typed while the person spoke; at key-up it is caught up
// with the formatted words, left as it is, or taken back for a draft; at delivery what it typed is
// swapped, and the final words go to the card once when the field refuses them.
#include "tests/session/InstantDesk.h"

#include "delivery/InstantText.h"
#include "delivery/LiveTyping.h"
#include "format/UnicodeText.h"

using namespace murmelo;
using namespace murmelo::test;

namespace {

std::u16string U(const std::string& s) {
    const auto u = unicode_text::u16(s);
    return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<size_t>(u.length()));
}

class LiveFinish : public InstantDesk {
protected:
    // A writer on the focused field that types `typed` (its own rendering of the pieces so far).
    std::shared_ptr<LiveTyping> writer(const std::string& typed) {
        auto start = InstantText::begin(false);
        EXPECT_TRUE(start.has_value());
        auto live = LiveTyping::make(start.value_or(InstantStart{}), std::nullopt,
                                     [typed](const std::vector<std::string>&) { return U(typed); });
        live->advance({typed});
        drive([&] { return !live->running(); });
        return live;
    }
    // The finish of a take whose writer is `live`, from key-up to the end.
    void finishWith(const std::string& raw, std::shared_ptr<LiveTyping> live) {
        DictationSession::FinishInput in;
        in.raw = raw;
        in.segments = {raw};
        in.seconds = 2;
        in.live = std::move(live);
        in.timing = std::make_shared<DictationTiming>(false, std::nullopt, platform::Clock::now());
        session->finishAndDeliver(std::move(in));
        finish();
    }
};

}  // namespace

struct LiveCase {
    const char* name;
    std::string typed;                                        // what the writer typed while speaking
    std::function<void(const platform::AX::Element&)> after;  // the person, before key-up
    std::string fieldAtEnd;
    std::string row;
    std::string outcome;     // the timing line's outcome
    std::string instant;     // the "instant" tag
    size_t cards;
};

TEST_F(LiveFinish, CaughtUpOrNotTheFieldEndsWithTheRightWords) {
    const LiveCase cases[] = {
        {"caught up: only the rest is typed", "Kilo lima", nullptr, "Log: Kilo lima mike.", "Kilo lima mike.", "typed",
         "same", 0},
        {"typed words that are not the beginning are swapped", "kilo lima", nullptr, "Log: Kilo lima mike.",
         "Kilo lima mike.", "typed", "swapped", 0},
        {"the person typed meanwhile: the words stay, the final ones go to the card", "Kilo lima",
         [](const platform::AX::Element& f) { platform::AX::Script::setValue(f, "Log: Kilo lima!!"); },
         "Log: Kilo lima!!", "Kilo lima", "partial", "untracked", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto field = frontField("com.apple.Notes", "Log: ");
        auto live = writer(c.typed);
        ASSERT_EQ(text(field), "Log: " + c.typed);
        if (c.after) c.after(field);
        std::remove(Transcript::url().c_str());
        const size_t cardsBefore = display.cards.size();
        finishWith("kilo lima mike", live);
        EXPECT_EQ(text(field), c.fieldAtEnd);
        const auto rows = Transcript::all();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].text, c.row);
        const auto line = lastLine();
        EXPECT_TRUE(has(line, "outcome=" + c.outcome)) << line;
        EXPECT_TRUE(has(line, "instant=" + c.instant)) << line;
        EXPECT_TRUE(has(line, "live=typed")) << line;
        EXPECT_EQ(display.cards.size() - cardsBefore, c.cards);
        if (c.cards) {
            EXPECT_EQ(display.cards.back(), "Kilo lima mike.");
        }
        InstantText::tracked("com.apple.Notes");  // each row starts with no misses
    }
}

TEST_F(LiveFinish, ADraftThatTookTheTakeRemovesWhatWasTyped) {
    const auto field = frontField("com.apple.Notes", "Log: ");
    auto live = writer("Kilo lima");
    display.draft = DraftController::make(13);
    finishWith("kilo lima mike", live);
    EXPECT_EQ(text(field), "Log: ");
    EXPECT_TRUE(live->typed.empty());
    EXPECT_EQ(count("live.none"), 1);
    EXPECT_FALSE(event("instant.typed"));
}

TEST_F(LiveFinish, AWriterThatTypedNothingLeavesTheTakeToInstantText) {
    const auto field = frontField("com.apple.Notes", "Log: ");
    auto start = InstantText::begin(false);
    ASSERT_TRUE(start);
    auto live = LiveTyping::make(*start, std::nullopt, [](const std::vector<std::string>&) { return std::u16string(); });
    finishWith("kilo lima mike", live);
    EXPECT_EQ(count("live.none"), 1);
    EXPECT_EQ(count("instant.typed"), 1);
    EXPECT_EQ(text(field), "Log: Kilo lima mike.");
}

// A field that refuses the swap of words that differ from the final ones: the final words reach the
// card, and the card and its count come once for the take.
TEST_F(LiveFinish, ARefusedSwapShowsTheCardOnceAndPressesNoReturn) {
    const auto field = frontField("com.apple.Notes", "Log: ");
    auto live = writer("kilo");
    platform::AX::WritePolicy refuses;
    refuses.mode = platform::AX::WritePolicy::Mode::refuses;
    platform::AX::Script::setWritePolicy(live->start().pid, refuses);
    finishWith("kilo lima mike", live);
    EXPECT_EQ(text(field), "Log: kilo");
    const auto line = lastLine();
    EXPECT_TRUE(has(line, "outcome=partial")) << line;
    EXPECT_FALSE(has(line, "instant=swapped")) << line;
    ASSERT_EQ(display.cards.size(), 1u);
    EXPECT_EQ(display.cards[0], "Kilo lima mike.");
    EXPECT_EQ(count("live.recovered"), 1);
    EXPECT_EQ(returns, std::vector<std::string>{"disarmed"});
    EXPECT_EQ(Transcript::all().back().text, "kilo");
    EXPECT_TRUE(Transcript::all().back().delivered);
}
