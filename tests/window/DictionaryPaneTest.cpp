// The Dictionary pane as drawn: the import through the open panel (a file, a cancel, bytes that are
// not UTF-8), the sign-in that starts a sync round whatever its outcome, the add row, and a render at
// 2x read by its pixels: striped rows 1, 3, 5 and the accent marker under the selected tab.
#include "tests/window/WindowFixture.h"

#include "core/Brand.h"
#include "format/Formatter.h"
#include "platform/OpenPanel.h"
#include "polishsettings/CardText.h"
#include "tests/support/StatCount.h"
#include "tests/support/TestHome.h"
#include "window/DictionaryPane.h"
#include "window/MurmeloStore.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

namespace murmelo::test {
namespace {

class DictionaryView : public WindowTest {
protected:
    // Clears the open panel's script and the two static hooks that tests assign. Their lambdas
    // capture the test's locals by reference, so a hook left set would call into a finished test's
    // stack.
    void TearDown() override {
        platform::OpenPanel::reset();
        DictionaryPane::signIn = nullptr;
        DictionaryPane::syncRun = nullptr;
        WindowTest::TearDown();
    }
    // Collects the children with this object name that would be visible if the root were shown.
    // isVisibleTo answers even for a pane that is never shown, so most tests query panes without
    // showing them.
    static std::vector<QWidget*> shown(QWidget& root, const char* name) {
        std::vector<QWidget*> out;
        for (QWidget* w : root.findChildren<QWidget*>(name))
            if (w->isVisibleTo(&root)) out.push_back(w);
        return out;
    }
};

TEST_F(DictionaryView, ImportAsksForOneFileAndReportsWhatItAdded) {
    auto store = MurmeloStore::make();
    DictionaryPane pane(store);
    // A scripted cancel. The note stays empty, yet the panel was still asked once, and that
    // request must carry exactly this title and prompt.
    platform::OpenPanel::script(std::nullopt);
    pane.importFile();
    EXPECT_EQ(pane.importNote(), "");
    ASSERT_EQ(platform::OpenPanel::requests().size(), 1u);
    platform::OpenPanel::Request expected;
    expected.title = "Import dictionary entries";
    expected.prompt = "Import";
    EXPECT_EQ(platform::OpenPanel::requests()[0], expected);

    // The word-list fixture gives the counts in the note: two words, two corrections, one
    // duplicate and two skipped lines.
    platform::OpenPanel::script(std::vector<std::string>{std::string(MURMELO_FIXTURES) + "/window/wordlist.txt"});
    pane.importFile();
    EXPECT_EQ(pane.importNote(), "Added 2 words and 2 corrections. 1 already there. 2 lines skipped.");
    // The label named importNote must show the same text the accessor returns, so the note is
    // drawn as well as kept.
    EXPECT_EQ(qobject_cast<QLabel*>(shown(pane, "importNote").at(0))->text().toStdString(), pane.importNote());

    // A lone 0xE1 byte followed by an ASCII letter is not valid UTF-8. The import must reject the
    // whole file rather than add a damaged word.
    const std::string latin1 = home() + "/latin1.txt";
    ASSERT_TRUE(platform::Files::atomicWrite(latin1, "Ostr\xe1va\n"));
    platform::OpenPanel::script(std::vector<std::string>{latin1});
    const auto before = store->config().vocabulary;
    pane.importFile();
    // The rejected file neither clears nor replaces the previous note.
    EXPECT_EQ(pane.importNote(), "Added 2 words and 2 corrections. 1 already there. 2 lines skipped.") << "the note stays";
    EXPECT_EQ(store->config().vocabulary, before);
    // Three imports were attempted, but the counter is 1: only the import that added something
    // records dictionary.imported.
    EXPECT_EQ(statCount("dictionary.imported"), 1);
}

TEST_F(DictionaryView, SignInStartsOneSyncRoundWhateverItsOutcome) {
    auto store = MurmeloStore::make();
    DictionaryPane pane(store);
    EXPECT_EQ(qobject_cast<QLabel*>(shown(pane, "syncText").at(0))->text().toStdString(),
              "Sign in to Norvane to share your dictionary with your iPhone");
    ASSERT_EQ(shown(pane, "signIn").size(), 1u);
    int signIns = 0, rounds = 0;
    // The hook gets a completion callback and calls it at once. The round must start whether
    // sign-in succeeded or not, so completion alone decides.
    DictionaryPane::signIn = [&](std::function<void()> done) {
        ++signIns;
        done();  // a failed sign-in ends too
    };
    DictionaryPane::syncRun = [&] { ++rounds; };
    qobject_cast<QPushButton*>(shown(pane, "signIn")[0])->click();
    EXPECT_EQ(signIns, 1);
    // After the click, sign-in has run but the sync round has not, because the round is posted
    // rather than called.
    EXPECT_EQ(rounds, 0) << "the round is posted to the main loop";
    // drain() runs the posted main-loop work. After it, exactly one round has run for one sign-in.
    drain();
    EXPECT_EQ(rounds, 1);
}

TEST_F(DictionaryView, TheLearningButtonFlipsTheSharedFlagAndShowsTheSettingsGroup) {
    auto store = MurmeloStore::make();
    DictionaryPane pane(store);
    // No learningSection hook is set yet, so the click only flips the store's shared flag.
    qobject_cast<QPushButton*>(shown(pane, "learning").at(0))->click();
    EXPECT_TRUE(store->dictionaryLearning()) << "without the settings group the flag still flips";
    // The hook returns a label named learningGroup. The pane shows it while the flag is on, which
    // lets the test see the group appear and go.
    DictionaryPane::learningSection = [](std::shared_ptr<MurmeloStore>, bool) {
        auto* group = new QLabel("Learning");
        group->setObjectName("learningGroup");
        return static_cast<QWidget*>(group);
    };
    // Setting the flag through the store makes the pane pick up the hook, so one learningGroup is
    // then visible.
    store->dictionaryLearning.set(true);
    EXPECT_EQ(shown(pane, "learningGroup").size(), 1u);
    qobject_cast<QPushButton*>(shown(pane, "learning").at(0))->click();
    EXPECT_FALSE(store->dictionaryLearning());
    EXPECT_TRUE(shown(pane, "learningGroup").empty());
    // This hook is not cleared in TearDown, so the test clears it itself.
    DictionaryPane::learningSection = nullptr;
}

TEST_F(DictionaryView, TheAddRowAddsAndStaysOpen) {
    auto store = MurmeloStore::make();
    DictionaryPane pane(store);
    pane.setAdding(true);
    // The surrounding spaces are trimmed before saving, so the vocabulary receives "Ostrava".
    pane.firstField()->setText("  Ostrava ");
    qobject_cast<QPushButton*>(shown(pane, "addButton").at(0))->click();
    EXPECT_EQ(store->config().vocabulary, std::vector<std::string>{"Ostrava"});
    EXPECT_TRUE(pane.adding());
    // After an add, the field is emptied and the row stays open. With an empty field, the add
    // button is disabled.
    EXPECT_TRUE(pane.firstField()->text().isEmpty());
    EXPECT_FALSE(shown(pane, "addButton").at(0)->isEnabled());
    // With the correction switch on, the two fields become one Substitution instead of a
    // vocabulary word.
    pane.correctionSwitch()->setChecked(true);
    pane.firstField()->setText("nor vane");
    pane.secondField()->setText("Norvane");
    qobject_cast<QPushButton*>(shown(pane, "addButton").at(0))->click();
    EXPECT_EQ(store->config().substitutions, std::vector<Substitution>{Substitution("nor vane", "Norvane")});
    // After the two adds above, dictionary.edited stands at 4.
    EXPECT_EQ(statCount("dictionary.edited"), 4);
}

TEST_F(DictionaryView, RendersStripeOddRowsAndMarkTheSelectedTab) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        FormatterConfig c;
        c.vocabulary = {"Ada", "Brno", "Cleo", "Dana", "Emil", "Filip"};
        // The words are saved before the store is made, so the new store reads all six from disk.
        Formatter::save(c);
        auto store = MurmeloStore::make();
        DictionaryPane pane(store, dark);
        pane.setFilter(DictionaryModel::Filter::words);
        pane.resize(760, 700);
        pane.show();
        QApplication::processEvents();
        // The image is twice the pane's size with a pixel ratio of 2, so render draws at 2x. A
        // logical point p lands on pixel p*2, which is why every sample below doubles its point.
        QImage img(pane.width() * 2, pane.height() * 2, QImage::Format_ARGB32);
        img.setDevicePixelRatio(2);
        {
            QPainter p(&img);
            pane.render(&p);
        }
        // The ground colour is the plain background, so an unstriped row's centre pixel equals it.
        const QRgb ground = CardText::ink(Brand::ground(dark)).rgb();
        const auto rows = shown(pane, "dictionaryRow");
        ASSERT_EQ(rows.size(), 6u);
        for (size_t i = 0; i < rows.size(); ++i) {
            const QPoint at = rows[i]->mapTo(&pane, QPoint(rows[i]->width() / 2, rows[i]->height() / 2));
            // Each row is sampled at its centre. Rows 1, 3 and 5 must differ from the ground, and
            // rows 0, 2 and 4 must match it.
            EXPECT_EQ(img.pixelColor(at * 2).rgb() != ground, i % 2 == 1) << "row " << i;
        }
        const auto tabs = shown(pane, "tab");
        ASSERT_EQ(tabs.size(), 3u);
        for (size_t i = 0; i < tabs.size(); ++i) {
            // The marker is read on the last pixel row of each tab. With the words filter set,
            // only index 1 may carry the accent colour.
            const QPoint marker = tabs[i]->mapTo(&pane, QPoint(tabs[i]->width() / 2, tabs[i]->height() - 1));
            EXPECT_EQ(img.pixelColor(marker * 2).rgb() == CardText::ink(Brand::accent(dark)).rgb(), i == 1) << "tab " << i;
        }
        // The pane is hidden before the second theme builds a fresh pane and store.
        pane.hide();
    }
}

}  // namespace
}  // namespace murmelo::test
