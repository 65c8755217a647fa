// The full check: numbers, markers, negation, names and message, one row per case with its reason.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "polish/FullCheck.h"

using namespace murmelo;

namespace {

struct Row {
    const char* name;
    const char* said;
    const char* polished;
    std::vector<std::string> vocabulary;
    std::optional<std::string> reason;
};

TEST(FullCheck, Tables) {
    EXPECT_EQ(FullCheck::negations().size(), 34u);
    EXPECT_EQ(FullCheck::numberWords().size(), 34u);
    EXPECT_EQ(FullCheck::oneBefore().size(), 12u);
}

TEST(FullCheck, Numbers) {
    EXPECT_EQ(FullCheck::numbers("wire $1,200 at 3:00 and 3.5 and 1,2"),
              (FullCheck::Counts{{"1200", 1}, {"3", 1}, {"3.5", 1}, {"1,2", 1}}));
    EXPECT_EQ(FullCheck::numbers("one of them, that one, one more, three and 3"),
              (FullCheck::Counts{{"1", 1}, {"3", 2}}));
    EXPECT_EQ(FullCheck::numbers("one"), (FullCheck::Counts{{"1", 1}}));
    EXPECT_EQ(FullCheck::numbers("a dozen eggs, half of it"), (FullCheck::Counts{{"dozen", 1}, {"half", 1}}));
    EXPECT_EQ(FullCheck::meridiems("3pm, 4 PM, 5 p.m. and 9 a.m"), (FullCheck::Counts{{"p", 3}, {"a", 1}}));
    EXPECT_TRUE(FullCheck::negates("shan't"));
    EXPECT_FALSE(FullCheck::negates("note"));
}

TEST(FullCheck, Verdicts) {
    const char* lisbon = "okay so can you please book three rooms in Lisbon for the team";
    const std::vector<Row> rows = {
        {"digits for a word (control)", lisbon, "Book 3 rooms in Lisbon for the team.", {}, std::nullopt},
        {"number changed", "okay so can you please book three rooms in Lisbon", "Book 4 rooms in Lisbon.", {},
         "number lost: 3"},
        {"number dropped", "okay so can you please book three rooms in Lisbon", "Book rooms in Lisbon.", {},
         "number lost: 3"},
        {"said twice", "send 2 copies to Dana and 2 copies to Maria please", "Send 2 copies to Dana and Maria.", {},
         "number lost: 2"},
        {"number added", "send the copies to Dana please", "Send 5 copies to Dana.", {}, "number added: 5"},
        {"3 PM (control)", "so let's just go ahead and meet at 3pm okay", "Meet at 3 PM.", {}, std::nullopt},
        {"am for pm", "so let's just go ahead and meet at 3pm okay", "Meet at 3am.", {}, "am and pm"},
        {"grouping commas (control)", "you should go ahead and wire $1200 today", "Wire $1,200 today.", {}, std::nullopt},
        {"that one (control)", "you know I think I like that one a lot better", "I like that better.", {}, std::nullopt},
        {"not dropped", "please do not send the deck to the board", "Send the deck to the board.", {}, "negation"},
        {"negation added", "please go ahead and send the deck to the board", "Don't send the deck to the board.", {},
         "negation"},
        {"negation reworded (control)", "I do not want you to send the deck okay", "Don't send the deck.", {}, std::nullopt},
        {"without dropped", "please send it without the appendix okay", "Send it with the appendix.", {}, "negation"},
        {"dictionary name kept (control)", "please send the contract over to Priya today", "Send the contract to Priya today.",
         {"Priya"}, std::nullopt},
        {"dictionary name lost", "please send the contract over to Priya today", "Send the contract to him today.",
         {"Priya"}, "dictionary term lost: Priya"},
        {"dictionary name never said (control)", "please send the contract over today", "Send the contract today.",
         {"Priya"}, std::nullopt},
        {"possessive both sides (control)", "please check Priya's notes before the call", "Check Priya's notes before the call.",
         {"Priya"}, std::nullopt},
        {"name lost without dictionary", "please send the contract over to Priya today", "Send the contract to him today.",
         {}, "name lost: priya"},
        {"name added", "please send the contract over today", "Send the contract to Priya today.", {}, "name added: priya"},
        {"initials added", "meet with the firm tomorrow about the audit", "Meet with KPMG tomorrow about the audit.", {},
         "name added: kpmg"},
        {"name said in lower case (control)", "meet with priya tomorrow about the audit", "Meet with Priya tomorrow about the audit.",
         {}, std::nullopt},
        {"grew", "thanks for sending the deck over today",
         "Thank you so much for sending the deck over to me today, I really appreciate it.", {}, "grew: 7 -> 16"},
        {"same count (control)", "send the deck today", "Today send the deck.", {}, std::nullopt},
        {"grew by one", "send the deck today", "Send the deck over today.", {}, "grew: 4 -> 5"},
        {"reply", "can you rewrite this so it reads a lot better please", "Sure! Here is your text.", {},
         "reads like an answer"},
        {"summary", "so the team finished the parser yesterday and today we are moving to the renderer and then the tests",
         "Team update.", {}, "a summary: 19 -> 2"},
        {"summary at the bound (control)", "alpha bravo charlie delta echo foxtrot golf hotel", "Alpha bravo.", {}, std::nullopt},
        {"summary past the bound", "alpha bravo charlie delta echo foxtrot golf hotel india", "Alpha bravo.", {},
         "a summary: 9 -> 2"},
        {"different message", "could you look over the garden plan and tell me what you think",
         "Cancel flights, refund guests, close accounts.", {}, "a different message"},
        // The register test runs first and counts an empty answer as a reply, so an empty rewrite is
        // refused as an answer before the emptiness test is reached.
        {"empty rewrite", "please send the deck to the board today", "", {}, "reads like an answer"},
        {"only punctuation", "please send the deck to the board today", "...", {}, "empty"},
        {"taken-back day (control)", "move the review to Thursday, I mean Friday, at 10", "Move the review to Friday at 10.", {},
         std::nullopt},
        {"AM after a time is no name (control)", "meet at 9 am tomorrow", "Meet at 9 AM tomorrow.", {}, std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(FullCheck::verdict(r.polished, r.said, r.vocabulary), r.reason) << r.name;
}

}  // namespace
