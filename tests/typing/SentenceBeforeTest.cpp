// The sentence before a proofread one, found with the typing brains' sentence ends as the launch
// wires them: which apps send it, where it starts and ends, and its 400-character cut.
#include <gtest/gtest.h>

#include "speech/Seats.h"
#include "typing/TypingBrain.h"

using namespace murmelo;

namespace {

// Swaps MacSeatsCall::sentenceEnds for TypingBrain's splitter, turning each end into its int
// value, and restores the previous function afterwards so later tests see the hook they expect.
class SentenceBefore : public ::testing::Test {
protected:
    void SetUp() override {
        saved = MacSeatsCall::sentenceEnds;
        MacSeatsCall::sentenceEnds = [](const std::string& text, bool atEnd) {
            std::vector<int> out;
            for (const auto end : TypingBrain::sentenceEnds(text, atEnd)) out.push_back(end.value);
            return out;
        };
    }
    void TearDown() override { MacSeatsCall::sentenceEnds = saved; }
    std::function<std::vector<int>(const std::string&, bool)> saved;
};

// One lookup: the proofread sentence, the field's text, the app id, and the expected preceding
// sentence, or nullopt when nothing is sent.
struct Case {
    std::string name, sentence, field, app;
    std::optional<std::string> want;
};

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Context goes only to some app ids, never to a bundle id. The last occurrence of the sentence is
// used. Nothing is sent at the field's start or after a mere comma. Whitespace and line breaks are
// trimmed, and an abbreviation is no end. The result keeps its last 400 characters, so 600 letters
// and a dot become 399 letters and the dot, and a two-byte letter counts once.
TEST_F(SentenceBefore, FindsTheSentenceRightBefore) {
    const std::vector<Case> cases = {
        {"mail", "Their going.", "Hi Sam. I sent it. Their going.", "mail", "I sent it."},
        {"not a context app", "Their going.", "Hi Sam. I sent it. Their going.", "slack", std::nullopt},
        {"bundle id is not an app id", "Their going.", "Hi Sam. Their going.", "com.apple.mail", std::nullopt},
        {"not in the field", "Gone.", "Hi Sam. Their going.", "mail", std::nullopt},
        {"at the field's start", "Their going.", "Their going. More.", "mail", std::nullopt},
        {"after a comma", "their going.", "Hi Sam, their going.", "messages", std::nullopt},
        {"the last of two occurrences", "Yes.", "Yes. Then we left. Yes.", "gmail", "Then we left."},
        {"line break between", "Their going.", "Hi Sam.\n\nTheir going.", "mail", "Hi Sam."},
        {"spaces before the first", "Their going.", "   Hi Sam.  Their going.", "mail", "Hi Sam."},
        {"an abbreviation is no end", "Their going.", "Hi. Ask Dr. Sam. Their going.", "mail", "Ask Dr. Sam."},
        {"600 letters cut to the last 400", "Their going.", std::string(600, 'a') + ". Their going.", "mail",
         std::string(399, 'a') + "."},
        {"400 characters, not bytes", "Ok.", repeat("é", 500) + ". Ok.", "mail", repeat("é", 399) + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MacSeatsCall::before(c.sentence, c.field, c.app), c.want);
    }
}

TEST_F(SentenceBefore, SelfTestPassesWithTheSentenceEndsAndNamesTheChecksWithout) {
    EXPECT_EQ(MacSeatsCall::failedChecks(), std::vector<std::string>{});
    // Without the sentence ends nothing goes along: the checks that expect context must fail.
    MacSeatsCall::sentenceEnds = nullptr;
    const auto failed = MacSeatsCall::failedChecks();
    for (const std::string name : {"mail-sends-before", "gmail-sends-before", "messages-sends-before",
                                   "second-sentence-sends-the-first", "600-trimmed-to-last-400"})
        EXPECT_NE(std::find(failed.begin(), failed.end(), name), failed.end()) << name;
    EXPECT_EQ(failed.size(), 5u);
}

}  // namespace
