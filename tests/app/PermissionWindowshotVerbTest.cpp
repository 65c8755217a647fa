// "--permission-windowshot <folder>" as a process under a scratch HOME with the app's own permission
// list: the stepper's pictures and closing line with a status that follows the verdicts, the default
// checklist's pages, a window height below the minimum, and the flag without a folder, which the table does not take.
#include "app/Verbs.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace murmelo::test {
namespace {

// Every run here writes into "shots", which the cd places under the scratch HOME. The timeout is
// 300 s, longer than the lint's 120 s, because this run renders frames.
CommandRun runVerb(const std::string& environment, std::string& errors) {
    return runCommandErrorsApart("cd \"$HOME\" && " + environment + " QT_QPA_PLATFORM=offscreen timeout 300 " +
                                     std::string(MURMELO_EXECUTABLE) + " --permission-windowshot shots",
                                 home() + "/verb.err", errors);
}

// Splits text at line ends. A final line end adds no empty last element, so back() is the last
// printed line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Counts the .png files in folder whose names start with prefix; rfind(prefix, 0) == 0 is a prefix
// test. directory_iterator throws if the folder does not exist.
size_t files(const std::string& folder, const std::string& prefix) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        n += e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".png";
    return n;
}

TEST(PermissionWindowshotVerb, TheStepperWritesTwentyEightPicturesAndItsStatusFollowsTheVerdicts) {
    std::string errors;
    const auto run = runVerb("QM_PERMISSION_WIZARD_STYLE=stepper", errors);
    const auto out = lines(run.output);
    ASSERT_FALSE(out.empty()) << errors;
    EXPECT_EQ(out.back(), "windowshot: 28 frames at 660x700 (+6 drag-panel frames)") << run.output << errors;
    bool failed = false;
    // A line counts as failed when it holds any of the three verdict markers, each led by two
    // spaces.
    for (const auto& l : out)
        for (const char* verdict : {"  CLIPPED", "  OVERFLOWS", "  ROW TEXT CUT OFF"})
            failed = failed || l.find(verdict) != std::string::npos;
    // The expected status follows the printed verdicts, so the check holds whether or not some
    // frame is cut off: 1 if any verdict appeared, else 0.
    EXPECT_EQ(run.status, failed ? 1 : 0) << run.output;
    // 22 window frames plus the 6 companion frames on the next line give the 28 frames in the
    // closing line.
    EXPECT_EQ(files(home() + "/shots", "window-"), 22u);
    EXPECT_EQ(files(home() + "/shots", "companion-"), 6u);
    EXPECT_FALSE(std::filesystem::exists(home() + "/.murmelo/permissions.json")) << "renders write no record";
}

TEST(PermissionWindowshotVerb, TheDefaultChecklistWritesItsPagesAndTheCards) {
    std::string errors;
    // The style variable is blanked, so the default checklist renders.
    const auto run = runVerb("QM_PERMISSION_WIZARD_STYLE=", errors);
    const auto out = lines(run.output);
    ASSERT_FALSE(out.empty()) << errors;
    EXPECT_EQ(out.back(), "windowshot: 14 frames at 660x700 (+6 drag-panel frames)") << run.output << errors;
    // Both streams end with a line end, so a shell prompt never lands on the last line.
    EXPECT_TRUE(run.output.ends_with('\n')) << run.output;
    // Standard error may stay empty; if it has text, that text must also end with a line end.
    EXPECT_TRUE(errors.empty() || errors.ends_with('\n')) << errors;
    EXPECT_EQ(run.status, 0) << run.output;
    // Four pages times two appearances gives 8 named files; the window- count below must be
    // exactly 8, so no other window frame is written.
    for (const char* page : {"first", "in-settings", "next", "done"})
        for (const char* appearance : {"dark", "light"})
            EXPECT_TRUE(std::filesystem::exists(home() + "/shots/window-checklist-" + page + "-" + appearance + ".png"))
                << page << " " << appearance;
    // 8 window frames plus the 6 companion frames on the next line give the 14 frames in the
    // closing line.
    EXPECT_EQ(files(home() + "/shots", "window-"), 8u);
    EXPECT_EQ(files(home() + "/shots", "companion-"), 6u);
}

TEST(PermissionWindowshotVerb, AWindowBelowTheMinimumClipsEveryFrame) {
    std::string errors;
    // At height 500 against the 560pt minimum, each window frame should report a 60pt shortfall.
    const auto run = runVerb("QM_PERMISSION_WIZARD_STYLE=stepper QM_WINDOWSHOT_HEIGHT=500", errors);
    const auto out = lines(run.output);
    EXPECT_EQ(run.status, 1) << errors;
    size_t clipped = 0;
    std::string fold;
    for (const auto& l : out) {
        // Only the "wrote " lines for window- frames are checked; companion lines and the summary
        // lines are skipped.
        if (l.rfind("wrote ", 0) != 0 || l.find("/window-") == std::string::npos) continue;
        // The verdict is the last 50 characters of the line: 560 − 500 = 60, hence "by 60pt".
        EXPECT_EQ(l.substr(l.size() - 50), "  CLIPPED by 60pt (window below the 560pt minimum)") << l;
        // The +8 skips the eight characters of "/window-", leaving the file name that follows the
        // prefix.
        const auto name = l.substr(l.find("/window-") + 8);
        // Cuts the name at ".png" and joins the names with ", " in the order the lines were
        // printed, to rebuild the list the closing line should give.
        fold += (fold.empty() ? "" : ", ") + name.substr(0, name.find(".png"));
        ++clipped;
    }
    // All 22 window frames must be clipped, matching the stepper's count at full height.
    EXPECT_EQ(clipped, 22u) << run.output;
    ASSERT_GE(out.size(), 2u);
    // With the fold line added, the frame summary moves to the second-to-last line and reports the
    // 500 height.
    EXPECT_EQ(out[out.size() - 2], "windowshot: 28 frames at 660x500 (+6 drag-panel frames)");
    EXPECT_EQ(out.back(), "windowshot: content runs past the fold on " + fold);
}

TEST(PermissionWindowshotVerb, TheFlagTakesTheFolderAfterItAndNothingWithout) {
    // Calls the matcher directly, without a process. A bare flag must not resolve to this verb:
    // either nothing matches, or some other verb does.
    const auto without = matchVerb(verbTable(), 1, 51, {"--permission-windowshot"}, true);
    EXPECT_TRUE(!without || without->verb->name != "--permission-windowshot");
    const auto with = matchVerb(verbTable(), 1, 51, {"--permission-windowshot", "out"}, true);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->verb->name, "--permission-windowshot");
    EXPECT_EQ(with->verb->number, 6);
    // The word after the flag becomes the verb's only value.
    EXPECT_EQ(with->values, std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace murmelo::test
