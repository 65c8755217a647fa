// The hearing client's self-test passes as built and catches each old rule put back through its seam.
#include "dictionary/QMVoiceAnswer.h"
#include "speech/RazodiZedurid.h"

#include <gtest/gtest.h>

#include <functional>

namespace murmelo::test {
namespace {

// With the standard rules the self-test passes and prints its PASS lines. Each decoy then replaces
// one rule, and the self-test must fail, naming that check and also the studiohearing summary.
TEST(HearingSelftest, PassesAsBuiltAndEachDecoyCatchesItsOldRule) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RazodiZedurid::selftest());
    const auto clean = testing::internal::GetCapturedStdout();
    EXPECT_NE(clean.find("PASS studiohearing: a sign-in fingerprint, and two misses rest the Studio for ten minutes"),
              std::string::npos);
    EXPECT_NE(clean.find("PASS heartrace: "), std::string::npos);

    struct Decoy {
        const char* check;
        std::function<void()> swapIn;
    };
    const Decoy decoys[] = {
        {"fingerprint-differs (decoy)",
         [] { RazodiZedurid::rules().digested = [](std::string_view t) { return std::string(t.substr(0, 2)); }; }},
        {"direct-refuses-the-internet (decoy)", [] { RazodiZedurid::rules().privateNetwork = [](int, int) { return true; }; }},
        {"direct-stale-check-uses-tunnel (decoy)", [] { RazodiZedurid::rules().checkIsFresh = [](double) { return true; }; }},
        {"a-timeout-never-retries (decoy: a second decode)",
         [] { QMVoiceAnswer::rules().retries = [](platform::URLError) { return true; }; }},
    };
    for (const auto& d : decoys) {
        d.swapIn();
        testing::internal::CaptureStdout();
        // The self-test's output is captured so the FAIL line for this decoy can be looked for.
        const bool passed = RazodiZedurid::selftest();
        const auto out = testing::internal::GetCapturedStdout();
        // Both rule sets are restored before the expectations run, so a failing expectation cannot
        // leave a decoy in place for the next decoy or for later tests.
        RazodiZedurid::rules() = RazodiZedurid::standardRules();
        QMVoiceAnswer::rules() = QMVoiceAnswer::standardRules();
        EXPECT_FALSE(passed) << d.check;
        EXPECT_NE(out.find(std::string("FAIL razodizedurid/") + d.check), std::string::npos) << out;
        EXPECT_NE(out.find("FAIL studiohearing"), std::string::npos);
    }
}

}  // namespace
}  // namespace murmelo::test
