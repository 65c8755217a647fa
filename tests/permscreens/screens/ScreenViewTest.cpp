// The stepper's screens drawn: light and dark 2x renders of the summary, every permission-screen state
// and the done screen into a scratch folder; one button width for the three labels and a wider one for
// a long relaunch label; a status line at least 50 high in every state; the waiting arc's pixels moving
// with the clock and standing still under reduce motion; what the widgets show and what their buttons,
// link and refreshes do.
#include "ScreensFixture.h"

#include "permscreens/DoneScreenWidget.h"
#include "permscreens/DragGuide.h"
#include "permscreens/PermissionScreenWidget.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMChecklistInk.h"
#include "permscreens/SummaryScreenWidget.h"
#include "permscreens/WaitingArcWidget.h"
#include "permscreens/WizardScreenParts.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Symbols.h"

#include <numbers>
#include <set>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

namespace murmelo::test {
namespace {

namespace Parts = WizardScreenParts;
namespace Ink = QMChecklistInk;

// Renders and inspects the real widgets built from the fixture's screen values, using the
// fixture's counters for skips, quits and continues.
class ScreenView : public ScreensTest {
protected:
    // Resizes and shows the widget, then flushes posted events, activates the layout and flushes
    // again. This makes child geometry final before any size, position or pixel is read. The
    // default size is 660 by 700.
    static void layOut(QWidget& w, int width = 660, int height = 700) {
        w.resize(width, height);
        w.show();
        QApplication::sendPostedEvents();
        if (w.layout()) w.layout()->activate();
        QApplication::sendPostedEvents();
    }
    // Uses the brand's ground when it has one. Otherwise it falls back to a fixed 0.16 grey for
    // dark or 0.98 grey for light, so renders always get an opaque backdrop.
    static QColor ground(bool dark) {
        const auto g = brand(dark).ground;
        return g ? Ink::colour(*g) : (dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : QColor::fromRgbF(0.98f, 0.98f, 0.98f));
    }
    // Distinct colours in the image: a blank render has one.
    static int colours(const QImage& image) {
        // Samples every third pixel on both axes, so a 1320-wide 2x render yields 440 columns. A
        // blank render gives one colour.
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
        return int(seen.size());
    }
    // Creates the folder on every call, so a save never depends on an earlier one.
    static std::string scratch() {
        const std::string dir = platform::Paths::temporaryDirectory() + "/wizard-screen-renders";
        platform::Files::makeDirs(dir);
        return dir;
    }
    // Renders at scale 2 and checks the width doubled, for example 660 becoming 1320. It also
    // requires more than 8 sampled colours so a blank render fails. The file is written as
    // name-light.png or name-dark.png.
    static void save(QWidget& w, bool dark, const std::string& name) {
        const QImage shot = Ink::render(w, 2, ground(dark));
        EXPECT_EQ(shot.width(), w.width() * 2) << name;
        EXPECT_GT(colours(shot), 8) << name;
        EXPECT_TRUE(shot.save(QString::fromStdString(scratch() + "/" + name + (dark ? "-dark" : "-light") + ".png")));
    }
    // A hand-filled permission with two rows to tick and a note. It drives the drag-guide state
    // and the column-text checks.
    static QMPermission manualDisk() {
        auto p = plain("disk", "Full Disk Access", Pane::fullDisk());
        p.requiresManualDrag = true;
        p.rowsToTick = {"Murmelo", "Murmelo Helper"};
        p.rowNote = "Both rows belong to Murmelo.";
        return p;
    }
    // Every state of the screen's table, staged.
    std::vector<std::pair<std::string, PermissionScreen>> states(bool dark) {
        std::vector<std::pair<std::string, PermissionScreen>> out;
        // A nonzero waited count also marks the screen as asked. A zero leaves didAsk as the
        // staging set it.
        auto add = [&](const std::string& name, QMPermission p, Staged s, int waited = 0, bool restarting = false) {
            auto screenValue = screen(std::move(p), s, murmelo(), dark);
            if (waited) screenValue.state->didAsk = true;
            screenValue.state->waitedSeconds = waited;
            screenValue.state->restarting = restarting;
            out.emplace_back(name, std::move(screenValue));
        };
        add("granted", mic(), {.granted = true, .total = 3});
        add("not-asked", mic(), {.index = 1, .total = 3});
        add("waiting", mic(), {.asked = true, .total = 3});
        // Staged at 50 seconds waited, beyond the 45 at which the ticker test sees a second middle
        // block.
        add("waiting-45", mic(), {}, 50);
        add("legacy", mic(), {.legacy = true});
        add("dead", mic(), {.dead = true});
        add("dead-relaunched", mic(), {.dead = true, .relaunched = true});
        // Asked, 10 seconds in, and marked restarting.
        add("restarting", mic(), {}, 10, true);
        add("drag-guide", manualDisk(), {});
        return out;
    }
};

// Covers both appearances for the summary, each permission-screen state and both done screens.
// Every image goes through save's width and colour checks.
TEST_F(ScreenView, RendersEveryScreenInLightAndDark) {
    for (const bool dark : {false, true}) {
        SummaryScreenWidget summary(SummaryScreen(brand(dark), murmelo(), {mic(), plain("cam", "Camera", Pane::camera(), true)},
                                                  {{"mic", true}}, nullptr, nullptr),
                                    dark);
        layOut(summary);
        save(summary, dark, "summary");
        for (auto& [name, value] : states(dark)) {
            // Flattened so the whole column renders at once instead of inside a scroll area.
            value.flattenForCapture = true;
            PermissionScreenWidget w(value);
            layOut(w);
            save(w, dark, "permission-" + name);
        }
        DoneScreenWidget doneAll(DoneScreen(brand(dark), murmelo(), {{"mic", true}}, {mic()}, nullptr), dark);
        layOut(doneAll, 660, 560);
        save(doneAll, dark, "done-all-set");
        DoneScreenWidget doneLeft(DoneScreen(brand(dark), murmelo(), {}, {mic()}, nullptr), dark);
        layOut(doneLeft, 660, 560);
        save(doneLeft, dark, "done-outstanding");
    }
}

// The three staged states share one label slot width of at least 230 by 36. A long product name
// lengthens the relaunch label enough to widen the button.
TEST_F(ScreenView, OneButtonWidthForTheThreeLabelsAndWiderForALongRelaunch) {
    std::vector<int> widths;
    for (const Staged s : {Staged{}, Staged{.asked = true}, Staged{.granted = true}}) {
        PermissionScreenWidget w(screen(mic(), s));
        layOut(w);
        widths.push_back(w.primaryButton()->width());
        EXPECT_GE(w.primaryButton()->width(), 230);
        EXPECT_GE(w.primaryButton()->height(), 36);
    }
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_EQ(widths[1], widths[2]);
    PermissionScreenWidget relaunch(
        screen(mic(), {.dead = true}, QMWizardProduct("Murmelo Dictation Professional Studio Edition", "m")));
    layOut(relaunch);
    EXPECT_GT(relaunch.primaryButton()->width(), widths[0]);
    // The arc shows only while waiting.
    PermissionScreenWidget waiting(screen(mic(), {.asked = true}));
    layOut(waiting);
    EXPECT_NE(waiting.primaryButton()->arc(), nullptr);
    EXPECT_EQ(waiting.primaryButton()->accessibleName().toStdString(),
              "Waiting for macOS to switch on Microphone. Press to open System Settings again.");
    PermissionScreenWidget open(screen(mic()));
    layOut(open);
    EXPECT_EQ(open.primaryButton()->arc(), nullptr);
    // The label is drawn in onAccent on the accent fill, in light and dark.
    for (const bool dark : {false, true}) {
        PermissionScreenWidget w(screen(mic(), {}, murmelo(), dark));
        layOut(w);
        const QImage button = Ink::render(*w.primaryButton(), 2, ground(dark));
        const QColor on = Ink::colour(brand(dark).onAccent), fill = Ink::colour(brand(dark).accent);
        // Counts pixels within 30 (summed over the three channels) of the label colour and of the
        // fill. The 20-pixel inset at 2x keeps out the rounded corners.
        int label = 0, accent = 0;
        // Inside the rounded corners, where only the fill and the label are.
        for (int y = 20; y < button.height() - 20; ++y)
            for (int x = 20; x < button.width() - 20; ++x) {
                const QColor c = button.pixelColor(x, y);
                const auto near = [&](const QColor& want) {
                    return std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) < 30;
                };
                label += near(on);
                accent += near(fill);
            }
        EXPECT_GT(label, 1000) << (dark ? "dark" : "light");
        // At the minimum 230 by 36 button, the 2x render is 460 by 72. The inner area is 420 × 32
        // = 13440 pixels, so more than 6720 must be the accent fill.
        EXPECT_GT(accent, (button.width() - 40) * (button.height() - 40) / 2) << (dark ? "dark" : "light");
    }
}

// Every staged state keeps a non-empty status line at least 50 high. This stops the button from
// moving as the text changes.
TEST_F(ScreenView, StatusLineKeepsItsHeightInEveryState) {
    for (auto& [name, value] : states(false)) {
        PermissionScreenWidget w(value);
        layOut(w);
        EXPECT_GE(w.statusLabel()->height(), 50) << name;
        EXPECT_EQ(w.statusLabel()->text().isEmpty(), false) << name;
    }
}

// Under both settings the arc has spin set, yet 0.2 seconds only changes its pixels without reduce
// motion. Advancing one more period must reproduce the earlier image.
TEST_F(ScreenView, ArcTurnsWithTheClockAndStandsStillUnderReduceMotion) {
    for (const bool reduce : {false, true}) {
        platform::AccessibilityDisplay::setReduceMotion(reduce);
        WaitingArcWidget arc(WaitingArc(BrandColor{0.1, 0.3, 0.9, 1}));
        arc.show();
        ASSERT_TRUE(arc.arc().spin);
        const QImage before = Ink::render(arc, 2, Qt::white);
        platform::Clock::advance(0.2);
        const QImage after = Ink::render(arc, 2, Qt::white);
        EXPECT_GT(colours(before), 2);
        if (reduce)
            EXPECT_EQ(before, after);
        else
            EXPECT_NE(before, after);
        // A whole turn later the arc is where it was.
        platform::Clock::advance(WaitingArc::period);
        EXPECT_EQ(Ink::render(arc, 2, Qt::white), after);
    }
}

TEST_F(ScreenView, ArcAngleIsLinearInTime) {
    WaitingArc arc(BrandColor{});
    EXPECT_EQ(arc.angle(), 0);
    arc.appear();
    const double start = platform::Clock::monotonic();
    EXPECT_NEAR(arc.angle(start + 0.45, false), std::numbers::pi, 1e-9);
    EXPECT_NEAR(arc.angle(start + 0.9 + 0.225, false), std::numbers::pi / 2, 1e-9);
    EXPECT_EQ(arc.angle(start + 0.45, true), 0);
}

// Unflattened, the column sits in a scroll area. Flattened, there is none, and the content's
// grandparent is the widget itself.
TEST_F(ScreenView, ScrollingOrFlatColumn) {
    PermissionScreenWidget scrolling(screen(mic()));
    layOut(scrolling);
    ASSERT_NE(scrolling.scrollArea(), nullptr);
    auto flatValue = screen(mic());
    flatValue.flattenForCapture = true;
    PermissionScreenWidget flat(flatValue);
    layOut(flat);
    EXPECT_EQ(flat.scrollArea(), nullptr);
    EXPECT_EQ(flat.content()->parentWidget()->parentWidget(), &flat);
}

// Without a hero the title shows the mark. With one, the mark is gone and the hero is built for
// light, so its fixed height is 100 rather than 120.
TEST_F(ScreenView, HeaderShowsTheHeroOrTheMark) {
    PermissionScreenWidget noHero(screen(mic()));
    layOut(noHero);
    EXPECT_NE(noHero.titleMark(), nullptr);
    EXPECT_EQ(noHero.hero(), nullptr);
    auto withHero = mic();
    withHero.hero = QMPermission::Hero([](bool dark) {
        auto* w = new QWidget();
        w->setFixedHeight(dark ? 120 : 100);
        return w;
    });
    PermissionScreenWidget hero(screen(withHero));
    layOut(hero);
    EXPECT_EQ(hero.titleMark(), nullptr);
    ASSERT_NE(hero.hero(), nullptr);
    EXPECT_EQ(hero.hero()->height(), 100);
    EXPECT_EQ(hero.stepLabel()->text().toStdString(), "Step 1 of 1");
}

// The hand-filled disk screen shows one middle block with its instruction, both rows, the note and
// the drag guide. The dead, relaunched screen shows a numbered step and the repair title, but no
// guide.
TEST_F(ScreenView, ColumnShowsTheChosenBlocks) {
    PermissionScreenWidget disk(screen(manualDisk()));
    layOut(disk);
    ASSERT_EQ(disk.middleBlocks().size(), 1u);
    const auto texts = disk.columnTexts();
    const auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("Turn on both of these entries. macOS treats them as separate apps, and Murmelo only works when both are on:"));
    EXPECT_TRUE(has("Murmelo Helper"));
    EXPECT_TRUE(has("Both rows belong to Murmelo."));
    EXPECT_NE(disk.dragGuide(), nullptr);
    PermissionScreenWidget dead(screen(mic(), {.dead = true, .relaunched = true}));
    layOut(dead);
    const auto deadTexts = dead.columnTexts();
    EXPECT_NE(std::find(deadTexts.begin(), deadTexts.end(), "3."), deadTexts.end());
    EXPECT_NE(std::find(deadTexts.begin(), deadTexts.end(), PermissionScreen::repairTitle), deadTexts.end());
    EXPECT_EQ(dead.dragGuide(), nullptr);
}

TEST_F(ScreenView, ButtonsAndTheLinkRunTheirActions) {
    PermissionScreenWidget w(screen(mic(), {.asked = true}));
    layOut(w);
    ASSERT_NE(w.skipButton(), nullptr);
    EXPECT_EQ(w.skipButton()->text().toStdString(), "Skip for now");
    w.skipButton()->click();
    EXPECT_EQ(skips, 1);
    // The status line carries a qm-wizard link. Emitting linkActivated with it counts one quit.
    EXPECT_TRUE(w.statusLabel()->text().contains("href=\"qm-wizard://quit-and-reopen\""));
    emit w.statusLabel()->linkActivated("qm-wizard://quit-and-reopen");
    EXPECT_EQ(quits, 1);
    // Pressing the primary button asks and redraws.
    PermissionScreenWidget fresh(screen(mic()));
    layOut(fresh);
    // Clicking runs the same path as primaryAction: it opens the pane and relabels the button to
    // waiting. The granted screen has no skip button, and its click continues.
    fresh.primaryButton()->click();
    QApplication::sendPostedEvents();
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{Pane::microphone()});
    EXPECT_EQ(fresh.primaryButton()->text().toStdString(), "Waiting for macOS");
    PermissionScreenWidget granted(screen(mic(), {.granted = true}));
    layOut(granted);
    EXPECT_EQ(granted.skipButton(), nullptr);
    granted.primaryButton()->click();
    EXPECT_EQ(continues, 1);
}

// The drag panel for screen is left up by the first primaryAction. It survives the first
// appearance and a granted-to-granted refresh, and closes only when a refresh turns not granted
// into granted.
TEST_F(ScreenView, RefreshCarriesTheStateAndConfirmsOnlyAnArrivingGrant) {
    auto recording = plain("screen", "Screen Recording", Pane::screenRecording());
    screen(recording).primaryAction();
    ASSERT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("screen"));
    // Shown already granted: no confirmation on first appearance, nor for granted to granted.
    PermissionScreenWidget w(screen(recording, {.granted = true}));
    layOut(w);
    w.refresh(screen(recording, {.granted = true}));
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("screen"));
    // Off, the person asks, then the grant arrives.
    w.refresh(screen(recording));
    w.primaryButton()->click();
    // A refresh with a fresh screen value keeps didAsk, so the button still reads waiting.
    EXPECT_TRUE(w.screen().state->didAsk);
    w.refresh(screen(recording));
    EXPECT_TRUE(w.screen().state->didAsk);  // carried over
    EXPECT_EQ(w.primaryButton()->text().toStdString(), "Waiting for macOS");
    w.refresh(screen(recording, {.granted = true}));
    EXPECT_FALSE(QMDragCompanion::shared().permissionID);
    EXPECT_EQ(w.primaryButton()->text().toStdString(), "Continue");
}

// Forty-five one-second ticks, each followed by draining the main run loop, bring waitedSeconds to
// 45 and a second middle block.
TEST_F(ScreenView, TheTickerRedrawsTheWaitingScreen) {
    PermissionScreenWidget w(screen(mic()));
    layOut(w);
    w.primaryButton()->click();
    for (int i = 0; i < 45; ++i) {
        platform::Clock::advance(1);
        platform::RunLoop::main().drainPosted();
    }
    QApplication::sendPostedEvents();
    EXPECT_EQ(w.screen().state->waitedSeconds, 45);
    ASSERT_EQ(w.middleBlocks().size(), 2u);
    // A second that changes nothing shown leaves the column alone.
    QLabel* status = w.statusLabel();
    platform::Clock::advance(1);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(w.statusLabel(), status);
    const auto texts = w.columnTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), PermissionScreen::staleHintTitle), texts.end());
    // Hidden and with nothing drained, three more seconds leave the count at the 46 already
    // reached.
    w.hide();
    platform::Clock::advance(3);
    EXPECT_EQ(w.screen().state->waitedSeconds, 46);
}

// Texts of up to 40 repeated sentences make the content taller than the viewport. The button and
// status line must still end within the 700-high window.
TEST_F(ScreenView, LongTextsScrollAndKeepTheActionsInTheWindow) {
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "A sentence of ten words that goes on and on. ";
    auto p = QMPermission("long", longText.substr(0, 400), longText, std::vector<std::string>(6, longText.substr(0, 400)),
                          longText, Pane::microphone(), [] { return false; });
    PermissionScreenWidget w(screen(p));
    layOut(w, 660, 700);
    ASSERT_NE(w.scrollArea(), nullptr);
    EXPECT_GT(w.content()->height(), w.scrollArea()->viewport()->height());
    const QPoint buttonAt = w.primaryButton()->mapTo(&w, QPoint(0, 0));
    EXPECT_LE(buttonAt.y() + w.primaryButton()->height(), 700);
    const QPoint statusAt = w.statusLabel()->mapTo(&w, QPoint(0, 0));
    EXPECT_LE(statusAt.y() + w.statusLabel()->height(), 700);
    // Without benefit or bullets the screen still draws its boundary and actions.
    PermissionScreenWidget bare(screen(QMPermission("bare", "Bare", "", {}, "", Pane::camera(), [] { return false; })));
    layOut(bare);
    EXPECT_EQ(bare.primaryButton()->text().toStdString(), "Open Bare Settings");
}

// Refreshes that keep the same number of blocks must not move the scroll bar or take the focus.
TEST_F(ScreenView, RefreshesThatKeepTheBlocksKeepTheScrollPositionAndTheFocus) {
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "A sentence of ten words that goes on and on. ";
    auto p = QMPermission("long", "Long", longText, std::vector<std::string>(6, longText.substr(0, 400)), longText,
                          Pane::microphone(), [] { return false; });
    PermissionScreenWidget w(screen(p));
    layOut(w, 660, 700);
    ASSERT_NE(w.scrollArea(), nullptr);
    auto bar = [&w] { return w.scrollArea()->verticalScrollBar(); };
    ASSERT_GT(bar()->maximum(), 0) << "the column must scroll for this test";
    const auto blocks = w.middleBlocks().size();

    // Scrolled to its end, the person waits for the grant; readings come in, the same each time.
    bar()->setValue(bar()->maximum());
    // Ten identical refreshes, each followed by processing events, must leave the bar at its
    // maximum and the skip button focused.
    w.skipButton()->setFocus();
    for (int i = 0; i < 10; ++i) {
        w.refresh(screen(p));
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        ASSERT_EQ(w.middleBlocks().size(), blocks);
        EXPECT_GT(bar()->maximum(), 0) << i;
        EXPECT_EQ(bar()->value(), bar()->maximum()) << "refresh " << i << " moved the column";
        EXPECT_EQ(w.window()->focusWidget(), w.skipButton()) << "refresh " << i << " took the focus";
    }
    // Part way down stays part way down, also when the person pressed the button and it now waits.
    const int middle = bar()->maximum() / 2;
    bar()->setValue(middle);
    w.primaryButton()->setFocus();
    w.primaryButton()->click();
    w.refresh(screen(p));
    QApplication::processEvents();
    ASSERT_EQ(w.middleBlocks().size(), blocks);
    EXPECT_EQ(w.primaryButton()->text().toStdString(), "Waiting for macOS");
    EXPECT_EQ(bar()->value(), middle);
    EXPECT_EQ(w.window()->focusWidget(), w.primaryButton());
    // Another permission's screen starts at the top.
    w.refresh(screen(plain("screen", "Screen Recording", Pane::screenRecording())));
    QApplication::processEvents();
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(ScreenView, ClearedServicesAndASettingsRestartRedrawAtOnce) {
    PermissionScreenWidget w(screen(mic()));
    layOut(w);
    ASSERT_EQ(w.middleBlocks().size(), 1u);
    // Adding to the shared repair status and draining the run loop grows the column from one
    // middle block to two, with no explicit refresh.
    QMLegacyIdentityRepair::Status::shared().add({"Microphone"});
    platform::RunLoop::main().drainPosted();
    QApplication::sendPostedEvents();
    EXPECT_EQ(w.middleBlocks().size(), 2u);
}

// Destroying a screen for another permission leaves the screen panel up. Destroying the screen's
// own one clears it.
TEST_F(ScreenView, TakingTheScreenAwayHidesItsOwnPanel) {
    auto recording = plain("screen", "Screen Recording", Pane::screenRecording());
    screen(recording).primaryAction();
    {
        PermissionScreenWidget other(screen(mic()));
        layOut(other);
    }
    EXPECT_EQ(QMDragCompanion::shared().permissionID, std::optional<std::string>("screen"));
    {
        PermissionScreenWidget own(screen(recording));
        layOut(own);
    }
    EXPECT_FALSE(QMDragCompanion::shared().permissionID);
}

// The granted microphone row gets a filled check and no tag. The camera row, built with plain's
// extra true, gets an empty circle and a tag.
TEST_F(ScreenView, SummaryRowsAndButtons) {
    int starts = 0, notNows = 0;
    SummaryScreenWidget w(SummaryScreen(brand(), murmelo(), {mic(), plain("cam", "Camera", Pane::camera(), true)},
                                        {{"mic", true}}, [&] { ++starts; }, [&] { ++notNows; }));
    layOut(w);
    ASSERT_EQ(w.rows().size(), 2u);
    EXPECT_EQ(w.rowMarks()[0]->name(), "checkmark.circle.fill");
    EXPECT_EQ(w.rowMarks()[1]->name(), "circle");
    EXPECT_EQ(w.rowTags()[0], nullptr);
    EXPECT_NE(w.rowTags()[1], nullptr);
    // The standard brand's card line decides the hairline.
    EXPECT_EQ(w.rows()[0]->border().has_value(), brand().cardLine.has_value());
    EXPECT_EQ(w.titleLabel()->text().toStdString(), "Set up Murmelo");
    w.startButton()->click();
    w.notNowButton()->click();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(notNows, 1);
    // The footnote must fit within 660 minus 56, which is 604.
    EXPECT_LE(w.footnoteLabel()->width(), 660 - 56);
}

// Clearing only the card line leaves rows with a fill and no border.
TEST_F(ScreenView, SummaryWithoutACardLineDrawsNoHairline) {
    QMResolvedBrand lineless = brand();
    lineless.cardLine.reset();
    SummaryScreenWidget w(SummaryScreen(lineless, murmelo(), {mic()}, {}, nullptr, nullptr));
    layOut(w);
    ASSERT_EQ(w.rows().size(), 1u);
    EXPECT_FALSE(w.rows()[0]->border());
    EXPECT_TRUE(w.rows()[0]->fill());
}

// The done screen's button runs the close callback once.
TEST_F(ScreenView, DoneScreenButtonCloses) {
    int closes = 0;
    DoneScreenWidget w(DoneScreen(brand(), murmelo(), {}, {mic()}, [&] { ++closes; }));
    layOut(w, 660, 560);
    EXPECT_EQ(w.titleLabel()->text().toStdString(), "Ready when you are.");
    w.doneButton()->click();
    EXPECT_EQ(closes, 1);
}

// Each symbol name the screens use must be known to the symbol lookup.
TEST_F(ScreenView, AddedSymbolsAreKnown) {
    for (const char* name : {"checkmark.circle.fill", "circle", "hand.raised.fill", "arrow.triangle.2.circlepath",
                             "gearshape.arrow.triangle.2.circlepath", "square.and.arrow.down.on.square",
                             "exclamationmark.triangle.fill"})
        EXPECT_TRUE(platform::Symbols::has(name)) << name;
}

}  // namespace
}  // namespace murmelo::test
