// The drag helper beside a stepper screen: the grant arriving confirms, and the screen leaving hides,
// only the helper opened for that screen's own permission; a helper opened for another permission
// stays up, and a screen that opens on a permission already granted confirms nothing.
#include "FlowsFixture.h"

namespace murmelo::test {
namespace {

enum class Event { grant, leave };

struct OtherPanelCase {
    const char* name;
    std::string panelFor;  // the permission the drag helper shows for when the event comes
    Event event;
    bool leftAlone;
};

class HelperOfAnother : public FlowsTest, public testing::WithParamInterface<OtherPanelCase> {};

TEST_P(HelperOfAnother, AGrantOrALeaveTouchesOnlyItsOwnPermissionsHelper) {
    const OtherPanelCase& c = GetParam();
    auto& w = hostThree(QMWizardStyle::stepper, 0);
    w.permissionScreen()->primaryButton()->click();
    settleTasks();
    settingsComesUp();
    run(0.5);
    // The same list for both: only the permission it was opened for tells the helpers apart.
    if (c.panelFor != "p0")
        QMDragCompanion::shared().show(w.model().product, w.model().brand, w.model().permissions[1],
                                       QMDragCompanion::Mode::manualAdd);
    run(0.5);
    auto& helper = QMPermissionDragHelper::shared();
    ASSERT_TRUE(helper.isShowing());
    ASSERT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>(c.panelFor));

    if (c.event == Event::grant) {
        machine.grants["p0"] = true;
        run(1.0);
        ASSERT_EQ(w.permissionScreen()->screen().permission.id, "p0");
        ASSERT_TRUE(w.permissionScreen()->screen().isGranted);
    } else {
        w.permissionScreen()->skipButton()->click();
        settle();
        ASSERT_EQ(w.permissionScreen()->screen().permission.id, "p1");
    }
    if (c.leftAlone) {
        EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>(c.panelFor));
        EXPECT_TRUE(helper.isShowing());
        EXPECT_FALSE(helper.confirming);
        run(2.0);
        EXPECT_TRUE(helper.isShowing()) << "still open later";
    } else {
        EXPECT_EQ(QMDragCompanion::shared().permissionID, std::nullopt);
        EXPECT_EQ(helper.confirming, c.event == Event::grant) << "a grant shows the granted state first";
        run(2.0);
        EXPECT_FALSE(helper.isShowing());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flows, HelperOfAnother,
    testing::Values(OtherPanelCase{"GrantConfirmsItsOwnHelper", "p0", Event::grant, false},
                    OtherPanelCase{"GrantLeavesAnotherPermissionsHelper", "p1", Event::grant, true},
                    OtherPanelCase{"LeavingHidesItsOwnHelper", "p0", Event::leave, false},
                    OtherPanelCase{"LeavingLeavesAnotherPermissionsHelper", "p1", Event::leave, true}),
    [](const testing::TestParamInfo<OtherPanelCase>& info) { return std::string(info.param.name); });

TEST_F(FlowsTest, AScreenThatOpensOnAGrantedPermissionConfirmsNothing) {
    machine.grants["p2"] = true;
    auto& w = hostThree(QMWizardStyle::stepper, 3);
    QMDragCompanion::shared().show(w.model().product, w.model().brand, w.model().permissions[2],
                                   QMDragCompanion::Mode::manualAdd);
    settingsComesUp();
    run(0.5);
    auto& helper = QMPermissionDragHelper::shared();
    ASSERT_TRUE(helper.isShowing());
    w.backButton()->click();
    settle();
    ASSERT_NE(w.permissionScreen(), nullptr);
    ASSERT_TRUE(w.permissionScreen()->screen().isGranted);
    run(2.0);
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("p2"))
        << "granted from the start is no arriving grant";
    EXPECT_FALSE(helper.confirming);
    EXPECT_TRUE(helper.isShowing());
}

}  // namespace
}  // namespace murmelo::test
