// The meeting window's view, driven offscreen through its widgets over fixture sessions: the two
// control forms and Command-Return, the time chip, the snapshot window picker (its limit, its check
// mark by window number, its label), the transcript's rows, order, colours, wrapping and following,
// the strip's tile for every state, its pulse, a missing picture, a removal, and the fixture itself.
#include "meetings/MeetingView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextEdit>

#include <cstdlib>
#include <ctime>

#include "core/Stats.h"
#include "meetings/MeetingInk.h"
#include "meetings/MeetingNote.h"
#include "meetings/MeetingStrip.h"
#include "meetings/MeetingTranscript.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "platform/Symbols.h"
#include "platform/URLOpener.h"
#include "speech/SpeechHooks.h"

namespace murmelo {
namespace {

using Kind = SnapshotTaker::State::Kind;

// Fixture for the view tests. It keeps the session and view as members, so each show call replaces
// the previous view. The stop and close callbacks handed to the view only count, so a test asserts
// on stops and closes instead of on real effects.
class MeetingViewTest : public testing::Test {
protected:
    // The virtual clock and the emptied opener and symbol logs mean later checks of opened URLs,
    // revealed paths and unknown symbol names see only this test's calls. The snapshot folder sits
    // under HOME.
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::URLOpener::reset();
        platform::Symbols::resetLog();
        folder = std::string(std::getenv("HOME")) + "/slides";
    }
    // The view goes first, then posted main-loop work is drained, so nothing it queued runs after
    // the real clock is back. The speech hook is cleared because one test installs a lambda that
    // captures a local vector.
    void TearDown() override {
        view.reset();
        platform::RunLoop::main().drainPosted();
        platform::Clock::useReal();
        SpeechHooks::openWizardForUndecided = nullptr;
    }
    // Builds a new view over the session with the light appearance and the default 880 by 640
    // size. WA_DontShowOnScreen lets show() lay out and paint without putting a window on screen,
    // and the final settle runs posted work before the test reads anything.
    MeetingView& show(std::shared_ptr<MeetingSession> s, QSize size = {880, 640}) {
        session = std::move(s);
        view = std::make_unique<MeetingView>(session, [this] { ++stops; }, [this] { ++closes; });
        view->setAppearance(false);
        view->resize(size);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        settle();
        return *view;
    }
    // Events, then run-loop posts, then events again: posted work can queue further Qt events such
    // as layout or repaint, and the second pass delivers them.
    void settle() {
        QApplication::processEvents();
        platform::RunLoop::main().drainPosted();
        QApplication::processEvents();
    }
    // Renders the whole view into an ARGB32 image of its current size. Painting is what makes a
    // thumbnail report whether it drew its picture, and the ground-colour test reads pixels from
    // the image.
    QImage draw() {
        QImage image(view->size(), QImage::Format_ARGB32);
        view->render(&image);
        return image;
    }
    // Builds a picker candidate with only the window number, the app and the title set.
    static MeetingWindowCandidate candidate(uint32_t id, std::string app, std::string title) {
        MeetingWindowCandidate c;
        c.id = id;
        c.app = std::move(app);
        c.title = std::move(title);
        return c;
    }
    // The checked rows of the picker, by title and id.
    std::vector<std::pair<std::string, std::string>> checked() const {
        // Walks every section and keeps actions whose system image is "checkmark". The id is kept
        // next to the title so two windows with the same label can be told apart.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& section : view->pickerSections())
            for (const auto& a : section.actions)
                if (a.systemImage == std::optional<std::string>("checkmark")) out.push_back({a.title, a.id});
        return out;
    }
    void raise() { session->snaps->setState(session->snaps->state()); }  // the taker's change hook raises the counter

    // Set in SetUp to HOME plus "/slides", and passed to every fixture as its snapshot folder.
    std::string folder;
    std::shared_ptr<MeetingSession> session;
    std::unique_ptr<MeetingView> view;
    // Each counts calls of the matching callback given to the view, across all views shown in one
    // test.
    int stops = 0, closes = 0;
};

// fixture(true) gives a running meeting and fixture(false) an ended one. The counters carry across
// both shows, which is why stops stays at 2 in the ended half.
TEST_F(MeetingViewTest, RunningAndEndedControlsAndTheirActions) {
    auto& v = show(MeetingSession::fixture(true, folder));
    EXPECT_EQ(v.controlTexts(), (std::vector<std::string>{"Recording", "Stop meeting"}));
    EXPECT_EQ(v.timeChipText(), "2pm");
    // Qt reports the macOS Command key as ControlModifier, so this event stands for
    // Command-Return.
    QKeyEvent commandReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(&v, &commandReturn);
    EXPECT_EQ(stops, 1) << "Command-Return stops the meeting once";
    QKeyEvent plainReturn(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&v, &plainReturn);
    EXPECT_EQ(stops, 1) << "Return alone is not the shortcut";
    // The Stop meeting button reaches the same stop callback as the shortcut, taking the count
    // from 1 to 2.
    static_cast<QAbstractButton*>(v.controlButton("Stop meeting"))->click();
    EXPECT_EQ(stops, 2);

    // Replaces the running view. The ended form has four controls and a chip with both start and
    // end times.
    auto& e = show(MeetingSession::fixture(false, folder));
    EXPECT_EQ(e.controlTexts(), (std::vector<std::string>{"Saved", "Open note", "Show in Finder", "Done"}));
    EXPECT_EQ(e.timeChipText(), "2pm to 2:31pm");
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(&e, &again);
    EXPECT_EQ(stops, 2) << "an ended meeting has nothing to stop";
    // Each of the three buttons is clicked once. Open note records one opened file URL, Show in
    // Finder records one reveal of the note path, and Done calls the close callback once.
    static_cast<QAbstractButton*>(e.controlButton("Open note"))->click();
    static_cast<QAbstractButton*>(e.controlButton("Show in Finder"))->click();
    static_cast<QAbstractButton*>(e.controlButton("Done"))->click();
    EXPECT_EQ(platform::URLOpener::opened(), (std::vector<std::string>{"file://" + session->noteURL()}));
    EXPECT_EQ(platform::URLOpener::revealed(), (std::vector<std::vector<std::string>>{{session->noteURL()}}));
    EXPECT_EQ(closes, 1);
}

// The session starts with no end and no lines. Loading an end later must switch the chip, the
// empty transcript text and the controls without a new view.
TEST_F(MeetingViewTest, TheEndArrivingSwitchesEveryBandToItsEndedForm) {
    auto s = MeetingSession::make(MeetingSession::fixtureStart());
    auto& v = show(s);
    EXPECT_EQ(v.transcript()->rows().front().text, MeetingTranscript::listeningText);
    // No lines, no unfinished text, and an end 1860 s after the start. That is 31 minutes after
    // 2pm, hence "2pm to 2:31pm".
    s->loadFixture({}, "", MeetingSession::fixtureStart() + 1860, folder);
    settle();
    EXPECT_EQ(v.timeChipText(), "2pm to 2:31pm");
    EXPECT_EQ(v.transcript()->rows().front().text, MeetingTranscript::nothingText);
    EXPECT_EQ(v.controlTexts().front(), "Saved");
}

// Fifteen candidates with numbers 100 to 114 are offered and the picker lists only the first
// twelve. Section 0 has no title and holds the automatic row. Section 1 lists the windows, and a
// candidate with an empty title is labelled by its app name alone, as "App11" shows.
TEST_F(MeetingViewTest, PickerListsTwelveChecksByWindowNumberAndWritesOnlyThePin) {
    auto& v = show(MeetingSession::fixture(true, folder));
    auto& taker = *session->snaps;
    for (uint32_t i = 0; i < 15; ++i) taker.candidates.push_back(candidate(100 + i, "App" + std::to_string(i), ""));
    // Two windows with one label: the second must be told apart from the first.
    taker.candidates[3] = candidate(7, "Zoom", "Zoom Meeting");
    // Same app and title as the entry before it; only the window number differs.
    taker.candidates[4] = candidate(8, "Zoom", "Zoom Meeting");
    // With no watched window and nothing pinned, the automatic row is the checked one.
    taker.watchedWindow.reset();
    raise();
    ASSERT_EQ(v.pickerSections().size(), 2u);
    EXPECT_EQ(v.pickerSections()[0].title, std::nullopt);
    EXPECT_EQ(v.pickerSections()[1].title, std::optional<std::string>("Snapshot this window"));
    EXPECT_EQ(v.pickerSections()[1].actions.size(), 12u);
    EXPECT_EQ(v.pickerSections()[1].actions[11].title, "App11");
    EXPECT_EQ(checked(), (std::vector<std::pair<std::string, std::string>>{
                             {"Automatic: the meeting app", "Automatic: the meeting app"}}));

    // Calling the fifth action pins window 8, not 7, so each action is bound to its window number
    // rather than to its label.
    v.pickerSections()[1].actions[4].action();  // the second "Zoom: Zoom Meeting"
    EXPECT_EQ(taker.pinnedWindow, std::optional<uint32_t>(8));
    EXPECT_EQ(checked().front().first, "Automatic: the meeting app") << "the check follows at the next raise";
    raise();
    // After the raise the check sits on the row whose id is "8", so row ids are window numbers
    // written as text.
    EXPECT_EQ(checked(), (std::vector<std::pair<std::string, std::string>>{{"Zoom: Zoom Meeting", "8"}}));

    // The automatic row clears the pin.
    v.pickerSections()[0].actions[0].action();
    EXPECT_EQ(taker.pinnedWindow, std::nullopt);
}

// The label follows the taker's state. No candidates gives "Find the meeting window". A pin with
// no watched window gives "Choose window". A watched window gives its app name, even when pinned
// or when there are more candidates than the list holds. An empty app name is shown as it stands.
TEST_F(MeetingViewTest, PickerCountsAndLabels) {
    struct Case {
        size_t candidates;
        std::optional<uint32_t> pinned;
        std::optional<std::string> watchedApp;
        std::string label;
    };
    const std::vector<Case> cases{
        {0, std::nullopt, std::nullopt, "Find the meeting window"},
        {1, 100, std::nullopt, "Choose window"},
        {1, std::nullopt, "Zoom", "Zoom"},
        {15, 100, "Zoom", "Zoom"},
        {1, std::nullopt, "", ""},  // a watched window whose app has no name: verbatim
    };
    auto& v = show(MeetingSession::fixture(true, folder));
    // Every case resets candidates, pin and watched window on the same view before raising, so no
    // case sees state left by the one before.
    for (const auto& c : cases) {
        auto& taker = *session->snaps;
        taker.candidates.clear();
        for (uint32_t i = 0; i < c.candidates; ++i) taker.candidates.push_back(candidate(100 + i, "Zoom", ""));
        taker.pinnedWindow = c.pinned;
        taker.watchedWindow.reset();
        if (c.watchedApp) taker.watchedWindow = candidate(100, *c.watchedApp, "");
        raise();
        EXPECT_EQ(v.pickerLabel(), c.label);
        // The count is capped at twelve: 0 gives 0, 1 gives 1 and 15 gives 12.
        EXPECT_EQ(v.pickerSections()[1].actions.size(), std::min<size_t>(c.candidates, 12));
    }
}

TEST_F(MeetingViewTest, TranscriptRowsOrderAndColours) {
    auto s = MeetingSession::make(MeetingSession::fixtureStart());
    auto& v = show(s);
    using R = MeetingTranscript::Row::Kind;
    // Reads the rows again on each call, so it reflects the latest loadFixture.
    const auto kinds = [&] {
        std::vector<R> out;
        for (const auto& r : v.transcript()->rows()) out.push_back(r.kind);
        return out;
    };
    // With nothing said, the rows are the empty text and the end marker.
    EXPECT_EQ(kinds(), (std::vector<R>{R::empty, R::end}));
    s->loadFixture({}, "them\nstill talking", std::nullopt, folder);
    EXPECT_EQ(kinds(), (std::vector<R>{R::line, R::end})) << "an unfinished line alone hides the empty text";

    const double t0 = MeetingSession::fixtureStart();
    using S = MeetingLine::Speaker;
    // Two Them lines at +4 and +20 are 16 s apart, so they join into one turn "a b" stamped 2pm.
    // The Me line at +200, 3 min 20 s in, shows 2:03pm. The unfinished text adds a live Them row
    // timed "now".
    s->loadFixture({{t0 + 4, S::them, "a"}, {t0 + 20, S::them, "b"}, {t0 + 200, S::me, "c"}}, "partial them",
                   std::nullopt, folder);
    // The person's unfinished line arrives through the voice in a meeting; here the fixture stays.
    const auto& rows = v.transcript()->rows();
    // The joined Them turn, the Me line, the live Them row and the end marker.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].who, "Them");
    EXPECT_EQ(rows[0].text, "a b") << "one turn within 90 s";
    EXPECT_EQ(rows[0].time, "2pm");
    EXPECT_EQ(rows[1].who, "Me");
    EXPECT_EQ(rows[1].time, "2:03pm");
    EXPECT_EQ(rows[2].who, "Them");
    EXPECT_EQ(rows[2].time, "now");
    EXPECT_TRUE(rows[2].live);

    // Colours of the built rows: "Me" in accent, "Them" in ink, live text muted.
    settle();
    auto* me = v.transcript()->rowWidget(1);
    auto* them = v.transcript()->rowWidget(2);
    ASSERT_TRUE(me && them);
    EXPECT_EQ(me->findChild<MeetingInkLabel*>("who")->ink(), meetingColor(Brand::accent(false)));
    EXPECT_EQ(them->findChild<MeetingInkLabel*>("who")->ink(), meetingColor(Brand::ink(false)));
    // The same row widget reports the dark accent afterwards, with no rebuild, so the ink is
    // looked up again when it is drawn.
    v.setAppearance(true);
    EXPECT_EQ(me->findChild<MeetingInkLabel*>("who")->ink(), meetingColor(Brand::accent(true)))
        << "the appearance is read at each draw";
}

// Calls rowsOf directly, with no view. Each case gives final lines, my unfinished text, theirs, an
// audio note and whether the meeting is running.
TEST(MeetingTranscriptRows, EmptyTextsUnfinishedLinesAndTheAudioNote) {
    using R = MeetingTranscript::Row;
    const double t0 = MeetingSession::fixtureStart();
    const std::vector<MeetingLine> one{{t0 + 4, MeetingLine::Speaker::me, "hello"}};
    struct Case {
        std::string name;
        std::vector<MeetingLine> lines;
        std::string me, them, note;
        bool running;
        std::vector<std::string> shown;  // kind letter, who, time and text of each row
    };
    // Flattens a row to kind|who|time|text, adding |live for a live row. The names are indexed by
    // the kind's value, so they follow the enumerators' order.
    const auto row = [](const R& r) {
        const char* k[] = {"empty", "line", "note", "end"};
        return std::string(k[int(r.kind)]) + "|" + r.who + "|" + r.time + "|" + r.text + (r.live ? "|live" : "");
    };
    // Together the cases fix the order: final lines first, then Them's live row before Me's, then
    // the audio note, then the end marker. The running flag alone picks between the listening text
    // and the nothing text.
    const std::vector<Case> cases{
        {"running, nothing yet", {}, "", "", "", true, {"empty|||Listening. The conversation appears here as people talk.", "end|||"}},
        {"ended, nothing", {}, "", "", "", false, {"empty|||Nothing was transcribed in this meeting.", "end|||"}},
        {"only my unfinished line", {}, "so I", "", "", true, {"line|Me|now|so I|live", "end|||"}},
        {"both unfinished: Them first",
         one,
         "me still\ntalking",
         "them too",
         "",
         true,
         {"line|Me|2pm|hello", "line|Them|now|them too|live", "line|Me|now|me still\ntalking|live", "end|||"}},
        {"audio note after the unfinished lines",
         one,
         "",
         "x",
         "Transcribing your side only until Screen Recording is on",
         true,
         {"line|Me|2pm|hello", "line|Them|now|x|live", "note|||Transcribing your side only until Screen Recording is on",
          "end|||"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> shown;
        for (const auto& r : MeetingTranscript::rowsOf(c.lines, c.me, c.them, c.note, c.running)) shown.push_back(row(r));
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST_F(MeetingViewTest, FollowsANewFinalLineButNotAGrowingUnfinishedText) {
    auto s = MeetingSession::make(MeetingSession::fixtureStart());
    const double t0 = MeetingSession::fixtureStart();
    std::vector<MeetingLine> lines;
    for (int i = 0; i < 60; ++i)
        lines.push_back({t0 + i * 100.0, i % 2 ? MeetingLine::Speaker::me : MeetingLine::Speaker::them,
                         "line number " + std::to_string(i)});
    // Loaded before show, so the first layout already holds every line and must start at the top.
    s->loadFixture(lines, "", std::nullopt, folder);
    auto& v = show(s);
    auto* bar = v.transcript()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0) << "no scroll when first shown";
    // Fewer than 20 of the 61 rows exist as widgets, so rows are built only as they come into
    // view.
    EXPECT_LT(v.transcript()->builtRows().size(), 20u) << "only the rows in view are built";

    // A changed unfinished text alone leaves the scroll position at 0.
    s->loadFixture(lines, "growing", std::nullopt, folder);
    EXPECT_EQ(bar->value(), 0) << "an unfinished text does not scroll";

    // Even from the middle, a new final line scrolls the view back down to the end.
    bar->setValue(bar->maximum() / 2);  // the person scrolled up
    // Stamped after the last line, which is at t0 + 5900.
    lines.push_back({t0 + 7000, MeetingLine::Speaker::me, "a new final line"});
    s->loadFixture(lines, "growing", std::nullopt, folder);
    settle();
    const auto end = v.transcript()->rows().size() - 1;
    const auto [top, height] = v.transcript()->rowPlace(end);
    // The scroll value is the end row's bottom edge minus the viewport height, so the end marker's
    // lower edge lines up with the viewport's bottom.
    EXPECT_EQ(bar->value(), top + height - v.transcript()->viewport()->height()) << "the end marker sits at the bottom";
    EXPECT_NE(v.transcript()->rowWidget(end - 1), nullptr) << "the new line is built in view";
}

// Both texts are 5000 characters: spaced words, and one unbroken run of x that has no break point
// yet must still wrap in full.
TEST_F(MeetingViewTest, LongTextWrapsWithoutCutting) {
    const double t0 = MeetingSession::fixtureStart();
    struct Case {
        std::string name, text;
    };
    std::string words;
    // A thousand copies of "word " come to exactly 5000 characters, so the substr keeps the text
    // whole, trailing space included.
    for (int i = 0; i < 1000; ++i) words += "word ";
    const std::vector<Case> cases{{"words", words.substr(0, 5000)}, {"one run", std::string(5000, 'x')}};
    for (const auto& c : cases) {
        // A fresh session per case; show then replaces the previous view.
        auto s = MeetingSession::make(t0);
        s->loadFixture({{t0 + 4, MeetingLine::Speaker::them, c.text}}, "", std::nullopt, folder);
        auto& v = show(s);
        const auto [top, height] = v.transcript()->rowPlace(0);
        auto* text = v.transcript()->rowWidget(0)->findChild<QTextEdit*>("text");
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(text->toPlainText().toStdString(), c.text) << c.name;
        // A row taller than 200 px at the default width means the text ran onto many lines.
        EXPECT_GT(height, 200) << c.name << ": wrapped onto many lines";
        // The text's whole laid-out height fits inside its row.
        EXPECT_LE(int(text->document()->size().height()), text->height()) << c.name;
        // The text widget stays at least 56 px narrower than the view, so neither text widens it
        // past the window.
        EXPECT_LE(text->width(), v.width() - 56) << c.name;
        (void)top;
    }
}

// Only watching pulses, and only needsPermission uses the lock symbol and a solid tile. The off
// state depends on the running flag: "Starting" while running and "Snapshots saved" once ended.
TEST_F(MeetingViewTest, StatusTileForEveryState) {
    struct Case {
        SnapshotTaker::State state;
        bool running;
        std::string symbol, text;
        bool pulses, solid;
    };
    const std::vector<Case> cases{
        {SnapshotTaker::State::watching("Zoom"), true, "viewfinder", "Taking snapshots", true, false},
        {SnapshotTaker::State::failed("disk full"), true, "viewfinder", "Snapshots paused", false, false},
        {SnapshotTaker::State::off(), true, "viewfinder", "Starting", false, false},
        {SnapshotTaker::State::off(), false, "viewfinder", "Snapshots saved", false, false},
        {SnapshotTaker::State::needsPermission(), true, "lock.rectangle", "Turn on Screen Recording for snapshots",
         false, true},
        {SnapshotTaker::State::waitingForWindow(), true, "viewfinder", "Waiting for a meeting window", false, false},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, then the state is set straight on the taker.
        auto& v = show(MeetingSession::fixture(c.running, folder));
        session->snaps->setState(c.state);
        auto* tile = v.strip()->tile();
        EXPECT_EQ(tile->shown().symbol, c.symbol) << c.text;
        EXPECT_EQ(tile->shown().text, c.text);
        EXPECT_EQ(tile->symbol()->pulsing(), c.pulses) << c.text;
        EXPECT_EQ(tile->shown().solid, c.solid) << c.text;
        // The tooltip is the state's own line() text, whatever the tile shows.
        EXPECT_EQ(tile->toolTip().toStdString(), c.state.line());
    }
}

// No events are processed between the two reads, so the opacity changes with the virtual clock
// alone.
TEST_F(MeetingViewTest, ThePulseMovesWithTheClock) {
    auto& v = show(MeetingSession::fixture(true, folder));
    auto* symbol = v.strip()->tile()->symbol();
    ASSERT_TRUE(symbol->pulsing());
    const double a = symbol->opacity();
    platform::Clock::advance(0.5);
    EXPECT_NE(symbol->opacity(), a);
}

TEST_F(MeetingViewTest, TileClickAsksForScreenRecordingOnlyWhenDrawnAsking) {
    std::vector<std::string> asked;
    // Records the id each ask passes, or an empty string when none is given.
    SpeechHooks::openWizardForUndecided = [&](const std::optional<std::string>& id) { asked.push_back(id.value_or("")); };
    auto& v = show(MeetingSession::fixture(true, folder));
    session->snaps->setState(SnapshotTaker::State::needsPermission());
    v.strip()->tile()->click();
    EXPECT_EQ(asked.size(), 1u);
    session->snaps->setState(SnapshotTaker::State::waitingForWindow());
    v.strip()->tile()->click();
    EXPECT_EQ(asked.size(), 1u) << "the state left needsPermission: nothing happens";
}

// An empty session shows a badge of "0" and no thumbnails. The fixture shows three.
TEST_F(MeetingViewTest, StripBadgeMissingPictureAndRemoval) {
    auto& v = show(MeetingSession::make(MeetingSession::fixtureStart()));
    EXPECT_EQ(v.strip()->badgeText(), "0");
    EXPECT_TRUE(v.strip()->thumbs().empty());

    auto& f = show(MeetingSession::fixture(true, folder));
    ASSERT_EQ(f.strip()->thumbs().size(), 3u);
    EXPECT_EQ(f.strip()->badgeText(), "3");
    auto* first = f.strip()->thumbs()[0];
    // The open button's tooltip ends with the snapshot's time, formatted as the note formats it.
    EXPECT_EQ(first->openButton()->toolTip().toStdString(),
              "Open full size, taken at " + MeetingNote::time(first->snapshot().takenAt));
    EXPECT_EQ(first->removeButton()->toolTip().toStdString(), "Remove this snapshot");

    // A missing file draws the placeholder and keeps both buttons working.
    const auto gone = f.strip()->thumbs()[1]->snapshot();
    // Deletes the second snapshot's file so the next paint has no picture to draw for it.
    std::remove(gone.url.c_str());
    draw();
    EXPECT_FALSE(f.strip()->thumbs()[1]->drewImage());
    EXPECT_TRUE(f.strip()->thumbs()[0]->drewImage());
    // Open still works for the missing file: its file URL is recorded.
    f.strip()->thumbs()[1]->openButton()->click();
    EXPECT_EQ(platform::URLOpener::opened(), (std::vector<std::string>{"file://" + gone.url}));

    // Waits for queued stats writes, so the count read before removal already includes earlier
    // ones.
    Stats::waitForQueue();
    const auto before = Stats::decode(platform::Files::read(Stats::currentFile()).value_or("")).value_or(Stats::Store{});
    // The file name after the last '/' is what gets searched for in the note's text.
    const auto removedName = gone.url.substr(gone.url.find_last_of('/') + 1);
    // Saving first puts the name in the note, so its absence later shows the removal wrote the
    // note again.
    session->save();
    ASSERT_NE(platform::Files::read(session->noteURL()).value_or("").find(removedName), std::string::npos);
    f.strip()->thumbs()[1]->removeButton()->click();
    settle();
    EXPECT_EQ(f.strip()->thumbs().size(), 2u);
    EXPECT_EQ(f.strip()->badgeText(), "2");
    EXPECT_EQ(platform::Files::read(session->noteURL()).value_or("").find(removedName), std::string::npos)
        << "the note is written again without it";
    Stats::waitForQueue();
    const auto after = Stats::decode(platform::Files::read(Stats::currentFile()).value_or("")).value_or(Stats::Store{});
    // A missing key counts as 0, so the first removal still reads as a difference of 1.
    const auto count = [](const Stats::Store& s) {
        const auto it = s.counts.find("meeting.snapshotRemoved");
        return it == s.counts.end() ? 0 : it->second;
    };
    EXPECT_EQ(count(after) - count(before), 1);
}

// One file holds bytes that are not an image, one is an 8000 by 8000 picture, and 198 entries name
// a file that is never written. Two plus 198 gives the badge of 200.
TEST_F(MeetingViewTest, UnreadablePicturesAndManySnapshots) {
    auto& v = show(MeetingSession::make(MeetingSession::fixtureStart()));
    // The fresh session's folder may not exist yet, so it is made before writing into it.
    platform::Files::makeDirs(folder, 0700);
    const std::string junk = folder + "/junk.png", huge = folder + "/huge.png";
    platform::Files::atomicWrite(junk, "not an image", 0600);
    QImage big(8000, 8000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    ASSERT_TRUE(big.save(QString::fromStdString(huge)));
    std::vector<SnapshotTaker::Snapshot> shots{SnapshotTaker::Snapshot::make(junk, 1, ""),
                                               SnapshotTaker::Snapshot::make(huge, 2, "")};
    for (int i = 0; i < 198; ++i) shots.push_back(SnapshotTaker::Snapshot::make(folder + "/none.png", 3, ""));
    session->snaps->setSnapshots(shots);
    EXPECT_EQ(v.strip()->badgeText(), "200");
    draw();
    EXPECT_FALSE(v.strip()->thumbs()[0]->drewImage());
    EXPECT_TRUE(v.strip()->thumbs()[1]->drewImage());
    // Asked for a 192 by 108 slot, the decoder returns at most 768 px of width, far below the
    // file's 8000.
    EXPECT_LE(MeetingThumb::read(huge, {192, 108}).width(), 384 * 2) << "decoded near the size it fills";
}

// The title label's height is capped at two line spacings of the 26-point DemiBold font, plus 2
// px.
TEST_F(MeetingViewTest, LongTitleIsCutToTwoLines) {
    auto& v = show(MeetingSession::fixture(true, folder));
    EXPECT_EQ(v.header()->findChild<MeetingInkLabel*>("title")->text8(), "Meeting notes, Wednesday, October 7, 2026");
    EXPECT_LE(v.header()->findChild<MeetingInkLabel*>("title")->height(),
              2 * QFontMetrics(meetingFont(26, QFont::DemiBold, true)).lineSpacing() + 2);
}

// In both appearances, a pixel near the top-left corner and one at the right edge's middle must be
// the brand ground colour. Afterwards, no symbol name asked for during these draws may be unknown.
TEST_F(MeetingViewTest, GroundIsTheBrandGroundInBothAppearancesAndEverySymbolIsKnown) {
    for (bool dark : {false, true}) {
        auto& v = show(MeetingSession::fixture(true, folder));
        v.setAppearance(dark);
        const QImage image = draw();
        EXPECT_EQ(image.pixel(2, 2), meetingColor(Brand::ground(dark)).rgb());
        EXPECT_EQ(image.pixel(image.width() - 3, image.height() / 2), meetingColor(Brand::ground(dark)).rgb());
    }
    EXPECT_TRUE(platform::Symbols::unknownNames().empty());
}

TEST_F(MeetingViewTest, FixtureTimesLinesAndEnd) {
    std::tm parts{};
    const std::time_t start = std::time_t(MeetingSession::fixtureStart());
    // Breaks the start into local fields. tm_year counts from 1900 and tm_mon from 0, hence the
    // +1900 and +1.
    localtime_r(&start, &parts);
    EXPECT_EQ((std::vector<int>{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                                parts.tm_sec}),
              (std::vector<int>{2026, 10, 7, 14, 0, 0}));
    for (bool running : {true, false}) {
        auto s = MeetingSession::fixture(running, folder);
        EXPECT_EQ(s->title, "Meeting notes, Wednesday, October 7, 2026");
        ASSERT_EQ(s->lines().size(), 3u);
        // The fixture's lines sit at +4, +12 and +30 s. An ended fixture ends at +1860 s, and only
        // a running one carries an unfinished Them text.
        EXPECT_EQ(s->lines()[0].at - s->started, 4);
        EXPECT_EQ(s->lines()[1].at - s->started, 12);
        EXPECT_EQ(s->lines()[2].at - s->started, 30);
        EXPECT_EQ(s->lines()[1].speaker, MeetingLine::Speaker::me);
        EXPECT_EQ(s->lines()[2].text, "TEST: Sharing now. Three sessions over two days in Testville.");
        EXPECT_EQ(s->partialThem(), running ? "TEST: and the second day starts with" : "");
        EXPECT_EQ(s->partialMe(), "");
        EXPECT_EQ(s->audioNote(), "");
        EXPECT_EQ(s->ended(), running ? std::nullopt : std::optional<double>(s->started + 1860));
        EXPECT_EQ(s->snaps->snapshots().size(), 3u);
    }
}

}  // namespace
}  // namespace murmelo
