// The window renders in process on the virtual clock: the pictures each style writes with their
// lines and sizes, the forced states reaching the pictures, the height and row-growth variables,
// output folders that cannot take the pictures, and the run before configuration.
#include "core/Brand.h"
#include "app/MurmeloPermissionWizard.h"
#include "permscreens/QMChecklistFit.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace murmelo::test {
namespace {

namespace Pane = QMPermissionProbes::Pane;

// Holds what one run produced: the exit status (-1 until run sets it), stdout split into lines,
// stderr, and stdout as written.
struct Shots {
    int status = -1;
    std::vector<std::string> lines;
    std::string err;
    std::string text;
};

// Builds a permission from an id and pane URL, with title and benefit text made from the id unless
// a benefit is given, three step lines, a closing line and a check that returns false.
QMPermission permission(const std::string& id, const std::string& url, const std::string& benefit = "") {
    return QMPermission(id, "Title " + id, benefit.empty() ? "So it can " + id + "." : benefit, {"One.", "Two.", "Three."},
                        "Never more.", url, [] { return false; });
}

// The clock is virtual and the three style and size variables are cleared on both sides of each
// test, so no value leaks in from the shell or between tests.
class WindowshotCommand : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        for (const char* v : {"QM_WINDOWSHOT_HEIGHT", "QM_WINDOWSHOT_ROW_GROWTH", "QM_PERMISSION_WIZARD_STYLE"})
            unsetenv(v);
        folder = home() + "/shots";
    }
    // TearDown also restores the checklist steps, the configuration, the regular activation policy
    // that a run switches to prohibited, and the real clock.
    void TearDown() override {
        for (const char* v : {"QM_WINDOWSHOT_HEIGHT", "QM_WINDOWSHOT_ROW_GROWTH", "QM_PERMISSION_WIZARD_STYLE"})
            unsetenv(v);
        platform::Files::clearInjectedFailures();
        platform::RunLoop::main().drainPosted();
        QMPermissionWizard::setChecklistSteps({});
        QMPermissionWizard::resetConfiguration();
        platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
        platform::Clock::useReal();
    }

    // Chooses the wizard style for the next run through the environment variable.
    static void style(const char* name) { setenv("QM_PERMISSION_WIZARD_STYLE", name, 1); }
    static void configure(std::vector<QMPermission> list) {
        QMPermissionWizard::configure(MurmeloPermissionWizard::product(), Brand::wizard(), std::move(list), false);
    }

    // Calls the windowshot command on the current folder with in-memory streams; its return value
    // becomes the status.
    Shots run() const {
        std::ostringstream out, err;
        Shots r;
        r.status = QMPermissionWizard::runWindowshotCLI(folder, out, err);
        r.text = out.str();
        r.err = err.str();
        std::istringstream in(r.text);
        for (std::string l; std::getline(in, l);) r.lines.push_back(l);
        return r;
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    // The status of a window picture's "wrote" line; none when no such line was printed.
    static std::optional<std::string> status(const Shots& r, const std::string& file) {
        // For "wrote /x/window-done-light.png  fits", at points at the slash. Skipping the slash,
        // the name and the two spaces (file.size() + 3) leaves "fits". Lines not starting with
        // "wrote " are passed over.
        for (const auto& l : r.lines) {
            const auto at = l.find("/" + file + "  ");
            if (l.rfind("wrote ", 0) == 0 && at != std::string::npos) return l.substr(at + file.size() + 3);
        }
        return std::nullopt;
    }
    // Counts the lines that begin with the given prefix.
    static size_t count(const Shots& r, const std::string& start) {
        return size_t(std::count_if(r.lines.begin(), r.lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }
    // Verdicts that count as a failing picture. "fits" and the NOT MEASURED text of screens
    // without a scroll view are not among them.
    static bool failing(const std::string& s) {
        return s.rfind("CLIPPED", 0) == 0 || s.rfind("OVERFLOWS", 0) == 0 || s.rfind("ROW TEXT CUT OFF", 0) == 0;
    }

    std::string folder;
};

// The six drag-panel pictures, three states in dark and then in light. Their lines hold only the
// path, with no verdict.
const char* const kCompanions[] = {"companion-add-dark.png",  "companion-not-in-list-dark.png",  "companion-granted-dark.png",
                                   "companion-add-light.png", "companion-not-in-list-light.png", "companion-granted-light.png"};

TEST_F(WindowshotCommand, BeforeConfigureNothingIsDrawn) {
    // Without configure the run exits with 2, writes one error line, prints nothing, and leaves
    // the folder unmade.
    const Shots r = run();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "windowshot: NOT MEASURED (configure() has not run)\n");
    EXPECT_EQ(r.text, "");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(WindowshotCommand, TheStepperWritesEveryStateDarkThenLightAndTheSixCards) {
    style("stepper");
    MurmeloPermissionWizard::configure(false);
    // The folder is nested, so the run has to create its parent folders too.
    folder = home() + "/deep/er/shots";  // parents made too
    const Shots r = run();
    // Frames are the summary, three per permission (plain, waiting and granted) and done; 11
    // frames means the app's list holds three permissions.
    std::vector<std::string> frames = {"summary"};
    for (const auto& p : MurmeloPermissionWizard::permissions())
        for (const std::string suffix : {"", "-waiting", "-granted"}) frames.push_back(p.id + suffix);
    frames.push_back("done");
    ASSERT_EQ(frames.size(), 11u);
    // 29 lines are 11 frames in two appearances, the 6 companion lines and the closing summary.
    ASSERT_EQ(r.lines.size(), 29u) << r.text;
    size_t line = 0;
    bool anyFailed = false;
    // All dark frames come before all light ones, each set in frame order, so the line index
    // simply advances.
    for (const std::string appearance : {"dark", "light"})
        for (const auto& frame : frames) {
            const std::string file = "window-" + frame + "-" + appearance + ".png";
            EXPECT_EQ(r.lines[line++].rfind("wrote " + path(file) + "  ", 0), 0u) << file;
            const auto verdict = status(r, file);
            ASSERT_TRUE(verdict) << file;
            anyFailed = anyFailed || failing(*verdict);
            // The summary and done screens hold no scroll view; each permission screen scrolls its column.
            if (frame == "summary" || frame == "done")
                EXPECT_EQ(*verdict, "fit NOT MEASURED (no scroll view on this screen)");
            else
                EXPECT_TRUE(*verdict == "fits" || verdict->rfind("OVERFLOWS by ", 0) == 0) << file << ": " << *verdict;
            const QImage picture(QString::fromStdString(path(file)));
            // 1320 by 1400 pixels is twice the 660 by 700 window that the summary line reports.
            EXPECT_EQ(picture.size(), QSize(1320, 1400)) << file;
        }
    for (const char* file : kCompanions) {
        EXPECT_EQ(r.lines[line++], "wrote " + path(file));
        EXPECT_EQ(QImage(QString::fromStdString(path(file))).size(), QSize(1200, 344)) << file;
    }
    // 28 frames are the 22 window pictures plus the 6 drag-panel ones, which the summary also
    // names apart.
    EXPECT_EQ(r.lines[line], "windowshot: 28 frames at 660x700 (+6 drag-panel frames)");
    // The exit status is 1 if any window verdict failed and 0 otherwise.
    EXPECT_EQ(r.status, anyFailed ? 1 : 0);
    // The run leaves the app's activation policy prohibited; TearDown sets it back to regular.
    EXPECT_EQ(platform::Application::shared().activationPolicy(), platform::ActivationPolicy::prohibited);

    // The forced readings reach the pictures: the lower half of a permission's screen (its actions;
    // the animated picture sits above) differs between plain, waiting and granted.
    const auto actions = [&](const std::string& f) {
        const QImage image(QString::fromStdString(path(f)));
        return image.copy(0, image.height() / 2, image.width(), image.height() / 2);
    };
    const std::string id = MurmeloPermissionWizard::permissions().front().id;
    // Each pair of the plain, waiting and granted screens must differ in its lower half.
    EXPECT_NE(actions("window-" + id + "-dark.png"), actions("window-" + id + "-waiting-dark.png"));
    EXPECT_NE(actions("window-" + id + "-dark.png"), actions("window-" + id + "-granted-dark.png"));
    EXPECT_NE(actions("window-" + id + "-waiting-dark.png"), actions("window-" + id + "-granted-dark.png"));
    // Reads the grey level of the centre pixel four rows above the bottom edge; the dark picture
    // must come out darker than its light twin.
    const auto lightness = [&](const std::string& f) {
        const QImage image(QString::fromStdString(path(f)));
        return qGray(image.pixel(image.width() / 2, image.height() - 4));
    };
    EXPECT_LT(lightness("window-summary-dark.png"), lightness("window-summary-light.png"));
    EXPECT_LT(lightness("companion-add-dark.png"), lightness("companion-add-light.png"));
}

TEST_F(WindowshotCommand, TheChecklistDrawsItsPagesAtTheirHeightAndOwnScreensAtTheWindowsSize) {
    // The app's list in the default style, then a list with a switch-only permission of its own screen.
    MurmeloPermissionWizard::configure(false);
    Shots r = run();
    const char* const pages[] = {"checklist-first", "checklist-in-settings", "checklist-next", "checklist-done"};
    // 15 lines are 4 pages in two appearances, the 6 companion lines and the summary.
    ASSERT_EQ(r.lines.size(), 15u) << r.text;
    int pageHeight = 0;
    for (const char* page : pages)
        for (const std::string appearance : {"dark", "light"}) {
            const std::string file = std::string("window-") + page + "-" + appearance + ".png";
            ASSERT_TRUE(status(r, file)) << file;
            const QImage picture(QString::fromStdString(path(file)));
            EXPECT_EQ(picture.width(), 1160) << file;
            // The first page's height is the reference that every page must match in both
            // appearances.
            if (!pageHeight) pageHeight = picture.height();
            EXPECT_EQ(picture.height(), pageHeight) << file;
        }
    // Checklist pages are drawn at their own height: taller than 2 × 262 pixels and unlike the
    // 1400-pixel window height.
    EXPECT_GT(pageHeight, 2 * 262);
    EXPECT_NE(pageHeight, 1400) << "the checklist's own height, not the window height";
    // The same grants, once with the second row out in System Settings and once without.
    const auto picture = [&](const std::string& f) { return QImage(QString::fromStdString(path(f))); };
    EXPECT_NE(picture("window-checklist-in-settings-dark.png"), picture("window-checklist-next-dark.png"));
    EXPECT_NE(picture("window-checklist-first-dark.png"), picture("window-checklist-next-dark.png"));
    for (const char* file : kCompanions) EXPECT_TRUE(std::filesystem::exists(path(file))) << file;
    EXPECT_EQ(r.lines.back(), "windowshot: 14 frames at 660x700 (+6 drag-panel frames)");

    // The second run resets the configuration and uses a microphone permission plus one on the
    // switch-only pane, which gets a screen of its own drawn at full window size.
    QMPermissionWizard::resetConfiguration();
    configure({permission("microphone", Pane::microphone()),
               permission("login", std::string("x-apple.systempreferences:") + QMPermissionWizard::switchOnlyPaneID)});
    // A new folder keeps this run's pictures apart from the first run's.
    folder = home() + "/own";
    r = run();
    const auto own = status(r, "window-checklist-own-login-light.png");
    ASSERT_TRUE(own) << r.text;
    EXPECT_EQ(QImage(QString::fromStdString(path("window-checklist-own-login-light.png"))).size(), QSize(1320, 1400));
    EXPECT_EQ(r.lines.back(), "windowshot: 16 frames at 660x700 (+6 drag-panel frames)");
}

TEST_F(WindowshotCommand, OnePermissionWithAndWithoutChecklistSteps) {
    configure({permission("microphone", Pane::microphone())});
    struct Case {
        bool steps;
        std::vector<std::string> frames;
        const char* summary;
    };
    const Case cases[] = {
        {false, {"checklist-first", "checklist-in-settings", "checklist-done"}, "windowshot: 12 frames at 660x700 (+6 drag-panel frames)"},
        {true, {"checklist-first", "checklist-in-settings", "checklist-done", "checklist-step-out"},
         "windowshot: 14 frames at 660x700 (+6 drag-panel frames)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps ? "with a step" : "without steps");
        // Steps are set or cleared before each run, and each run writes into its own folder.
        QMPermissionWizard::setChecklistSteps(
            c.steps ? std::vector<QMChecklistStep>{QMChecklistStep("extension", "Finder extension", "Finish it.", "gear", "Open")}
                    : std::vector<QMChecklistStep>{});
        folder = home() + (c.steps ? "/steps" : "/plain");
        const Shots r = run();
        // Two appearances per page plus 6 companion lines and the summary: 13 lines for three
        // pages, 15 with the step page.
        ASSERT_EQ(r.lines.size(), c.frames.size() * 2 + 7) << r.text;
        // Dark pages come first in page order and light ones follow in the same order, so line i +
        // count is the light twin of line i.
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(r.lines[i].rfind("wrote " + path("window-" + c.frames[i] + "-dark.png") + "  ", 0), 0u) << r.lines[i];
            EXPECT_EQ(r.lines[i + c.frames.size()].rfind("wrote " + path("window-" + c.frames[i] + "-light.png") + "  ", 0), 0u);
        }
        // 12 frames are 6 page pictures plus 6 companions, and the step page makes 14.
        EXPECT_EQ(r.lines.back(), c.summary);
        // The pages are shorter than 560 points, yet the window height is what is held to the minimum.
        for (const auto& l : r.lines) EXPECT_EQ(l.find("CLIPPED"), std::string::npos) << l;
    }
}

TEST_F(WindowshotCommand, TheHeightVariable) {
    style("stepper");
    configure({permission("microphone", Pane::microphone())});
    // One permission in the stepper gives five frames, 10 window pictures in two appearances, plus
    // 6 companions: 16 in all.
    const char* const names[] = {"summary", "microphone", "microphone-waiting", "microphone-granted", "done"};
    struct Case {
        const char* value;
        const char* clip;     // every window frame's status, or none when not clipped
        const char* summary;  // the first closing line
    };
    // 500 is clipped by 560 − 500 = 60. 559.4 is clipped by 1 and 559.6 is not, yet both are
    // reported 559 tall. Unreadable, empty, infinite or NaN values fall back to 700. At -5 and 0
    // no window is drawn but the clip is still reported, and at 20000 nothing is drawn and no clip
    // is reported.
    const Case cases[] = {
        {"500", "CLIPPED by 60pt (window below the 560pt minimum)", "windowshot: 16 frames at 660x500 (+6 drag-panel frames)"},
        {"559.4", "CLIPPED by 1pt (window below the 560pt minimum)", "windowshot: 16 frames at 660x559 (+6 drag-panel frames)"},
        {"559.6", nullptr, "windowshot: 16 frames at 660x559 (+6 drag-panel frames)"},
        {"abc", nullptr, "windowshot: 16 frames at 660x700 (+6 drag-panel frames)"},
        {"", nullptr, "windowshot: 16 frames at 660x700 (+6 drag-panel frames)"},
        {"inf", nullptr, "windowshot: 16 frames at 660x700 (+6 drag-panel frames)"},
        {"nan", nullptr, "windowshot: 16 frames at 660x700 (+6 drag-panel frames)"},
        // No window of these heights can be drawn: no window line, counted as not written.
        {"-5", "CLIPPED by 565pt (window below the 560pt minimum)", "windowshot: NOT MEASURED, 6 of 16 frames"},
        {"0", "CLIPPED by 560pt (window below the 560pt minimum)", "windowshot: NOT MEASURED, 6 of 16 frames"},
        {"20000", nullptr, "windowshot: NOT MEASURED, 6 of 16 frames"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("height \"") + c.value + "\"");
        setenv("QM_WINDOWSHOT_HEIGHT", c.value, 1);
        folder = home() + "/h" + std::to_string(n++);
        const Shots r = run();
        // Whether windows were drawn is read off the expected summary: index 12 is just past
        // "windowshot: ", 'N' for NOT MEASURED and a digit otherwise.
        const bool drawn = c.summary[12] != 'N';
        // fold collects every window label in run order, joined by commas, to match the fold line
        // printed when a height is clipped.
        std::string fold;
        for (const std::string appearance : {"dark", "light"})
            for (const char* name : names) {
                const std::string label = std::string(name) + "-" + appearance;
                fold += (fold.empty() ? "" : ", ") + label;
                const auto verdict = status(r, "window-" + label + ".png");
                ASSERT_EQ(verdict.has_value(), drawn) << label;
                if (verdict && c.clip) {
                    EXPECT_EQ(*verdict, c.clip);
                } else if (verdict) {
                    EXPECT_FALSE(failing(*verdict)) << *verdict;
                }
                EXPECT_EQ(std::filesystem::exists(path("window-" + label + ".png")), drawn);
            }
        // The six companion pictures are written whatever the height.
        EXPECT_EQ(count(r, "wrote " + path("companion-")), 6u);
        const auto at = std::find(r.lines.begin(), r.lines.end(), c.summary);
        ASSERT_NE(at, r.lines.end()) << r.text;
        // When clipped, the fold line comes last, right after the summary. Otherwise the summary
        // is the last line.
        if (c.clip) {
            ASSERT_EQ(at + 1, r.lines.end() - 1);
            EXPECT_EQ(r.lines.back(), "windowshot: content runs past the fold on " + fold);
        } else {
            EXPECT_EQ(at, r.lines.end() - 1) << "no fold line";
        }
        // The status is 0 only when windows were drawn and none was clipped.
        EXPECT_EQ(r.status, drawn && !c.clip ? 0 : 1);
        // Frames left undrawn are not reported as NOT WRITTEN; they only lower the count in the
        // summary.
        EXPECT_EQ(count(r, "NOT WRITTEN"), 0u);
    }
}

TEST_F(WindowshotCommand, RowGrowthStaysOnUnlessTheVariableIsExactlyZero) {
    // A benefit far longer than a row's two lines: a row that may grow holds it; one that may not cuts it.
    std::string longBenefit;
    // The benefit text is repeated twelve times, far more than a row's two lines can hold.
    for (int i = 0; i < 12; ++i) longBenefit += "So it can listen to every word you say in every app you use. ";
    configure({permission("microphone", Pane::microphone(), longBenefit), permission("speech", Pane::camera())});
    struct Case {
        const char* value;
        bool grows;
    };
    int n = 0;
    int grownHeight = 0, flatHeight = 0;
    // Unset, "00" and "false" all keep rows growing; only the exact text "0" turns growth off.
    for (const Case c : {Case{nullptr, true}, Case{"00", true}, Case{"false", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("QM_WINDOWSHOT_ROW_GROWTH", c.value, 1);
        else
            unsetenv("QM_WINDOWSHOT_ROW_GROWTH");
        folder = home() + "/g" + std::to_string(n++);
        const Shots r = run();
        const auto verdict = status(r, "window-checklist-first-dark.png");
        ASSERT_TRUE(verdict) << r.text;
        const int height = QImage(QString::fromStdString(path("window-checklist-first-dark.png"))).height();
        if (c.grows) {
            EXPECT_FALSE(failing(*verdict)) << *verdict;
            grownHeight = height;
        } else {
            // With growth off, the first page names the microphone row as cut off, the fold line
            // lists all eight checklist pictures, and the run exits with 1.
            EXPECT_EQ(*verdict, "ROW TEXT CUT OFF (microphone)");
            EXPECT_EQ(r.lines.back(),
                      "windowshot: content runs past the fold on checklist-first-dark, checklist-in-settings-dark, "
                      "checklist-next-dark, checklist-done-dark, checklist-first-light, checklist-in-settings-light, "
                      "checklist-next-light, checklist-done-light");
            EXPECT_EQ(r.status, 1);
            flatHeight = height;
        }
        // growRows reads true again after every run, so the variable's effect lasts only for that
        // run.
        EXPECT_TRUE(QMChecklistFit::growRows()) << "the process's own setting comes back";
    }
    // The grown height comes from the last growing case and the flat one from the "0" case.
    EXPECT_GT(grownHeight, flatHeight) << "the grown rows make the window taller";
}

TEST_F(WindowshotCommand, AFolderThatCannotTakeThePictures) {
    style("stepper");
    configure({permission("microphone", Pane::microphone())});
    const auto notWritten = [](const Shots& r) { return count(r, "NOT WRITTEN "); };

    // A file where the folder should be: every picture gets its line, none is written.
    std::ofstream(home() + "/taken") << "x";
    // A plain file now sits where the folder should be made.
    folder = home() + "/taken";
    Shots r = run();
    // All 16 pictures, window and companion alike, get a NOT WRITTEN line with the system's error
    // text, and the summary counts 0 of 16.
    EXPECT_EQ(notWritten(r), 16u);
    EXPECT_EQ(r.lines.front(), "NOT WRITTEN " + path("window-summary-dark.png") + ": Not a directory");
    EXPECT_EQ(r.lines.back(), "windowshot: NOT MEASURED, 0 of 16 frames");
    EXPECT_EQ(r.status, 1);

    // A folder that cannot be made.
    folder = home() + "/unmade/shots";
    // Making this folder fails once with EACCES. The pictures then fail with "No such file or
    // directory", because the folder was never made.
    platform::Files::injectFailure(folder, platform::Files::Op::mkdir, EACCES, 1);
    r = run();
    EXPECT_EQ(notWritten(r), 16u);
    EXPECT_EQ(r.lines.front(), "NOT WRITTEN " + path("window-summary-dark.png") + ": No such file or directory");
    EXPECT_EQ(r.status, 1);

    // One picture refused: the rest are written and the count says so.
    folder = home() + "/one";
    // Only this one picture's write fails, with ENOSPC. The other 15 (9 window and 6 companion
    // pictures) are written, and the summary counts them.
    platform::Files::injectFailure(path("window-done-light.png"), platform::Files::Op::write, ENOSPC, 1);
    r = run();
    EXPECT_EQ(notWritten(r), 1u);
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(),
                        "NOT WRITTEN " + path("window-done-light.png") + ": No space left on device"),
              r.lines.end())
        << r.text;
    EXPECT_FALSE(std::filesystem::exists(path("window-done-light.png")));
    EXPECT_EQ(count(r, "wrote "), 15u);
    EXPECT_EQ(r.lines.back(), "windowshot: NOT MEASURED, 15 of 16 frames");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace murmelo::test
