// The Dictations pane as drawn: the copied badge on the clock, showing what was said, the search
// focus, the empty states and chips, the recording actions, removing a version, renders read by their
// pixels in light and dark at 2x, and a long history built a page at a time.
#include "tests/window/WindowFixture.h"

#include "core/Brand.h"
#include "input/AudioKeep.h"
#include "platform/Pasteboard.h"
#include "platform/Symbols.h"
#include "platform/URLOpener.h"
#include "tests/support/StatCount.h"
#include "tests/support/TestHome.h"
#include "window/DictationsPane.h"
#include "window/MurmeloStore.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace murmelo::test {
namespace {

// Each test gets a fresh store from MurmeloStore::make() and starts with no copied-row fixture.
// Teardown also clears the kept-audio directory and the URL opener, because these are static and
// would otherwise carry over into the next test.
class Dictations : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        DictationsPane::copiedFixture.reset();
        store = MurmeloStore::make();
    }
    void TearDown() override {
        DictationsPane::copiedFixture.reset();
        AudioKeep::setTestDir(std::nullopt);
        platform::URLOpener::reset();
        WindowTest::TearDown();
    }
    // isVisibleTo(&root) judges visibility against the root rather than the screen, so widgets
    // count even though most tests never show the pane, while rows hidden by a filter are left
    // out.
    static std::vector<QWidget*> shown(QWidget& root, const char* name) {
        std::vector<QWidget*> out;
        for (QWidget* w : root.findChildren<QWidget*>(name))
            if (w->isVisibleTo(&root)) out.push_back(w);
        return out;
    }
    // Only the first visible match is read. The two sentinel strings let a failing EXPECT_EQ print
    // why nothing was read instead of crashing.
    static std::string textOf(QWidget& root, const char* name) {
        const auto found = shown(root, name);
        if (found.empty()) return "<none>";
        auto* l = qobject_cast<QLabel*>(found[0]);
        return l ? l->text().toStdString() : "<not a label>";
    }
    // The press and release are sent straight to the widget at its centre, synchronously. The
    // release carries NoButton as the button state because no button is held once it is released.
    static void click(QWidget* w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    // The visible text label of the row with key `t`.
    static QWidget* rowText(QWidget& pane, const std::string& t) {
        // Rows are matched by their "t" property, the entry's key. The result is nullptr when no
        // visible row has that key.
        for (QWidget* r : shown(pane, "row"))
            if (r->property("t").toString().toStdString() == t) return r->findChild<QWidget*>("text");
        return nullptr;
    }
    std::shared_ptr<MurmeloStore> store;
};

// The first copy is at time 0 and the second at 1.0 s, so the badge must outlive the first copy's
// 1.6 s and end only 1.6 s after the second copy, at 2.6 s.
TEST_F(Dictations, TwoCopiesASecondApartMoveTheBadgeAndItGoes1point6sAfterTheLast) {
    store->entries.set(MurmeloStore::fixtureEntries());
    DictationsPane pane(store);
    pane.resize(900, 700);
    const auto& rows = store->entries();
    ASSERT_FALSE(pane.badge().row());

    click(rowText(pane, rows[0].t));
    EXPECT_EQ(pane.badge().row(), rows[0].t);
    EXPECT_EQ(platform::Pasteboard::general()->string(), rows[0].text);
    // Advancing the clock alone fires nothing; drain() then runs whatever the advance made due,
    // and the other steps below repeat that pairing.
    platform::Clock::advance(1.0);
    drain();
    // Copying the edited text puts that text on the pasteboard and moves the badge, with no wait
    // for the first badge to end.
    pane.copyRow(rows[2].edited.value(), rows[2]);
    EXPECT_EQ(pane.badge().row(), rows[2].t) << "the badge moves to the second row at once";
    EXPECT_EQ(platform::Pasteboard::general()->string(), "TEST: Sample three.");
    ASSERT_EQ(shown(pane, "CopiedToast").size(), 1u);

    platform::Clock::advance(0.7);  // the first copy's 1.6 s are over
    drain();
    EXPECT_EQ(pane.badge().row(), rows[2].t);
    // The clock is now at 2.55 s, 1.55 s after the second copy, so the badge must still be there:
    // its time runs from the latest copy.
    platform::Clock::advance(0.85);
    drain();
    EXPECT_EQ(pane.badge().row(), rows[2].t);
    platform::Clock::advance(0.1);  // 1.6 s after the second copy
    drain();
    EXPECT_FALSE(pane.badge().row());
    EXPECT_TRUE(shown(pane, "CopiedToast").empty());
    // The click and the direct copyRow call each count once.
    EXPECT_EQ(statCount("history.copied"), 2);
}

TEST_F(Dictations, ShowingWhatWasSaidCountsOnceAndCopiesThoseWords) {
    store->entries.set(MurmeloStore::fixtureEntries());
    DictationsPane pane(store);
    const auto row = store->entries()[1];  // cleaned up: raw kept
    // Entry 1 of the fixture has a raw text kept beside the cleaned-up one, so the original can be
    // shown.
    pane.perform(row, DictationsModel::Act::showOriginal);
    EXPECT_TRUE(pane.showsOriginal(row.t));
    EXPECT_EQ(qobject_cast<QLabel*>(rowText(pane, row.t))->text().toStdString(), *row.raw);
    const auto menu = pane.rowMenu(row, true);
    EXPECT_EQ(menu[0].actions[0].title, "Show the cleaned-up version");

    // While the original is shown, a click copies the raw words rather than the cleaned-up ones.
    click(rowText(pane, row.t));
    EXPECT_EQ(platform::Pasteboard::general()->string(), *row.raw);
    EXPECT_EQ(pane.badge().row(), row.t);

    pane.perform(row, DictationsModel::Act::showCleaned);
    EXPECT_FALSE(pane.showsOriginal(row.t));
    // The count stays at 1 because only showing the original is counted, not switching back.
    EXPECT_EQ(statCount("history.original.shown"), 1);

    // copyOriginal copies the raw text even though the row now shows the cleaned-up version.
    pane.perform(row, DictationsModel::Act::copyOriginal);
    EXPECT_EQ(platform::Pasteboard::general()->string(), *row.raw);
    EXPECT_EQ(statCount("history.original.copied"), 1);
}

TEST_F(Dictations, TheMenuRunsItsActionThroughTheKit) {
    store->entries.set(MurmeloStore::fixtureEntries());
    DictationsPane pane(store);
    const auto row = store->entries()[1];
    auto menu = pane.rowMenu(row, false);
    // The action was built with a title only, so its id falls back to that title.
    ASSERT_EQ(menu[0].actions[0].id, "Show exactly what I said") << "no id given: the kit uses the title";
    EXPECT_FALSE(menu[0].title);
    // Calling the stored closure has the same effect as perform(showOriginal).
    menu[0].actions[0].action();
    EXPECT_TRUE(pane.showsOriginal(row.t));
}

TEST_F(Dictations, RaisingFocusSearchPutsTheFocusInTheSearchField) {
    store->focusSearch.set(4);  // before the pane: no request for it
    DictationsPane pane(store);
    EXPECT_FALSE(pane.searchFocused());
    // A new value after the pane exists counts as a request and moves the focus.
    store->focusSearch.set(5);
    EXPECT_TRUE(pane.searchFocused());

    pane.searchField()->setText("memo");
    // setText does not emit textEdited in Qt, so the signal is emitted by hand as if the user had
    // typed.
    emit pane.searchField()->textEdited("memo");
    EXPECT_EQ(store->query(), "memo") << "typing changes the store's search text at once";
}

TEST_F(Dictations, EmptyStatesChipsAndShowEverything) {
    DictationsPane pane(store);
    EXPECT_EQ(textOf(pane, "emptyTitle"), "Nothing yet.");
    EXPECT_EQ(textOf(pane, "emptyMessage"),
              DictationsModel::firstUseMessage(Prefs::triggerMode(), Prefs::holdKey()));
    // Each stat on the rail is read as its value and its label joined by a space.
    std::vector<std::string> rail;
    for (QWidget* w : shown(pane, "stat"))
        rail.push_back(w->findChild<QLabel*>("statValue")->text().toStdString() + " " +
                       w->findChild<QLabel*>("statLabel")->text().toStdString());
    EXPECT_EQ(rail, (std::vector<std::string>{"0 dictations", "under 1 minutes spoken", "0 words"}));

    store->entries.set(MurmeloStore::fixtureEntries());
    // The filters are set after the pane was built, so the pane must follow the store's changes.
    store->appFilter.set(std::string(MurmeloStore::elsewhere));
    store->dayFilter.set("Yesterday");
    // A query of only spaces counts as no query, so the message below names just the app and the
    // day.
    store->query.set("  ");
    EXPECT_EQ(textOf(pane, "emptyTitle"), "No matches.");
    EXPECT_EQ(textOf(pane, "emptyMessage"), "No dictations that went to nowhere to type from Yesterday.");
    std::vector<std::string> chips;
    for (QWidget* c : shown(pane, "chip")) chips.push_back(c->findChild<QLabel*>()->text().toStdString());
    EXPECT_EQ(chips, (std::vector<std::string>{"in nowhere to type", "on Yesterday"}));
    // The fixture has 11 entries, and none of them matches both filters.
    EXPECT_EQ(textOf(pane, "count"), "0 of 11");

    // Show everything clears the app and day filters but leaves the search text as it was.
    click(shown(pane, "showEverything").at(0));
    EXPECT_FALSE(store->hasFilter());
    EXPECT_EQ(store->query(), "  ");
    EXPECT_TRUE(shown(pane, "chip").empty());
    EXPECT_EQ(shown(pane, "row").size(), 11u);
}

TEST_F(Dictations, TheRecordingSectionOnlyForAKeptRecordingThatIsThere) {
    const std::string dir = home() + "/kept";
    ASSERT_TRUE(platform::Files::makeDirs(dir));
    AudioKeep::setTestDir(dir);
    ASSERT_TRUE(platform::Files::atomicWrite(dir + "/take.flac", "fLaC"));
    ASSERT_TRUE(platform::Files::atomicWrite(home() + "/elsewhere.flac", "fLaC"));
    DictationsPane pane(store);
    struct Case {
        std::optional<std::string> audio;
        bool offered;
    };
    // Only take.flac is both inside the kept directory and present. gone.flac is missing,
    // ../elsewhere.flac exists but lies outside that directory, and nullopt means the row has no
    // audio.
    const Case cases[] = {{"take.flac", true}, {"gone.flac", false}, {"../elsewhere.flac", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        auto r = row("2027-01-15T07:00:00Z", "kept");
        r.audio = c.audio;
        const auto menu = pane.rowMenu(r, false);
        // An offered recording adds a third menu section, so the menu has 3 sections instead of 2.
        EXPECT_EQ(menu.size(), c.offered ? 3u : 2u) << c.audio.value_or("(none)");
        // reveal is run for every case, yet only the first should reach the URL opener.
        pane.perform(r, DictationsModel::Act::reveal);
    }
    EXPECT_EQ(platform::URLOpener::revealed(), std::vector<std::vector<std::string>>{{AudioKeep::url("take.flac")}})
        << "only the kept file is shown in the file viewer";
}

TEST_F(Dictations, RemovingAVersionClearsItInTheFileAndTheList) {
    auto r = row("2027-01-15T07:00:00Z", "delivered words");
    r.edited = "attached words";
    r.editedBy = "Clarity";
    // The entry is written to the history file and loaded back, so removing the version has to
    // change the file.
    writeHistory({r});
    store->reload();
    DictationsPane pane(store);
    EXPECT_EQ(qobject_cast<QLabel*>(rowText(pane, r.t))->text().toStdString(), "attached words");
    pane.perform(r, DictationsModel::Act::removeVersion);
    EXPECT_FALSE(Transcript::all().at(0).edited);
    EXPECT_EQ(qobject_cast<QLabel*>(rowText(pane, r.t))->text().toStdString(), "delivered words");
}

TEST_F(Dictations, ALongHistoryIsBuiltAPageAtATime) {
    std::vector<TranscriptEntry> rows;
    // There are 20000 entries, one minute apart, going back from kNow.
    for (int i = 0; i < 20000; ++i) rows.push_back(row(IsoJson::formatDate(kNow - 60.0 * i), "row " + std::to_string(i)));
    store->entries.set(rows);
    DictationsPane pane(store);
    EXPECT_GT(pane.rowsBuilt(), 0u);
    // The pane builds more than zero rows but fewer than 1000, so it cannot have built all 20000
    // up front.
    EXPECT_LT(pane.rowsBuilt(), 1000u);
}

// ---- renders ----

bool near(QRgb p, const BrandColor& c, int tolerance) {
    // BrandColor channels run from 0 to 1. They are scaled to 0–255 and truncated, then each
    // channel is compared within the tolerance.
    return std::abs(qRed(p) - static_cast<int>(c.r * 255)) <= tolerance &&
           std::abs(qGreen(p) - static_cast<int>(c.g * 255)) <= tolerance &&
           std::abs(qBlue(p) - static_cast<int>(c.b * 255)) <= tolerance;
}
// How many pixels of `area` (in the pane's points) are of colour `c`, on an image at 2x.
int count(const QImage& img, QRect area, const BrandColor& c) {
    int n = 0;
    // Points are doubled into pixels. For example, a 10×5 area at (3,4) becomes pixels x 6–25 and
    // y 8–17, which is 200 pixels. The loops include both ends and are clamped to the image.
    const QRect px(area.x() * 2, area.y() * 2, area.width() * 2, area.height() * 2);
    for (int y = std::max(0, px.top()); y <= std::min(img.height() - 1, px.bottom()); ++y)
        for (int x = std::max(0, px.left()); x <= std::min(img.width() - 1, px.right()); ++x)
            if (near(img.pixel(x, y), c, 24)) ++n;
    return n;
}

TEST_F(Dictations, RendersShowTheBadgeOverTheTopRowAndTheWarningOfTheUndeliveredRow) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        store->entries.set(MurmeloStore::fixtureEntries());
        // The copied row is set before the pane is built, so the pane starts with the badge on the
        // first row of the first group.
        DictationsPane::copiedFixture = store->grouped().at(0).second.at(0).t;
        DictationsPane pane(store, dark);
        pane.resize(980, 760);
        pane.show();
        // Processing events lets the shown pane lay out before its widgets' positions are read.
        QApplication::processEvents();
        // The symbol log is cleared just before rendering, so unknownNames reflects only this
        // render.
        platform::Symbols::resetLog();
        QImage img(pane.width() * 2, pane.height() * 2, QImage::Format_ARGB32);
        // With a device pixel ratio of 2, the painter works in points while the image holds twice
        // as many pixels each way.
        img.setDevicePixelRatio(2);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            pane.render(&p);
        }
        const BrandColor accent = Brand::accent(dark);
        EXPECT_TRUE(platform::Symbols::unknownNames().empty()) << "every symbol of the pane is drawn, none boxed";

        const auto toasts = shown(pane, "CopiedToast");
        ASSERT_EQ(toasts.size(), 1u);
        QWidget* top = rowText(pane, *DictationsPane::copiedFixture);
        ASSERT_NE(top, nullptr);
        const QRect toast(toasts[0]->mapTo(&pane, QPoint(0, 0)), toasts[0]->size());
        const QRect text(top->mapTo(&pane, QPoint(0, 0)), top->size());
        EXPECT_NEAR(toast.right(), text.right(), 1) << "over the text's trailing corner";
        EXPECT_EQ(toast.top(), text.top() - 4);
        // width × height × 4 is the badge's pixel count at 2x, and more than half of those pixels
        // must match the accent colour.
        EXPECT_GT(count(img, toast, accent), toast.width() * toast.height() * 4 / 2) << "the accent capsule fills the badge";
        // The text's area, minus the badge's width and the 4-point gap before it, must hold no
        // accent pixels.
        EXPECT_EQ(count(img, text.adjusted(0, 0, -toast.width() - 4, 0), accent), 0) << "the row's text is not accent";

        const auto warnings = shown(pane, "warning");
        ASSERT_EQ(warnings.size(), 1u);
        // The warning's third ancestor is the row widget carrying the "t" key, and the undelivered
        // entry is fixture entry 3.
        EXPECT_EQ(warnings[0]->parentWidget()->parentWidget()->parentWidget()->property("t").toString().toStdString(),
                  store->entries()[3].t);
        const QRect warning(warnings[0]->mapTo(&pane, QPoint(0, 0)), warnings[0]->size());
        EXPECT_GT(count(img, warning, accent), 40) << "the undelivered row's warning is drawn in the accent";
        pane.hide();
        // Each theme's render is saved into the test home.
        img.save(QString::fromStdString(home() + (dark ? "/dictations-dark.png" : "/dictations-light.png")));
    }
}

}  // namespace
}  // namespace murmelo::test
