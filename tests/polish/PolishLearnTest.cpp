// Undo learning over a scratch preference suite.
#include <gtest/gtest.h>

#include "platform/Defaults.h"
#include "polish/PolishLearn.h"
#include "polish/PolishPlanRules.h"

using namespace murmelo;

namespace {

using Pairs = std::vector<std::pair<std::string, PolishPlace>>;
const std::string slack = "com.tinyspeck.slackmacgap", gmail = "mail.google.com";

class PolishLearnTest : public ::testing::Test {
protected:
    void SetUp() override { PolishPlanRules::set(plan, PolishLevel::full, PolishPlace::email); }
    void offer(const std::string& key, bool undo) {
        PolishLearn::offered(key, *suite);
        if (undo) PolishLearn::undone(key, *suite);
    }
    std::unique_ptr<platform::Defaults> suite = platform::Defaults::suite("murmelo.selftest.polish.test");
    PolishPlan plan;
};

TEST_F(PolishLearnTest, ThreeUndosSuggestAndThreeKeepsWithdraw) {
    offer(slack, true);
    offer(slack, true);
    EXPECT_TRUE(PolishLearn::suggestions(plan, *suite).empty());
    offer(slack, true);
    EXPECT_EQ(PolishLearn::suggestions(plan, *suite), (Pairs{{slack, PolishPlace::work}}));
    EXPECT_EQ(PolishLearn::recent(*suite).at(slack), "111");

    PolishPlan quiet = plan;
    PolishPlanRules::set(quiet, PolishLevel::everyWord, slack);
    EXPECT_TRUE(PolishLearn::suggestions(quiet, *suite).empty());

    for (int i = 0; i < 3; ++i) offer(slack, false);
    EXPECT_EQ(PolishLearn::recent(*suite).at(slack), "11000");
    EXPECT_TRUE(PolishLearn::suggestions(plan, *suite).empty());
}

TEST_F(PolishLearnTest, SitesSortAndForget) {
    for (bool undo : {true, false, true, false, true}) offer(gmail, undo);
    for (int i = 0; i < 3; ++i) offer("zz.unknown-app.example", true);  // a host no table knows
    for (int i = 0; i < 3; ++i) offer("com.example.writer", true);       // an app no table knows
    EXPECT_EQ(PolishLearn::suggestions(plan, *suite),
              (Pairs{{"com.example.writer", PolishPlace::other},
                     {gmail, PolishPlace::email},
                     {"zz.unknown-app.example", PolishPlace::other}}));
    PolishLearn::forget(gmail, *suite);
    EXPECT_EQ(PolishLearn::recent(*suite).count(gmail), 0u);
}

TEST_F(PolishLearnTest, AnUndoWithoutAnOfferAndNoKeyWriteNothing) {
    PolishLearn::undone(std::string("never.offered.example"), *suite);
    PolishLearn::offered(std::nullopt, *suite);
    PolishLearn::undone(std::nullopt, *suite);
    EXPECT_FALSE(suite->object(PolishLearn::key).has_value());
}

TEST_F(PolishLearnTest, ARecordsValueOfAnotherKindReadsAsNoneAndIsReplacedOnTheNextWrite) {
    for (const auto& wrong : {platform::DefaultsValue::string("11111"),
                              platform::DefaultsValue::dictionary({{"com.apple.mail", 3}}),
                              platform::DefaultsValue::array(nlohmann::json::array({"1", "1", "1"}))}) {
        suite->set(PolishLearn::key, wrong);
        EXPECT_TRUE(PolishLearn::recent(*suite).empty());
        EXPECT_TRUE(PolishLearn::suggestions(plan, *suite).empty());
        PolishLearn::offered(slack, *suite);
        EXPECT_EQ(PolishLearn::recent(*suite), (std::map<std::string, std::string>{{slack, "0"}}));
    }
}

TEST_F(PolishLearnTest, JudgingLooksAtTheLastFiveOnly) {
    const std::pair<const char*, bool> rows[] = {{"", false}, {"11", false}, {"111", true}, {"10101", true},
                                                 {"11100", true}, {"111000", false}, {"0010101", true}};
    for (const auto& [record, says] : rows) EXPECT_EQ(PolishLearn::suggests(record), says) << record;
}

TEST(PolishLearnStandard, UsesTheStandardSuiteByDefault) {
    PolishLearn::offered(slack);
    EXPECT_EQ(platform::Defaults::standard().dictionary(PolishLearn::key)->at(slack), "0");
}

}  // namespace
