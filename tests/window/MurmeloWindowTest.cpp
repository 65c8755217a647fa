// The main window's owner: stepping that never wraps, what `show` does and in which order, the window
// record and its kept frame across a relaunch, the sidebar (engine line, clicks, colours) and the
// off-screen view's switches, with a fixture store that never writes the person's files.
#include "tests/window/WindowFixture.h"

#include "core/Brand.h"
#include "core/Prefs.h"
#include "format/Formatter.h"
#include "platform/Application.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"
#include "polishsettings/CardText.h"
#include "polishsettings/PolishCard.h"
#include "polishsettings/PolishStore.h"
#include "tests/support/StatCount.h"
#include "transforms/TransformStore.h"
#include "window/DictationsPane.h"
#include "window/MurmeloRootView.h"
#include "window/MurmeloStore.h"
#include "transforms/TransformsPaneState.h"
#include "window/MurmeloWindow.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace murmelo::test {
namespace {

// SetUp resets the screens and deletes the kept window frame, so every test's first window opens
// at the centred default rather than at a frame left by an earlier test such as the relaunch one.
class MainWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        platform::Screens::reset();
        platform::Defaults::standard().remove(platform::AppWindow::autosaveKey(MurmeloWindow::frameAutosaveName));
    }
    void TearDown() override {
        // renderableView with fixtures sets these statics, and they outlive the window, so they
        // are cleared here; the engine goes back to onDevice because the engine-line test changes
        // it.
        DictationsPane::copiedFixture.reset();
        PolishCard::fixtureSuggestions.reset();
        Prefs::setSpeechEngine(SpeechEngine::onDevice);
        WindowTest::TearDown();
    }
};

// Sidebar order is dictations, insights, dictionary, snippets, style, transforms, settings, and
// stepping clamps to that range: transforms (index 5) by 3 gives 8, held at 6 (settings); insights
// (1) by -5 gives -4, held at 0 (dictations).
TEST_F(MainWindow, SteppingStopsAtTheEndsAndNeverWraps) {
    struct Case {
        Pane from;
        int by;
        Pane to;
    };
    const Case cases[] = {
        {Pane::settings, 1, Pane::settings},     {Pane::dictations, -1, Pane::dictations},
        {Pane::transforms, 3, Pane::settings},   {Pane::insights, -5, Pane::dictations},
        {Pane::insights, -1, Pane::dictations},  {Pane::transforms, 1, Pane::settings},
        {Pane::snippets, 0, Pane::snippets},     {Pane::dictations, 0, Pane::dictations},
        {Pane::settings, 0, Pane::settings},     {Pane::dictations, 5, Pane::transforms},
        {Pane::settings, -5, Pane::insights},    {Pane::dictations, 1, Pane::insights},
        {Pane::settings, -1, Pane::transforms},  {Pane::snippets, 99, Pane::settings},
        {Pane::snippets, -99, Pane::dictations},
    };
    // One owner serves every case, and each case sets its starting pane first, so no case depends
    // on the one before it.
    MurmeloWindow owner;
    for (const auto& c : cases) {
        owner.store()->pane.set(c.from);
        owner.stepPane(c.by);
        EXPECT_EQ(owner.store()->pane(), c.to) << Panes::title(c.from) << " by " << c.by;
    }
}

TEST_F(MainWindow, SteppingNeitherReloadsNorCountsNorMakesAWindow) {
    MurmeloWindow owner;
    // The history is written after the owner exists, so any entries in the store afterwards could
    // only come from a reload.
    writeHistory({row("2027-01-15T07:00:00Z", "on disk")});
    const int64_t before = statCount("settings.opened");
    owner.stepPane(1);
    EXPECT_EQ(owner.store()->pane(), Pane::insights);
    EXPECT_TRUE(owner.store()->entries().empty());
    EXPECT_EQ(statCount("settings.opened"), before);
    EXPECT_EQ(owner.window(), nullptr);
    EXPECT_FALSE(owner.isKey());
    EXPECT_FALSE(owner.isEditingText());
}

TEST_F(MainWindow, ShowSetsThePaneReloadsThenBringsTheWindowUpBeforeActivatingAndCountsEveryCall) {
    MurmeloWindow owner;
    writeHistory({row("2027-01-15T07:00:00Z", "on disk")});
    // What the store held when the history arrived, and what the window was when the app activated.
    std::vector<Pane> paneAtReload;
    // Records the pane at the first notification that carries entries, which is the moment the
    // reload lands; later notifications are ignored.
    const auto token = owner.store()->observe([&] {
        if (!owner.store()->entries().empty() && paneAtReload.empty()) paneAtReload.push_back(owner.store()->pane());
    });
    struct AtActivation {
        bool ignoring, key, visible;
        Pane pane;
        int64_t counted;
    };
    std::vector<AtActivation> seen;
    // Stands in for activation and takes a snapshot of the window's key and visible state, the
    // pane and the counter at that moment, so the test can see the order of steps inside show.
    platform::Application::ActivateIgnoringImpl spy = [&](platform::Application&, bool ignoring) {
        auto* w = owner.window();
        seen.push_back({ignoring, w && w->isKey(), w && w->isVisible(), owner.store()->pane(),
                        statCount("settings.opened")});
    };
    // Paired with the same exchange at the end of the test, so the spy is active only inside this
    // test.
    platform::Application::shared().exchangeActivateIgnoring(spy);
    const int64_t before = statCount("settings.opened");

    owner.show(Pane::snippets);
    ASSERT_EQ(paneAtReload.size(), 1u);
    EXPECT_EQ(paneAtReload[0], Pane::snippets) << "the pane is set before the reload";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].ignoring);
    EXPECT_TRUE(seen[0].key && seen[0].visible) << "key and front before the activation";
    // The counter is unchanged while activation runs, so the event is recorded only after
    // activation.
    EXPECT_EQ(seen[0].counted, before) << "the event comes last";
    EXPECT_EQ(statCount("settings.opened"), before + 1);
    EXPECT_TRUE(owner.isKey());

    // Shown again while in front: same window, reloaded, counted again.
    platform::AppWindow* first = owner.window();
    // Two rows now, so two entries afterwards prove that showing an already visible window still
    // reloads.
    writeHistory({row("2027-01-15T07:30:00Z", "newer"), row("2027-01-15T07:00:00Z", "on disk")});
    owner.show(Pane::insights);
    EXPECT_EQ(owner.window(), first);
    EXPECT_EQ(owner.store()->entries().size(), 2u);
    EXPECT_EQ(statCount("settings.opened"), before + 2);

    // Closed, then shown again: the same window comes back.
    first->performClose();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(owner.isKey());
    owner.show(Pane::dictations);
    EXPECT_EQ(owner.window(), first);
    EXPECT_TRUE(first->isVisible());
    // One activation per show call, whether the window was hidden, visible or closed.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(statCount("settings.opened"), before + 3);

    platform::Application::shared().exchangeActivateIgnoring(spy);
    // The observer captures locals by reference and must be removed before they go out of scope.
    owner.store()->unobserve(token);
}

TEST_F(MainWindow, TheWindowIsCentredTitledAndKeptOpenWhenClosed) {
    MurmeloWindow owner;
    owner.show(Pane::dictations);
    platform::AppWindow& w = *owner.window();
    // Read as an opaque mask value; only its equality is checked.
    EXPECT_EQ(w.styleMask(), 15u);
    EXPECT_EQ(w.title(), "Murmelo");
    EXPECT_TRUE(w.titlebarAppearsTransparent);
    const platform::Rect f = w.frame();
    EXPECT_EQ(f.width, 980);
    EXPECT_EQ(f.height, 640);
    const platform::Rect v = platform::Screens::main()->visibleFrame;
    // A tolerance of one pixel absorbs the rounding from halving odd widths; the vertical position
    // is checked only as lying inside the visible frame.
    EXPECT_NEAR(f.x + f.width / 2, v.x + v.width / 2, 1) << "centred across";
    EXPECT_GT(f.y, v.y);
    EXPECT_LT(f.y + f.height, v.y + v.height);
    EXPECT_EQ(w.frameAutosaveName(), "MurmeloMainWindow");
    EXPECT_EQ(w.minWidth, 760);
    EXPECT_EQ(w.minHeight, 520);
    EXPECT_FALSE(w.isReleasedWhenClosed());
    EXPECT_FALSE(w.isRestorable());
    EXPECT_GE(owner.rootView()->minimumWidth(), 900);
    EXPECT_GE(owner.rootView()->minimumHeight(), 560);
}

// The first scope's owner is destroyed before the relaunch, so the second window can only get
// 100,120,1100,700 from the kept frame. The unsound strings are malformed, have the wrong number
// of fields, a zero or negative size, a NaN, trailing text, or a position far outside the screens,
// and each must leave the centred 980x640 frame fully in place.
TEST_F(MainWindow, AResizedFrameComesBackInTheNextRunUnlessItIsUnsound) {
    platform::Rect centred;
    {
        MurmeloWindow firstRun;
        firstRun.show(Pane::dictations);
        centred = firstRun.window()->frame();
        firstRun.window()->setFrame({100, 120, 1100, 700});
    }
    {
        MurmeloWindow relaunch;
        relaunch.show(Pane::dictations);
        const platform::Rect f = relaunch.window()->frame();
        EXPECT_EQ(f.x, 100);
        EXPECT_EQ(f.y, 120);
        EXPECT_EQ(f.width, 1100);
        EXPECT_EQ(f.height, 700);
    }
    const std::string key = platform::AppWindow::autosaveKey("MurmeloMainWindow");
    const char* unsound[] = {"garbage", "", "1 2 3", "10 20 0 640", "10 20 980 -1", "nan 20 980 640",
                             "10 20 980 640 extra", "9000 9000 980 640", "-5000 100 980 640"};
    for (const char* kept : unsound) {
        // Overwrites the key before each new owner reads it, so every case is judged on its own
        // string.
        platform::Defaults::standard().setString(key, kept);
        MurmeloWindow relaunch;
        relaunch.show(Pane::dictations);
        const platform::Rect f = relaunch.window()->frame();
        EXPECT_EQ(f.x, centred.x) << kept;
        EXPECT_EQ(f.y, centred.y) << kept;
        EXPECT_EQ(f.width, 980) << kept;
        EXPECT_EQ(f.height, 640) << kept;
    }
}

TEST_F(MainWindow, EditingTextIsAFocusedEditableFieldOfTheShownWindow) {
    MurmeloWindow owner;
    owner.show(Pane::dictations);
    // Lets pending focus and activation events run before the key state is read.
    QApplication::processEvents();
    EXPECT_TRUE(owner.isKey());
    EXPECT_FALSE(owner.isEditingText());
    auto* root = static_cast<MurmeloRootView*>(owner.rootView());
    auto* pane = dynamic_cast<DictationsPane*>(root->paneView());
    ASSERT_NE(pane, nullptr);
    pane->searchField()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(owner.isEditingText());
    pane->searchField()->setReadOnly(true);
    // Making the field read-only turns the answer false without moving focus, so editability is
    // part of the test and focus alone is not enough.
    EXPECT_FALSE(owner.isEditingText());
}

// The label is read again only when a configChanged post arrives, whatever its object: none,
// changedOutside, or an unrelated name. Cloud and automatic both give the second-read line.
TEST_F(MainWindow, TheEngineLineFollowsEveryConfigurationPost) {
    Prefs::setSpeechEngine(SpeechEngine::onDevice);
    auto store = MurmeloStore::make();
    MurmeloRootView root(store, false);
    const std::string onMac = "Everything is transcribed on this Mac.";
    const std::string second = "Transcribed on this Mac, with a second read by the engine you chose in Settings.";
    EXPECT_EQ(root.engineLabel()->text().toStdString(), onMac);
    struct Step {
        SpeechEngine engine;
        std::optional<std::string> object;
        std::string line;
    };
    const Step steps[] = {{SpeechEngine::cloud, std::nullopt, second},
                          {SpeechEngine::onDevice, std::string(MurmeloWindow::changedOutside), onMac},
                          {SpeechEngine::automatic, std::string("murmelo.accountDictionarySync.applied"), second}};
    for (const auto& s : steps) {
        Prefs::setSpeechEngine(s.engine);
        // Each step's line differs from the one before, so this inequality shows the preference
        // change alone did not update the label.
        EXPECT_NE(root.engineLabel()->text().toStdString(), s.line) << "read again only on a post";
        if (s.object)
            platform::NotificationCenter::defaultCenter().post(MurmeloWindow::configChanged, *s.object);
        else
            platform::NotificationCenter::defaultCenter().post(MurmeloWindow::configChanged);
        // Lets the posted notification reach the view before the label is read.
        drain();
        EXPECT_EQ(root.engineLabel()->text().toStdString(), s.line);
    }
}

// Clicking the shown pane still counts but keeps the same view; clicking another pane builds a new
// view, while state held in the store, such as the query, survives.
TEST_F(MainWindow, ASidebarClickShowsItsPaneAndCountsEvenWhenAlreadyShown) {
    auto store = MurmeloStore::make();
    MurmeloRootView root(store, false);
    ASSERT_EQ(root.shownPane(), Pane::dictations);
    QWidget* dictations = root.paneView();
    store->query.set("kept");
    const int64_t before = statCount("settings.opened");
    root.button(Pane::dictations)->click();
    EXPECT_EQ(statCount("settings.opened"), before + 1);
    EXPECT_EQ(root.paneView(), dictations) << "the shown pane is not made again";
    EXPECT_EQ(store->pane(), Pane::dictations);

    root.button(Pane::snippets)->click();
    EXPECT_EQ(statCount("settings.opened"), before + 2);
    EXPECT_EQ(store->pane(), Pane::snippets);
    EXPECT_EQ(root.shownPane(), Pane::snippets);
    EXPECT_NE(root.paneView(), dictations);
    EXPECT_EQ(store->query(), "kept") << "the store's state outlives the pane view";
    for (Pane p : Panes::allCases()) EXPECT_EQ(root.button(p)->focusPolicy(), Qt::NoFocus);
}

// Fills the image with magenta before rendering, so any pixel the widget fails to paint shows up
// as magenta against the expected colours.
QImage draw(QWidget& w) {
    w.show();
    QApplication::processEvents();
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    w.render(&p);
    return img;
}

// Compares only red, green and blue, ignoring alpha, each within the tolerance.
bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(MainWindow, TheSidebarIsOnItsGroundAndTheShownPaneSitsOnTheAccentFill) {
    for (bool dark : {false, true}) {
        MurmeloWindow owner;
        auto root = owner.renderableView(Pane::snippets, QSize(980, 640), false, StyleSurface::personal, false, dark);
        const QImage img = draw(*root);
        const QMColor g = MurmeloRootView::sidebarGround(dark);
        const QColor ground = QColor::fromRgbF(g.red, g.green, g.blue);
        // Low in the sidebar, under the buttons and above the engine line.
        EXPECT_TRUE(near(img.pixelColor(100, 470), ground)) << dark << " " << img.pixelColor(100, 470).name().toStdString();
        auto* shown = static_cast<MurmeloRootView*>(root.get())->button(Pane::snippets);
        auto* other = static_cast<MurmeloRootView*>(root.get())->button(Pane::insights);
        // The point is six pixels in from the button's right edge and four pixels down, to sample
        // the fill.
        const QPoint inShown = shown->mapTo(root.get(), QPoint(shown->width() - 6, 4));
        const QPoint inOther = other->mapTo(root.get(), QPoint(other->width() - 6, 4));
        const QColor accent = CardText::ink(Brand::accent(dark));
        const double a = dark ? 0.18 : 0.10;
        const QColor blended = QColor::fromRgbF(g.red + (accent.redF() - g.red) * a,
                                                g.green + (accent.greenF() - g.green) * a,
                                                g.blue + (accent.blueF() - g.blue) * a);
        // The tolerance is widened to 4 here to cover rounding in the blend.
        EXPECT_TRUE(near(img.pixelColor(inShown), blended, 4))
            << dark << " " << img.pixelColor(inShown).name().toStdString() << " vs " << blended.name().toStdString();
        EXPECT_TRUE(near(img.pixelColor(inOther), ground)) << "no fill behind the others";
    }
}

// Loops over every pane, first without fixtures and then with them. A fixture-only flag set on one
// pass must be false on the next pane, so each renderableView call resets these statics as well as
// setting them. Without fixtures, the person's own history is what the store shows.
TEST_F(MainWindow, TheOffScreenViewSetsEachPanesSwitchesOnlyWithFixtures) {
    writeHistory({row("2027-01-15T07:00:00Z", "the person's own")});
    MurmeloWindow owner;
    for (bool fixtures : {false, true}) {
        for (Pane pane : Panes::allCases()) {
            auto view = owner.renderableView(pane, QSize(980, 640), fixtures, StyleSurface::email, true, false);
            const auto& s = *owner.store();
            const std::string at = Panes::title(pane) + (fixtures ? " with fixtures" : " without");
            EXPECT_EQ(s.pane(), pane) << at;
            EXPECT_EQ(s.styleSurface(), StyleSurface::email) << at;
            EXPECT_TRUE(s.styleCleanup()) << at;
            EXPECT_EQ(s.dictionaryLearning(), fixtures && pane == Pane::dictionary) << at;
            EXPECT_EQ(TransformsPaneState::signedOutFixture, fixtures && pane == Pane::transforms) << at;
            EXPECT_EQ(s.holdsFixtures(), fixtures) << at;
            EXPECT_EQ(static_cast<MurmeloRootView*>(view.get())->shownPane(), pane) << at;
            EXPECT_EQ(view->size(), QSize(980, 640)) << at;
            if (fixtures && pane == Pane::dictations) {
                ASSERT_TRUE(DictationsPane::copiedFixture) << at;
                // The copied fixture is the text of the first entry in the first group of the
                // store's grouped entries.
                EXPECT_EQ(*DictationsPane::copiedFixture, s.grouped().front().second.front().t);
            } else {
                EXPECT_FALSE(DictationsPane::copiedFixture) << at;
            }
            if (fixtures) {
                EXPECT_EQ(s.config().appRules, MurmeloStore::fixtureAppRules()) << at;
                EXPECT_EQ(s.snippets().size(), 3u) << at;
                EXPECT_EQ(s.corrections().size(), 3u) << at;
                EXPECT_EQ(s.config().vocabulary.size(), 4u) << at;
                EXPECT_TRUE(PolishCard::fixtureSuggestions) << at;
            } else {
                ASSERT_EQ(s.entries().size(), 1u) << at;
                EXPECT_EQ(s.entries()[0].text, "the person's own") << at;
            }
        }
    }
    // Even after fourteen off-screen renders, no window exists.
    EXPECT_EQ(owner.window(), nullptr) << "an off-screen view makes no window";
}

// A store holding fixtures drops every save path tried here: the embedded card's save, the config
// save and a cleared transforms list. Disk keeps the person's vocabulary, substitutions and
// transforms, and no edit is counted.
TEST_F(MainWindow, AStoreHoldingFixturesWritesNothingUntilItIsReloaded) {
    FormatterConfig mine;
    mine.vocabulary = {"Ostrava"};
    Formatter::save(mine);
    const auto transformsBefore = TransformStore::load();
    MurmeloWindow owner;
    const int64_t before = statCount("dictionary.edited");
    auto view = owner.renderableView(Pane::style, QSize(980, 640), true, StyleSurface::personal, true, false);
    // What an embedded card does when someone touches it during a render.
    ASSERT_TRUE(PolishStore::window().save);
    PolishStore::window().save();
    owner.store()->save();
    owner.store()->transforms.modify([](std::vector<Transform>& all) { all.clear(); });
    owner.store()->saveTransforms();
    EXPECT_EQ(Formatter::load().vocabulary, mine.vocabulary);
    // Empty substitutions on disk show the fixture corrections held in the store were not written.
    EXPECT_TRUE(Formatter::load().substitutions.empty());
    EXPECT_EQ(TransformStore::load(), transformsBefore);
    EXPECT_EQ(statCount("dictionary.edited"), before);

    // Back on the real data, saving works again.
    owner.store()->reload();
    owner.store()->config.modify([](FormatterConfig& c) { c.vocabulary.push_back("Brno"); });
    owner.store()->save();
    EXPECT_EQ(Formatter::load().vocabulary, (std::vector<std::string>{"Ostrava", "Brno"}));
}

}  // namespace
}  // namespace murmelo::test
