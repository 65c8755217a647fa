// A transform run from its hotkey: the display's line while it runs and for each way it ends, a name
// that cannot break the line, and the delayed hide that leaves a recording take's display up.
#include "tests/session/SessionDesk.h"

#include "format/UnicodeText.h"

using namespace murmelo;
using namespace murmelo::test;

namespace {
using Kind = SessionHooks::TransformOutcome::Kind;
using Strings = std::vector<std::string>;
}  // namespace

// For notRunnable and seatsUnavailable, the message carried in the outcome is shown unchanged.
// Every other kind builds its line from the transform's name or from fixed text.
TEST(TransformLine, EachOutcomeHasItsLine) {
    const struct {
        SessionHooks::TransformOutcome outcome;
        std::string line;
    } cases[] = {
        {{Kind::notRunnable, "Transforms need macOS 26."}, "Transforms need macOS 26."},
        {{Kind::seatsUnavailable, "Your plan has no seats left."}, "Your plan has no seats left."},
        {{Kind::applied, ""}, "Shorten applied"},
        {{Kind::nothingSelected, ""}, "Select some text first"},
        {{Kind::notConfigured, ""}, "Shorten needs a cloud key"},
        {{Kind::refused, ""}, "Shorten did not run. Your text is unchanged."},
        {{Kind::textChanged, ""}, "Your text changed. Try again."},
    };
    // transformLine is static, so no session is needed to check the mapping.
    for (const auto& c : cases) EXPECT_EQ(DictationSession::transformLine("Shorten", c.outcome), c.line);
}

TEST(TransformLine, ANameWithBreaksOrHundredsOfCharactersStaysOneFittedLine) {
    const std::string longName(500, 'x');
    // Three code points joined by two zero-width joiners form one grapheme, so 60 copies make 60
    // characters but far more bytes.
    const std::string emoji = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string manyEmoji;
    for (int i = 0; i < 60; ++i) manyEmoji += emoji;
    for (const std::string& name : {std::string("Make\nit\r\n  short\t"), longName, manyEmoji}) {
        const auto line = DictationSession::transformLine(name, {Kind::applied, ""});
        // Line breaks and tabs in the name must not reach the display line.
        EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << line;
        const auto chars = unicode_text::graphemeCount(unicode_text::u16(line));
        // Counted in graphemes, not bytes. The extra 8 allows for " applied", a space plus seven
        // letters.
        EXPECT_LE(chars, DictationSession::transformNameLimit + 8) << line;
        EXPECT_TRUE(line.ends_with(" applied")) << line;
    }
    // Worked example: the newline, the CRLF, the run of spaces and the tab each collapse to a
    // single space, and the trailing whitespace is dropped.
    EXPECT_EQ(DictationSession::transformLine("Make\nit\r\n  short\t", {Kind::applied, ""}), "Make it short applied");
    // A cut never splits a character: the family emoji stays whole before the ellipsis.
    const auto cut = DictationSession::transformLine(manyEmoji, {Kind::applied, ""});
    // The first emoji comes out whole, with none of its joined code points lost.
    EXPECT_EQ(cut.substr(0, emoji.size()), emoji);
    EXPECT_NE(cut.find(emoji + "\u2026 applied"), std::string::npos) << cut;
}

// The hook keeps the completion, so the test decides when the outcome arrives. Until then, the
// display shows the name followed by an ellipsis.
TEST_F(SessionDesk, ATransformShowsItsNameThenItsOutcomeAndHidesLater) {
    std::function<void(SessionHooks::TransformOutcome)> answer;
    SessionHooks::transformRun = [&](const SessionHooks::TransformRef& t, auto done) {
        EXPECT_EQ(t.name, "Shorten");
        answer = std::move(done);
    };
    session->runTransform({"Shorten", "t1"});
    EXPECT_EQ(display.calls, (Strings{"show", "update:Shorten\u2026"}));
    answer({Kind::nothingSelected, ""});
    EXPECT_TRUE(display.saw("update:Select some text first"));
    // The clock is not moved between the answer and this point. The hide therefore falls between
    // 1.7 and 1.81 seconds after the outcome line.
    platform::Clock::advance(1.7);
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(display.saw("finishHide"));
    platform::Clock::advance(0.11);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(display.saw("finishHide"));
}

// A recording take owns the display, so the transform's delayed hide must not take it down. Two
// seconds passes the delay measured in the test above.
TEST_F(SessionDesk, ATransformDuringATakeLeavesTheDisplayUp) {
    frontField("com.apple.TextEdit");
    session->beginDictation();
    settle();
    // This hook answers at once, inside runTransform.
    SessionHooks::transformRun = [](const SessionHooks::TransformRef&, auto done) { done({Kind::applied, ""}); };
    session->runTransform({"Shorten", "t1"});
    EXPECT_TRUE(display.saw("update:Shorten applied"));
    platform::Clock::advance(2.0);
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(display.saw("finishHide"));
    // The take is ended and settled so the fixture sees a finished session.
    session->endDictation();
    finish();
}
