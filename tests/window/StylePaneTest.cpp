// The Style pane: tabs, tone clicks (saves, events in order, two notices, the formal note), putting an
// app into a surface, the icon row, every sample sentence against the style rules, and the renders
// of every tab in both appearances judged by their pixels.
#include "window/StylePane.h"

#include "core/Stats.h"
#include "format/AppRules.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/InstalledApps.h"
#include "platform/OpenPanel.h"
#include "platform/Paths.h"
#include "platform/Symbols.h"
#include "polishsettings/CardText.h"
#include "polishsettings/PolishCard.h"
#include "polishsettings/PolishSegments.h"
#include "tests/window/PaneLookup.h"
#include "tests/window/WindowFixture.h"
#include "window/MainWindowRender.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"
#include "window/SettingsPane.h"

#include <QApplication>
#include <QLabel>

#include <set>

namespace murmelo::test {
namespace {

// Fixture shared by the Style pane tests. The open panel is reset in both SetUp and TearDown, so
// scripted answers and recorded requests do not carry over. Each configChanged post appends the
// counts of dictionary.edited and style.changed as "edited/style", showing which events were
// recorded before each notice.
class StylePaneTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        pastCachedLookups(kNow);
        platform::OpenPanel::reset();
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            MurmeloWindow::configChanged, [this](const platform::Notification&) {
                ++posts_;
                // What had been recorded when each notice went out: the events' order against the posts.
                order_.push_back(std::to_string(events("dictionary.edited")) + "/" +
                                 std::to_string(events("style.changed")));
            });
        // One store per test, shared by every pane that test builds, so state written through one
        // pane is seen by the next.
        store_ = MurmeloStore::make();
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token_);
        platform::OpenPanel::reset();
        WindowTest::TearDown();
    }
    std::unique_ptr<StylePane> pane(bool dark = false) {
        auto p = std::make_unique<StylePane>(store_, dark);
        p->resize(980, 1400);
        p->show();
        QApplication::processEvents();
        return p;
    }
    // Turns icons into bundle ids, marking assigned ones with a trailing "*", so a whole row
    // compares as one list of strings.
    static std::vector<std::string> iconIDs(const std::vector<StylePane::RowIcon>& icons) {
        std::vector<std::string> out;
        for (const auto& i : icons) out.push_back(i.bundleID + (i.assigned ? "*" : ""));
        return out;
    }
    std::shared_ptr<MurmeloStore> store_;
    uint64_t token_ = 0;
    int posts_ = 0;
    std::vector<std::string> order_;
};

TEST_F(StylePaneTest, TabsChooseTheSurfaceOrThePolishAndRulesSection) {
    auto p = pane();
    EXPECT_NE(shown(*p, "tab:Personal messages"), nullptr);
    shown(*p, "card:formal:selected");
    // Selecting a tab writes the store's surface and retitles the banner.
    p->selectSurface(StyleSurface::email);
    drain();
    EXPECT_EQ(store_->styleSurface(), StyleSurface::email);
    EXPECT_EQ(label(*p, "bannerTitle"), "This style applies in all major email apps");
    // The cleanup tab replaces the banner with an embedded SettingsPane showing five groups.
    p->selectCleanup();
    drain();
    ASSERT_NE(p->cleanupPointer(), nullptr);
    EXPECT_EQ(p->cleanupPointer()->shownGroups(),
              (std::vector<std::string>{"Polish", "App by app", "Punctuation engine", "Text", "Per-app rules"}));
    EXPECT_EQ(shown(*p, "banner"), nullptr);
    // The embedded section stays the same view across a configuration change.
    SettingsPane* kept = p->cleanupPointer();
    store_->config.modify([](FormatterConfig& c) { c.vocabulary.push_back("Norvane"); });
    drain();
    EXPECT_EQ(p->cleanupPointer(), kept);
    // Switching tabs saves nothing and records nothing.
    EXPECT_EQ(posts_, 0);
    EXPECT_EQ(events("style.changed"), 0);
    // No configuration file exists, so nothing was saved.
    EXPECT_FALSE(platform::Files::exists(Formatter::configURL()));
    // Leaving the pane turns "Polish and rules" off; the surface stays.
    p->hide();
    EXPECT_FALSE(store_->styleCleanup());
    EXPECT_EQ(store_->styleSurface(), StyleSurface::email);
}

TEST_F(StylePaneTest, AToneClickSavesRecordsAndPostsTwiceEvenForTheChosenCard) {
    auto p = pane();
    EXPECT_NE(shown(*p, "card:formal:selected"), nullptr);
    EXPECT_EQ(label(*p, "formalNote"), StylePane::formalNote);
    p->chooseTone(StyleTone::casual);
    drain();
    // Only the personal surface gets an entry. Work has none and still reads as formal, as checked
    // below.
    EXPECT_EQ(Formatter::load().styleTones, (std::map<std::string, std::string>{{"personal", "casual"}}));
    // Two notices per click: one from the store's save and one from the pane.
    EXPECT_EQ(posts_, 2);
    // The store's save records "dictionary.edited" and posts; then "style.changed" and the pane's post.
    EXPECT_EQ(order_, (std::vector<std::string>{"1/0", "1/1"}));
    EXPECT_EQ(label(*p, "formalNote"), "<none>");
    EXPECT_NE(shown(*p, "card:casual:selected"), nullptr);
    EXPECT_EQ(Formatter::load().tone(StyleSurface::work), StyleTone::formal);

    p->chooseTone(StyleTone::casual);  // the chosen card again
    // Nothing changed, yet the click still saves, records both events and posts twice, so every
    // count doubles.
    EXPECT_EQ(posts_, 4);
    EXPECT_EQ(events("dictionary.edited"), 2);
    EXPECT_EQ(events("style.changed"), 2);

    p->chooseTone(StyleTone::formal);  // stored explicitly, the note back
    drain();
    // formal is written as an entry rather than by removing personal's entry.
    EXPECT_EQ(Formatter::load().styleTones, (std::map<std::string, std::string>{{"personal", "formal"}}));
    EXPECT_EQ(label(*p, "formalNote"), StylePane::formalNote);
    EXPECT_EQ(label(*p, "promise"), StylePane::promise);
}

TEST_F(StylePaneTest, EverySampleIsTheStyleRulesSentenceAndTheThreeCardsDiffer) {
    auto p = pane();
    // For each surface in the raw-word table, each of its three cards shows StyleTones::example
    // for its tone. A set of size 3 proves the three sentences differ.
    for (const auto& [surface, word] : RawWords<StyleSurface>::table) {
        p->selectSurface(surface);
        drain();
        std::set<std::string> sentences;
        const auto tones = StyleSurfaces::tones(surface);
        ASSERT_EQ(tones.size(), 3u);
        for (StyleTone tone : tones) {
            const std::string name = std::string("card:") + std::string(rawValue(tone));
            QWidget* card = shown(*p, QString::fromStdString(name));
            // The selected card's name carries ":selected", so both names are tried.
            if (!card) card = shown(*p, QString::fromStdString(name + ":selected"));
            ASSERT_NE(card, nullptr) << word << " " << name;
            const std::string shownText = label(*card, "sentence");
            EXPECT_EQ(shownText, StyleTones::example(tone, surface)) << word << " " << name;
            sentences.insert(shownText);
        }
        EXPECT_EQ(sentences.size(), 3u) << word;
    }
    // The documented ones, as a reader checks them.
    EXPECT_EQ(StyleTones::example(StyleTone::casual, StyleSurface::personal),
              "Hey are you free for lunch tomorrow? Let's do 12 if that works for you");
    EXPECT_EQ(StyleTones::example(StyleTone::veryCasual, StyleSurface::personal),
              "hey are you free for lunch tomorrow? let's do 12 if that works for you");
    EXPECT_EQ(StyleTones::example(StyleTone::excited, StyleSurface::other),
              "So far, I am enjoying the new workout routine!");
}

TEST_F(StylePaneTest, PuttingAnAppIntoASurfaceReplacesItsEntryAndShowsItOnce) {
    // install returns the app's path, which the open panel is later scripted to answer.
    const std::string slack = platform::InstalledApps::install("com.tinyspeck.slackmacgap", "Slack");
    auto p = pane();
    EXPECT_EQ(iconIDs(StylePane::icons(store_->config(), StyleSurface::personal)),
              (std::vector<std::string>{"com.apple.MobileSMS"}))
        << "built-in faces that are not installed are left out";

    platform::OpenPanel::script(std::nullopt);  // a cancel: nothing at all
    p->assignApplication();
    EXPECT_EQ(posts_, 0);
    EXPECT_EQ(events("style.changed"), 0);
    // The request is recorded even when cancelled, and its title names the current surface.
    const auto req = platform::OpenPanel::requests().back();
    EXPECT_EQ(req.title, "Put an app in Personal messages");
    EXPECT_EQ(req.prompt, "Use this app");
    EXPECT_EQ(req.directory, "/Applications");
    EXPECT_EQ(req.allowedTypes, std::vector<std::string>{"com.apple.application-bundle"});

    platform::OpenPanel::script(std::vector<std::string>{slack});
    p->assignApplication();
    drain();
    // The bundle id is stored against "personal". As with a tone click, two notices are posted and
    // one style.changed is recorded.
    EXPECT_EQ(Formatter::load().styleApps.at("com.tinyspeck.slackmacgap"), "personal");
    EXPECT_EQ(posts_, 2);
    EXPECT_EQ(events("style.changed"), 1);
    const auto icons = StylePane::icons(store_->config(), StyleSurface::personal);
    // Assigned icons come after the built-in ones and are marked.
    EXPECT_EQ(iconIDs(icons), (std::vector<std::string>{"com.apple.MobileSMS", "com.tinyspeck.slackmacgap*"}));
    EXPECT_EQ(icons.back().tooltip, "Slack (you put this here)");
    EXPECT_NE(shown(*p, "icon:com.tinyspeck.slackmacgap"), nullptr);
    // Work messages still shows Slack among its own apps.
    EXPECT_EQ(iconIDs(StylePane::icons(store_->config(), StyleSurface::work)),
              (std::vector<std::string>{"com.tinyspeck.slackmacgap"}));

    // Into another surface: the entry moves.
    p->selectSurface(StyleSurface::other);
    drain();
    p->assignApplication();
    // The map holds one entry, now "other": assigning replaces the earlier surface.
    EXPECT_EQ(Formatter::load().styleApps, (std::map<std::string, std::string>{{"com.tinyspeck.slackmacgap", "other"}}));
    // Mail into Email, where it is built in: stored, no second icon.
    p->selectSurface(StyleSurface::email);
    platform::OpenPanel::script(std::vector<std::string>{"/System/Applications/Mail.app"});
    p->assignApplication();
    EXPECT_EQ(Formatter::load().styleApps.at("com.apple.mail"), "email");
    // The built-in app is stored, but its icon appears once and unmarked.
    EXPECT_EQ(iconIDs(StylePane::icons(store_->config(), StyleSurface::email)),
              (std::vector<std::string>{"com.apple.mail"}));
    // A bundle without an identifier: nothing stored, nothing shown, no event.
    const std::string bare = platform::Paths::join(platform::Paths::home(), "Bare.app");
    // A directory holding only Contents has no identifier to read.
    platform::Files::makeDirs(bare + "/Contents");
    platform::OpenPanel::script(std::vector<std::string>{bare});
    const int postsBefore = posts_;
    p->assignApplication();
    EXPECT_EQ(posts_, postsBefore);
}

TEST_F(StylePaneTest, TheIconRowShowsAtMostFourFacesAndThreeOfThePersonsAppsSorted) {
    // Installs every built-in face of work, each named after the part after its last dot.
    for (const auto& id : StyleSurfaces::faces(StyleSurface::work)) platform::InstalledApps::install(id, id.substr(id.rfind('.') + 1));
    for (const char* id : {"com.e.Five", "com.a.One", "com.d.Four", "com.c.Three", "com.b.Two"})
        platform::InstalledApps::install(id, std::string(id).substr(6));
    FormatterConfig config;
    for (const char* id : {"com.e.Five", "com.a.One", "com.d.Four", "com.c.Three", "com.b.Two"}) config.styleApps[id] = "work";
    config.styleApps["COM.MICROSOFT.TEAMS"] = "work";  // a built-in app of the surface, in other case
    config.styleApps["com.example.gone"] = "work";     // sorts after the others: never among the three
    config.styleApps["com.aaa.gone"] = "work";         // uninstalled: no icon, takes no place
    config.styleApps["com.f.Elsewhere"] = "Work";      // not the surface's exact value
    EXPECT_EQ(StylePane::assignedHere(config, StyleSurface::work),
              (std::vector<std::string>{"com.a.One", "com.aaa.gone", "com.b.Two"}));
    EXPECT_EQ(iconIDs(StylePane::icons(config, StyleSurface::work)),
              (std::vector<std::string>{"com.tinyspeck.slackmacgap", "com.microsoft.teams2", "com.microsoft.teams",
                                        "com.linkedin.LinkedIn", "com.a.One*", "com.b.Two*"}));
    EXPECT_EQ(StylePane::addTooltip(StyleSurface::work), "Put another app in Work messages");
    EXPECT_EQ(StylePane::cardTooltip(StyleTone::formal), "Leaves your text exactly as Murmelo produced it.");
    EXPECT_EQ(StylePane::cardTooltip(StyleTone::excited),
              "More exclamations. Your words are never changed, only how they are punctuated and cased.");
}

TEST_F(StylePaneTest, UnknownStoredWordsReadAsDefaultsAndStayStored) {
    FormatterConfig config;
    config.styleTones = {{"personal", "shouty"}};
    config.styleApps = {{"com.apple.mail", "moon"}};
    Formatter::save(config);
    store_->reload();
    auto p = pane();
    EXPECT_NE(shown(*p, "card:formal:selected"), nullptr);
    p->selectSurface(StyleSurface::work);
    // A tone chosen on another surface saves the file, yet the unknown words for personal and the
    // mail entry are written back unchanged.
    p->chooseTone(StyleTone::excited);
    const auto after = Formatter::load();
    EXPECT_EQ(after.styleTones.at("personal"), "shouty");
    EXPECT_EQ(after.styleApps.at("com.apple.mail"), "moon");
}

// ---- renders: every tab, light and dark, judged by pixels ----

// The share of pixels near the accent colour in a region of the image.
int accentPixels(const QImage& img, const QRect& r, const QColor& accent) {
    // Counts pixels whose red, green and blue each differ from the accent by less than 40. For
    // example, accent (0,120,250) matches (30,100,220). The loops clamp the rectangle to the
    // image, so a strip partly outside it is read only where it overlaps.
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
                std::abs(c.blue() - accent.blue()) < 40)
                ++n;
        }
    return n;
}

TEST_F(StylePaneTest, RendersOfEveryTabAreDrawnWholeWithTheChosenCardOutlined) {
    const std::string folder = platform::Paths::join(platform::Paths::home(), "renders");
    platform::Files::makeDirs(folder);
    // Work is set to casual, so its tab outlines a different card from the other tabs.
    store_->config.modify([](FormatterConfig& c) { c.setTone(StyleTone::casual, StyleSurface::work); });
    // Cleared before drawing, so the final symbol check covers only these renders.
    platform::Symbols::resetLog();
    for (bool dark : {false, true}) {
        for (const auto& [surface, word] : RawWords<StyleSurface>::table) {
            const std::string name = std::string(dark ? "dark" : "light") + "/style-" + std::string(word);
            store_->styleSurface.set(surface);
            // Cleanup off, so each render shows a surface tab rather than the embedded section.
            store_->styleCleanup.set(false);
            StylePane pane(store_, dark);
            // Lays the content out at width 980, so clipped can report any text that no longer
            // fits.
            CardText::fit(*pane.content(), 980);
            EXPECT_TRUE(CardText::clipped(*pane.content()).empty()) << name << ": a text is cut off";
            // The pixels come from a separate render of the store's state, while card positions
            // come from pane. The outline checks rely on both laying out alike.
            const QImage img = StylePane::render(store_, dark);
            img.save(QString::fromStdString(folder + "/" + std::string(dark ? "dark" : "light") + "-style-" +
                                            std::string(word) + ".png"));
            EXPECT_FALSE(MainWindowRender::isEffectivelyBlank(img)) << name;
            EXPECT_FALSE(MainWindowRender::isCutOff(img)) << name;
            // Each sample lies wholly inside its card.
            for (QWidget* sample : pane.content()->findChildren<QWidget*>("sample")) {
                QWidget* card = sample->parentWidget();
                // The sample's rectangle in its card's coordinates.
                const QRect inCard(sample->mapTo(card, QPoint(0, 0)), sample->size());
                EXPECT_TRUE(QRect(QPoint(0, 0), card->size()).contains(inCard)) << name;
            }
            // The chosen card carries the accent outline; the others do not.
            const QColor accent = CardText::ink(Brand::accent(dark));
            for (QWidget* card : pane.content()->findChildren<QWidget*>()) {
                const QString id = card->objectName();
                if (!id.startsWith("card:")) continue;
                const QPoint at = card->mapTo(pane.content(), QPoint(0, 0));
                // The left edge strip, 2 px wide at 2 pixels a point, away from the corners.
                const QRect edge(at.x() * 2, (at.y() + 20) * 2, 3, (card->height() - 40) * 2);
                const int hits = accentPixels(img, edge, accent);
                // The strip has three columns. More hits than its height means a solid outline,
                // while fewer than a quarter of its height means none.
                if (id.endsWith(":selected"))
                    EXPECT_GT(hits, edge.height()) << name << " " << id.toStdString();
                else
                    EXPECT_LT(hits, edge.height() / 4) << name << " " << id.toStdString();
            }
        }
        // Then one cleanup render per appearance, whose five groups must make it taller than 1200
        // pixels.
        store_->styleCleanup.set(true);
        const std::string name = std::string(dark ? "dark" : "light") + "/style-cleanup";
        const QImage img = StylePane::render(store_, dark);
        EXPECT_FALSE(MainWindowRender::isEffectivelyBlank(img)) << name;
        EXPECT_FALSE(MainWindowRender::isCutOff(img)) << name;
        EXPECT_GT(img.height(), 1200) << name << ": the five groups are drawn";
    }
    EXPECT_EQ(platform::Symbols::unknownNames(), std::vector<std::string>{}) << "every symbol drawn exists";
}

TEST_F(StylePaneTest, TheEmbeddedPolishCardSavesTheMainWindowsStore) {
    // Set before the pane is built, so the embedded section exists from the start.
    store_->styleCleanup.set(true);
    auto p = pane();
    ASSERT_NE(p->cleanupPointer(), nullptr);
    PolishCard* card = nullptr;  // the card has no meta-object of its own: found by its C++ type
    for (QWidget* w : p->cleanupPointer()->findChildren<QWidget*>())
        if (auto* c = dynamic_cast<PolishCard*>(w); c && c->isVisibleTo(p.get())) card = c;
    ASSERT_NE(card, nullptr);
    ASSERT_FALSE(card->rows().empty());
    const PolishPlace place = card->rows()[0].place;
    ASSERT_NE(card->rows()[0].segments, nullptr);
    card->rows()[0].segments->click(0);  // "every word" for the first place
    drain();
    const auto stored = Formatter::load().polishPlaces;
    // Places are keyed by their raw value, and clicking segment 0 stores "everyWord".
    ASSERT_EQ(stored.count(std::string(rawValue(place))), 1u);
    EXPECT_EQ(stored.at(std::string(rawValue(place))), "everyWord");
    EXPECT_EQ(store_->config().polishPlaces, stored) << "the card changed the store it was given";
}

TEST_F(StylePaneTest, TheRootViewShowsTheStylePane) {
    MurmeloWindow window;
    auto view = window.renderableView(Pane::style, QSize(980, 640), false, StyleSurface::work, false, false);
    // The panes have no meta-object of their own: found by their C++ type.
    int found = 0;
    // Exactly one StylePane among all descendants of the rendered view.
    for (QWidget* w : view->findChildren<QWidget*>()) found += dynamic_cast<StylePane*>(w) != nullptr;
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace murmelo::test
