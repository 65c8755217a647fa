// The battery's rows for the hearing server's records: the hearing client with its request trace
// and the voice engine, whose line covers the request body and the answer verdicts with nothing set
// at launch.
#include "app/Battery.h"
#include "dictionary/QMVoiceAnswer.h"
#include "speech/HearTrace.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

const BatteryRow& row(int number) {
    for (const auto& r : batteryRows())
        if (r.number == number) return r;
    throw std::runtime_error("no battery row " + std::to_string(number));
}

std::string runRow(int number, bool& ok) {
    testing::internal::CaptureStdout();
    ok = row(number).run();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(BatteryHearing, TheTraceAndTheEngineRowsPassWithEveryPartMeasured) {
    bool ok = false;
    EXPECT_EQ(runRow(13, ok), "PASS heartrace: the request's own clocks, the Studio's load only when fresh, refusals as codes\n"
                              "PASS studiohearing: a sign-in fingerprint, and two misses rest the Studio for ten minutes\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(runRow(55, ok), "PASS voice-engine v8\n");
    EXPECT_TRUE(ok);
}

TEST(BatteryHearing, AnOldRuleFailsItsRow) {
    bool ok = true;
    HearTrace::rules().loadIsFresh = [](double) { return true; };
    const std::string trace = runRow(13, ok);
    HearTrace::rules() = HearTrace::standardRules();
    EXPECT_FALSE(ok);
    // The hearing client's own self-test runs the trace's checks first, so a broken trace fails it too.
    EXPECT_EQ(trace, "FAIL heartrace/a-stale-load-is-unavailable (decoy)\nFAIL heartrace\nFAIL studiohearing\n");

    QMVoiceAnswer::rules().notAccepted = [](const std::string& why) { return QMVoiceAnswer::Verdict::no(why); };
    const std::string engine = runRow(55, ok);
    QMVoiceAnswer::rules() = QMVoiceAnswer::standardRules();
    EXPECT_FALSE(ok);
    EXPECT_EQ(engine, "FAIL voice-engine: answer: DECOY a restart is try later, never a no\n");
}
