// The road of one take: key-down, key-up, the end task, the finish, delivery and the records; and the
// inputs that must have no effect.
#include "tests/session/SessionDesk.h"

#include "format/UnicodeText.h"

using namespace murmelo;
using namespace murmelo::test;

namespace {
using Strings = std::vector<std::string>;
// Whether the field holds the words, whatever capitals and end punctuation formatting gave them.
bool landed(const std::string& field, const std::string& words) { return unicode_text::lower(field).find(words) != std::string::npos; }
}

TEST_F(SessionDesk, ATakeIsTypedIntoTheFocusedFieldAndRecorded) {
    const auto field = frontField("com.apple.TextEdit", "Dear Ann, ");
    take("meet me at noon");
    const std::string typed = text(field).substr(std::string("Dear Ann, ").size());
    EXPECT_FALSE(typed.empty());
    EXPECT_TRUE(landed(typed, "meet me at noon")) << typed;
    EXPECT_EQ(engine->starts, 1);
    EXPECT_EQ(engine->stops, 1);
    EXPECT_FALSE(session->busy);
    EXPECT_EQ(releases, 1) << "the delivery hold is released exactly once";

    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, typed);
    EXPECT_TRUE(rows[0].delivered);
    EXPECT_EQ(rows[0].raw, "meet me at noon");
    EXPECT_EQ(rows[0].app, "com.apple.TextEdit");
    EXPECT_EQ(rows[0].heardBy, "Apple Speech");
    EXPECT_NEAR(rows[0].seconds, 2.0, 0.1);

    const auto lines = timingLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], "outcome=typed")) << lines[0];
    EXPECT_TRUE(has(lines[0], " chars=" + std::to_string(typed.size()))) << lines[0];
    EXPECT_TRUE(has(lines[0], "app=com.apple.TextEdit")) << lines[0];
    for (const char* mark : {" stop=", " refine=", " format=", " target=", " insert="})
        EXPECT_TRUE(has(lines[0], mark)) << mark << " in " << lines[0];

    const auto events = fakes->events();
    const Strings want{"dictation.started", "injection.typed", "dictation.completed"};
    for (const auto& id : want) EXPECT_TRUE(event(id)) << id;
    EXPECT_EQ(fakes->eventCharacters("dictation.completed"), static_cast<int64_t>(typed.size()));
    EXPECT_TRUE(display.saw("restThenHide"));
}

TEST_F(SessionDesk, LongTextIsPastedInAutomaticMode) {
    const auto field = frontField("com.apple.TextEdit");
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word ";
    take(words);
    EXPECT_TRUE(event("injection.pasted"));
    EXPECT_GT(text(field).size(), 200u);
}

TEST_F(SessionDesk, InputsThatMustDoNothing) {
    frontField("com.apple.TextEdit");
    // An end while idle.
    session->endDictation();
    settle();
    EXPECT_EQ(engine->stops, 0);
    EXPECT_TRUE(fakes->events().empty());
    // A begin while recording, then a second key-up.
    engine->finalText = "one take";
    session->beginDictation();
    session->beginDictation();
    settle();
    EXPECT_EQ(engine->starts, 1);
    session->endDictation();
    session->endDictation();
    finish();
    EXPECT_EQ(engine->stops, 1);
    EXPECT_EQ(Transcript::all().size(), 1u);
    // Cancel and confirm with nothing running.
    session->cancelDictation();
    session->onConfirm();
    session->onEscape();
    settle();
    EXPECT_EQ(Transcript::all().size(), 1u);
    // Callbacks after the session is gone.
    auto partial = engine->onPartial;
    auto level = engine->onLevel;
    auto error = engine->onError;
    const auto before = fakes->events().size();
    session.reset();
    partial("late words");
    level(0.5f);
    error("late error");
    EscapeCancel::shared().onEscape();
    settle();
    EXPECT_EQ(fakes->events().size(), before);
}

TEST_F(SessionDesk, PartialsShowInTheDisplayUntilTheKeyUpTookTheWords) {
    frontField("com.apple.TextEdit");
    session->beginDictation();
    settle();
    engine->onPartial("hello there");
    EXPECT_EQ(session->lastPartial, "hello there");
    EXPECT_TRUE(display.saw("update:hello there"));
    session->pastKeyUpTake = InsertOwner::take();
    engine->onPartial("ignored");
    EXPECT_EQ(session->lastPartial, "hello there");
    EXPECT_FALSE(display.saw("update:ignored"));
    session->endDictation();
    finish();
}

TEST_F(SessionDesk, EngineErrorMidTakeIsShownAndTheTakeStillDelivers) {
    const auto field = frontField("com.apple.TextEdit");
    engine->finalText = "words before the fault";
    session->beginDictation();
    settle();
    engine->onError("Speech recognition stopped partway. Try that again.");
    EXPECT_TRUE(session->busy) << "an engine error does not end the take";
    EXPECT_TRUE(display.saw("update:Speech recognition stopped partway. Try that again."));
    EXPECT_TRUE(event("dictation.error"));
    session->endDictation();
    finish();
    EXPECT_TRUE(landed(text(field), "words before the fault")) << text(field);
}

TEST_F(SessionDesk, RouteTravelsWithTheTakeAndTheSecondsAreItsOwn) {
    // Take one's stop is slow; take two begins meanwhile. Take one's seconds are from its own key-down.
    const auto field = frontField("com.apple.TextEdit");
    engine->finalText = "first take";
    engine->stopDelay = 3.0;
    session->beginDictation();
    settle();
    platform::Clock::advance(1.0);
    session->endDictation();
    settle();
    platform::Clock::advance(1.0);
    session->beginDictation();  // take two, while take one still stops
    EXPECT_TRUE(session->busy);
    drive([this] { return Transcript::all().size() == 1; });
    EXPECT_TRUE(session->busy) << "take one's finish does not end take two";
    const auto rows = Transcript::all();
    EXPECT_NEAR(rows[0].seconds, 4.0, 0.1) << "key-down of take one to its stop, not take two's key-down";
    EXPECT_TRUE(landed(text(field), "first take")) << text(field);
    EXPECT_FALSE(display.saw("hide")) << "a late finish never hides a running take's display";
    engine->stopDelay = 0;
    session->endDictation();
    finish();
}
