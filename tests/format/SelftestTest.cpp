// The component self-tests run as they run in the battery, and must pass here.
#include <gtest/gtest.h>

#include "format/Formatter.h"
#include "format/Shadow.h"
#include "format/Style.h"

namespace {

// selftest reports through stdout, so the output is captured and shown on failure. The expected
// PASS line carries the counts of decoys and controls, and any "FAIL" anywhere in the output fails
// the test.
TEST(Selftests, FormatterPasses) {
    testing::internal::CaptureStdout();
    bool ok = murmelo::Formatter::selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("PASS formatter: 5 decoys rejected, 6 controls exact, config round-trips\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

// The whole output is compared exactly, so the style self-test must print this one line and
// nothing more.
TEST(Selftests, StylePasses) {
    testing::internal::CaptureStdout();
    bool ok = murmelo::Style::selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out,
              "PASS style: Formal is byte-identity on all 4 surfaces (so the default changes nothing), 12 decoys caught, "
              "choice round-trips\n");
}

// First the clean run must print exactly the PASS line. Then each decoy switches on one Seams
// flag, and the self-test must report that decoy's specific FAIL line as well as the summary "FAIL
// shadow".
TEST(Selftests, ComparisonBenchPassesAndEachDecoyFailsIt) {
    testing::internal::CaptureStdout();
    bool ok = murmelo::Shadow::selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out,
              "PASS shadow: WER blind to punctuation and case, punctuation blind to word errors, alignment survives an "
              "insertion, empty input NOT MEASURED\n");
    struct Decoy {
        const char* name;
        // A pointer to one bool member of Seams, so the loop can switch on whichever flag a decoy
        // names through seams().*rule.
        bool murmelo::Shadow::Seams::*rule;
        const char* line;
    };
    const Decoy decoys[] = {
        {"words compared with their marks", &murmelo::Shadow::Seams::werOnRawText,
         "FAIL shadow/punct-decoy-wer-blind: punctuation moved WER (got 0.42857142857142855); the metrics are not separate\n"},
        {"marks keyed by the candidate's own position", &murmelo::Shadow::Seams::punctuationByCandidatePosition,
         "FAIL shadow/alignment-holds-punctuation: one inserted word destroyed the punctuation score (0.0)\n"},
    };
    for (const auto& d : decoys) {
        murmelo::Shadow::seams().*d.rule = true;
        testing::internal::CaptureStdout();
        ok = murmelo::Shadow::selftest();
        out = testing::internal::GetCapturedStdout();
        // The flags are reset right after the run and before any check, so the next decoy and
        // later tests start with every flag off.
        murmelo::Shadow::seams() = {};
        EXPECT_FALSE(ok) << d.name;
        EXPECT_NE(out.find(d.line), std::string::npos) << d.name << ":\n" << out;
        EXPECT_NE(out.find("FAIL shadow\n"), std::string::npos) << d.name;
    }
}

}  // namespace
