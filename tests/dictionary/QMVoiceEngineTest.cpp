/*
 * Tests QMVoiceEngine::run, which runs a list of named parts and sends summary lines to a sink;
 * each part has a checks function that reports (name, ok) pairs through a Reporter. Every check
 * runs even after a failure. The result is one PASS line naming the engine version, or one FAIL
 * line joining the failed check names with "; " in report order, plus a NOT MEASURED line for a
 * part that has no checks. parts() supplies the engine's own six parts, and the request and answer
 * rules are global, replaceable settings that those parts' checks exercise.
 */
#include "dictionary/QMVoiceEngine.h"

#include "dictionary/QMVoiceAnswer.h"
#include "dictionary/QMVoiceRequest.h"

#include <gtest/gtest.h>

using namespace murmelo;

TEST(QMVoiceEngine, PassLineNamesTheVersion) {
    std::vector<std::string> lines;
    // The name of a passing report is not printed; only the summary line is.
    const bool ok = QMVoiceEngine::run({{"a", [](const QMVoiceEngine::Reporter& r) { r("names: x", true); }}},
                                       [&](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(lines, (std::vector<std::string>{"PASS voice-engine v8"}));
}

TEST(QMVoiceEngine, EveryCheckRunsAndTheFailLineNamesTheFailuresInOrder) {
    std::vector<std::string> lines;
    int ran = 0;
    const bool one = QMVoiceEngine::run(
        {{"names", [&](const QMVoiceEngine::Reporter& r) {
              ++ran;
              r("names: DECOY an old day is dropped", false);
          }},
         {"learn", [&](const QMVoiceEngine::Reporter& r) {
              ++ran;
              r("learn: a single fix", true);
          }}},
        [&](const std::string& l) { lines.push_back(l); });
    // One failure makes run return false, yet the second part still ran.
    EXPECT_FALSE(one);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"FAIL voice-engine: names: DECOY an old day is dropped"}));
    lines.clear();
    // Two failures from one part are joined with "; " on the same FAIL line.
    QMVoiceEngine::run({{"a", [](const QMVoiceEngine::Reporter& r) {
                            r("x", false);
                            r("y", false);
                        }}},
                       [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"FAIL voice-engine: x; y"}));
}

TEST(QMVoiceEngine, APartNotInThisBuildIsNamedOnANotMeasuredLine) {
    std::vector<std::string> lines;
    // A null checks function counts as not measured and does not make run fail.
    EXPECT_TRUE(QMVoiceEngine::run({{"QMVoiceMic", nullptr}}, [&](const std::string& l) { lines.push_back(l); }));
    ASSERT_EQ(lines.size(), 2u);
    // rfind at position 0 checks the line for a prefix.
    EXPECT_EQ(lines[0].rfind("NOT MEASURED: ", 0), 0u);
}

TEST(QMVoiceEngine, TheEnginesOwnPartsPass) {
    std::vector<std::string> lines;
    const auto parts = QMVoiceEngine::parts();
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].name, "QMVoiceNames");
    EXPECT_EQ(parts[5].name, "QMVoiceMic");
    EXPECT_EQ(parts[3].name, "QMVoiceRequest");
    EXPECT_EQ(parts[4].name, "QMVoiceAnswer");
    // The first five parts are run here, leaving out the sixth, the mic.
    EXPECT_TRUE(QMVoiceEngine::run({parts[0], parts[1], parts[2], parts[3], parts[4]},
                                   [&](const std::string& l) { lines.push_back(l); }));
    EXPECT_EQ(lines, (std::vector<std::string>{"PASS voice-engine v8"}));
}

// The hearing server's records are the engine's own: they are measured in every build, and a decoy
// put back through their seams fails the engine's line by name.
TEST(QMVoiceEngine, TheHearingRecordsAreMeasuredAndTheirDecoysFailTheEngine) {
    for (const auto& part : QMVoiceEngine::parts()) {
        if (part.name == "QMVoiceRequest" || part.name == "QMVoiceAnswer") {
            EXPECT_TRUE(part.checks) << part.name;
        }
    }

    std::vector<std::string> lines;
    // Replacing a rule in the global rules makes that part's own checks fail.
    QMVoiceRequest::rules().writesUnset = [](std::string_view) { return true; };
    QMVoiceAnswer::rules().retries = [](platform::URLError) { return true; };
    const auto parts = QMVoiceEngine::parts();
    const bool ok = QMVoiceEngine::run({parts[3], parts[4]}, [&](const std::string& l) { lines.push_back(l); });
    // The standard rules are put back before the expectations, so later tests see them whatever
    // the outcome here.
    QMVoiceRequest::rules() = QMVoiceRequest::standardRules();
    QMVoiceAnswer::rules() = QMVoiceAnswer::standardRules();
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines, (std::vector<std::string>{"FAIL voice-engine: request: DECOY a field not set is not sent; "
                                               "answer: a timeout never retries (decoy)"}));
}
