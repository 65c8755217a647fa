#include "polish/LocalPolish.h"

#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/LanguageModel.h"
#include "platform/System.h"
#include "platform/Task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace murmelo {
namespace {

using platform::LanguageModel;
using Script = LanguageModel::Script;
using Strings = std::vector<std::string>;

const Strings kNames = {"Priya Raman", "Dana Whitfield", "Siobhan"};

TEST(LocalPolishWords, SplitsLikeTheGuardReadsThem) {
    const struct {
        const char* text;
        Strings words;
    } cases[] = {
        {"It's 3.5% - K-1s!", {"it's", "3", "5", "k", "1s"}},
        {"Don\u2019t STOP", {"don't", "stop"}},
        {"'quoted' words'' '' ok", {"quoted", "words", "ok"}},
        // A letter with a combining mark stays one letter (composed); an emoji is a break.
        {"Cafe\u0301 au lait \U0001F44D\U0001F3FD now", {"caf\u00e9", "au", "lait", "now"}},
        {"  ", {}},
        {"\u00c9COLE \u0661\u0662", {"\u00e9cole", "\u0661\u0662"}},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalPolish::words(c.text), c.words) << c.text;
}

TEST(LocalPolishNumbers, SignsCurrencyCommasAndOrder) {
    const struct {
        const char* text;
        Strings numbers;
    } cases[] = {
        {"Pay $1,200 and -5", {"$1200", "-5"}},
        {"9 apples and 10 pears", {"10", "9"}},
        {"\u22123.5% then +2 and \u20ac40, \u00a37", {"+2", "\u00a37", "\u20ac40", "\u22123.5%"}},
        {"1,2,3 and 4.", {"123", "4"}},
        {"no numbers here", {}},
        {"a.5 is not a number but 0.5 is", {"0.5", "5"}},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalPolish::numbers(c.text), c.numbers) << c.text;
}

TEST(LocalPolishGuard, AllowsOnlyDeletionsAndDictionarySpellings) {
    const struct {
        const char* name;
        const char* said;
        const char* answer;
        bool allowed;
    } cases[] = {
        {"both empty", "", "", true},
        {"an empty answer", "Send it now", "", false},
        {"keeps exactly 60 per cent", "one two three four five", "one two three", true},
        {"keeps under 60 per cent", "one two three four five", "one two", false},
        {"a curly apostrophe is the same word", "We don\u2019t know yet", "We don't know yet.", true},
        {"a changed number", "Order 12 chairs today", "Order 13 chairs today.", false},
        {"an added number", "Order the chairs today", "Order 2 the chairs today.", false},
        {"a lost minus sign", "It fell \u22123% this week", "It fell 3% this week.", false},
        {"a lost currency", "It costs $40 a month", "It costs 40 a month.", false},
        {"a no that is a correction", "Please call Dana, no sorry, call Siobhan about the contract",
         "Please call Siobhan about the contract.", true},
        {"a no that is an answer", "No I said call Dana", "I said call Dana.", false},
        {"a doubled no wait keeps the no", "No no wait we ship today", "No, we ship today.", true},
        {"a meaning word said twice apart", "Not now and not later", "Not now and later.", false},
        {"a name four words ahead", "Ask um uh er Prya to call the office tomorrow morning",
         "Ask Priya to call the office tomorrow morning.", true},
        {"a name five words ahead", "Ask um uh er ah Prya to call the office tomorrow morning",
         "Ask Priya to call the office tomorrow morning.", false},
        {"a repeated word needs a second place", "send it", "send send it", false},
        {"a refused answer wrapped in quotes", "Send the board deck Friday", "\"Send the final board deck Friday.\"",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalPolish::allowed(c.said, c.answer, kNames), c.allowed) << c.name;
}

TEST(LocalPolishGuard, ANameSwapNeedsTheDictionary) {
    EXPECT_TRUE(LocalPolish::allowed("Ping Prya today", "Ping Priya today.", kNames));
    EXPECT_FALSE(LocalPolish::allowed("Ping Prya today", "Ping Priya today.", {}));
    EXPECT_FALSE(LocalPolish::allowed("Ping Prya today", "Ping Siobhan today.", kNames));  // not close
}

std::string selftestOutput(bool* passed) {
    testing::internal::CaptureStdout();
    *passed = LocalPolish::selftest();
    return testing::internal::GetCapturedStdout();
}

TEST(LocalPolishSelftest, PassesWithTheProductRules) {
    bool passed = false;
    EXPECT_EQ(selftestOutput(&passed),
              "PASS localpolish: deletions and dictionary spellings pass; paraphrase, added words, reordering, "
              "answers, summaries, dropped negations, conditions and signs are refused\n");
    EXPECT_TRUE(passed);
}

TEST(LocalPolishSelftest, EachOldRuleIsCaught) {
    const struct {
        bool LocalPolish::Faults::*fault;
        const char* output;
    } decoys[] = {
        {&LocalPolish::Faults::unsignedNumbers, "FAIL localpolish/refuses-a-lost-sign\nFAIL localpolish\n"},
        {&LocalPolish::Faults::doubledMeaningWordsCount,
         "FAIL localpolish/allows-a-collapsed-repeat-of-not\nFAIL localpolish\n"},
        {&LocalPolish::Faults::closeWordsOutsideDictionary,
         "FAIL localpolish/refuses-a-non-dictionary-swap\nFAIL localpolish\n"},
        {&LocalPolish::Faults::nameOnlyAtTheNextWord,
         "FAIL localpolish/fixes-a-name-after-a-deleted-filler\nFAIL localpolish\n"},
    };
    for (const auto& d : decoys) {
        LocalPolish::faults() = {};
        LocalPolish::faults().*(d.fault) = true;
        bool passed = true;
        const std::string out = selftestOutput(&passed);
        LocalPolish::faults() = {};
        EXPECT_EQ(out, d.output);
        EXPECT_FALSE(passed);
    }
}

class LocalPolishClean : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        LanguageModel::reset();
        platform::System::resetToDefaults();
    }
    void TearDown() override {
        platform::Task::waitAll();
        LanguageModel::reset();
        platform::System::resetToDefaults();
        platform::Clock::useReal();
    }
    static void answer(Script s) {
        LanguageModel::installResponder([s](const LanguageModel::Request&) { return s; });
    }
    // Cleans on this (the main) thread, which moves the virtual clock while it waits; `took` is the
    // virtual time that passed.
    std::optional<std::string> clean(const std::string& text, double limit, const Strings& vocabulary = kNames) {
        const double began = platform::Clock::monotonic();
        auto r = LocalPolish::clean(text, vocabulary, limit);
        took = platform::Clock::monotonic() - began;
        return r;
    }
    double took = -1;
};

TEST_F(LocalPolishClean, NoModelAnswersNothingAtOnceWithTheReason) {
    EXPECT_FALSE(LocalPolish::isAvailable());
    EXPECT_EQ(LocalPolish::unavailableReason(), std::optional<std::string>(LanguageModel::unavailableReason));
    EXPECT_EQ(clean("So um send the deck to Dana today", 4), std::nullopt);
    EXPECT_EQ(took, 0);
    EXPECT_TRUE(LanguageModel::requests().empty());

    LanguageModel::setUnavailable("Apple Intelligence is turned off.");
    EXPECT_EQ(LocalPolish::unavailableReason(), std::optional<std::string>("Apple Intelligence is turned off."));
}

TEST_F(LocalPolishClean, AnOlderSystemNeverAsks) {
    answer(Script::answering("Send the deck to Dana today."));
    platform::System::setOSVersion({15, 5, 0});
    EXPECT_FALSE(LocalPolish::isAvailable());
    EXPECT_EQ(LocalPolish::unavailableReason(), std::optional<std::string>("the on-device model arrives with macOS 26"));
    EXPECT_EQ(clean("So um send the deck to Dana today", 4), std::nullopt);
    EXPECT_EQ(took, 0);
    EXPECT_TRUE(LanguageModel::requests().empty());

    platform::System::setOSVersion({26, 0, 0});
    EXPECT_TRUE(LocalPolish::isAvailable());
    EXPECT_EQ(LocalPolish::unavailableReason(), std::nullopt);
}

TEST_F(LocalPolishClean, FewerThanThreeWordsNeverAsk) {
    answer(Script::answering("Send it."));
    for (const char* text : {"", "   ", "Send it", "  Send    it \n", "Send\u00a0it"})
        EXPECT_EQ(clean(text, 4), std::nullopt) << text;
    EXPECT_TRUE(LanguageModel::requests().empty());
    answer(Script::answering("Send it now."));
    EXPECT_EQ(clean("um send it now", 4), "Send it now.");
    EXPECT_EQ(LanguageModel::requests().size(), 1u);
}

TEST_F(LocalPolishClean, TheModelIsAskedOnceWithTheInstructionsPromptAndCaps) {
    answer(Script::answering("Caf\u00e9 send it now!"));
    // 19 characters as the person sees them (the accented e and the thumbs-up with its skin tone are one
    // each), though 21 scalars, 23 UTF-16 units and more bytes.
    const std::string source = "Cafe\u0301 \U0001F44D\U0001F3FD send it now!";
    // The composed é of the answer is the same word as the dictated e with its accent.
    EXPECT_EQ(clean(" \n" + source + "\t\n", 4, {}), "Caf\u00e9 send it now!");
    const auto reqs = LanguageModel::requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].instructions, LocalPolish::instructions());
    EXPECT_EQ(reqs[0].prompt, "Names: (none)\n\nText:\n" + source + "\n\nCleaned text:");
    EXPECT_TRUE(reqs[0].options.greedy);
    EXPECT_FALSE(reqs[0].options.temperature.has_value());
    EXPECT_EQ(reqs[0].options.maxTokens, 19 / 2 + 64);
}

TEST_F(LocalPolishClean, TheInstructionsAreEightLinesWithTheQuotedExample) {
    const std::string& s = LocalPolish::instructions();
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 7);
    EXPECT_NE(s.back(), '\n');
    EXPECT_NE(s.find("\n- When the speaker corrects themself (\"Tuesday, no wait, Thursday\"), keep only the "
                     "correction.\n"),
              std::string::npos);
    EXPECT_EQ(s.rfind("Reply with the cleaned text only."), s.size() - 33);
}

TEST_F(LocalPolishClean, TheNamesLineHoldsTheRelevantTermsWithinItsBudget) {
    answer(Script::answering("x"));
    clean("Please ask Prya Ramen about the deck", 4);
    Strings many;
    for (int i = 0; i < 60; ++i) many.push_back("Prya Ramen Number " + std::to_string(i));
    clean("Please ask Prya Ramen about the deck", 4, many);
    const auto reqs = LanguageModel::requests();
    ASSERT_EQ(reqs.size(), 2u);
    const auto namesLine = [](const std::string& prompt) {
        const std::string head = "Names: ";
        EXPECT_EQ(prompt.rfind(head, 0), 0u);
        return prompt.substr(head.size(), prompt.find("\n\nText:\n") - head.size());
    };
    // Every name fits; the one most like what was said comes last.
    const std::string all = namesLine(reqs[0].prompt);
    EXPECT_NE(all.find("Siobhan"), std::string::npos);
    EXPECT_NE(all.find("Dana Whitfield"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 12), "Priya Raman.");
    const std::string capped = namesLine(reqs[1].prompt);
    EXPECT_FALSE(capped.empty());
    EXPECT_LE(capped.size(), 240u);  // all ASCII, so bytes are characters
    EXPECT_EQ(reqs[1].prompt, "Names: " + capped + "\n\nText:\nPlease ask Prya Ramen about the deck\n\nCleaned text:");
}

struct AnswerCase {
    const char* name;
    Script script;
    std::optional<std::string> result;
    const char* outcome;  // how the model's request ended
};

TEST_F(LocalPolishClean, EveryBadAnswerLeavesTheWords) {
    const std::string said = "Um so what is the best way to send Dana the -40 dollar refund only if she asks";
    const std::string good = "What is the best way to send Dana the -40 dollar refund only if she asks?";
    const AnswerCase cases[] = {
        {"in time", Script::answering(good, 0.5), good, "answered"},
        {"wrapped in straight quotes", Script::answering("  \"" + good + "\"\n"), good, "answered"},
        {"late", Script::answering(good, 3.0), std::nullopt, "cancelled"},
        {"never", Script::thinkingForever(), std::nullopt, "cancelled"},
        {"failed", Script::failing("The model could not answer.", 0.2), std::nullopt, "failed"},
        {"empty", Script::answering(""), std::nullopt, "answered"},
        {"only white space", Script::answering(" \n\t\u00a0 "), std::nullopt, "answered"},
        {"only a quote", Script::answering("\""), std::nullopt, "answered"},
        {"only two quotes", Script::answering("\"\""), std::nullopt, "answered"},
        {"paraphrase", Script::answering("How should we send Dana the -40 dollar refund only if she asks?"),
         std::nullopt, "answered"},
        {"an added word", Script::answering("What is the best way to send Dana the full -40 dollar refund only if she asks?"),
         std::nullopt, "answered"},
        {"reordered", Script::answering("What is the best way to send the -40 dollar refund to Dana only if she asks?"),
         std::nullopt, "answered"},
        {"an answer to the text", Script::answering("The best way is a bank transfer."), std::nullopt, "answered"},
        {"a lost sign", Script::answering("What is the best way to send Dana the 40 dollar refund only if she asks?"),
         std::nullopt, "answered"},
        {"a lost condition", Script::answering("What is the best way to send Dana the -40 dollar refund if she asks?"),
         std::nullopt, "answered"},
        {"a quoted paraphrase",
         Script::answering("\"How should we send Dana the -40 dollar refund only if she asks?\""), std::nullopt,
         "answered"},
    };
    const double limit = 1.5;
    for (const auto& c : cases) {
        LanguageModel::reset();
        answer(c.script);
        EXPECT_EQ(clean(said, limit), c.result) << c.name;
        EXPECT_LE(took, limit + 0.02) << c.name;
        platform::Task::waitAll();  // a called-off request has ended
        EXPECT_EQ(LanguageModel::outcomes(), Strings{c.outcome}) << c.name;
    }
}

TEST_F(LocalPolishClean, AModelAnsweringAfterItsLimitGivesNothingAtTheLimitAndIsCalledOff) {
    answer(Script::answering("Send the deck to Dana today.", 3.0));
    EXPECT_EQ(clean("So um send the deck to Dana today", 0.2), std::nullopt);
    EXPECT_GE(took, 0.2 - 1e-9);
    EXPECT_LE(took, 0.2 + 0.011);
    platform::Task::waitAll();
    EXPECT_EQ(LanguageModel::outcomes(), Strings{"cancelled"});
}

TEST_F(LocalPolishClean, ALimitOfNoTimeNeverAsks) {
    answer(Script::answering("Send the deck to Dana today."));
    for (double limit : {0.0, 0.05, -1.0, std::nan("")}) {
        EXPECT_EQ(clean("So um send the deck to Dana today", limit), std::nullopt) << limit;
        EXPECT_EQ(took, 0) << limit;
    }
    EXPECT_TRUE(LanguageModel::requests().empty());
}

TEST_F(LocalPolishClean, TheCallerCallingItOffCallsTheModelOff) {
    answer(Script::thinkingForever());
    const platform::Cancellation already;
    already.cancel();
    EXPECT_EQ(LocalPolish::clean("So um send the deck to Dana today", kNames, 4, already), std::nullopt);
    EXPECT_TRUE(LanguageModel::requests().empty());

    // From a worker, as the session calls it: the virtual clock stands still, so only the caller's
    // cancel can end the wait.
    const platform::Cancellation cancel;
    std::optional<std::string> got = "unset";
    std::thread worker([&] { got = LocalPolish::clean("So um send the deck to Dana today", kNames, 4, cancel); });
    while (LanguageModel::requests().empty()) std::this_thread::yield();
    cancel.cancel();
    worker.join();
    EXPECT_EQ(got, std::nullopt);
    platform::Task::waitAll();
    EXPECT_EQ(LanguageModel::outcomes(), Strings{"cancelled"});
}

}  // namespace
}  // namespace murmelo
