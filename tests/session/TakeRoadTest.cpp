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
    // The take helper types these words into the field that already holds "Dear Ann, ".
    take("meet me at noon");
    // Drops the prefix, so `typed` holds only what the take added.
    const std::string typed = text(field).substr(std::string("Dear Ann, ").size());
    EXPECT_FALSE(typed.empty());
    EXPECT_TRUE(landed(typed, "meet me at noon")) << typed;
    EXPECT_EQ(engine->starts, 1);
    EXPECT_EQ(engine->stops, 1);
    EXPECT_FALSE(session->busy);
    // `releases` counts how often the delivery hold was let go.
    EXPECT_EQ(releases, 1) << "the delivery hold is released exactly once";

    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, typed);
    EXPECT_TRUE(rows[0].delivered);
    EXPECT_EQ(rows[0].raw, "meet me at noon");
    EXPECT_EQ(rows[0].app, "com.apple.TextEdit");
    EXPECT_EQ(rows[0].heardBy, "Apple Speech");
    // About two seconds, with 0.1 s of slack for the take's stages.
    EXPECT_NEAR(rows[0].seconds, 2.0, 0.1);

    const auto lines = timingLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], "outcome=typed")) << lines[0];
    // The character count in the timing line is the byte size of the typed text.
    EXPECT_TRUE(has(lines[0], " chars=" + std::to_string(typed.size()))) << lines[0];
    EXPECT_TRUE(has(lines[0], "app=com.apple.TextEdit")) << lines[0];
    // Each stage of the take leaves its own mark in the line.
    for (const char* mark : {" stop=", " refine=", " format=", " target=", " insert="})
        EXPECT_TRUE(has(lines[0], mark)) << mark << " in " << lines[0];

    const auto events = fakes->events();
    const Strings want{"dictation.started", "injection.typed", "dictation.completed"};
    for (const auto& id : want) EXPECT_TRUE(event(id)) << id;
    // The completed event carries the same count as the text in the field.
    EXPECT_EQ(fakes->eventCharacters("dictation.completed"), static_cast<int64_t>(typed.size()));
    EXPECT_TRUE(display.saw("restThenHide"));
}

TEST_F(SessionDesk, LongTextIsPastedInAutomaticMode) {
    const auto field = frontField("com.apple.TextEdit");
    std::string words;
    // Sixty "word " strings make 300 characters, long enough that automatic mode pastes instead of
    // typing.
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
    // A second key-down while recording is ignored, so the engine starts once.
    session->beginDictation();
    settle();
    EXPECT_EQ(engine->starts, 1);
    session->endDictation();
    // A second key-up is ignored: one stop and one row.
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
    // An escape through the shared canceller after the session is gone must also record nothing.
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
    // Once key-up has taken the words, later partials neither change lastPartial nor reach the
    // display.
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
    // The error is shown and recorded, but the take keeps recording until key-up.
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
    // Take one: key-down at 0, key-up at 1.0, and a 3.0 s stop that ends at 4.0. Take two begins
    // at 2.0.
    engine->stopDelay = 3.0;
    session->beginDictation();
    settle();
    platform::Clock::advance(1.0);
    session->endDictation();
    settle();
    platform::Clock::advance(1.0);
    session->beginDictation();  // take two, while take one still stops
    EXPECT_TRUE(session->busy);
    // Drives the clock until take one's row is written.
    drive([this] { return Transcript::all().size() == 1; });
    EXPECT_TRUE(session->busy) << "take one's finish does not end take two";
    const auto rows = Transcript::all();
    // 4.0 is take one's key-down at 0 to its stop ending at 4.0. Counting from take two's key-down
    // at 2.0 would give 2.0.
    EXPECT_NEAR(rows[0].seconds, 4.0, 0.1) << "key-down of take one to its stop, not take two's key-down";
    EXPECT_TRUE(landed(text(field), "first take")) << text(field);
    EXPECT_FALSE(display.saw("hide")) << "a late finish never hides a running take's display";
    // Makes take two's stop immediate so it finishes quickly.
    engine->stopDelay = 0;
    session->endDictation();
    finish();
}

TEST_F(SessionDesk, KeyDownWarmsItsRouteAndArmsEarlyRefineOnlyForAPassHeardOnThisMac) {
    frontField("com.apple.TextEdit");
    struct Row {
        const char* name;
        bool pass, localReady, cloud, nameReady;
        // For each row: whether key-down arms early refine, and how often it warms the cloud route
        // and the name check.
        int early, cloudWarm, nameWarm;
    } rows[] = {
        {"pass off", false, true, true, true, 0, 0, 0},
        {"pass on this Mac", true, true, false, false, 1, 0, 0},
        {"the take goes to the cloud", true, false, true, false, 0, 1, 0},
        {"the name check races this Mac", true, true, false, true, 1, 0, 1},
        {"nothing can hear it again", true, false, false, false, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Prefs::setAccuracyPass(r.pass);
        // The hooks capture the row by reference, so each row's values apply only while its case
        // runs.
        SessionHooks::refinerReady = [&] { return r.localReady; };
        SessionHooks::nameCheckReady = [&] { return r.nameReady; };
        TakeHooks::shouldUseCloud = [&](bool) { return r.cloud; };
        int early = 0, cloudWarm = 0, nameWarm = 0;
        TakeHooks::cloudPrewarm = [&] { ++cloudWarm; };
        TakeHooks::nameCheckPrewarm = [&] { ++nameWarm; };
        std::function<size_t()> count;
        std::function<std::string()> prompt;
        std::string language;
        bool hear = true;
        // Keeps the count, prompt and language callbacks the session passes to early refine, so
        // the test can call them after key-down.
        SessionHooks::earlyBegin = [&](std::function<size_t()> c, std::function<Samples()>, std::function<std::string()> p,
                                       const std::string& l, bool h) {
            ++early;
            count = std::move(c), prompt = std::move(p), language = l, hear = h;
        };
        std::pair<Words, std::string> hinted;
        // Records the vocabulary and the heard text the prompt was built from, and always answers
        // "Ann".
        SessionHooks::hint = [&](const Words& vocabulary, const std::string& heard, int) {
            hinted = {vocabulary, heard};
            return std::string("Ann");
        };
        // Empty vocabulary at key-down, which is why `hear` is expected to be false.
        session->config.vocabulary.clear();
        session->beginDictation();
        settle();
        EXPECT_EQ(early, r.early);
        EXPECT_EQ(cloudWarm, r.cloudWarm);
        EXPECT_EQ(nameWarm, r.nameWarm);
        if (early) {
            EXPECT_EQ(language, "en") << "the language of the default locale";
            EXPECT_FALSE(hear) << "no plain readings without dictionary words";
            EXPECT_EQ(count(), engine->samples.size()) << "the count is read from the engine while the take runs";
            // Changes the partial and the vocabulary after key-down; the prompt then reads these
            // current values.
            session->lastPartial = "meet ann";
            session->config.vocabulary = {"Ann"};
            EXPECT_EQ(prompt(), "Ann");
            EXPECT_EQ(hinted, (std::pair<Words, std::string>{{"Ann"}, "meet ann"})) << "the prompt reads the take as it goes";
        }
        session->cancelDictation();
        settle();
        // Only for rows that armed early refine: the prompt is called after the session is
        // destroyed and must pass empty values to the hint.
        if (prompt) {
            session.reset();
            EXPECT_EQ(prompt(), "Ann");
            EXPECT_EQ(hinted, (std::pair<Words, std::string>{{}, ""})) << "a gone session gives an empty prompt";
            // Builds a fresh session on the same engine and rewires it, so the next row starts
            // from a working session.
            session = DictationSession::make(engine, nullptr);
            session->wireEngine();
            session->wireHUD();
            session->wireInjector();
        }
    }
}
