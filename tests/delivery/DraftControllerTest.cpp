// The draft's text model: the word diff, piece intake, the live tail, cleanup in place, Put back and
// Keep, utterances, and the person's typing.
#include "DeliveryFixture.h"

#include "core/Stats.h"
#include "delivery/DraftController.h"

using murmelo::DraftController;
using murmelo::DraftRange;

namespace {
// Converts through ICU to UTF-16, because the draft's ranges and offsets count UTF-16 units.
std::u16string u16(const std::string& s) {
    const auto u = icu::UnicodeString::fromUTF8(s);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}
std::string u8(const std::u16string& s) {
    std::string out;
    icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())).toUTF8String(out);
    return out;
}
std::string all(const DraftController& d) { return u8(d.storage().string()); }
// Answers the UTF-16 offset of the first occurrence of `what` in the draft, or -1 when it is
// absent, through the cast of npos.
int64_t at(const DraftController& d, const std::string& what) {
    return static_cast<int64_t>(d.storage().string().find(u16(what)));
}
}  // namespace

// changedRuns marks inserted or replaced words of the new text, together with what was said in
// their place. Changes of case and punctuation, dropped words, and a shortened phrase such as
// "Thursday or maybe Friday" leave no mark.
TEST(DraftWordDiff, Examples) {
    struct Case {
        const char* after;
        const char* before;
        std::vector<std::pair<std::string, std::string>> runs;  // (marked text of after, what was said)
    };
    const std::vector<Case> cases{
        {"I think we should release it on Thursday.", "i think we should ship it on thursday", {{"release", "ship"}}},
        {"So, we ship Thursday.", "so we ship thursday", {}},
        {"We will ship it on Thursday.", "we ship it Thursday", {{"will", ""}, {"on", ""}}},
        {"We ship Thursday.", "we will ship it on thursday", {}},  // dropped words leave no mark
        {"Send the big red file", "send the file", {{"big red", ""}}},
        {"Call Anna and Bram", "call Ana and Brom", {{"Anna", "Ana"}, {"Bram", "Brom"}}},
        {"Move it to Friday", "move it to Thursday or maybe Friday", {}},
        {"", "anything", {}},
        {"naïve café 🎯 launch", "naive café launch", {{"naïve", "naive"}}},
    };
    // The ranges count UTF-16 units, so in the last case the emoji takes two units. The marked
    // text is still cut correctly, and café, which is unchanged, gets no mark.
    for (const auto& c : cases) {
        const auto after = u16(c.after);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& [range, said] : DraftController::changedRuns(after, u16(c.before)))
            got.emplace_back(u8(after.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length))), u8(said));
        EXPECT_EQ(got, c.runs) << c.after;
    }
}

TEST(DraftIntake, SeparatorsAndBlankPieces) {
    // The blank piece takes id 2 but gets no range. Piece 3 is " second.", 8 units starting at
    // offset 11, right after "first line.", so its separating space belongs to it.
    auto d = DraftController::make(13);
    d->finish({"first line.", "   ", "second."});
    EXPECT_EQ(all(*d), "first line. second.");
    EXPECT_EQ(d->nextID(), 3) << "the blank piece used up its id";
    EXPECT_FALSE(d->range(2));
    EXPECT_EQ(d->range(3), (DraftRange{11, 8}));  // the separator belongs to the piece
    // Appends a line feed to the settled text through snapshot and restore, so the next piece
    // follows a newline.
    d->restore([&] {
        auto s = d->snapshot();
        s.replace({s.length(), 0}, murmelo::DraftText(u"\n", {}));
        return s;
    }());
    d->newUtterance();
    // A piece right after the newline gets no leading space, while the live tail after "next
    // piece." below does get one.
    d->update("next piece. still talking", {"next piece."});
    EXPECT_EQ(all(*d), "first line. second.\nnext piece. still talking") << "no space after a newline for a piece";
    d->update("next piece.", {"next piece."});
    d->newUtterance();
    d->update("tail", {});
    EXPECT_EQ(all(*d), "first line. second.\nnext piece. tail");
}

// The live tail and a replacement keep their leading space after a newline, but a finished piece
// after a newline does not.
TEST(DraftIntake, TailAfterNewlineAndReplacementAfterNewline) {
    auto d = DraftController::make(13);
    d->restore(murmelo::DraftText(u"Dear Bo,\n", {}));
    d->newUtterance();
    d->update("thanks for", {});
    EXPECT_EQ(all(*d), "Dear Bo,\n thanks for") << "a live tail gets its space even after a newline";
    d->finish({"thanks for the notes."});
    EXPECT_EQ(all(*d), "Dear Bo,\nthanks for the notes.");
    EXPECT_TRUE(d->replaceUtterance("Thanks for the notes.", "thanks for the notes."));
    EXPECT_EQ(all(*d), "Dear Bo,\n Thanks for the notes.") << "a replacement right after a newline gets its space";
}

// Typing inside the live tail splits it into two live runs. The next update must remove only the
// live characters and keep what the person typed.
TEST(DraftLiveTail, ThePersonsTypingBetweenLiveRunsIsKept) {
    auto d = DraftController::make(13);
    d->update("ship it friday. and then we", {"ship it friday."});
    ASSERT_EQ(all(*d), "ship it friday. and then we");
    // The person types inside the tail: the typed characters split it into two live runs.
    d->personTypes({at(*d, "then"), 0}, u"NOTE ");
    ASSERT_EQ(all(*d), "ship it friday. and NOTE then we");
    d->update("ship it friday. and then we go", {"ship it friday."});
    // Only the live characters went (the space in front of the first run with them); the new tail
    // stands where the last live run stood.
    EXPECT_EQ(all(*d), "ship it friday.NOTE and then we go");
    EXPECT_EQ(d->text(), "ship it friday.NOTE") << "what the person typed is settled text";
    d->finish({"ship it friday."});
    EXPECT_EQ(d->fullText(), "ship it friday.NOTE");
}

// A partial that no longer begins with the finished pieces drops the live tail entirely, leaving
// only settled text.
TEST(DraftLiveTail, APartialThatDoesNotContinueThePiecesRemovesTheTail) {
    auto d = DraftController::make(13);
    d->update("ship it friday. and", {"ship it friday."});
    d->update("something else entirely", {"ship it friday."});
    EXPECT_EQ(all(*d), "ship it friday.");
}

// applyTidy replaces piece 1 unless the selection overlaps it. A caret inside the piece, at offset
// 3, does not block it, and a tidy never counts as the person's edit.
TEST(DraftCleanup, LandsBesideASelectionAndIsRefusedOverIt) {
    struct Case {
        const char* name;
        std::string select;  // the selected text ("" = a caret inside piece 1)
        bool lands;
    };
    const std::vector<Case> cases{
        {"selection in the other piece", "tomorrow", true},
        {"caret inside the piece", "", true},
        {"selection inside the piece", "friday", false},
        {"selection across both pieces", "friday. call", false},
    };
    for (const auto& c : cases) {
        auto d = DraftController::make(13);
        d->finish({"ship it friday.", "call me tomorrow."});
        if (c.select.empty()) d->setSelectedRange({3, 0});
        else d->setSelectedRange({at(*d, c.select), static_cast<int64_t>(u16(c.select).size())});
        d->applyTidy(1, "ship it friday.", "Ship it on Friday.");
        EXPECT_EQ(d->text() == "Ship it on Friday. call me tomorrow.", c.lands) << c.name;
        EXPECT_FALSE(d->userEdited()) << c.name;
    }
}

// A cleanup lands only when the piece exists, still reads as expected and the new text differs,
// and a refused one records no change.
TEST(DraftCleanup, StaleOrMissingPiecesChangeNothing) {
    auto d = DraftController::make(13);
    d->finish({"ship it friday."});
    d->applyTidy(7, "ship it friday.", "Ship it.");         // no such piece
    d->applyTidy(1, "ship it thursday.", "Ship it.");       // the piece reads otherwise now
    d->applyTidy(1, "ship it friday.", "ship it friday.");  // nothing to change
    EXPECT_EQ(all(*d), "ship it friday.");
    EXPECT_TRUE(d->changes().empty());
}

// The tidy hook is called once for each finished piece. Its answer takes effect only after the
// main loop drains, and a missing answer leaves the text as it was.
TEST_F(DeliveryTest, DraftTidyAnswerComesBackOnTheMainLoopAndNeverAfterTheControllerIsGone) {
    std::vector<std::function<void(std::optional<std::string>)>> pending;
    auto d = DraftController::make(13);
    d->tidy = [&](const std::string&, std::function<void(std::optional<std::string>)> done) { pending.push_back(done); };
    d->finish({"ship it friday.", "call me tomorrow."});
    ASSERT_EQ(pending.size(), 2u);
    pending[0]("Ship it Friday.");
    EXPECT_EQ(d->text(), "ship it friday. call me tomorrow.") << "not inline: it comes back on the main loop";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(d->text(), "Ship it Friday. call me tomorrow.");
    pending[1](std::nullopt);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(d->text(), "Ship it Friday. call me tomorrow.");
    // Checks that the pending callbacks hold no strong reference to the controller. An answer
    // arriving after it is gone must change nothing and must not crash.
    std::weak_ptr<DraftController> weak = d;
    d.reset();
    EXPECT_TRUE(weak.expired());
    pending[1]("Call me tomorrow.");
    platform::RunLoop::main().drainPosted();  // nothing left to change, and nothing crashes
}

// change(pos) reports a marked run at pos. Keep leaves the text and selection alone and drops the
// mark, while Put back restores what was said and counts as the person's edit.
TEST(DraftChoices, PutBackAndKeep) {
    struct Case {
        const char* name;
        std::string after, said, click, reverted;
    };
    const std::vector<Case> cases{
        {"swapped words", "Ship it on Monday.", "ship it friday", "Monday", "Ship it friday."},
        {"added word elsewhere takes its space", "We will ship it.", "we ship it", "will", "We ship it."},
        {"added word at the start", "Please ship it.", "ship it", "Please", " ship it."},
    };
    for (const auto& c : cases) {
        auto d = DraftController::make(13);
        ASSERT_TRUE(d->replaceUtterance(c.after, c.said));
        const int64_t pos = at(*d, c.click);
        ASSERT_TRUE(d->change(pos)) << c.name;
        auto keep = DraftController::make(13);
        keep->replaceUtterance(c.after, c.said);
        keep->setSelectedRange({2, 3});
        const auto text = keep->storage().string();
        keep->accept({pos, 0});
        EXPECT_EQ(keep->storage().string(), text) << c.name;
        EXPECT_EQ(keep->selectedRange(), (DraftRange{2, 3})) << c.name;
        EXPECT_FALSE(keep->change(pos)) << c.name;
        EXPECT_FALSE(keep->userEdited()) << c.name;
        d->revert({pos, 0});
        EXPECT_TRUE(d->userEdited()) << c.name;
        EXPECT_FALSE(d->change(pos)) << c.name;
        EXPECT_EQ(all(*d), c.reverted) << c.name;
    }
    // With no marks, Put back, Keep and an offset past the end all change nothing.
    auto none = DraftController::make(13);
    none->finish({"plain words."});
    none->revert({3, 0});
    none->accept({3, 0});
    none->revert({99, 0});
    EXPECT_EQ(all(*none), "plain words.");
    EXPECT_FALSE(none->userEdited());
    murmelo::Stats::waitForQueue();  // Put back counted its usage events
}

// After the person types, the utterance can no longer be replaced, but a new utterance can be.
// reset empties the draft without restarting the ids.
TEST(DraftUtterances, ReplacementRefusedAfterAnEditAndNewUtteranceClearsIt) {
    auto d = DraftController::make(13);
    d->finish({"ship it friday."});
    d->personTypes({d->storage().length(), 0}, u" ok");
    EXPECT_FALSE(d->replaceUtterance("Ship it Friday.", "ship it friday"));
    EXPECT_EQ(all(*d), "ship it friday. ok");
    d->newUtterance();
    d->finish({"and monday."});
    EXPECT_TRUE(d->replaceUtterance("And Monday.", "and monday"));
    EXPECT_EQ(all(*d), "ship it friday. ok And Monday.");
    d->reset();
    EXPECT_TRUE(d->isEmpty());
    const int64_t before = d->nextID();
    d->finish({"again."});
    // nextID returns the last id handed out, so the next piece gets before + 1. Its range {0, 6}
    // covers "again." alone.
    EXPECT_EQ(d->range(before + 1), (DraftRange{0, 6})) << "ids keep growing after a reset";
}

// A character typed inside a marked run loses the live, original and underline attributes but
// keeps piece 1, and the characters to its left keep their mark. A character typed inside the tail
// is drawn in the label colour.
TEST(DraftTyping, TypedTextIsNeverLiveOrMarkedButKeepsThePiece) {
    auto d = DraftController::make(13);
    d->replaceUtterance("Ship it on Friday.", "ship it friday");
    d->update("and more", {});
    const int64_t inMark = at(*d, "on") + 1;
    d->personTypes({inMark, 0}, u"X");
    const auto& a = d->storage().attributesAt(inMark);
    EXPECT_FALSE(a.live);
    EXPECT_FALSE(a.original);
    EXPECT_EQ(a.underlineStyle, 0);
    EXPECT_EQ(a.piece, 1);
    EXPECT_TRUE(d->change(inMark - 1)) << "characters left of the run keep their mark";
    const int64_t inTail = at(*d, "more");
    d->personTypes({inTail, 0}, u"Y");
    EXPECT_FALSE(d->storage().attributesAt(inTail).live);
    EXPECT_EQ(d->storage().attributesAt(inTail).colour, murmelo::DraftAttributes::Colour::label);
}

TEST(DraftSelftest, Passes) {
    // The self-test's printout is captured so it is shown only when the test fails.
    testing::internal::CaptureStdout();
    const bool ok = DraftController::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    murmelo::Stats::waitForQueue();
}
