// The drag helper's self-test: the exact summary line (the group sizes behind it are held by the
// vocabulary tests) and a decoy frame tolerance that the churn checks must catch.
#include "draghelper/QMPermissionDragHelper.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;

class DragHelperSelftest : public testing::Test {
protected:
    void SetUp() override { Helper::setRemoteDesktopBundleIDs({"com.example.remote", "com.example.remote.beta"}); }
    void TearDown() override {
        Helper::Seams::tolerance() = Helper::frameTolerance;
        Helper::setRemoteDesktopBundleIDs({});
    }
};

TEST_F(DragHelperSelftest, PrintsTheExactLineWhenEveryCheckHolds) {
    testing::internal::CaptureStdout();
    const bool ok = Helper::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out,
              "drag-helper selftest OK (placement 9, panes 4 + 3 decoys, titles 2, relaunch 4, payload 6, style 4, "
              "skins 3, glass 2, copy 66, contrast 6, yield 9, churn 2, key 6)\n");
}

TEST_F(DragHelperSelftest, AToleranceOfZeroFailsAChurnCheck) {
    Helper::Seams::tolerance() = 0;
    testing::internal::CaptureStdout();
    const bool ok = Helper::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "drag-helper selftest FAILED: churn: half a point apart is the same frame\n");
}

}  // namespace
}  // namespace murmelo
