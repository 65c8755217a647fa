// The history drawer (rows, empty states, the 30-row cap, copy and type again), the drawer opening
// up or down by the panel's place, the pill's menu in each state with its polish item, the chips
// beside the display, and drafts growing, folding and ending.
#include "tests/display/HUDFixture.h"

#include <QLabel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

#include "core/IsoJson.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "delivery/DraftController.h"
#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "delivery/DraftTextView.h"
#include "display/HUDAnchor.h"
#include "display/HUDIconButton.h"
#include "input/MicWarningChip.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/ProcessInfo.h"

using namespace murmelo;
using murmelo::test::HUDTest;

namespace {
// The entry is stamped `ago` seconds before the virtual clock's now, in the ISO form that the
// transcript stores.
TranscriptEntry entry(const std::string& text, bool delivered, double ago) {
    TranscriptEntry e;
    e.t = IsoJson::formatDate(platform::Clock::now() - ago);
    e.text = text;
    e.delivered = delivered;
    return e;
}

// Menu items are listed by title, and separators are shown as "---" so a whole menu can be
// compared at once.
std::vector<std::string> titles(QMenu* m) {
    std::vector<std::string> out;
    for (QAction* a : m->actions()) out.push_back(a->isSeparator() ? "---" : a->text().toStdString());
    return out;
}

// Items are matched by prefix, so "Polish here" finds "Polish here (Mail)". The result is null
// when no item matches or the item has no submenu.
QMenu* submenu(QMenu* m, const std::string& title) {
    for (QAction* a : m->actions())
        if (a->text().toStdString().rfind(title, 0) == 0) return a->menu();
    return nullptr;
}
}  // namespace

// The row's text line joins line breaks with a space, while the tooltip keeps the original text.
// The time line is relative: 120 s reads "2 min. ago" and 3600 s reads "1 hr. ago", with " · not
// typed" added for entries that were not delivered. Three rows stack to 120.
TEST_F(HUDTest, DrawerRowsAndTheirFaces) {
    HUDHistoryView drawer(QRectF(0, 0, 520, 270));
    drawer.reload(std::vector<TranscriptEntry>{entry("two\nlines", true, 120), entry("never typed", false, 3600),
                                                entry("bad stamp", true, 0)});
    ASSERT_EQ(drawer.rowCount(), 3);
    const auto rows = drawer.rows();
    EXPECT_EQ(rows[0].textLine, "two lines");
    EXPECT_EQ(rows[0].toolTip, "two\nlines");
    EXPECT_EQ(rows[0].timeLine, "2 min. ago");
    EXPECT_EQ(rows[1].timeLine, "1 hr. ago · not typed");
    EXPECT_DOUBLE_EQ(drawer.stackHeight(), 120);

    TranscriptEntry broken = entry("unreadable time", false, 0);
    broken.t = "yesterday-ish";
    // When the stamp cannot be read, the time part is empty and only the delivery note remains.
    EXPECT_EQ(HUDHistoryView::timeLine(broken, platform::Clock::now()), " · not typed");

    std::string copied, typed;
    drawer.onCopy = [&](const std::string& t) { copied = t; };
    drawer.onInsert = [&](const std::string& t) { typed = t; };
    rows[0].copy->action();
    rows[1].insert->action();
    EXPECT_EQ(copied, "two\nlines");
    // Copying changes the copy button's tooltip to "Copied".
    EXPECT_EQ(rows[0].copy->toolTip().toStdString(), "Copied");
    EXPECT_EQ(typed, "never typed");
}

// Of 45 entries only 30 rows are built, and the stack height counts the built rows, not the
// entries.
TEST_F(HUDTest, DrawerBuildsAtMostThirtyRowsAndCountsWhatItBuilt) {
    std::vector<TranscriptEntry> many;
    for (int i = 0; i < 45; ++i) many.push_back(entry("row " + std::to_string(i), true, 60.0 * i));
    HUDHistoryView drawer(QRectF(0, 0, 520, 270));
    drawer.reload(many);
    EXPECT_EQ(drawer.rowCount(), 30);
    EXPECT_EQ(drawer.rows().size(), 30u);
    EXPECT_DOUBLE_EQ(drawer.stackHeight(), 30 * HUDHistoryView::rowHeight);
}

TEST_F(HUDTest, DrawerEmptyStatesAndTheHistoryFile) {
    {
        // Without reload(), the drawer shows an empty line and still reserves a height of 40.
        HUDHistoryView drawer(QRectF(0, 0, 520, 270));
        EXPECT_EQ(drawer.rowCount(), 0);
        EXPECT_EQ(drawer.emptyLine().value_or(""), "Nothing yet. Your dictations show up here.");
        EXPECT_DOUBLE_EQ(drawer.stackHeight(), 40);
    }
    // Blank, unreadable and huge rows: what reads shows, the rest is skipped.
    Transcript::append("first kept", std::nullopt, 2, true);
    {
        // Garbage is written straight into the transcript file between real entries: a line that
        // is not JSON, a blank line, and an object that has a time but no text.
        std::FILE* f = std::fopen(Transcript::url().c_str(), "a");
        ASSERT_TRUE(f);
        std::fputs("{not json at all\n\n{\"t\": 5}\n", f);
        std::fclose(f);
    }
    Transcript::append(std::string(200000, 'h'), std::nullopt, 2, false);
    {
        // A drawer built without reload() reads the transcript file itself. Only the two readable
        // entries survive, newest first, and the 200000-character text is cut to one line.
        HUDHistoryView drawer(QRectF(0, 0, 520, 270));
        ASSERT_EQ(drawer.rowCount(), 2);
        const auto rows = drawer.rows();
        EXPECT_LT(rows[0].textLine.size(), 400u);  // cut with an ellipsis to one line
        EXPECT_EQ(rows[1].textLine, "first kept");
    }
    // When history is turned off, the empty drawer says so instead of showing the usual empty
    // line.
    Prefs::setKeepHistory(false);
    HUDHistoryView off(QRectF(0, 0, 520, 270));
    off.reload(std::vector<TranscriptEntry>{});
    EXPECT_EQ(off.emptyLine().value_or(""), "History is off in Settings.");
}

// A panel at the bottom spot opens the drawer above it, and a panel at the top spot opens it
// below. The panel grows by 270 while the edge away from the drawer stays fixed. Toggling the
// drawer again restores the original frame exactly.
TEST_F(HUDTest, DrawerOpensAboveOrBelowByThePanelsPlace) {
    HUDHistoryView::fixture = HUDHistoryView::sampleEntries();
    struct Row {
        HUDAnchor spot;
        bool onTop;
    };
    for (const Row& r : {Row{HUDAnchor::bottom, true}, Row{HUDAnchor::top, false}}) {
        SCOPED_TRACE(rawValue(r.spot));
        Prefs::setHudAnchor(r.spot);
        HUD hud;
        hud.show();
        const Rect F = hud.panel->frame();
        const double rowOnScreen = F.y + HUD::frameOf(hud.cancelButton).y;
        hud.toggleHistory();
        EXPECT_EQ(hud.historyOnTop, r.onTop);
        const Rect G = hud.panel->frame();
        EXPECT_DOUBLE_EQ(G.height, F.height + 270);
        EXPECT_DOUBLE_EQ(r.onTop ? G.y : maxY(G), r.onTop ? F.y : maxY(F));
        // The caption row stays where it was on screen; the drawer's divider faces it.
        EXPECT_DOUBLE_EQ(G.y + HUD::frameOf(hud.cancelButton).y, rowOnScreen);
        EXPECT_EQ(hud.historyView->dividerOnTop(), !r.onTop);
        hud.toggleHistory();
        EXPECT_TRUE(sameRect(hud.panel->frame(), F));
    }
}

// Copying a row goes to the general pasteboard, and typing a row again goes to the HUD's onInsert.
TEST_F(HUDTest, DrawerCopyAndTypeAgainReachTheOwner) {
    HUDHistoryView::fixture = HUDHistoryView::sampleEntries();
    HUD hud;
    std::string inserted;
    hud.onInsert = [&](const std::string& t) { inserted = t; };
    hud.show();
    hud.toggleHistory();
    const auto rows = hud.historyView->rows();
    ASSERT_EQ(rows.size(), 4u);
    rows[0].copy->action();
    EXPECT_EQ(platform::Pasteboard::general()->string().value_or(""), HUDHistoryView::sampleEntries()[0].text);
    rows[2].insert->action();
    EXPECT_EQ(inserted, HUDHistoryView::sampleEntries()[2].text);
    EXPECT_EQ(rows[2].timeLine, "1 hr. ago · not typed");
}

// With no history, the recent submenu holds a single disabled "Nothing yet" item.
TEST_F(HUDTest, PillMenuInEachState) {
    Prefs::setHudStyle(HUDStyle::ribbon);
    {
        HUD hud;
        hud.show();
        std::unique_ptr<QMenu> m(hud.compactMenu());
        EXPECT_EQ(titles(m.get()), (std::vector<std::string>{"Show my words", "Copy a recent dictation"}));
        QMenu* recent = submenu(m.get(), "Copy a recent dictation");
        ASSERT_TRUE(recent);
        ASSERT_EQ(recent->actions().size(), 1);
        EXPECT_EQ(recent->actions()[0]->text().toStdString(), "Nothing yet");
        EXPECT_FALSE(recent->actions()[0]->isEnabled());
    }
    // Each dictation gets a later timestamp than the one before, and the 61-character one comes
    // last, so the newest-first order is fixed.
    for (int i = 0; i < 10; ++i) Transcript::append("dictation " + std::to_string(i), std::nullopt, 1, true, {}, {}, {}, {}, 1'800'000'000.0 + i);
    Transcript::append(std::string(61, 'x'), std::nullopt, 1, true, {}, {}, {}, {}, 1'800'000'100.0);
    {
        HUD hud;
        int cancels = 0, confirms = 0;
        hud.onCancel = [&] { ++cancels; };
        hud.onConfirm = [&] { ++confirms; };
        hud.setLive(true);
        hud.show();
        std::unique_ptr<QMenu> m(hud.compactMenu());
        EXPECT_EQ(titles(m.get()),
                  (std::vector<std::string>{"Show my words", "Copy a recent dictation", "---", "Cancel dictation"}));
        QMenu* recent = submenu(m.get(), "Copy a recent dictation");
        // The submenu lists at most 8 entries, newest first. The 61-character text is cut to 57
        // characters plus an ellipsis.
        ASSERT_EQ(recent->actions().size(), 8);
        EXPECT_EQ(recent->actions()[0]->text().toStdString(), std::string(57, 'x') + "…");
        recent->actions()[1]->trigger();
        EXPECT_EQ(platform::Pasteboard::general()->string().value_or(""), "dictation 9");
        m->actions().back()->trigger();
        EXPECT_EQ(cancels, 1);

        // During a draft, the first item becomes "Open the draft", and the last two type or cancel
        // the draft through onConfirm and onCancel.
        hud.beginDraft(nullptr);
        std::unique_ptr<QMenu> d(hud.compactMenu());
        EXPECT_EQ(titles(d.get()), (std::vector<std::string>{"Open the draft", "Copy a recent dictation", "---",
                                                             "Type the draft", "Cancel the draft"}));
        d->actions()[3]->trigger();
        d->actions()[4]->trigger();
        EXPECT_EQ(confirms, 1);
        EXPECT_EQ(cancels, 2);
    }
}

// Titles are cut by visible characters, not bytes or code points. The family emoji is built from
// several code points, yet it counts as one, so 61 of them become 57 plus an ellipsis.
TEST_F(HUDTest, MenuTitlesCutByCharactersThePersonSees) {
    const std::string emoji = "👩‍👩‍👧‍👦";
    std::string sixtyOne;
    for (int i = 0; i < 61; ++i) sixtyOne += emoji;
    Transcript::append(sixtyOne, std::nullopt, 1, true);
    Prefs::setHudStyle(HUDStyle::orb);
    HUD hud;
    hud.show();
    std::unique_ptr<QMenu> m(hud.compactMenu());
    std::string want;
    for (int i = 0; i < 57; ++i) want += emoji;
    EXPECT_EQ(submenu(m.get(), "Copy a recent dictation")->actions()[0]->text().toStdString(), want + "…");
}

// The HUDNeighbours hooks are replaced so the place and its level are fixed. The polish submenu is
// titled with the place's name and offers three levels. Choosing one saves it under the place's
// key and posts a configChanged notice marked as changed outside.
TEST_F(HUDTest, PolishItemNamesThePlaceAndSavesALevel) {
    Prefs::setHudStyle(HUDStyle::ribbon);
    HUDNeighbours::Place place{4242, std::string("com.apple.mail"), std::string("com.apple.mail"), "Mail", "light"};
    bool done = false;
    HUDNeighbours::placeBegin = [&] { return std::optional(place); };
    HUDNeighbours::placeDone = [&] { return done; };
    HUDNeighbours::placeNow = [&] { return std::optional(place); };
    std::vector<std::pair<std::string, std::string>> saved;
    HUDNeighbours::setPlaceLevel = [&](const std::string& level, const std::string& key) {
        saved.push_back({level, key});
        return true;
    };
    // The host reading finishes while the menu waits: a timer on the clock says so.
    platform::RunLoop::main().postAfter(0.05, [&] { done = true; });
    std::vector<std::string> notices;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "murmelo.configChanged", [&](const platform::Notification& n) { notices.push_back(n.objectText().value_or("")); });

    HUD hud;
    hud.show();
    const double before = platform::Clock::monotonic();
    // Building the menu waits on the clock for the place reading to finish, at most 0.15 s. The
    // timer at 0.05 s ends the wait early.
    std::unique_ptr<QMenu> m(hud.compactMenu());
    EXPECT_TRUE(done);
    EXPECT_LT(platform::Clock::monotonic() - before, 0.15 + 1e-6);
    QMenu* polish = submenu(m.get(), "Polish here (Mail)");
    ASSERT_TRUE(polish);
    ASSERT_EQ(polish->actions().size(), 3);
    EXPECT_EQ(polish->actions()[0]->text().toStdString(), "Every word");
    EXPECT_FALSE(polish->actions()[0]->isChecked());
    EXPECT_TRUE(polish->actions()[1]->isChecked());
    polish->actions()[2]->trigger();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (std::pair<std::string, std::string>{"full", "com.apple.mail"}));
    EXPECT_EQ(notices, std::vector<std::string>{"murmelo.config.changedOutside"});
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // No bundle id, or this very app: no item. A reading that never finishes without a key: none.
    place.bundle.reset();
    std::unique_ptr<QMenu> none(hud.compactMenu());
    EXPECT_FALSE(submenu(none.get(), "Polish here"));
    place.bundle = "com.norvane.murmelo";
    place.pid = platform::ProcessInfo::processIdentifier();
    std::unique_ptr<QMenu> self(hud.compactMenu());
    EXPECT_FALSE(submenu(self.get(), "Polish here"));
    place.pid = 1;
    place.key.reset();
    done = false;
    const double waitFrom = platform::Clock::monotonic();
    // When the reading never finishes, the menu waits the full 0.15 s. Without a key, it still
    // adds no polish item.
    std::unique_ptr<QMenu> late(hud.compactMenu());
    EXPECT_NEAR(platform::Clock::monotonic() - waitFrom, 0.15, 0.02);
    EXPECT_FALSE(submenu(late.get(), "Polish here"));
}

// The chip hooks record each chip that is shown and hand back a rising generation number, which
// showChipNote returns (the third chip returns 3).
TEST_F(HUDTest, ChipsBesideTheDisplay) {
    std::vector<HUDNeighbours::ChipShow> shows;
    std::vector<bool> dismissals;
    uint64_t generation = 0;
    HUDNeighbours::chipShow = [&](const HUDNeighbours::ChipShow& s) {
        shows.push_back(s);
        return ++generation;
    };
    HUDNeighbours::chipGeneration = [&] { return generation; };
    HUDNeighbours::chipDismiss = [&](bool animated) { dismissals.push_back(animated); };
    HUD hud;
    hud.show();
    EXPECT_EQ(dismissals, std::vector<bool>{false});  // show() closes the chip at once
    int undos = 0;
    // The polished chip lasts 6 seconds, carries undo and changes, and is placed beside the pill's
    // frame.
    hud.showPolished("Murmelo polished this", [&] { ++undos; }, nullptr, [] {});
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].seconds, 6);
    EXPECT_TRUE(shows[0].undo && shows[0].changes && !shows[0].tighten);
    const Rect pf = hud.pillFrame();
    EXPECT_EQ(shows[0].beside, QRectF(pf.x, pf.y, pf.width, pf.height));
    shows[0].undo();
    EXPECT_EQ(undos, 1);
    hud.showTightenOffer([] {});
    EXPECT_EQ(shows[1].words, "Tighten it?");
    EXPECT_TRUE(shows[1].tighten && !shows[1].undo);
    EXPECT_EQ(hud.showChipNote("Kept your words", std::nullopt), 3u);
    // When the note is given no duration, it stays up with no timeout.
    EXPECT_FALSE(shows[2].seconds);
    // The mic warning closes the current chip without animation before it shows itself.
    hud.showMicWarning(std::string("Studio Mic"));
    EXPECT_EQ(dismissals.back(), false);
    EXPECT_TRUE(hud.micWarning->showing());
}

// A draft starts at least 620 wide and 78 + 54 tall. It grows with its text up to 60% of the
// visible screen height. After a hand resize it keeps the size it was given.
TEST_F(HUDTest, ADraftGrowsWithItsWordsButNotAfterAHandResize) {
    HUD hud;
    hud.show();
    hud.beginDraft(nullptr);
    const double start = sizeOf(hud).height;
    EXPECT_GE(sizeOf(hud).width, 620);
    EXPECT_DOUBLE_EQ(start, 78 + 54);
    std::string lots;
    for (int i = 0; i < 40; ++i) lots += "The draft keeps growing with every sentence. ";
    hud.draft->update("", {lots});
    const double grown = sizeOf(hud).height;
    EXPECT_GT(grown, start);
    EXPECT_LE(grown, 0.6 * platform::Screens::main()->visibleFrame.height + 0.5);
    const Rect f = hud.panel->frame();
    hud.resize({f.x, f.y, 700, 300});
    EXPECT_TRUE(hud.draftSizedByHand);
    hud.draft->update("", {lots});
    EXPECT_DOUBLE_EQ(sizeOf(hud).height, 300);

    // Ending the draft returns the panel to 520 by 78 with the caption label showing and the type
    // button hidden.
    hud.endDraft();
    EXPECT_FALSE(hud.draft);
    EXPECT_EQ(sizeOf(hud), (Size{520, 78}));
    EXPECT_FALSE(hud.label->isHidden());
    EXPECT_TRUE(hud.typeItButton->isHidden());
}

// Folding a ready draft into the orb shows a message that keeps the buttons and does not animate.
// Unfolding it brings back the hand-pulled size, the waiting state and the text.
TEST_F(HUDTest, ADraftFoldsIntoThePillAndBackWithItsSizeAndWaiting) {
    Prefs::setHudCompactStyle(HUDStyle::orb);
    HUD hud;
    int submits = 0, cancels = 0;
    hud.onSubmitDraft = [&] { ++submits; };
    hud.onCancel = [&] { ++cancels; };
    hud.show();
    hud.beginDraft(nullptr);
    hud.draft->update("", {"Keep these words."});
    const Rect f = hud.panel->frame();
    hud.resize({f.x, f.y, 760, 240});
    const Size pulled = sizeOf(hud);
    hud.draftReady();
    hud.toggleCompact();
    ASSERT_TRUE(hud.draftInPill());
    EXPECT_EQ(hud.compact->mode(), CompactHUDView::Mode::message("Draft ready. Click to read it."));
    EXPECT_TRUE(hud.compact->keepsButtons());
    EXPECT_FALSE(hud.compact->animating());
    hud.toggleCompact();
    ASSERT_TRUE(hud.caption);
    EXPECT_EQ(sizeOf(hud), pulled);
    EXPECT_TRUE(hud.draftWaiting);
    EXPECT_EQ(hud.draft->fullText(), "Keep these words.");
    hud.typeItButton->action();
    EXPECT_EQ(submits, 1);

    // The editor's Return and Escape reach the owner's callbacks.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(reinterpret_cast<QObject*>(hud.draftView.data()), &ret);
    QCoreApplication::sendEvent(reinterpret_cast<QObject*>(hud.draftView.data()), &esc);
    platform::RunLoop::main().drainPosted();  // Return submits on the next turn of the main loop
    EXPECT_EQ(submits, 2);
    EXPECT_EQ(cancels, 1);
}

// In the ribbon style, a draft starts folded in the pill in listening mode, and the pill follows
// status updates and finishing. Calling show() again keeps the same panel and the draft.
TEST_F(HUDTest, ADraftInAPillStyleStartsFoldedAndShowKeepsIt) {
    Prefs::setHudStyle(HUDStyle::ribbon);
    HUD hud;
    hud.setLive(true);
    hud.show();
    hud.beginDraft(nullptr);
    EXPECT_TRUE(hud.draftInPill());
    EXPECT_EQ(hud.compact->mode().kind, CompactHUDView::Mode::Kind::listening);
    hud.update("status words");
    EXPECT_EQ(hud.compact->mode(), CompactHUDView::Mode::message("status words"));
    hud.finishing("");
    EXPECT_EQ(hud.compact->mode(), CompactHUDView::Mode::finishing());
    HUDPanel* p = hud.panel;
    hud.show();
    EXPECT_EQ(hud.panel, p);
    EXPECT_TRUE(hud.draft);
}
