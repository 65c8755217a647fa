// The Snippets pane: adding (trimmed, replacing a phrase in any case, newest first), removing the
// first exact match only, the empty state, and striped rows read from a render at 2x.
#include "tests/window/WindowFixture.h"

#include "core/Brand.h"
#include "format/Formatter.h"
#include "polishsettings/CardText.h"
#include "tests/support/StatCount.h"
#include "window/MurmeloStore.h"
#include "window/SnippetsPane.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

namespace murmelo::test {
namespace {

// Fixture with two helpers. One writes a starting list of substitutions before making a store, so
// the store starts from that list. The other lists visible children by object name.
class Snippets : public WindowTest {
protected:
    std::shared_ptr<MurmeloStore> storeWith(std::vector<Substitution> subs) {
        FormatterConfig c;
        c.substitutions = std::move(subs);
        Formatter::save(c);
        return MurmeloStore::make();
    }
    // Returns every match, not just the first. Visibility is judged relative to root, so hidden
    // leftovers are not counted.
    static std::vector<QWidget*> shown(QWidget& root, const char* name) {
        std::vector<QWidget*> out;
        for (QWidget* w : root.findChildren<QWidget*>(name))
            if (w->isVisibleTo(&root)) out.push_back(w);
        return out;
    }
};

TEST_F(Snippets, AddingTrimsAndReplacesThePhraseInAnyCase) {
    const Substitution correction("École", "école");
    // Every added snippet is expected in the same four-argument form as this one, with false and
    // true after the text.
    const Substitution other("sig", "Best, Ada", false, true);
    struct Case {
        const char* name;
        std::string trigger, expansion;
        bool added;
        std::vector<Substitution> after;
    };
    // Each case runs on a fresh store holding correction and other, with the new snippet expected
    // first. "ÉCOLE" matches "École" only when case is ignored, including the accented letter, so
    // correction is dropped. A phrase or text that is blank after trimming spaces and tabs adds
    // nothing and changes nothing.
    const std::vector<Case> cases = {
        {"padded with spaces and tabs", " \taddr\t ", "1 Main St", true,
         {Substitution("addr", "1 Main St", false, true), correction, other}},
        {"line breaks of the text are kept", "sig2", "\nBest,\nAda\n", true,
         {Substitution("sig2", "\nBest,\nAda\n", false, true), correction, other}},
        {"a correction's phrase in other case, non-ASCII", "ÉCOLE", "the school", true,
         {Substitution("ÉCOLE", "the school", false, true), other}},
        {"a blank phrase", " \t ", "text", false, {correction, other}},
        {"a blank text", "phrase", "\t", false, {correction, other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = storeWith({correction, other});
        // canAdd and add agree in each case, and add's result says whether the list changed.
        EXPECT_EQ(SnippetsPane::canAdd(c.trigger, c.expansion), c.added);
        EXPECT_EQ(SnippetsPane::add(*store, c.trigger, c.expansion), c.added);
        EXPECT_EQ(store->config().substitutions, c.after);
        EXPECT_EQ(Formatter::load().substitutions, c.after) << "saved through the store";
    }
}

TEST_F(Snippets, TheFieldsAddNewestFirstAndEmptyAfter) {
    auto store = storeWith({});
    SnippetsPane pane(store);
    // With both fields empty the button is disabled, and the empty-state label is shown once.
    EXPECT_FALSE(pane.addButton()->isEnabled());
    EXPECT_EQ(shown(pane, "noSnippets").size(), 1u);
    for (const char* phrase : {"first", "second"}) {
        pane.triggerField()->setText(phrase);
        pane.expansionField()->setPlainText(QString("text of ") + phrase);
        ASSERT_TRUE(pane.addButton()->isEnabled());
        pane.addButton()->click();
        // A click adds the snippet and clears both fields for the next entry.
        EXPECT_TRUE(pane.triggerField()->text().isEmpty());
        EXPECT_TRUE(pane.expansionField()->toPlainText().isEmpty());
    }
    std::vector<std::string> listed;
    for (QWidget* r : shown(pane, "snippetRow")) listed.push_back(r->findChild<QLabel*>("heard")->text().toStdString());
    // Rows are read top to bottom, and the second phrase comes first: newest at the top.
    EXPECT_EQ(listed, (std::vector<std::string>{"second", "first"}));
    EXPECT_TRUE(shown(pane, "noSnippets").empty());
    EXPECT_EQ(statCount("dictionary.edited"), 2) << "the store's save counts; the pane adds none of its own";
}

TEST_F(Snippets, RemovingTakesOnlyTheFirstExactMatchAndNothingWhenItIsGone) {
    const Substitution twin("brb", "be right back", false, true);
    auto store = storeWith({Substitution("x", "y"), twin, twin});
    // Of the two identical entries only the first goes, and its pair key is added to declined.
    EXPECT_TRUE(SnippetsPane::remove(*store, twin));
    EXPECT_EQ(store->config().substitutions, (std::vector<Substitution>{Substitution("x", "y"), twin}));
    EXPECT_EQ(store->config().declined, std::vector<std::string>{FormatterConfig::pairKey("brb", "be right back")});
    // The text differs only in case, so nothing matches and neither the list nor the event count
    // changes.
    EXPECT_FALSE(SnippetsPane::remove(*store, Substitution("brb", "Be right back", false, true))) << "compared exactly";
    EXPECT_EQ(store->config().substitutions.size(), 2u);
    EXPECT_EQ(statCount("dictionary.edited"), 1);
}

TEST_F(Snippets, RowsAtOddPositionsAreStriped) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        std::vector<Substitution> subs;
        // Five rows, so rows 1 and 3 should be striped and rows 0, 2 and 4 should not.
        for (int i = 0; i < 5; ++i) subs.emplace_back("phrase " + std::to_string(i), "text " + std::to_string(i), false, true);
        auto store = storeWith(subs);
        SnippetsPane pane(store, dark);
        pane.resize(760, 600);
        pane.show();
        QApplication::processEvents();
        // An image twice the pane's size with a device pixel ratio of 2. render then draws at 2x,
        // so a pane point p lands at pixel 2p.
        QImage img(pane.width() * 2, pane.height() * 2, QImage::Format_ARGB32);
        img.setDevicePixelRatio(2);
        {
            // The painter is scoped so it ends before any pixels are read.
            QPainter p(&img);
            pane.render(&p);
        }
        // The background colour that unstriped rows are expected to show.
        const QColor ground = CardText::ink(Brand::ground(dark));
        const auto rows = shown(pane, "snippetRow");
        ASSERT_EQ(rows.size(), 5u);
        for (size_t i = 0; i < rows.size(); ++i) {
            // A point inside the row, clear of its texts: near its trailing edge, halfway down.
            const QPoint at = rows[i]->mapTo(&pane, QPoint(rows[i]->width() - 6, rows[i]->height() / 2));
            const QColor c = img.pixelColor(at * 2);
            EXPECT_EQ(c.rgb() != ground.rgb(), i % 2 == 1) << "row " << i << " " << c.name().toStdString();
        }
        // Hidden before the next pass builds the other appearance.
        pane.hide();
    }
}

}  // namespace
}  // namespace murmelo::test
