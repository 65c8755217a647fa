// The checklist hosted in the root view's widget, its rows pressed through their own buttons: a second
// row takes the in-Settings mark from the first; coming back to the app keeps or clears the row by
// where its drag helper stands; each line a benefit needs beyond two raises the row's budget above 62
// points while rows grow, and a column taller than 62 is reported cut while they may not.
#include "FlowsFixture.h"

#include "permscreens/ChecklistRow.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>

namespace murmelo::test {
namespace {

using State = ChecklistRowState;

void becomeActive() {
    platform::NotificationCenter::defaultCenter().post(platform::Application::didBecomeActiveNotification);
}

TEST_F(FlowsTest, TheRowsMoveWithTheSharedSpring) {
    const QMSpring spring = QMSpring::checklist();
    EXPECT_EQ(spring.response, 0.32);
    EXPECT_EQ(spring.dampingFraction, 0.86);
    EXPECT_EQ(spring.blendDuration, 0);
}

TEST_F(FlowsTest, ASecondRowTakesTheMarkAndTheFirstRowsHelperGoes) {
    hostThree(QMWizardStyle::checklist);
    pressRow("p0");
    settingsComesUp();  // System Settings opens at the list
    run(0.5);
    ASSERT_EQ(widget->model().inSettingsID(), std::optional<std::string>("p0"));
    ASSERT_EQ(row("p0")->state(), State::inSettings);
    ASSERT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("p0"));
    ASSERT_TRUE(QMPermissionDragHelper::shared().isShowing());

    pressRow("p1");
    EXPECT_EQ(widget->model().inSettingsID(), std::optional<std::string>("p1"));
    EXPECT_EQ(row("p1")->state(), State::inSettings);
    EXPECT_NE(row("p0")->state(), State::inSettings) << "one row out at a time";
    EXPECT_LT(row("p1")->transition(), 1) << "the mark moves with the spring";
    run(0.5);
    EXPECT_NEAR(row("p1")->transition(), 1, 0.01) << "settled";
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("p1"));
    EXPECT_EQ(QMDragCompanion::shared().lastShownID, std::optional<std::string>("p1"));
    EXPECT_EQ(machine.requests["p0"], 1);
    EXPECT_EQ(machine.requests["p1"], 1);
}

struct ComeBackCase {
    const char* name;
    std::string pane;
    bool closePanel;  // the person closed the helper before coming back
    bool cleared;     // the row leaves System Settings 0.3 s after the app became active
};

class ComingBack : public FlowsTest, public testing::WithParamInterface<ComeBackCase> {};

TEST_P(ComingBack, TheRowStaysOutUnlessItsHelperIsGone) {
    const ComeBackCase& c = GetParam();
    host({perm("a", c.pane), perm("b")}, QMWizardStyle::checklist);
    pressRow("a");
    settingsComesUp();
    run(0.5);
    ASSERT_EQ(row("a")->state(), State::inSettings);
    const bool helperServes = QMDragCompanion::isDragCapable(widget->model().permissions[0]);
    EXPECT_EQ(QMPermissionDragHelper::shared().isShowing(), helperServes);
    EXPECT_EQ(QMDragCompanion::shared().lastShownID.has_value(), helperServes);
    if (c.closePanel) QMPermissionDragHelper::shared().hide();

    becomeActive();
    run(0.29);
    EXPECT_EQ(row("a")->state(), State::inSettings) << "nothing before 0.3 s";
    run(0.02);
    EXPECT_EQ(widget->model().inSettingsID().has_value(), !c.cleared);
    EXPECT_EQ(row("a")->state() == State::inSettings, !c.cleared);
    if (c.cleared) {
        EXPECT_LT(row("a")->transition(), 1) << "back with the spring";
    }
    run(3.0);
    EXPECT_EQ(row("a")->state() == State::inSettings, !c.cleared) << "nothing else clears it meanwhile";

    // The grant brings every row home.
    machine.grants["a"] = true;
    run(1.0);
    EXPECT_EQ(widget->model().inSettingsID(), std::nullopt);
    EXPECT_EQ(row("a")->state(), State::done);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, ComingBack,
    testing::Values(ComeBackCase{"HelperStillUpKeepsTheRow", Pane::screenRecording(), false, false},
                    ComeBackCase{"HelperClosedClearsTheRow", Pane::screenRecording(), true, true},
                    ComeBackCase{"HelperNeverShownKeepsTheRowUntilTheGrant", Pane::microphone(), false, false}),
    [](const testing::TestParamInfo<ComeBackCase>& info) { return std::string(info.param.name); });

// What `lines` more lines of the system font at 12 pt add, in whole points.
double moreLines(int lines) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    return std::ceil(lines * QFontMetricsF(font).lineSpacing());
}

struct FitCase {
    const char* name;
    std::string benefit;
    bool grow;
    int extraLines;  // lines the budget adds to 62
    bool cut;
};

class RowFit : public FlowsTest, public testing::WithParamInterface<FitCase> {};

TEST_P(RowFit, TheBudgetGrowsByWhatTheBenefitNeedsBeyondTwoLines) {
    const FitCase& c = GetParam();
    QMChecklistFit::setGrowRows(c.grow);
    QMPermission p = perm("long");
    p.benefit = c.benefit;
    host({perm("short"), p}, QMWizardStyle::checklist);
    ChecklistRowWidget* r = row("long");
    ASSERT_NE(r, nullptr);
    const double extra = moreLines(c.extraLines);
    ASSERT_GT(moreLines(1), 0);
    EXPECT_EQ(ChecklistRow::columnRoom(c.benefit), 62 + extra);
    EXPECT_EQ(r->height(), 70 + int(extra)) << "the row grows by the same extra";
    EXPECT_EQ(QMChecklistFit::cutRows().count("long") == 1, c.cut) << "measured column " << r->columnHeight();
    EXPECT_EQ(r->columnHeight() > 62 + extra, c.cut);
    EXPECT_EQ(QMChecklistFit::cutRows().count("short"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, RowFit,
    testing::Values(FitCase{"TwoLinesFitWithGrowth", "One line.\nTwo lines.", true, 0, false},
                    FitCase{"TwoLinesFitWithoutGrowth", "One line.\nTwo lines.", false, 0, false},
                    FitCase{"AThirdLineGrowsTheBudget", "One line.\nTwo lines.\nThree lines.", true, 1, false},
                    FitCase{"AFourthLineGrowsItTwice", "One.\nTwo.\nThree.\nFour.", true, 2, false},
                    FitCase{"AFourthLineIsCutWithoutGrowth", "One.\nTwo.\nThree.\nFour.", false, 0, true},
                    FitCase{"AnEmptyBenefitNeverShrinksTheBudget", "", true, 0, false}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmelo::test
