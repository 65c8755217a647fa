// The update card on the virtual desktop: the presentation rule, where it goes (a sheet on the main
// window, else centred), every way it ends, what "Update Now" does for each kind of card, the silent
// checkbox, and its renders.
#include "update/QMUpdate.h"
#include "update/QMUpdateCardPanel.h"
#include "update/QMUpdateCardWidget.h"
#include "update/QMUpdateExperience.h"
#include "update/QMUpdatePrimaryButtonStyle.h"

#include "platform/Application.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"
#include "platform/URLOpener.h"
#include "tests/support/TestHome.h"
#include "tests/update/UpdateFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

namespace X = QMUpdateExperience;
using murmelo::QMUpdateCardPanel;
using murmelo::QMUpdateCardWidget;

// The table drives `shouldPresent(version, pending, showing, last, critical, preview)`. A card
// shows when something is pending, no card already shows, and the version differs from the
// remembered one by exact text ("2.1" and "2.1.0" differ). A critical update overrides the
// same-version rule. A preview ignores pending and remembered state, but a showing card still
// blocks it.
TEST(CardRule, ShouldPresent) {
    struct Case {
        const char* label;
        const char* version;
        bool pending, showing;
        std::optional<std::string> last;
        bool critical, preview, want;
    };
    for (const Case& c : {
             Case{"a new version", "2.1", true, false, "2.0", false, false, true},
             Case{"never shown", "2.1", true, false, std::nullopt, false, false, true},
             Case{"an empty version is still a version", "", true, false, "2.0", false, false, true},
             Case{"the same version", "2.1", true, false, "2.1", false, false, false},
             Case{"the same version, critical", "2.1", true, false, "2.1", true, false, true},
             Case{"exact text only", "2.1", true, false, "2.1.0", false, false, true},
             Case{"a card already shows", "2.1", true, true, "2.0", true, false, false},
             Case{"nothing pending", "2.1", false, false, "2.0", true, false, false},
             Case{"a preview with nothing pending", "9.9.9", false, false, "9.9.9", false, true, true},
             Case{"a preview while a card shows", "9.9.9", true, true, std::nullopt, false, true, false},
         })
        EXPECT_EQ(X::shouldPresent(c.version, c.pending, c.showing, c.last, c.critical, c.preview), c.want) << c.label;
}

// The fixture sets a virtual clock, installs version 2.0 (build 300) under the test home, records
// swaps instead of performing them, and replaces relaunch and exit hooks. It also opens a titled,
// closable, resizable main window in front, so a card can attach to it as a sheet.
class Card : public ::testing::Test {
protected:
    murmelo::test::SwapRecorder swaps;
    std::unique_ptr<platform::AppWindow> main;
    std::string installed;
    std::vector<std::vector<std::string>> relaunches;

    void SetUp() override {
        QMUpdate::resetForTesting();
        platform::Clock::useVirtual(1'800'000'000.0);
        platform::URLOpener::reset();
        platform::Application::shared();
        X::appName = "Murmelo";
        X::notesURL.reset();
        X::accent = platform::Color::sRGB(0.2, 0.5, 0.9);
        installed = murmelo::test::home() + "/Applications/Murmelo.app";
        murmelo::test::writeInfo(installed, murmelo::test::murmeloInfo("2.0", "300"));
        QMUpdate::setTargetBundlePath(installed);
        swaps.install();
        // Each relaunch records its argv and returns an empty optional in place of a string.
        QMUpdate::startRelaunch.set([this](const std::vector<std::string>& argv) -> std::optional<std::string> {
            relaunches.push_back(argv);
            return std::nullopt;
        });
        // Exit becomes a no-op, so the test process survives "Update Now".
        QMUpdate::exitProcess.set([](int) {});
        main = std::make_unique<platform::AppWindow>(
            platform::Rect{100, 100, 800, 600},
            platform::WindowStyle::titled | platform::WindowStyle::closable | platform::WindowStyle::resizable);
        main->setTitle("Murmelo");
        main->orderFront();
    }
    // The order matters: dismiss the card, run its posted work, destroy the window, then flush
    // both queues. This way no queued update work outlives the reset.
    void TearDown() override {
        X::dismissCard();
        platform::RunLoop::main().drainPosted();
        main.reset();
        QMUpdate::q().flush();
        QMUpdate::logQ().flush();
        platform::URLOpener::reset();
        platform::Clock::useReal();
        QMUpdate::resetForTesting();
    }
    // `stage` holds a build-400 appcast entry, with a bundle path under tmp named after the
    // version, which makes that version pending.
    void stage(const std::string& version, bool critical = false, std::optional<std::string> notes = std::nullopt,
               std::optional<std::string> link = std::nullopt) {
        QMUpdate::Appcast entry;
        entry.version = version;
        entry.build = 400;
        entry.critical = critical;
        entry.notes = notes;
        entry.notesURL = link;
        QMUpdate::hold(murmelo::test::home() + "/tmp/QMUpdate-murmelo-" + version + "-400/Murmelo.app", entry);
    }
    // Returns null when no card window exists or the window is not a `QMUpdateCardPanel`.
    static QMUpdateCardWidget* widget() {
        auto* panel = dynamic_cast<QMUpdateCardPanel*>(X::cardWindow());
        return panel ? panel->widget : nullptr;
    }
    // Reads the remembered version as a string. It yields nothing when the key is absent and, as
    // `ShownOnceAVersionEvenAfterARelaunch` shows, when a number is stored there.
    static std::optional<std::string> remembered() {
        return platform::Defaults::standard().string(X::kCardShownVersion);
    }
};

// Each ending gets a fresh version, so the remembered-version check is new every round. Only the
// fifth ending, "Update Now", installs, so the single recorded swap carries mark "2.5", with
// relaunch and foreground set.
TEST_F(Card, ASheetOnTheMainWindowWhoseEveryEndingLeavesNoCard) {
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"Later", [] { widget()->laterButton()->click(); }},
        {"Escape", [] { EXPECT_TRUE(platform::AppWindows::performStandardAction("cancelOperation:")); }},
        {"the Close command", [] { EXPECT_TRUE(platform::AppWindows::performStandardAction("performClose:")); }},
        {"the sheet's end", [this] { main->endSheet(*X::cardWindow(), 0); }},
        {"Update Now", [] { widget()->updateNowButton()->click(); }},
    };
    int n = 0;
    for (const auto& [label, end] : endings) {
        // The versions run "2.1" to "2.5", one per ending in list order.
        const std::string version = "2." + std::to_string(++n);
        stage(version);
        X::presentCard(version);
        ASSERT_NE(X::cardWindow(), nullptr) << label;
        EXPECT_EQ(X::cardHost(), main.get()) << label;
        EXPECT_EQ(X::cardWindow()->sheetParent(), main.get()) << label;
        EXPECT_EQ(X::cardWindow()->styleMask(), QMUpdateCardPanel::style);
        EXPECT_EQ(remembered(), std::optional<std::string>(version)) << label;
        // Whichever way the card ends, both the card window and its host must be cleared at once.
        end();
        EXPECT_EQ(X::cardWindow(), nullptr) << label;
        EXPECT_EQ(X::cardHost(), nullptr) << label;
        // Posted work and the update queue are drained so effects from one ending cannot spill
        // into the next round.
        platform::RunLoop::main().drainPosted();
        QMUpdate::q().flush();
    }
    ASSERT_EQ(swaps.calls.size(), 1u) << "only Update Now installs";
    EXPECT_TRUE(swaps.calls[0].relaunch && swaps.calls[0].foreground);
    EXPECT_EQ(swaps.calls[0].mark, std::optional<std::string>("2.5"));
}

// In each arrangement the main window cannot take a sheet: miniaturised, already carrying its own
// sheet, or closed with only a panel in front. The card then stands alone, visible, with no host
// and no sheet parent.
TEST_F(Card, CentredWhenNoOrdinaryWindowCanCarryIt) {
    struct Case {
        const char* label;
        std::function<void(platform::AppWindow&)> arrange;
    };
    // The window's own sheet is an alert, a panel as the platform's alerts are.
    platform::AppWindow ownSheet({0, 0, 300, 200}, platform::WindowStyle::titled, true);
    platform::AppWindow panel({0, 0, 300, 200}, platform::WindowStyle::titled, true);
    for (const Case& c : {Case{"miniaturised", [](platform::AppWindow& w) { w.miniaturize(); }},
                          Case{"covered by its own sheet", [&](platform::AppWindow& w) { w.beginSheet(ownSheet); }},
                          Case{"absent, only a panel", [&](platform::AppWindow& w) {
                                   w.close();
                                   panel.orderFront();
                               }}}) {
        // The remembered version is forgotten every round; otherwise "3.0" would be suppressed
        // after the first case.
        X::dismissCard();
        platform::Defaults::standard().remove(X::kCardShownVersion);
        stage("3.0");
        c.arrange(*main);
        X::presentCard("3.0");
        ASSERT_NE(X::cardWindow(), nullptr) << c.label;
        EXPECT_EQ(X::cardHost(), nullptr) << c.label;
        EXPECT_EQ(X::cardWindow()->sheetParent(), nullptr) << c.label;
        EXPECT_TRUE(X::cardWindow()->isVisible()) << c.label;
        X::dismissCard();
        EXPECT_FALSE(X::cardWindow()) << c.label;
        // The arrangement is undone so the next case starts from an ordinary front main window.
        if (ownSheet.sheetParent()) main->endSheet(ownSheet, 0);
        main->deminiaturize();
        main->orderFront();
    }
}

// Presenting "2.2" while "2.1" shows does nothing at all, not even remember "2.2". After
// dismissal, "2.1" stays suppressed because it is remembered.
TEST_F(Card, ShownOnceAVersionEvenAfterARelaunch) {
    stage("2.1");
    X::presentCard("2.1");
    ASSERT_TRUE(X::cardWindow());
    X::presentCard("2.2");
    EXPECT_EQ(remembered(), std::optional<std::string>("2.1")) << "presenting while a card shows remembers nothing";
    X::dismissCard();
    X::presentCard("2.1");
    EXPECT_FALSE(X::cardWindow()) << "the same version again";
    // The key is read from the store, as the next launch would.
    platform::Defaults::standard().setInteger(X::kCardShownVersion, 2);
    stage("2");
    X::presentCard("2");
    EXPECT_TRUE(X::cardWindow()) << "a number under the key is no version";
}

// With nothing staged, an ordinary card neither shows nor is remembered. The third argument forces
// a card anyway; its "Update Now" relaunches into build 2.2 (420) already on disk instead of
// swapping, and the third argv element lacks " -g ".
TEST_F(Card, NothingStagedShowsNothingUnlessRelaunchOnly) {
    X::presentCard("2.1");
    EXPECT_FALSE(X::cardWindow());
    EXPECT_FALSE(remembered());
    murmelo::test::writeInfo(installed, murmelo::test::murmeloInfo("2.2", "420"));
    X::presentCard("2.2 (420)", false, true);
    ASSERT_TRUE(X::cardWindow());
    widget()->updateNowButton()->click();
    EXPECT_FALSE(X::cardWindow());
    ASSERT_EQ(relaunches.size(), 1u) << "relaunches into the build on disk";
    EXPECT_EQ(relaunches[0][2].find(" -g "), std::string::npos) << "in front";
    EXPECT_TRUE(swaps.calls.empty());
}

// The same critical version presents on every attempt, as the loop shows by presenting "2.1"
// twice. It has no Later button, yet Escape and the Close command both dismiss it.
TEST_F(Card, ACriticalCardComesEveryTimeWithoutLaterYetClosesFromTheKeyboard) {
    stage("2.1", true);
    for (const char* action : {"cancelOperation:", "performClose:"}) {
        X::presentCard("2.1");
        ASSERT_TRUE(X::cardWindow()) << action;
        EXPECT_EQ(widget()->laterButton(), nullptr);
        EXPECT_TRUE(X::cardWindow()->validateUserInterfaceItem("performClose:")) << "the Close command stays enabled";
        EXPECT_TRUE(platform::AppWindows::performStandardAction(action));
        EXPECT_FALSE(X::cardWindow()) << action;
    }
}

// The second argument marks a preview. It is not remembered, and even after the queue is flushed
// its button has caused no swap and no relaunch.
TEST_F(Card, ThePreviewIsNotRememberedAndItsButtonOnlyClosesIt) {
    X::presentCard("9.9.9", true);
    ASSERT_TRUE(X::cardWindow());
    EXPECT_FALSE(remembered());
    widget()->updateNowButton()->click();
    EXPECT_FALSE(X::cardWindow());
    QMUpdate::q().flush();
    EXPECT_TRUE(swaps.calls.empty());
    EXPECT_TRUE(relaunches.empty());
}

// The silent-install switch is written the moment the box is clicked, not when the card closes.
// Later keeps it, and the next card's box starts from the switch.
TEST_F(Card, TickingTheBoxThenLaterLeavesSilentInstallsOn) {
    QMUpdate::setSilentWhenActive(false);
    stage("2.1");
    X::presentCard("2.1");
    ASSERT_TRUE(widget());
    EXPECT_FALSE(widget()->checkbox()->isChecked());
    widget()->checkbox()->click();
    EXPECT_TRUE(QMUpdate::silentWhenActive()) << "written at once";
    widget()->laterButton()->click();
    EXPECT_TRUE(QMUpdate::silentWhenActive());
    // The next card starts from the switch.
    stage("2.2");
    X::presentCard("2.2");
    EXPECT_TRUE(widget()->checkbox()->isChecked());
}

// The staged notes replace the default text, and the staged link wins over the adopted
// `X::notesURL`. A link with a non-web scheme is dropped. In every case the title is "<appName>
// <version> is ready" and the card is 380 wide.
TEST_F(Card, TextsNotesAndLink) {
    struct Case {
        const char* label;
        std::optional<std::string> notes, ownLink, adoptedLink;
        const char* wantNotes;
        std::optional<std::string> wantLink;
    };
    for (const Case& c : {Case{"nothing", std::nullopt, std::nullopt, std::nullopt, murmelo::QMUpdateCardView::defaultNotes,
                               std::nullopt},
                          Case{"the staged notes and link", "Faster start.", "https://a.example/2", "https://b.example",
                               "Faster start.", "https://a.example/2"},
                          Case{"the adopted link", std::nullopt, std::nullopt, "https://b.example",
                               murmelo::QMUpdateCardView::defaultNotes, "https://b.example"},
                          Case{"a link that is no web address", std::nullopt, "murmelo://reset", std::nullopt,
                               murmelo::QMUpdateCardView::defaultNotes, std::nullopt}}) {
        X::dismissCard();
        platform::Defaults::standard().remove(X::kCardShownVersion);
        // The adopted link is set before staging and presenting, so the card sees it when built.
        X::notesURL = c.adoptedLink;
        stage("2.1", false, c.notes, c.ownLink);
        X::presentCard("2.1");
        ASSERT_TRUE(widget()) << c.label;
        EXPECT_EQ(widget()->titleLabel()->text().toStdString(), "Murmelo 2.1 is ready") << c.label;
        EXPECT_EQ(widget()->notesLabel()->text().toStdString(), c.wantNotes) << c.label;
        EXPECT_EQ(widget()->linkLabel() != nullptr, c.wantLink.has_value()) << c.label;
        EXPECT_EQ(murmelo::QMUpdateCardView::link(), c.wantLink) << c.label;
        EXPECT_EQ(widget()->width(), 380) << c.label;
    }
}

// Each combination is rendered at scale 2, saved and reloaded. The "Update Now" capsule is sampled
// 8 px inside its left end, doubling widget coordinates for the scale, and must match
// `legible(accent)` within 0.02. Later is absent only on critical cards.
TEST_F(Card, RendersNormalAndCriticalInLightAndDarkWithTheLegibleFill) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The expected fill is computed once from the light-appearance value of the legible accent and
    // used for every render.
    const QColor fill = [] {
        const auto rgb = murmelo::QMUpdatePrimaryButtonStyle::legible(X::accent).srgb(false);
        return QColor::fromRgbF(float(rgb->r), float(rgb->g), float(rgb->b));
    }();
    for (bool critical : {false, true}) {
        for (bool dark : {false, true}) {
            platform::System::setDarkAppearance(dark);
            X::dismissCard();
            platform::Defaults::standard().remove(X::kCardShownVersion);
            stage("2.1", critical);
            X::presentCard("2.1");
            ASSERT_TRUE(widget());
            QImage image = widget()->render(2);
            EXPECT_EQ(image.width(), 380 * 2);
            const QString path =
                dir.filePath(QString("card-%1-%2@2x.png").arg(critical ? "critical" : "normal", dark ? "dark" : "light"));
            ASSERT_TRUE(image.save(path));
            const QImage back(path);
            // The button's capsule: a pixel a little inside its left end, on the label's line.
            auto* button = widget()->updateNowButton();
            const QPoint at = button->mapTo(widget(), QPoint(8, button->height() / 2));
            const QColor seen = back.pixelColor(at.x() * 2, at.y() * 2);
            EXPECT_NEAR(seen.redF(), fill.redF(), 0.02) << path.toStdString();
            EXPECT_NEAR(seen.greenF(), fill.greenF(), 0.02) << path.toStdString();
            EXPECT_NEAR(seen.blueF(), fill.blueF(), 0.02) << path.toStdString();
            EXPECT_EQ(widget()->laterButton() == nullptr, critical);
        }
    }
    // Light appearance is restored so later tests do not inherit dark mode.
    platform::System::setDarkAppearance(false);
}

}  // namespace
