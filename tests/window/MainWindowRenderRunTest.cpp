// The whole render check in one process: its failure lines for a blanked frame and for tall content
// pushed to the bottom edge (the dark theme still drawn), the owner-only folder and files, files of
// the same name replaced and others left, and a folder that is a file.
#include "tests/window/WindowFixture.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "transforms/TransformsPaneState.h"
#include "window/MainWindowRender.h"

#include <QPainter>

#include <filesystem>
#include <sstream>

namespace murmelo::test {
namespace {

class RenderRun : public WindowTest {
protected:
    // The afterDraw hook captures test locals by reference, so it is cleared before they go.
    void TearDown() override {
        MainWindowRender::afterDraw = nullptr;
        WindowTest::TearDown();
    }
    static std::vector<std::string> lines(const std::string& out) {
        std::vector<std::string> l;
        std::istringstream in(out);
        for (std::string s; std::getline(in, s);) l.push_back(s);
        return l;
    }
    // Keeps the lines that begin with FAIL; rfind at position 0 tests only the prefix.
    static std::vector<std::string> failLines(const std::string& out) {
        std::vector<std::string> l;
        for (const auto& s : lines(out))
            if (s.rfind("FAIL", 0) == 0) l.push_back(s);
        return l;
    }
};

TEST_F(RenderRun, ABlankFrameAndTallContentAtTheBottomFailWhileEveryFrameIsStillDrawn) {
    // The folder is made and then removed, so run must create it itself, and its 0700 mode below
    // comes from run.
    const std::string folder = platform::Paths::join(platform::Paths::home(), "shots/render");
    platform::Files::makeDirs(folder, 0755);
    std::filesystem::remove(folder);  // the check makes it: owner only
    std::vector<std::string> seen;
    // Called on each frame after drawing, with the theme and the frame name. It records the order,
    // and in the light theme only it blanks transforms with one colour and paints three coloured
    // bars on transforms-full and dictations.
    MainWindowRender::afterDraw = [&](QImage& frame, const std::string& theme, const std::string& name) {
        seen.push_back(theme + "/" + name);
        if (theme != "light") return;
        if (name == "transforms") frame.fill(QColor(30, 30, 30));
        // Three colours across the bottom strip of a tall frame, and of a regular one (never judged).
        if (name == "transforms-full" || name == "dictations")
            for (int i = 0; i < 3; ++i)
                QPainter(&frame).fillRect(QRectF(i * 300, frame.height() / 2.0 - 5, 300, 5),
                                          QColor::fromHsv(i * 100, 255, 255));
    };
    testing::internal::CaptureStdout();
    // Any failed frame makes run return false. Its standard output is captured to read the report.
    EXPECT_FALSE(MainWindowRender::run(folder));
    const std::string out = testing::internal::GetCapturedStdout();
    // Only transforms-full is reported cut off. Dictations carries the same bars but is not
    // judged, so the cut-off check applies to the tall passes only.
    EXPECT_EQ(failLines(out),
              (std::vector<std::string>{
                  "FAIL window-render/light/transforms: the frame is blank",
                  "FAIL window-render/light/transforms-full: content runs off the bottom of the frame, so this pass "
                  "cannot show what it was added to prove",
                  "FAIL window-render"}))
        << out;
    EXPECT_EQ(lines(out).back(), "FAIL window-render");
    // 17 frames in each of two themes, light first, in a fixed order. A blanked frame does not
    // stop later frames from being drawn.
    ASSERT_EQ(seen.size(), 34u) << "every frame of both themes";
    EXPECT_EQ(seen[0], "light/style-personal");
    EXPECT_EQ(seen[4], "light/style-cleanup");
    EXPECT_EQ(seen[5], "light/dictations");
    EXPECT_EQ(seen[16], "light/transforms-fixtures");
    EXPECT_EQ(seen[33], "dark/transforms-fixtures");
    // The folder run created is owner-only, and each of the 34 files is 0600.
    EXPECT_EQ(platform::Files::mode(folder), 0700u);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        ++files;
        EXPECT_EQ(platform::Files::mode(e.path().string()), 0600u) << e.path();
    }
    EXPECT_EQ(files, 34u);
    EXPECT_TRUE(platform::Files::exists(platform::Paths::join(folder, "window-dark-insights-fixtures.png")));
    EXPECT_FALSE(TransformsPaneState::signedOutFixture) << "no render leaves the signed-out look behind";
}

TEST_F(RenderRun, SameNamedFilesAreReplacedOwnerOnlyAndAFolderThatIsAFileWritesNothing) {
    const std::string folder = platform::Paths::join(platform::Paths::home(), "shots");
    // The folder exists beforehand with mode 0755. It holds one file named like a render output
    // and one unrelated file.
    platform::Files::makeDirs(folder, 0755);
    const std::string old = platform::Paths::join(folder, "window-light-snippets-fixtures.png");
    const std::string mine = platform::Paths::join(folder, "holiday.png");
    ASSERT_TRUE(platform::Files::atomicWrite(old, "old", 0644));
    ASSERT_TRUE(platform::Files::atomicWrite(mine, "mine", 0644));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(MainWindowRender::run(folder));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines(out).back(),
              "PASS window-render: 17 frames x 2 themes drawn and non-blank (7 panes, every one of the 4 style surfaces "
              "so each medium renderer is seen, plus fixture passes exercising the row, the per-app rules and the "
              "chosen card, plus tall passes for the panes whose content sits below the first screen)");
    // Run leaves the existing folder's mode alone. It replaces the file with a render's name and
    // makes it 0600, and leaves the other file's contents and mode untouched.
    EXPECT_EQ(platform::Files::mode(folder), 0755u) << "a folder the person made keeps its mode";
    EXPECT_NE(platform::Files::read(old), "old");
    EXPECT_EQ(platform::Files::mode(old), 0600u);
    EXPECT_EQ(platform::Files::read(mine), "mine");
    EXPECT_EQ(platform::Files::mode(mine), 0644u);

    // A regular file is given as the folder. Run still returns true, because only frame checks
    // decide, and the file's contents stay as they were.
    const std::string notAFolder = platform::Paths::join(platform::Paths::home(), "a-file");
    ASSERT_TRUE(platform::Files::atomicWrite(notAFolder, "x", 0600));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(MainWindowRender::run(notAFolder)) << "only the frame checks decide";
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(platform::Files::read(notAFolder), "x");
}

}  // namespace
}  // namespace murmelo::test
