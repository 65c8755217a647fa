// The component self-tests run as they run in the battery, and must pass here.
#include <gtest/gtest.h>

#include "format/Formatter.h"
#include "format/Shadow.h"
#include "format/Style.h"

namespace {

TEST(Selftests, FormatterPasses) {
    testing::internal::CaptureStdout();
    bool ok = murmelo::Formatter::selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("PASS formatter: 5 decoys rejected, 6 controls exact, config round-trips\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

TEST(Selftests, StylePasses) {
    testing::internal::CaptureStdout();
    bool ok = murmelo::Style::selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out,
              "PASS style: Formal is byte-identity on all 4 surfaces (so the default changes nothing), 12 decoys caught, "
              "choice round-trips\n");
}

TEST(Selftests, SegmentClosingPrintsNothingWhenItPasses) {
    testing::internal::CaptureStdout();
    bool ok = murmelo::Shadow::closingSelftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "");
}

}  // namespace
