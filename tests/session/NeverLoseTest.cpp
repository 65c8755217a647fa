// Where the words of a take end when the desktop changes under it: typed into a field, on the recovery
// card, or (at least) in the history. A take is never lost.
#include "tests/session/SessionDesk.h"

#include "format/UnicodeText.h"
#include "platform/Paths.h"

#include <sys/stat.h>

using namespace murmelo;
using namespace murmelo::test;
namespace AX = platform::AX;

namespace {

// The three places a take's words can end, as run checks them: typed is a delivered row with no
// card, card is an undelivered row with the words on the recovery card, history is an undelivered
// row only.
enum class Where { typed, card, history };

// One row of the table: a desktop change before key-down, one after key-up while the engine is
// still stopping, where the words must end and which part the timing line must hold.
struct Lose {
    const char* name;
    std::function<void(SessionDesk&, AX::Element& field)> before;  // before key-down
    std::function<void(SessionDesk&, AX::Element& field)> during;  // after key-up, while the engine stops
    Where where;
    std::string timing;  // a part the take's timing line holds ("" when it writes none)
    bool claim = false;  // late inserts are guarded ("cleanupAllowance")
};

// Starts an app by bundle identifier through the scripted running apps and returns its pid, so a
// case can focus a field in a second app.
pid_t launch(const std::string& bundle) {
    platform::RunningApps::Launch how;
    how.bundleIdentifier = bundle;
    return platform::RunningApps::launch(how);
}

}  // namespace

// Runs every case of the table on one fixture, resetting the desk between cases.
class NeverLose : public SessionDesk {
protected:
    std::string fieldText(const AX::Element& e) { return text(e); }

    // TearDown then SetUp gives each case a fresh desk, so hooks replaced by an earlier case (such
    // as the throwing neighbours) do not reach the next one; the claim is set after the reset and
    // before key-down so it is in force for the whole take.
    void run(const Lose& c) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setBool("cleanupAllowance", c.claim);
        // run relies on the reset leaving no history rows and no timing lines, so exactly one of
        // each can be expected after the take.
        const size_t rowsBefore = 0, linesBefore = 0;
        auto field = frontField("com.apple.TextEdit");
        auto other = AX::Script::makeField(field.pid, "");
        (void)other;
        const std::string words = "please keep these words";
        if (c.before) c.before(*this, field);
        engine->finalText = words;
        engine->pieces = {words};
        // The engine takes half a second to stop, which leaves a window after key-up for the
        // during step to act before the words are inserted.
        engine->stopDelay = 0.5;
        session->beginDictation();
        settle();
        // Holding two seconds gives the take a real length; the settle after key-up runs what was
        // posted but leaves the finish for after the during step.
        platform::Clock::advance(2.0);
        session->endDictation();
        settle();
        if (c.during) c.during(*this, field);
        finish();

        const auto rows = Transcript::all();
        ASSERT_EQ(rows.size(), rowsBefore + 1) << "one history row, whatever happened";
        const auto& row = rows.back();
        // Formatting may capitalise and punctuate, so the check lowercases the raw words (or the
        // text when the row has none) and looks for the spoken words inside.
        EXPECT_NE(unicode_text::lower(row.raw.value_or(row.text)).find(words), std::string::npos);
        switch (c.where) {
            case Where::typed:
                EXPECT_TRUE(row.delivered);
                EXPECT_TRUE(display.cards.empty());
                break;
            case Where::card:
                EXPECT_FALSE(row.delivered);
                ASSERT_FALSE(display.cards.empty()) << "the words are on the recovery card";
                EXPECT_NE(unicode_text::lower(display.cards.back()).find(words), std::string::npos);
                break;
            case Where::history:
                EXPECT_FALSE(row.delivered);
                EXPECT_TRUE(display.cards.empty());
                break;
        }
        const auto lines = timingLines();
        // Cases with an empty timing part skip the line check altogether.
        if (!c.timing.empty()) {
            ASSERT_EQ(lines.size(), linesBefore + 1);
            EXPECT_TRUE(has(lines.back(), c.timing)) << lines.back();
        }
        // Exactly one release per take, on every path through the table.
        EXPECT_EQ(releases, 1);
        // The claim lives in shared defaults, so it is switched off again for whatever runs next.
        setBool("cleanupAllowance", false);
    }
};

// With no claim a moved focus still gets the words typed; with a claim the same moves put them on
// the card and the timing line says which check held them.
TEST_F(NeverLose, WhereTheWordsEnd) {
    const std::vector<Lose> cases = {
        {"an editable field", nullptr, nullptr, Where::typed, "outcome=typed"},
        {"no editable field", [](SessionDesk&, AX::Element&) { AX::Script::clearFocus(); }, nullptr, Where::card,
         "outcome=none"},
        {"the field is destroyed between key-up and insert", nullptr,
         [](SessionDesk&, AX::Element& f) { AX::Script::removeElement(f); }, Where::card, "outcome=none"},
        {"the target app quits mid-take", nullptr,
         [](SessionDesk&, AX::Element& f) {
             // The app quits and nothing is left in front, so there is no target for the insert.
             platform::RunningApps::terminate(f.pid);
             platform::Workspace::Script::clearFront();
         },
         Where::card, "outcome=none"},
        {"nothing is in front", [](SessionDesk&, AX::Element&) { platform::Workspace::Script::clearFront(); }, nullptr,
         Where::card, "outcome=none"},
        {"focus moves to another field, no claim", nullptr,
         [](SessionDesk&, AX::Element& f) { AX::Script::focus(AX::Script::makeField(f.pid, "")); }, Where::typed,
         "outcome=typed"},
        {"focus moves to another app, no claim", nullptr,
         [](SessionDesk&, AX::Element&) { AX::Script::focusField(launch("com.apple.Notes"), ""); }, Where::typed,
         "outcome=wrong-field"},
        {"focus moves to another field, with a claim", nullptr,
         [](SessionDesk&, AX::Element& f) { AX::Script::focus(AX::Script::makeField(f.pid, "")); }, Where::card,
         "held=field", true},
        {"focus moves to another app, with a claim", nullptr,
         [](SessionDesk&, AX::Element&) { AX::Script::focusField(launch("com.apple.Notes"), ""); }, Where::card,
         "held=app", true},
        {"a click since key-up, with a claim", nullptr,
         [](SessionDesk&, AX::Element&) { platform::EventsScript::click(platform::Events::MouseButton::left); },
         Where::card, "held=typed", true},
        {"a newer take began, with a claim", nullptr,
         [](SessionDesk& t, AX::Element&) { InsertOwner::keyDown(); (void)t; }, Where::card, "held=newer-take", true},
        {"a protected clipboard in a remote viewer",
         [](SessionDesk&, AX::Element&) {
             // A person-written clipboard entry carrying the concealed type, with a remote viewer
             // in front, must send the words to the card.
             AX::Script::focusField(launch("com.norvane.ternwickdesktop"), "");
             platform::Pasteboard::general()->personWrites(
                 {{{platform::Pasteboard::typeString, "pw"}, {platform::Pasteboard::typeConcealed, ""}}});
         },
         nullptr, Where::card, "outcome=none"},
        {"neighbours that throw",
         [](SessionDesk&, AX::Element&) {
             // Every neighbour the take calls throws; the words must still be typed.
             SessionHooks::hudUpdate = [](const std::string&) { throw std::runtime_error("display"); };
             SessionHooks::hudFinishing = [](const std::string&) { throw std::runtime_error("display"); };
             SessionDisplayHooks::restThenHide = [] { throw std::runtime_error("display"); };
             SessionDisplayHooks::setIcon = [](bool) { throw std::runtime_error("status"); };
             TakeHooks::editWatch = [](const std::string&, const std::string&, const std::optional<std::string>&) {
                 throw std::runtime_error("learning");
             };
             TakeHooks::succeeded = [](const std::string&) { throw std::runtime_error("feedback"); };
         },
         nullptr, Where::typed, "outcome=typed"},
        {"a hearing that never answers",
         [](SessionDesk& t, AX::Element&) {
             // The refiner reports ready while the table's fakes keep their defaults.
             SessionHooks::refinerReady = [] { return true; };
             (void)t;
         },
         nullptr, Where::typed, "outcome=typed"},
    };
    // Each case runs in its own reset desk inside run.
    for (const auto& c : cases) run(c);
}

TEST_F(NeverLose, AHearingThatNeverAnswersLeavesWithinTheDeadline) {
    // Neither the early pass nor the refine pass ever answers, and the refiner reports ready, so
    // the finish can only end by its own deadline.
    fakes->set("early", Script::never());
    fakes->set("refine", Script::never());
    SessionHooks::refinerReady = [] { return true; };
    const auto field = frontField("com.apple.TextEdit");
    engine->finalText = "on time";
    session->beginDictation();
    settle();
    platform::Clock::advance(2.0);
    session->endDictation();
    // Time is read after key-up on the virtual clock, so the gap after finish is how long the
    // finish let the take wait.
    const double keyUp = platform::Clock::monotonic();
    finish();
    EXPECT_NE(unicode_text::lower(text(field)).find("on time"), std::string::npos);
    // The bound is 1.9 s plus 0.3 s of slack for settling, e.g. a finish ending at 2.1 s passes
    // and one at 2.3 s fails.
    EXPECT_LE(platform::Clock::monotonic() - keyUp, 1.9 + 0.3) << "the finish deadline holds";
    EXPECT_TRUE(event("refine.unanswered"));
}

// A history path under a folder that cannot be made, and a directory sitting at the timing log
// path, make both writes fail.
TEST_F(NeverLose, FailingHistoryAndTimingWritesNeverStopDelivery) {
    // The history file sits in a folder that cannot exist; the timing log is a folder.
    Transcript::setTestURL(std::string("/proc/self/no-such-folder/history.jsonl"));
    ::mkdir(platform::Paths::murmeloDir().c_str(), 0700);
    ::mkdir(DictationTiming::logPath().c_str(), 0700);
    const auto field = frontField("com.apple.TextEdit");
    engine->finalText = "still typed";
    session->beginDictation();
    settle();
    session->endDictation();
    const double keyUp = platform::Clock::monotonic();
    finish();
    EXPECT_NE(unicode_text::lower(text(field)).find("still typed"), std::string::npos);
    // Failing writes must not slow the take: delivery ends within half a second of key-up.
    EXPECT_LT(platform::Clock::monotonic() - keyUp, 0.5);
    EXPECT_TRUE(event("dictation.completed"));
    // The history path goes back to its default and the directory is removed so later tests can
    // write the log.
    Transcript::setTestURL(std::nullopt);
    ::rmdir(DictationTiming::logPath().c_str());
}

TEST_F(NeverLose, FarVoiceGoesToTheCardAndTheHistory) {
    frontField("com.apple.TextEdit");
    // A verdict that drops every piece for being far, so nothing is typed and the words go to the
    // card and the history.
    VoiceGate::Verdict far;
    far.dropAll = true;
    far.keepPiece = {false};
    far.reason = "far";
    engine->gate = far;
    take("words from across the room");
    EXPECT_TRUE(display.saw(std::string("update:") + DictationSession::farVoiceLine));
    ASSERT_EQ(display.cards.size(), 1u);
    EXPECT_EQ(display.cards[0], "words from across the room");
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].delivered);
    const auto lines = timingLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], "empty=far") && has(lines[0], "outcome=none")) << lines[0];
    EXPECT_TRUE(event("voicegate.offered"));
    // The display hides 2 s later, or defers while the pointer rests on it.
    display.pointerInside = true;
    platform::Clock::advance(2.1);
    settle();
    EXPECT_TRUE(display.saw("deferHide"));
}

TEST_F(NeverLose, SilentTakeIsKeptButNeverInserted) {
    const auto field = frontField("com.apple.TextEdit");
    // A silent take from the shortcut: kept in history with its source, never shown, typed or
    // counted as completed, and its timing line carries no outcome.
    session->nextSilent = true;
    session->nextSource = "shortcut";
    take("quiet words");
    EXPECT_EQ(text(field), "");
    EXPECT_FALSE(display.saw("show"));
    const auto rows = Transcript::all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].delivered);
    EXPECT_EQ(rows[0].source, "shortcut");
    EXPECT_FALSE(event("dictation.completed"));
    const auto lines = timingLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(has(lines[0], "outcome=")) << lines[0];
}

TEST_F(NeverLose, RunawayTakeEndsAfterTenMinutesAndIsDelivered) {
    const auto field = frontField("com.apple.TextEdit");
    engine->finalText = "a very long story";
    session->beginDictation();
    settle();
    // 599 s in, the take is still running; one more second reaches ten minutes, which ends it and
    // shows the runaway line.
    platform::Clock::advance(599.0);
    settle();
    EXPECT_TRUE(session->busy);
    EXPECT_FALSE(display.saw(std::string("update:") + DictationSession::runawayLine));
    platform::Clock::advance(1.0);
    settle();
    EXPECT_FALSE(session->busy);
    EXPECT_TRUE(display.saw(std::string("update:") + DictationSession::runawayLine));
    finish();
    EXPECT_NE(unicode_text::lower(text(field)).find("a very long story"), std::string::npos);
}

// The first take ends at 300 s; the second is 301 s old but 601 s past the first key-down, so a
// runaway limit still timed from the first take would end it.
TEST_F(NeverLose, RunawayOfAnEarlierTakeNeverEndsALaterOne) {
    frontField("com.apple.TextEdit");
    engine->finalText = "first";
    session->beginDictation();
    settle();
    platform::Clock::advance(300);
    session->endDictation();
    finish();
    session->beginDictation();
    settle();
    platform::Clock::advance(301);  // 601 s after the first key-down
    settle();
    EXPECT_TRUE(session->busy);
    session->endDictation();
    finish();
}

// Simulates a kill after key-up by saving the open marks, letting the take finish, then putting
// the saved marks back and emptying the log.
TEST_F(NeverLose, ProcessKilledMidTakeLeavesACrashLineAtNextLaunch) {
    ::mkdir(platform::Paths::murmeloDir().c_str(), 0700);
    frontField("com.apple.TextEdit");
    engine->finalText = "cut off";
    engine->stopDelay = 5.0;
    session->beginDictation();
    settle();
    session->endDictation();
    settle();
    // The process dies here: what is on disk now is all the next launch finds.
    DictationTiming::flush();
    std::string marks;
    {
        std::ifstream in(DictationTiming::openPath());
        std::stringstream b;
        b << in.rdbuf();
        marks = b.str();
    }
    ASSERT_FALSE(marks.empty()) << "key-up left an open mark";
    // Finishing normally closes the mark, so the saved marks are written back and the log
    // truncated to recreate the disk at the moment of death.
    finish();
    DictationTiming::flush();
    {
        std::ofstream out(DictationTiming::openPath(), std::ios::trunc);
        out << marks;
        std::ofstream log(DictationTiming::logPath(), std::ios::trunc);
    }
    // The next launch's repair must turn the restored open mark into the single crash line.
    DictationTiming::closeLeftOpen();
    const auto lines = timingLines();
    ASSERT_EQ(lines.size(), 1u) << marks;
    EXPECT_TRUE(has(lines[0], "closed_by=crash") && has(lines[0], "outcome=none")) << lines[0];
}
