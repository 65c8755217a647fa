// The offers on the polish chip after delivery, against a real field: every way a Tighten ends, every
// way an Undo ends, the chip lines and times, and the usage events each path counts.
#include "tests/session/InstantDesk.h"

#include "delivery/InstantText.h"
#include "format/UnicodeText.h"

using namespace murmelo;
using namespace murmelo::test;

namespace {

using Strings = std::vector<std::string>;

// Converts through unicode_text::u16 and copies exactly length() char16_t units, so anchor values
// and ranges are counted in UTF-16 units; for example, U("Note: ").size() is 6.
std::u16string U(const std::string& s) {
    const auto u = unicode_text::u16(s);
    return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<size_t>(u.length()));
}

// The fixture fronts a field that holds prefix plus delivered. It replaces the polish route and
// the tighten model with hooks, so each test decides whether Tighten may run and when the model
// answers.
class Offers : public InstantDesk {
public:
    // The tables' steps act on the desk as the person or another app would.
    using InstantDesk::chips;
    using InstantDesk::generation;
    using SessionDesk::frontField;

    // The base desk must be set up before the field is fronted. The tighten hook only records the
    // typed text and parks the callback, so nothing answers until answer() is called.
    void SetUp() override {
        InstantDesk::SetUp();
        field = frontField("com.apple.TextEdit", prefix + delivered);
        SessionHooks::polishRoute = [this] { return route; };
        SessionHooks::tightenRun = [this](const std::string& typed, const Words&, PolishRoute,
                                          std::function<void(Maybe<std::string>)> done) {
            asked.push_back(typed);
            pending = std::move(done);
        };
    }
    // Where `words` stand after the prefix, as delivery found them.
    DictationSession::AnchorGetter at(const std::string& words) {
        // Builds the anchor as delivery would record it. For at(delivered), the range starts at 6
        // (after "Note: ") and spans 45 units. The getter hands its own copy to the callback at
        // once.
        InstantAnchor a;
        a.element = field;
        // Uses pid 0 when no front app pid is known.
        a.pid = static_cast<int32_t>(platform::Workspace::frontPid().value_or(0));
        a.bundle = "com.apple.TextEdit";
        a.value = U(prefix + words);
        a.range = {static_cast<int64_t>(U(prefix).size()), static_cast<int64_t>(U(words).size())};
        a.anchoredAt = platform::Clock::now();
        return [a](std::function<void(std::optional<InstantAnchor>)> done) { done(a); };
    }
    TightenJob job(std::optional<std::string> target = std::string("com.apple.TextEdit")) {
        // The last member returns its input unchanged. The third member is the target bundle,
        // which the drop test sets to an app that is not in front.
        return TightenJob{Tighten::Why::longTake, {}, target, [](const std::string& t) { return t; }};
    }
    void answer(Maybe<std::string> text) {
        // Fails the test if no tighten request is outstanding. Pending is cleared before the
        // callback runs, so a callback that asks again can park a new request. settle() then lets
        // the chip and field catch up.
        ASSERT_TRUE(pending);
        auto done = std::move(pending);
        pending = nullptr;
        done(std::move(text));
        settle();
    }
    Strings words() const {
        Strings out;
        // Lists chip words in the order the chips were shown, including ones since replaced, so a
        // whole sequence such as offer, working and result can be compared.
        for (const auto& c : chips) out.push_back(c.words);
        return out;
    }
    // Keeps only polish.* and instant.undo* events, so other session events do not disturb the
    // expected lists.
    Strings offerEvents() {
        Strings out;
        for (const auto& e : fakes->events())
            if (e.starts_with("polish.") || e.starts_with("instant.undo")) out.push_back(e);
        return out;
    }

    const std::string prefix = "Note: ";
    const std::string delivered = "I think that we should probably meet at noon.";
    platform::AX::Element field;
    // Tests set this to none to see Tighten dropped before the model is asked.
    PolishRoute route = PolishRoute::seats;
    Strings asked;
    // Holds the model's callback between the press and answer(). It is empty when no request is
    // outstanding.
    std::function<void(Maybe<std::string>)> pending;
};

}  // namespace

struct TightenCase {
    const char* name;
    std::function<void(Offers&)> meanwhile;  // between the press and the model's answer
    // Nullopt stands for the model giving no answer at all.
    Maybe<std::string> answer;
    std::string field;
    Strings chipWords;
    Strings events;
};

// Each row ends with TearDown then SetUp, so the field, chips and counted events of one ending
// never reach the next.
TEST_F(Offers, EachTightenEndingLeavesTheFieldAndTheChipAsItShould) {
    const std::string shorter = "Let's meet at noon.";
    const std::string kept = prefix + delivered;
    const Strings tried{"polish.tighten.offered", "polish.tighten.used"};
    // Every row's press first records offered then used, so with() only appends the ending's own
    // events.
    const auto with = [&](Strings more) {
        Strings all = tried;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The "missed" row counts missed and then declined and leaves the person's edit in place. The
    // two dropped rows show no "Kept your words" chip; after the app switch the chip stays at
    // "Tightening…".
    const TightenCase cases[] = {
        {"applied", nullptr, shorter, prefix + shorter, {"Tighten it?", "Tightening…", "Murmelo tightened this"},
         with({"polish.tighten.applied", "instant.undo.offered"})},
        {"declined: only capitals and punctuation", nullptr, "i THINK that we should probably meet at noon!", kept,
         {"Tighten it?", "Tightening…", "Kept your words"}, with({"polish.tighten.declined"})},
        {"declined: as many words", nullptr, "I guess that we should probably meet at one.", kept,
         {"Tighten it?", "Tightening…", "Kept your words"}, with({"polish.tighten.declined"})},
        {"declined: no answer", nullptr, std::nullopt, kept, {"Tighten it?", "Tightening…", "Kept your words"},
         with({"polish.tighten.declined"})},
        {"missed: the person edited the field",
         [](Offers& o) { platform::AX::Script::setValue(o.field, "Note: I think so."); }, shorter, "Note: I think so.",
         {"Tighten it?", "Tightening…", "Kept your words"}, with({"polish.tighten.missed", "polish.tighten.declined"})},
        {"dropped: another chip was shown", [](Offers& o) { o.chips.push_back({"Other", {}, {}, {}, 6}); ++o.generation; },
         shorter, kept, {"Tighten it?", "Tightening…", "Other"}, with({"polish.tighten.dropped"})},
        {"dropped: another app came to the front", [](Offers& o) { o.frontField("com.apple.Notes"); }, shorter, kept,
         {"Tighten it?", "Tightening…"}, with({"polish.tighten.dropped"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->offerTighten(at(delivered), delivered, job());
        ASSERT_EQ(chips.size(), 1u);
        // The offer chip lasts 6 seconds and has no Undo.
        EXPECT_EQ(chips[0].seconds, std::optional<double>(6));
        EXPECT_FALSE(chips[0].undo);
        ASSERT_TRUE(chips[0].tighten);
        chips[0].tighten();
        settle();
        // The model is given the delivered words without the prefix.
        EXPECT_EQ(asked, Strings{delivered});
        // This runs after the model was asked but before it answers, acting as the person or
        // another app would while the model works.
        if (c.meanwhile) c.meanwhile(*this);
        answer(c.answer);
        EXPECT_EQ(text(field), c.field);
        EXPECT_EQ(words(), c.chipWords);
        EXPECT_EQ(offerEvents(), c.events);
        // A kept ending is shown for 2.5 seconds. A chip left at "Tightening…" carries no time at
        // all.
        if (chips.back().words == "Kept your words") {
            EXPECT_EQ(chips.back().seconds, std::optional<double>(2.5));
        }
        if (chips.back().words == "Tightening…") {
            EXPECT_FALSE(chips.back().seconds);
        }
        chips.clear();
        asked.clear();
        TearDown();
        SetUp();
    }
}

TEST_F(Offers, TightenWithNoRouteOrInAnotherAppIsDroppedBeforeItStarts) {
    // With no route, the press counts used and dropped but never asks the model, and no working
    // chip is added.
    route = PolishRoute::none;
    session->offerTighten(at(delivered), delivered, job());
    chips[0].tighten();
    settle();
    EXPECT_EQ(words(), Strings{"Tighten it?"});
    EXPECT_TRUE(asked.empty());
    // A route is present here, but the job targets a bundle other than the front app, so it is
    // still dropped before starting.
    route = PolishRoute::key;
    session->offerTighten(at(delivered), delivered, job("com.other.App"));
    chips[1].tighten();
    settle();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(offerEvents(), (Strings{"polish.tighten.offered", "polish.tighten.used", "polish.tighten.dropped",
                                      "polish.tighten.offered", "polish.tighten.used", "polish.tighten.dropped"}));
}

TEST_F(Offers, AThrowingAnchorGetterOrModelKeepsTheWords) {
    // The model is still asked (answer() asserts a pending request), but with no anchor its reply
    // is not applied.
    session->offerTighten([](auto) { throw std::runtime_error("gone"); }, delivered, job());
    chips[0].tighten();
    settle();
    answer(std::string("Meet at noon."));
    EXPECT_EQ(text(field), prefix + delivered);
    EXPECT_EQ(chips.back().words, "Kept your words");
    // This hook throws before parking a callback, so nothing is pending and answer() is not called
    // for this press.
    SessionHooks::tightenRun = [](const std::string&, const Words&, PolishRoute, auto) { throw std::runtime_error("x"); };
    session->offerTighten(at(delivered), delivered, job());
    chips.back().tighten();
    settle();
    EXPECT_EQ(chips.back().words, "Kept your words");
    EXPECT_EQ(text(field), prefix + delivered);
}

TEST_F(Offers, TightenFromThePolishChipComesBackOrIsUndoneToTheWordsBeforeThePolish) {
    const std::string said = "i think that we should um probably meet at noon";
    std::vector<std::optional<std::string>> learned;
    // Records the target passed to each offerPolishUndo that has one; the check expects one call
    // with TextEdit.
    SessionHooks::polishLearnOffered = [&](const std::optional<std::string>& k) { learned.push_back(k); };
    // Polished words are delivered and the original is said. With a target and a job, the chip
    // offers Undo, Changes and Tighten.
    session->offerPolishUndo(at(delivered), delivered, said, true, std::string("com.apple.TextEdit"), job());
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].words, "Murmelo polished this");
    ASSERT_TRUE(chips[0].undo && chips[0].changes && chips[0].tighten);
    EXPECT_EQ(learned, (std::vector<std::optional<std::string>>{std::string("com.apple.TextEdit")}));

    // Kept words bring the polish chip back, without Tighten, for the default time.
    chips[0].tighten();
    // The first chip's Tighten can be pressed again later because its callback stays stored in the
    // chips vector.
    settle();
    answer(std::nullopt);
    // The three chips are the polish chip, "Tightening…", and the polish chip brought back.
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[2].words, "Murmelo polished this");
    EXPECT_TRUE(chips[2].undo && chips[2].changes);
    EXPECT_FALSE(chips[2].tighten);
    EXPECT_EQ(chips[2].seconds, std::optional<double>(6));

    // Applied, then Undo: the words from before the polish come back.
    chips[0].tighten();
    settle();
    answer(std::string("Let's meet at noon."));
    EXPECT_EQ(text(field), "Note: Let's meet at noon.");
    ASSERT_EQ(chips.back().words, "Murmelo tightened this");
    EXPECT_FALSE(chips.back().tighten);
    // Changes opens a panel whose said text is the words before the polish, not the delivered
    // text.
    chips.back().changes();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "What Murmelo tightened");
    EXPECT_EQ(panels[0].said, said);
    // Undo after a tighten goes past the polish to said, counting tighten undone, polish undo used
    // and instant undo used once each.
    chips.back().undo();
    settle();
    EXPECT_EQ(text(field), prefix + said);
    EXPECT_EQ(count("polish.tighten.undone"), 1);
    EXPECT_EQ(count("polish.undo.used"), 1);
    EXPECT_EQ(count("instant.undo.used"), 1);
}

struct UndoCase {
    const char* name;
    std::string polished;  // what the field shows at the anchor
    // These are the words Undo puts back at the anchor.
    std::string original;
    std::function<void(Offers&)> before;  // before Undo is pressed
    std::string field;
    Strings events;
    Strings cards;
};

TEST_F(Offers, EachUndoEnding) {
    const UndoCase cases[] = {
        {"used", "I think that we should probably meet at noon.", "we should meet at noon", nullptr,
         "Note: we should meet at noon", {"instant.undo.used"}, {}},
        {"the field already reads as wanted", "I think that we should probably meet at noon.",
         "I think that we should probably meet at noon.", nullptr, "Note: I think that we should probably meet at noon.",
         {"instant.undo.used"}, {}},
        {"missed: the field was edited, the card shows the trimmed original",
         "I think that we should probably meet at noon.", "\n  we should meet at noon \n",
         [](Offers& o) { platform::AX::Script::setValue(o.field, "Note: edited"); }, "Note: edited",
         {"instant.undo.missed"}, {"we should meet at noon"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the flag false, no target and no job, the chip reads as a correction, offers no
        // Tighten and counts no polish events.
        session->offerPolishUndo(at(c.polished), c.polished, c.original, false, std::nullopt, std::nullopt);
        ASSERT_EQ(chips.size(), 1u);
        EXPECT_EQ(chips[0].words, "Murmelo corrected this");
        EXPECT_FALSE(chips[0].tighten);
        // Runs before Undo is pressed. The missed row edits the field here, so the anchor no
        // longer matches.
        if (c.before) c.before(*this);
        chips[0].undo();
        settle();
        EXPECT_EQ(text(field), c.field);
        Strings want{"instant.undo.offered"};
        want.insert(want.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(offerEvents(), want) << "a correction counts nothing for polish";
        // A missed Undo leaves the edit and shows the original trimmed of surrounding whitespace
        // as a card; the other rows show no card.
        EXPECT_EQ(display.cards, c.cards);
        chips.clear();
        TearDown();
        SetUp();
    }
}

TEST_F(Offers, AnUndoWhoseGetterThrowsLeavesTheFieldAndShowsTheCard) {
    // With the flag true, unlike the correction rows, a miss also counts polish.undo.missed, and
    // the original is shown as a card.
    session->offerPolishUndo([](auto) { throw std::runtime_error("gone"); }, delivered, "we meet", true, std::nullopt,
                             std::nullopt);
    chips[0].undo();
    settle();
    EXPECT_EQ(text(field), prefix + delivered);
    EXPECT_EQ(display.cards, Strings{"we meet"});
    EXPECT_EQ(count("instant.undo.missed"), 1);
    EXPECT_EQ(count("polish.undo.missed"), 1);
}
