// The draft's editor view driven through its model: the keys, the click menu on a changed word, and the
// height it asks its host for.
#include "delivery/DraftTextView.h"

#include "core/Stats.h"
#include "platform/Menu.h"
#include "platform/System.h"
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <unicode/unistr.h>

using murmelo::DraftController;
using murmelo::DraftTextView;

namespace {

// Converts the storage's UTF-16 string to UTF-8 through ICU, so the checks below can compare the
// draft against plain string literals.
std::string all(const DraftController& d) {
    std::string out;
    const auto& s = d.storage().string();
    icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())).toUTF8String(out);
    return out;
}

// Sends a key press synchronously through QCoreApplication::sendEvent, so the view handles it
// before press returns. Only the work the view posts itself waits for the run loop.
void press(DraftTextView& v, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(&v, &e);
}

// A point on the first line over character `index`, found by asking the view.
std::optional<QPointF> pointOver(const DraftTextView& v, int64_t index) {
    // Scans the view's width in half-point steps along one height just below the top inset. It
    // returns the first x whose characterAt equals index, or nullopt if no point on that line
    // lands on it.
    for (double x = 0.5; x < v.width(); x += 0.5)
        if (v.characterAt({x, DraftTextView::insetHeight + 4}) == index) return QPointF(x, DraftTextView::insetHeight + 4);
    return std::nullopt;
}

// A null menu gives an empty list, so a missing menu fails the comparison instead of dereferencing
// null.
std::vector<std::string> titles(const std::shared_ptr<platform::Menu>& m) {
    std::vector<std::string> out;
    if (m)
        for (const auto& i : m->items()) out.push_back(i->title);
    return out;
}

// The caret sits at 8, the end of "ship it.". Return must not call onSubmit during the key event
// itself, must leave the text alone and must not mark the draft as edited by the person.
TEST(DraftTextView, ReturnSubmitsOnTheNextTurnAndNeverInserts) {
    auto d = DraftController::make(13);
    d->finish({"ship it."});
    auto view = std::make_unique<DraftTextView>(d);
    int submits = 0;
    view->onSubmit = [&] { ++submits; };
    d->setSelectedRange({8, 0});
    press(*view, Qt::Key_Return);
    EXPECT_EQ(submits, 0);
    // The submit was posted, so it arrives only once the main loop's posted work runs.
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(all(*d), "ship it.");
    EXPECT_FALSE(d->userEdited());

    // A view released before the loop turns submits nothing.
    press(*view, Qt::Key_Return);
    // Destroying the view before the posted submit runs leaves the count at 1, so posted work
    // never reaches the callback of a view that is gone.
    view.reset();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(submits, 1);
}

TEST(DraftTextView, ShiftReturnAndOptionReturnInsertOneLineBreakAsThePersonsEdit) {
    // Each modifier gets a fresh draft and view, so the second case does not see the first one's
    // line break.
    for (auto mods : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        auto d = DraftController::make(13);
        d->finish({"ship it."});
        DraftTextView view(d);
        int submits = 0;
        view.onSubmit = [&] { ++submits; };
        // The selection covers units 4 to 6. The break replaces them, giving "ship" + "\n" + ".",
        // which is "ship\n.".
        d->setSelectedRange({4, 3});  // " it" selected
        press(view, Qt::Key_Return, mods);
        // Drained so that a submit wrongly posted by the modified Return would be counted.
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(all(*d), "ship\n.");
        EXPECT_EQ(submits, 0);
        EXPECT_TRUE(d->userEdited());
    }
}

TEST(DraftTextView, EscapeCancelsAtOnceWhateverTheSelection) {
    auto d = DraftController::make(13);
    d->finish({"ship it."});
    DraftTextView view(d);
    int cancels = 0;
    view.onCancel = [&] { ++cancels; };
    d->setSelectedRange({0, 4});
    // The cancel is counted right away, with no drain, and the selected "ship" is neither deleted
    // nor replaced.
    press(view, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(all(*d), "ship it.");
}

TEST(DraftTextView, TypingGoesIntoTheModelAndIsNeverLive) {
    auto d = DraftController::make(13);
    d->finish({"ship it."});
    // update appends "and more" as live text. The assertion below confirms the last unit is live
    // before anything is typed after it.
    d->update("and more", {});
    ASSERT_TRUE(d->storage().attributesAt(d->storage().length() - 1).live);
    DraftTextView view(d);
    d->setSelectedRange({d->storage().length(), 0});
    press(view, Qt::Key_A, Qt::NoModifier, "a");
    const int64_t at = d->storage().length() - 1;
    EXPECT_EQ(d->storage().string()[static_cast<size_t>(at)], u'a');
    // A character typed straight after live text is still stored as not live.
    EXPECT_FALSE(d->storage().attributesAt(at).live);
    const std::string typed = all(*d);
    // Backspace removes exactly the typed one-byte 'a', so the text drops its last byte.
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(all(*d), typed.substr(0, typed.size() - 1)) << typed;
}

TEST(DraftTextView, TheClickMenuPutsBackRemovesOrKeeps) {
    // after is the draft's text, said is what was heard, word is the word clicked, titles is the
    // expected menu in order, and putBack is the text after choosing the first item.
    struct Case {
        const char* name;
        std::string after, said, word;
        std::vector<std::string> titles;
        std::string putBack;
    };
    const Case cases[] = {
        {"a changed word", "We will release it.", "we will ship it", "release",
         {"Put back \u201Cship\u201D", "Keep \u201Crelease\u201D"}, "We will ship it."},
        {"an added word", "We will ship it.", "we ship it", "will",
         {"Remove \u201Cwill\u201D (it was added)", "Keep \u201Cwill\u201D"}, "We ship it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Choice 0 is the first item (put back or remove) and choice 1 is Keep. Each runs on a
        // fresh draft.
        for (int choice : {0, 1}) {
            auto d = DraftController::make(13);
            ASSERT_TRUE(d->replaceUtterance(c.after, c.said));
            DraftTextView view(d);
            view.resize(400, 60);
            // The +1 aims at the word's second character rather than its edge. For example,
            // find("release") in "We will release it." gives 8, so index is 9. A UTF-8 offset
            // equals the UTF-16 index here only because both cases are ASCII.
            const int64_t index = static_cast<int64_t>(all(*d).find(c.word)) + 1;
            const auto point = pointOver(view, index);
            ASSERT_TRUE(point.has_value());
            // The caret is moved to 0 so the check below can show that opening the menu leaves it
            // there.
            d->setSelectedRange({0, 0});
            EXPECT_FALSE(view.mouseDownAt(*point, 2)) << "only a single click opens the menu";
            ASSERT_TRUE(view.mouseDownAt(*point, 1));
            EXPECT_EQ(titles(view.lastMenu()), c.titles);
            EXPECT_EQ(d->selectedRange(), (murmelo::DraftRange{0, 0})) << "the caret stays";
            // Fires the chosen menu item as if the person had picked it.
            platform::Actions::send(*view.lastMenu()->items()[static_cast<size_t>(choice)]);
            EXPECT_EQ(all(*d), choice == 0 ? c.putBack : c.after);
            // After either choice, no change is recorded at the clicked index.
            EXPECT_FALSE(d->change(index));
        }
    }
    murmelo::Stats::waitForQueue();  // Put back counted its usage events
}

TEST(DraftTextView, AClickOffTheTextOrOnPlainWordsOpensNoMenu) {
    auto d = DraftController::make(13);
    ASSERT_TRUE(d->replaceUtterance("We will release it.", "we will ship it"));
    DraftTextView view(d);
    view.resize(400, 60);
    // At x = 390 in a 400-point view, the point lies past the end of the single line of text.
    EXPECT_FALSE(view.characterAt({390, DraftTextView::insetHeight + 4}).has_value()) << "beside the line's end";
    EXPECT_FALSE(view.mouseDownAt({390, DraftTextView::insetHeight + 4}, 1));
    const auto onWe = pointOver(view, 0);
    ASSERT_TRUE(onWe.has_value());
    // "We" matches what was said, so clicking it opens no menu and lastMenu stays null.
    EXPECT_FALSE(view.mouseDownAt(*onWe, 1));
    EXPECT_EQ(view.lastMenu(), nullptr);
    // With the view's draft released, a click must return false rather than reach the model.
    view.draft.reset();
    EXPECT_FALSE(view.mouseDownAt(*onWe, 1));
}

TEST(DraftTextView, ContentHeightIsWholePointsWithItsInsetAndFollowsTheTextSize) {
    auto d = DraftController::make(13);
    d->finish({"one line."});
    // Both views share one draft and differ only in text size, 13 against 18.
    DraftTextView small(d, 13), large(d, 18);
    for (DraftTextView* v : {&small, &large}) v->resize(400, 60);
    const double h13 = small.contentHeight(), h18 = large.contentHeight();
    // The height is rounded up to a whole point, so it equals its own ceiling.
    EXPECT_EQ(h13, std::ceil(h13));
    EXPECT_GE(h13, 13 + 4);
    EXPECT_GT(h18, h13);
    // A second line typed by the person raises the existing view's height without another resize.
    d->personTypes({d->storage().length(), 0}, u"\nsecond line");
    EXPECT_GT(small.contentHeight(), h13);
    EXPECT_TRUE(small.acceptsFirstMouse());
    EXPECT_TRUE(small.needsPanelToBecomeKey());
}

// The words are drawn in the label colour of the appearance: dark on the light panel, light on the
// dark one, and a change of appearance recolours text already laid out.
TEST(DraftTextView, TheWordsFollowTheAppearance) {
    auto d = DraftController::make(13);
    d->finish({"Readable in both looks."});
    DraftTextView v(d, 13);
    v.resize(300, 40);
    // Sets the appearance, then renders the same already laid-out view onto a transparent image.
    // Only pixels with alpha of at least 100 count, so the empty ground and faint edges do not
    // dilute the mean. It returns -1 when nothing was drawn.
    auto inkLightness = [&](bool dark) {
        platform::System::setDarkAppearance(dark);
        QImage img(v.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        v.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);  // the words alone, no ground
        int mean = 0, n = 0;  // the average lightness of the inked pixels
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() < 100) continue;
                mean += c.lightness();
                ++n;
            }
        EXPECT_GT(n, 0) << "nothing was drawn";
        return n ? mean / n : -1;
    };
    const int light = inkLightness(false), dark = inkLightness(true);
    // Light appearance is restored before the checks, so later code starts from the light look.
    platform::System::setDarkAppearance(false);
    // These are QColor lightness values on a 0–255 scale: under 60 is dark ink, and over 150 is
    // light ink.
    EXPECT_LT(light, 60);
    EXPECT_GT(dark, 150);
}

}  // namespace
