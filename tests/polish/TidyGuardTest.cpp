// The tidy guard, its word tools and the register test, as tables of cases with their reasons.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "polish/Polish.h"
#include "polish/Tidy.h"

using namespace murmelo;

namespace {

std::string joined(const std::vector<std::string>& ws) {
    std::string s;
    for (const auto& w : ws) s += (s.empty() ? "" : " ") + w;
    return s;
}

TEST(TidyWords, SplitsKeepingAmountsAndContractions) {
    EXPECT_EQ(joined(Tidy::words("Pay $50, 10% and 3.5 on Friday. It\u2019s 'tis")), "pay $50 10% and 3.5 on friday it's tis");
    EXPECT_EQ(joined(Tidy::words("Zidor-Flow / K-1s (ok)")), "zidor flow k 1s ok");
    EXPECT_EQ(joined(Tidy::words("cafe\u0301 ok")), "cafe\u0301 ok");  // a decomposed letter stays in its word
    EXPECT_TRUE(Tidy::words(" ... !!! ").empty());
    EXPECT_EQ(Tidy::functionWords().size(), 117u);
    EXPECT_EQ(Tidy::negations().size(), 20u);
    EXPECT_EQ(Tidy::numberWords().size(), 18u);
}

TEST(TidyWords, Stems) {
    const std::pair<const char*, const char*> rows[] = {
        {"morning", "morn"}, {"items", "item"}, {"asks", "asks"}, {"matches", "match"}, {"boxes", "boxe"}, {"quickly", "quick"}};
    for (const auto& [w, s] : rows) EXPECT_EQ(Tidy::stem(w), s) << w;
}

TEST(TidyWords, MeantDropsRepeatsFillersAndMarkersButNotNegationsOrNumbers) {
    const auto meant = [](const char* t) { return joined(Tidy::meant(Tidy::words(t))); };
    EXPECT_EQ(meant("so can we, can we move the the review to the morning, I mean, the afternoon at 3 pm, and um tell "
                    "him that the build is not ready yet"),
              "so can we move the review to the morning the afternoon at 3 pm and tell him that the build is not ready yet");
    EXPECT_EQ(meant("no, no"), "no no");
    EXPECT_EQ(meant("pay 500 now and 500 on Friday"), "pay 500 now and 500 on friday");
    EXPECT_EQ(meant("um uh"), "um uh");  // nothing left: the words themselves
}

TEST(TidyWords, CorrectedExcusesOnlyReplacedWords) {
    const auto corrected = [](const char* t) { return Tidy::corrected(Tidy::words(t)); };
    EXPECT_EQ(corrected("move the review to thursday i mean friday"), (Tidy::WordSet{"thursday", "review"}));
    EXPECT_EQ(corrected("move the call to the morning wait the afternoon"), (Tidy::WordSet{"morning", "morn", "call"}));
    EXPECT_EQ(corrected("send 50 dollars wait send it"), (Tidy::WordSet{"dollars", "dollar"}));
    EXPECT_EQ(corrected("move the review to thursday i mean no friday"), (Tidy::WordSet{"thursday", "review"}));
}

TEST(TidyWords, Names) {
    EXPECT_TRUE(Tidy::names("Then we ship. Right now it works. I think so.").empty());
    EXPECT_EQ(joined(Tidy::names("we built it on WhatsApp yesterday")), "whatsapp");
    EXPECT_EQ(joined(Tidy::names("ask Zidor-Flow and I\u2019m sure")), "zidor flow");
    EXPECT_TRUE(Tidy::isName("Dana Whitfield"));
    EXPECT_FALSE(Tidy::isName("you :)"));
    EXPECT_FALSE(Tidy::isName("Q"));
    EXPECT_FALSE(Tidy::isName("The"));
}

struct GuardRow {
    const char* name;
    const char* said;
    const char* candidate;
    std::vector<std::string> vocabulary;
    std::optional<std::string> reason;
};

const char* kLong = "so can we, can we move the the review to the morning, I mean, the afternoon at 3 pm, and um tell "
                    "him that the build is not ready yet";

TEST(TidyGuard, Table) {
    const std::vector<GuardRow> rows = {
        {"run-on split (control)", "we fixed the login bug and we shipped the build and the team is happy with it",
         "We fixed the login bug. We shipped the build. The team is happy with it.", {}, std::nullopt},
        {"slightly formal (control)", "we fixed the login bug and we shipped the build and the team is happy with it",
         "We fixed the login bug. We released the build. The team is happy with it.", {}, std::nullopt},
        {"tidy keeps not (control)", kLong,
         "Can we move the review to the afternoon at 3 pm, and tell him that the build is not ready yet.", {}, std::nullopt},
        {"tidy drops not", kLong,
         "Can we move the review to the afternoon at 3 pm, and tell him that the build is ready yet.", {},
         "negations 1 -> 0"},
        {"no dropped", "no I want the blue one", "I want the blue one.", {}, "negations 1 -> 0"},
        {"cut to one clause", kLong, "Move the review to the afternoon.", {}, "length ratio 0.25"},
        {"no no kept (control)", "no, no, we can not approve the wire today", "No, no, we cannot approve the wire today.", {},
         std::nullopt},
        {"not dropped", "no, no, we can not approve the wire today", "No, no, we can approve the wire today.", {},
         "negations 3 -> 2"},
        {"amount added", "send the wire on Friday to the vendor", "Send the 5000 wire on Friday to the vendor.", {},
         "number added: 5000"},
        {"one 500 lost", "pay 500 now and 500 on Friday", "Pay 500 now and the rest on Friday.", {}, "number lost: 500"},
        {"three pm (control)", "meet at three pm", "Meet at 3 pm.", {}, std::nullopt},
        {"sixty is no number word", "meet in sixty days", "Meet in 60 days.", {}, "number added: 60"},
        {"sentence appended", "ship it today", "Ship it today. We look forward to hearing from you soon.", {},
         "length ratio 3.67"},
        {"wait correction (control)", "move the call to the morning, wait, the afternoon, and tell the team",
         "Move the call to the afternoon, and tell the team.", {}, std::nullopt},
        {"wait as verb (control)", "let's wait for Dana before we start the call",
         "Let's wait for Dana before we start the call.", {}, std::nullopt},
        {"sorry no", "sorry, no refunds on deposits this month", "Refunds on deposits this month.", {}, "negations 1 -> 0"},
        {"actually no", "actually, no changes are needed for the launch", "Changes are needed for the launch.", {},
         "negations 1 -> 0"},
        {"or no", "are we shipping it on Thursday or no", "Are we shipping it on Thursday?", {}, "negations 1 -> 0"},
        {"corrected amount too short", "send 50 dollars, wait, send it on Monday to the vendor",
         "Send it on Monday to the vendor.", {}, "length ratio 0.64"},
        {"corrected amount still counts", "send 50 dollars, wait, send it on Monday to the vendor",
         "Send the money, wait, send it on Monday to the vendor.", {}, "number lost: 50"},
        {"i mean (control)", "move the review to Thursday, I mean, Friday at 3 pm", "Move the review to Friday at 3 pm.", {},
         std::nullopt},
        {"i mean no", "move the review to Thursday, I mean, no, Friday at 3 pm", "Move the review to Friday at 3 pm.", {},
         "negations 1 -> 0"},
        {"name to him", "please send the contract to Dana Whitfield today", "Please send the contract to him today.", {},
         "name lost: dana"},
        {"dictionary name to him", "please send the contract to Dana Whitfield today",
         "Please send the contract to him today.", {"Dana Whitfield"}, "dictionary term lost: Dana Whitfield"},
        {"first clause only", "move the review to Friday and tell Dana the budget numbers are final",
         "Move the review to Friday.", {}, "length ratio 0.38"},
        {"product name lost", "We built it on WhatsApp Skellan and it works well for the team",
         "We built it on Skellan, and it works well for the team.", {}, "name lost: whatsapp"},
        {"snippet in dictionary (control)", "please send the contract to Dana today",
         "Please send the contract to Dana today.", {"you :)", "Dana"}, std::nullopt},
        {"one-letter term (control)", "please send the contract to Dana today", "Please send the contract to Dana today.",
         {"Q", "X"}, std::nullopt},
        {"concise rewrite", "so we should ship on Thursday and then brief the board on the three open items and keep Dana informed directly",
         "Ship Thursday, then brief the board on the 3 open items; keep Dana informed directly.", {}, "length ratio 0.71"},
        {"reply", "fix this up", "Certainly! Here is your text, tidied up: Fix this up.", {}, "reads like an answer"},
        {"padded", "we fixed the login bug and we shipped the build and the team is happy with it",
         "We fixed the login bug. We shipped the build. The team is happy with it. Synergy drives stakeholder value.", {},
         "novelty 0.36, added: driv stakeholder synergy value"},
        {"reordered words", "we fixed the login bug and we shipped the build and the team is happy with it",
         "Happy the team is with it, and we shipped the build and fixed the login bug.", {}, std::nullopt},
        {"lower bound passes (control)", "please send alpha bravo charlie and the delta",
         "Please send alpha bravo charlie delta.", {}, std::nullopt},
        {"below the lower bound", "please send alpha bravo charlie and the delta", "Please send alpha bravo charlie.", {},
         "length ratio 0.62"},
        {"upper bound passes (control)", "please send alpha bravo charlie and the delta",
         "Please send alpha bravo charlie and then the delta too.", {}, std::nullopt},
        {"above the upper bound", "please send alpha bravo charlie and the delta",
         "Please send alpha bravo charlie and then the delta over too.", {}, "length ratio 1.38"},
        {"short text gains three (control)", "ship the deck", "Ship the deck over to them.", {}, std::nullopt},
        {"short text gains four", "ship the deck", "Ship the deck over to them now.", {}, "length ratio 2.33"},
        {"function words only (control)", "so it is", "So it is.", {}, std::nullopt},
        {"empty said", "", "Hello there.", {}, "empty"},
        {"only punctuation", "send it", "...", {}, "empty"},
        {"curly against straight (control)", "don\u2019t send the deck to Dana", "Don't send the deck to Dana.", {}, std::nullopt},
        {"grouping is a new token", "wire $1200 today", "Wire $1,200 today.", {}, "number lost: $1200"},
        {"content lost", "please check the garden plan and the roof estimate and the paint order",
         "Please check the garden plan and the roof quote and the paint colour.", {},
         "content recall 0.75, lost: estimate order"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Tidy::verdict(r.candidate, r.said, r.vocabulary), r.reason) << r.name;
}

TEST(TidyGuard, KeepsCoreMatchesVerdict) {
    EXPECT_TRUE(Tidy::keepsCore("So it is.", "so it is", {}));
    EXPECT_FALSE(Tidy::keepsCore("", "so it is", {}));
}

TEST(TidyGuard, LongTextsStayFast) {
    std::string said, candidate;
    for (int i = 0; i < 4000; ++i) said += "Dana sent the report " + std::to_string(i % 7) + " to the team and ";
    candidate = said;
    EXPECT_EQ(Tidy::verdict(candidate, said, {"Dana Whitfield"}), std::nullopt);
}

struct RegisterRow {
    const char* name;
    std::string text;
    bool answer;
};

TEST(Register, Table) {
    const std::string longTail = "Dana, let me know if the numbers for the launch look right to you, because the "
                                 "board wants a final budget by Friday and we still have to book the rooms for the "
                                 "offsite in Lisbon.";
    const std::vector<RegisterRow> rows = {
        {"empty", "   ", true},
        {"certainly", "Certainly! Here is your text.", true},
        {"here's", "  here's the cleaned text", true},
        {"trailing offer", "We should ship Thursday. Let me know if you would like a different tone.", true},
        {"hope", "Done. Hope this helps!", true},
        {"name then phrase", "Dana, I have removed the duplicate rows from the sheet and sent it to finance.", false},
        {"early let me know", longTail, false},
        {"plain", "We ship on Thursday.", false},
        {"opening only at start", "Yes, sure, of course we can.", false},
    };
    ASSERT_GT(longTail.size(), 170u);
    for (const auto& r : rows) EXPECT_EQ(Polish::readsLikeAnAnswer(r.text), r.answer) << r.name;
}

}  // namespace
