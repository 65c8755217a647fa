// The offscreen renders of sample status menus, checked by what they show: sizes, where the hover
// plates fall, the update note in the accent, and what an unwritable folder does.
#include "app/MenuBarShot.h"

#include "MenuFixture.h"

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "app/MenuInk.h"
#include "app/Verbs.h"
#include "tests/support/TestHome.h"

namespace murmelo {
namespace {

namespace fs = std::filesystem;

// Sums the size-hint heights of a state's sample views, which is the panel's content height in
// points.
int sumOfHeights(const std::string& state) {
    int h = 0;
    for (const auto& v : MenuBarShot::sample(state)) h += v->sizeHint().height();
    return h;
}

// Eight files come back, light then dark, each in the order of states; every light render is 640
// px wide and 2 × (content + 25) px tall, so content of 300 points gives 650 px.
TEST(MenuBarShot, WritesEightFilesInOrderAtTheirSizes) {
    const std::string dir = test::home() + "/shots/nested";
    // The nested folder does not exist beforehand, so write must create it.
    const auto written = MenuBarShot::write(dir);
    std::vector<std::string> expected;
    for (const char* ap : {"light", "dark"})
        for (const char* st : MenuBarShot::states)
            expected.push_back(dir + "/menubar-" + st + "-" + ap + ".png");
    EXPECT_EQ(written, expected);
    for (const char* st : MenuBarShot::states) {
        const QImage img(QString::fromStdString(dir + "/menubar-" + st + "-light.png"));
        ASSERT_FALSE(img.isNull()) << st;
        EXPECT_EQ(img.width(), 640);
        EXPECT_EQ(img.height(), 2 * (sumOfHeights(st) + 25)) << st;
    }
    // Trouble and rest differ by the trouble row and the empty invite against three dictation rows
    // and the search row: 46 + 26 against 3 x 28 + 30.
    EXPECT_EQ(sumOfHeights("rest") - sumOfHeights("trouble-empty"), 3 * 28 + 30 - 46 - 26);
}

// The rows of a render whose pixels differ from another render of the same layout, as bands of
// image rows (top, bottom), in points.
std::vector<std::pair<int, int>> differingBands(const QImage& a, const QImage& b) {
    // Marks a row as differing if any pixel differs and joins consecutive rows into bands, halving
    // pixel rows into points: rows 20 to 23 give the band 10 to 11. Both images are expected to be
    // the same size.
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = 0; y < a.height(); ++y) {
        bool differs = false;
        for (int x = 0; x < a.width() && !differs; ++x) differs = a.pixel(x, y) != b.pixel(x, y);
        if (differs && start < 0) start = y;
        if (!differs && start >= 0) {
            bands.push_back({start / 2, (y - 1) / 2});
            start = -1;
        }
    }
    // A band still open at the last row is closed there.
    if (start >= 0) bands.push_back({start / 2, (a.height() - 1) / 2});
    return bands;
}

// Hover plates may change only the four hovered rows, and each of those rows must change
// somewhere.
TEST(MenuBarShot, HoverPlatesFallOnTheFourHoveredRowsOnly) {
    const std::string dir = test::home() + "/hover";
    ASSERT_EQ(MenuBarShot::write(dir).size(), 8u);
    for (const char* ap : {"light", "dark"}) {
        const QImage rest(QString::fromStdString(dir + "/menubar-rest-" + ap + ".png"));
        const QImage hover(QString::fromStdString(dir + "/menubar-hover-" + ap + ".png"));
        ASSERT_EQ(rest.size(), hover.size());
        // Where each hovered row sits, from the sample's own heights.
        const auto views = MenuBarShot::sample("hover");
        std::vector<std::pair<int, int>> hoveredRows;
        // The first view starts 10 points from the top; each row spans top to top + height − 1.
        int top = 10;
        for (size_t i = 0; i < views.size(); ++i) {
            const int h = views[i]->sizeHint().height();
            // Dictate now (1), the 3:58 PM row (7), Menu bar (12) and the strip with its gear (14).
            if (i == 1 || i == 7 || i == 12 || i == 14) hoveredRows.push_back({top, top + h - 1});
            top += h;
        }
        // Checked both ways: every band lies inside one hovered row, and every hovered row
        // contains at least one band.
        const auto bands = differingBands(rest, hover);
        ASSERT_FALSE(bands.empty());
        for (const auto& [b0, b1] : bands) {
            bool inside = false;
            for (const auto& [r0, r1] : hoveredRows) inside = inside || (b0 >= r0 && b1 <= r1);
            EXPECT_TRUE(inside) << ap << ": a change at " << b0 << "..." << b1 << " outside the hovered rows";
        }
        for (const auto& [r0, r1] : hoveredRows) {
            bool touched = false;
            for (const auto& [b0, b1] : bands) touched = touched || (b0 >= r0 && b1 <= r1);
            EXPECT_TRUE(touched) << ap << ": no plate on the row at " << r0;
        }
    }
}

// Counts pixels within 40 of the light accent on each channel in the footer area; the update
// render must have more than 20 and the rest render none.
TEST(MenuBarShot, TheUpdateNoteIsDrawnInTheAccent) {
    const std::string dir = test::home() + "/update";
    ASSERT_EQ(MenuBarShot::write(dir).size(), 8u);
    const QColor accent = MenuInk::accentLight().qcolor();
    // Scans from 30 to 10 points above the bottom, from mid-width to 10 points short of the right
    // edge, all doubled into pixels.
    const auto accentInFooter = [&](const std::string& file) {
        const QImage img(QString::fromStdString(dir + "/" + file));
        int n = 0;
        // The footer line: the last 20 points above the panel's bottom inset, right half.
        for (int y = img.height() - 2 * 30; y < img.height() - 2 * 10; ++y)
            for (int x = img.width() / 2; x < img.width() - 2 * 10; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
                    std::abs(c.blue() - accent.blue()) < 40)
                    ++n;
            }
        return n;
    };
    EXPECT_GT(accentInFooter("menubar-update-light.png"), 20);
    EXPECT_EQ(accentInFooter("menubar-rest-light.png"), 0);
}

// A plain file where a folder is needed makes write return nothing and create nothing.
TEST(MenuBarShot, AFolderThatCannotBeCreatedGivesNothing) {
    const std::string blocker = test::home() + "/plain-file";
    std::ofstream(blocker) << "x";
    EXPECT_TRUE(MenuBarShot::write(blocker + "/inside").empty());
    EXPECT_FALSE(fs::exists(blocker + "/inside"));
}

// A folder sitting at one output path costs only that file; the other seven are still written.
TEST(MenuBarShot, AFolderInTheWayOfOneFileSkipsOnlyThatFile) {
    const std::string dir = test::home() + "/blocked";
    fs::create_directories(dir + "/menubar-hover-dark.png");
    const auto written = MenuBarShot::write(dir);
    EXPECT_EQ(written.size(), 7u);
    EXPECT_EQ(std::find(written.begin(), written.end(), dir + "/menubar-hover-dark.png"), written.end());
}

struct Run {
    int status;
    std::string out;
};
// Runs the built executable through the shell from the test home with the offscreen platform and a
// 120 s timeout, stderr merged into stdout and no stdin; the status is the exit code, or -1 if the
// process did not exit normally.
Run run(const std::string& arguments) {
    const std::string cmd = "cd " + test::home() + " && QM_SELFTEST_FOCUS_GUARD=1 QT_QPA_PLATFORM=offscreen timeout 120 " +
                            std::string(MURMELO_EXECUTABLE) + " " + arguments + " 2>&1 </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The verb prints one path per written file, as given relative to the working folder, and exits 0
// only when all eight were written.
TEST(MenuBarShot, TheVerbPrintsEachPathAndExitsZeroOnlyForEight) {
    const auto ok = run("--shot-menubar out");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 8) << ok.out;
    EXPECT_EQ(ok.out.substr(0, ok.out.find('\n')), "out/menubar-rest-light.png");
    // One blocked output gives status 1 with the other seven lines.
    fs::create_directories(test::home() + "/partial/menubar-rest-dark.png");
    const auto partial = run("--shot-menubar partial");
    EXPECT_EQ(partial.status, 1);
    EXPECT_EQ(std::count(partial.out.begin(), partial.out.end(), '\n'), 7) << partial.out;
    // A folder that cannot be made gives status 1 and no output.
    std::ofstream(test::home() + "/file") << "x";
    const auto none = run("--shot-menubar file/sub");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
}

// Each render verb needs a folder value: alone it does not match, and with one more value, even
// one that looks like a flag, it matches and takes that value.
TEST(MenuBarShot, TheRenderVerbsAreNotRecognisedWithoutAFolder) {
    for (const std::string verb : {"--shot-menubar", "--shot-menu-kit"}) {
        EXPECT_FALSE(matchVerb(verbTable(), 13, 51, {verb}, true)) << verb;
        const auto m = matchVerb(verbTable(), 13, 51, {verb, "--anything"}, true);
        ASSERT_TRUE(m) << verb;
        EXPECT_EQ(m->verb->name, verb);
        EXPECT_EQ(m->values, std::vector<std::string>{"--anything"});
    }
}

}  // namespace
}  // namespace murmelo
