// Meeting lines and the note: speakers by their words, the folder stamp, dates and clock times in the
// system time zone, turns, the Markdown note line by line, and the self-test with its decoy.
#include "meetings/MeetingNote.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "app/Battery.h"
#include "platform/Paths.h"
#include "tests/support/CaseName.h"

namespace murmelo {
namespace {

namespace N = MeetingNote;
using S = MeetingLine::Speaker;

// Every test runs in a zone far from UTC, so a formatter that ignored the system zone would show it.
class MeetingNoteTest : public testing::Test {
protected:
    // Los Angeles is pinned before every test, so each expected date and time below is a Pacific
    // wall time. pinZone also keeps the caller's TZ so that TearDown can put it back.
    void SetUp() override { pinZone("America/Los_Angeles"); }
    void TearDown() override {
        // Restores TZ as it was before the first pin, or removes it if it was unset. ICU's default
        // is then rebuilt from the host so later tests in the binary see the machine's zone again.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        // ICU keeps its own default zone apart from the TZ variable, so restoring TZ alone would
        // leave ICU formatting in the last pinned zone.
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    }
    void pinZone(const char* zone) {
        // Only the first pin saves TZ. A second pinZone in the same test, as in
        // DatesAndFolderStamp, must not overwrite the saved value with a zone the test set itself.
        // An unset TZ leaves saved_ empty, and TearDown then unsets it.
        if (!saved_ && std::getenv("TZ")) saved_ = std::getenv("TZ");
        setenv("TZ", zone, 1);
        // The TZ variable and ICU's default are both set so the two agree on the process zone for
        // the rest of the test.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    // A local wall time of the pinned zone, as seconds since 1970.
    static double local(int y, int month, int d, int h, int mi, int s = 0) {
        UErrorCode status = U_ZERO_ERROR;
        // The calendar is built in the pinned default zone, so the wall time given is read as
        // local to it. For example, local(2026, 10, 7, 14, 0) in Los Angeles (UTC-7 in October) is
        // 21:00 UTC.
        icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
        // clear() drops the fields that hold the current time, so the unset milliseconds are zero
        // rather than taken from now.
        cal.clear();
        // Callers pass months from 1 to 12 while ICU counts months from 0, hence month - 1.
        cal.set(y, month - 1, d, h, mi, s);
        // getTime gives milliseconds since 1970, divided here into the seconds the note functions
        // take.
        return cal.getTime(status) / 1000.0;
    }
    std::optional<std::string> saved_;
};

TEST_F(MeetingNoteTest, SpeakersReadTheirExactWords) {
    EXPECT_EQ(rawValue(S::me), "Me");
    EXPECT_EQ(rawValue(S::them), "Them");
    EXPECT_EQ(enumFromRaw<S>("Me"), S::me);
    EXPECT_EQ(enumFromRaw<S>("Them"), S::them);
    // Speaker parsing does no case folding and no trimming: lowercase, all caps, empty and padded
    // forms are all rejected.
    for (const char* other : {"me", "THEM", "", " Me", "Them "}) EXPECT_FALSE(enumFromRaw<S>(other)) << other;
    // Equality covers time, speaker and text. Each of the three inequalities below changes exactly
    // one of them.
    const MeetingLine a{1, S::me, "x"};
    EXPECT_EQ(a, (MeetingLine{1, S::me, "x"}));
    EXPECT_NE(a, (MeetingLine{2, S::me, "x"}));
    EXPECT_NE(a, (MeetingLine{1, S::them, "x"}));
    EXPECT_NE(a, (MeetingLine{1, S::me, "y"}));
}

TEST_F(MeetingNoteTest, DatesAndFolderStamp) {
    const double at = local(2026, 10, 7, 14, 0);
    // The folder stamp is the date, a space, then hour and minute in 24-hour form with no
    // separator: 14:00 gives "1400".
    EXPECT_EQ(N::folderStamp(at), "2026-10-07 1400");
    EXPECT_EQ(N::longDate(at), "Wednesday, October 7, 2026");
    // Month, day, hour and minute are zero-padded: 9:05 on January 2 gives "01-02 0905".
    EXPECT_EQ(N::folderStamp(local(2027, 1, 2, 9, 5)), "2027-01-02 0905");
    // Two starts in the same minute name the same folder.
    EXPECT_EQ(N::folderStamp(at + 59), N::folderStamp(at));
    // Meeting folders live in a "meetings" directory under the app's own directory.
    EXPECT_EQ(N::root(), platform::Paths::murmeloDir() + "/meetings");
    // The zone is read at each use, not fixed when the formatter was made.
    pinZone("Asia/Tokyo");
    // The same instant seen from Tokyo is 21:00 UTC plus 9 hours, which is 06:00 the next day.
    // Both the stamp and the weekday move forward.
    EXPECT_EQ(N::folderStamp(at), "2026-10-08 0600");
    EXPECT_EQ(N::longDate(at), "Thursday, October 8, 2026");
}

TEST_F(MeetingNoteTest, ClockTimes) {
    // clock() always shows minutes, while time() drops ":00" on whole hours (2pm). Midnight and
    // noon read as 12am and 12pm.
    struct Row {
        int h, m;
        const char* clock;
        const char* time;
    } rows[] = {{0, 0, "12:00am", "12am"},  {0, 5, "12:05am", "12:05am"}, {11, 59, "11:59am", "11:59am"},
                {12, 0, "12:00pm", "12pm"}, {12, 1, "12:01pm", "12:01pm"}, {14, 0, "2:00pm", "2pm"},
                {14, 31, "2:31pm", "2:31pm"}, {23, 59, "11:59pm", "11:59pm"}, {10, 0, "10:00am", "10am"}};
    for (const auto& r : rows) {
        // A fixed 42 seconds checks that seconds are cut, not rounded: 11:59:42 stays 11:59am
        // rather than becoming noon.
        const double at = local(2026, 10, 7, r.h, r.m, 42);  // seconds never show
        EXPECT_EQ(N::clock(at), r.clock);
        EXPECT_EQ(N::time(at), r.time);
    }
}

// The name labels the generated case through test::ByName; in is given to turns() and out is the
// exact result expected.
struct TurnRow {
    std::string name;
    std::vector<MeetingLine> in;
    std::vector<MeetingLine> out;
};

// Deriving from MeetingNoteTest gives each parameterised case the same zone pin and restore.
class Turns : public MeetingNoteTest, public testing::WithParamInterface<TurnRow> {};

TEST_P(Turns, Fold) { EXPECT_EQ(N::turns(GetParam().in), GetParam().out); }

// The rows pin the folding rules. Lines are sorted by time, keeping input order on ties. A line
// joins the open turn of its speaker, with a space between texts, while it falls under 90 s from
// that turn's first line. For example, 0, 60, 120 and 170 fold into turns at 0 and 120, since 170
// is 50 s after 120. Empty texts are dropped and do not split a turn. Text made only of spaces is
// kept, so "  " plus "b" gives "   b".
INSTANTIATE_TEST_SUITE_P(
    MeetingNote, Turns,
    testing::Values(
        TurnRow{"empty", {}, {}},
        TurnRow{"time_order", {{20, S::them, "b"}, {5, S::me, "a"}}, {{5, S::me, "a"}, {20, S::them, "b"}}},
        TurnRow{"merge_within_90s", {{0, S::me, "a"}, {4, S::me, "b"}}, {{0, S::me, "a b"}}},
        TurnRow{"just_under_90s_joins", {{0, S::me, "a"}, {89.999, S::me, "b"}}, {{0, S::me, "a b"}}},
        TurnRow{"exactly_90s_starts_a_turn", {{0, S::me, "a"}, {90, S::me, "b"}}, {{0, S::me, "a"}, {90, S::me, "b"}}},
        TurnRow{"window_from_turn_start",
                {{0, S::me, "a"}, {60, S::me, "b"}, {120, S::me, "c"}, {170, S::me, "d"}},
                {{0, S::me, "a b"}, {120, S::me, "c d"}}},
        TurnRow{"other_speaker_between",
                {{0, S::me, "a"}, {1, S::them, "b"}, {2, S::me, "c"}},
                {{0, S::me, "a"}, {1, S::them, "b"}, {2, S::me, "c"}}},
        TurnRow{"equal_times_keep_input_order",
                {{5, S::me, "first"}, {5, S::me, "second"}, {5, S::them, "x"}, {5, S::me, "third"}},
                {{5, S::me, "first second"}, {5, S::them, "x"}, {5, S::me, "third"}}},
        TurnRow{"empty_texts_skipped",
                {{0, S::me, ""}, {1, S::them, "b"}, {2, S::them, ""}, {3, S::me, ""}},
                {{1, S::them, "b"}}},
        TurnRow{"empty_line_does_not_split", {{0, S::me, "a"}, {1, S::them, ""}, {2, S::me, "c"}}, {{0, S::me, "a c"}}},
        TurnRow{"spaces_only_make_a_turn", {{0, S::them, "  "}, {1, S::them, "b"}}, {{0, S::them, "   b"}}},
        TurnRow{"interleaved_sides",
                {{0, S::me, "a"}, {1, S::them, "b"}, {2, S::them, "c"}, {3, S::me, "d"}, {95, S::me, "e"}},
                {{0, S::me, "a"}, {1, S::them, "b c"}, {3, S::me, "d"}, {95, S::me, "e"}}}),
    test::ByName{});

TEST_F(MeetingNoteTest, SampleNoteLineByLine) {
    // The sample is a 2pm meeting 31 minutes long, with one line given out of time order.
    const double start = local(2026, 10, 7, 14, 0);
    // "Hello!" at +2 s sorts first. The two lines from Me at +5 s and +9 s fold into one turn. All
    // turns show "2pm" because turn times use the short form.
    const std::vector<MeetingLine> lines = {{start + 5, S::me, "Thanks for joining."},
                                            {start + 9, S::me, "Let's start with the numbers."},
                                            {start + 20, S::them, "Sure, sharing my screen now."},
                                            {start + 2, S::them, "Hello!"}};
    // The snapshot 130 s in is 2:02:10, shown as "2:02pm". Its two text lines are joined by a
    // middle dot in the quote.
    const auto note = N::markdown("Meeting notes", start, start + 31 * 60, lines,
                                  {{"01-140210.png", start + 130, "Q3 review\nRevenue up 18%"}});
    EXPECT_EQ(note,
              "# Meeting notes\n"
              "\n"
              "Wednesday, October 7, 2026, 2pm to 2:31pm (31 minutes)\n"
              "\n"
              "## Transcript\n"
              "\n"
              "**Them** (2pm): Hello!\n"
              "\n"
              "**Me** (2pm): Thanks for joining. Let's start with the numbers.\n"
              "\n"
              "**Them** (2pm): Sure, sharing my screen now.\n"
              "\n"
              "## Snapshots (1)\n"
              "\n"
              "![Snapshot 1, 2:02pm](snapshots/01-140210.png)\n"
              "\n"
              "> Q3 review \u00b7 Revenue up 18%\n"
              "\n");
}

TEST_F(MeetingNoteTest, EmptyNoteInProgress) {
    const double start = local(2026, 10, 7, 14, 0);
    // With no end the header says "still in progress" and shows no minute count. Each empty
    // section gets its own placeholder line.
    EXPECT_EQ(N::markdown("Meeting notes", start, std::nullopt, {}, {}),
              "# Meeting notes\n\n"
              "Wednesday, October 7, 2026, 2pm, still in progress\n\n"
              "## Transcript\n\n"
              "_Nothing was transcribed._\n\n"
              "## Snapshots (0)\n\n"
              "_No shared screens were captured._\n\n");
    // Lines of only empty texts are nothing transcribed.
    EXPECT_NE(N::markdown("T", start, std::nullopt, {{start, S::me, ""}}, {}).find("_Nothing was transcribed._"),
              std::string::npos);
}

TEST_F(MeetingNoteTest, MinuteCount) {
    // The minute count rounds the length to the nearest minute, with halves going up, and never
    // shows fewer than 1. So 89.999 s (1.4999 min) gives 1, 90 s gives 2 and 150 s gives 3. A
    // negative length shows 1, and an enormous one shows the capped count in the last row.
    const double start = local(2026, 10, 7, 14, 0);
    struct Row {
        double seconds;
        const char* shown;
    } rows[] = {{0, "(1 minute)"},       {29, "(1 minute)"},       {89, "(1 minute)"},     {89.999, "(1 minute)"},
                {90, "(2 minutes)"},     {149.999, "(2 minutes)"}, {150, "(3 minutes)"},   {1860, "(31 minutes)"},
                {-600, "(1 minute)"},    {86400 * 2, "(2880 minutes)"}, {1e300, "(1000000000000000 minutes)"}};
    for (const auto& r : rows) {
        const auto note = N::markdown("T", start, start + r.seconds, {}, {});
        EXPECT_NE(note.find(r.shown), std::string::npos) << r.seconds << "\n" << note;
    }
}

TEST_F(MeetingNoteTest, SnapshotLinksAndQuotes) {
    // The link path is percent-encoded: a space becomes %20, # becomes %23, and é becomes its
    // UTF-8 bytes %C3%A9. An invalid byte is left raw.
    const double start = local(2026, 10, 7, 14, 0);
    // The text is cut at every kind of line break, and the pieces are joined with " · " without
    // trimming. Empty pieces vanish, so text made only of breaks writes no quote line at all.
    // Pieces of spaces are kept, as the "pieces not trimmed" row shows.
    struct Row {
        const char* why;
        N::SnapshotRef ref;
        std::string expected;  // the picture line and what follows it
    } rows[] = {
        {"space and hash", {"02 slide #3.png", start, "a"}, "![Snapshot 1, 2pm](snapshots/02%20slide%20%233.png)\n\n> a\n\n"},
        {"non-Latin name", {"é.png", start, ""}, "![Snapshot 1, 2pm](snapshots/%C3%A9.png)\n\n"},
        {"broken bytes kept", {"a\xff.png", start, ""}, "![Snapshot 1, 2pm](snapshots/a\xff.png)\n\n"},
        {"empty text", {"1.png", start, ""}, "![Snapshot 1, 2pm](snapshots/1.png)\n\n"},
        {"only line breaks", {"1.png", start, "\n\r\n\u2028"}, "![Snapshot 1, 2pm](snapshots/1.png)\n\n"},
        {"every newline cuts", {"1.png", start, "a\r\nb\u2028c\u2029d\x0b" "e\x0c" "f\u0085g"},
         "![Snapshot 1, 2pm](snapshots/1.png)\n\n> a \u00b7 b \u00b7 c \u00b7 d \u00b7 e \u00b7 f \u00b7 g\n\n"},
        {"pieces not trimmed", {"1.png", start, " a \n  \nb"}, "![Snapshot 1, 2pm](snapshots/1.png)\n\n>  a  \u00b7    \u00b7 b\n\n"},
    };
    for (const auto& r : rows) {
        const auto note = N::markdown("T", start, std::nullopt, {}, {r.ref});
        // The comparison runs from the picture line to the end of the note, so each expected
        // string also pins that nothing follows the snapshot.
        const auto at = note.find("![Snapshot");
        ASSERT_NE(at, std::string::npos) << r.why;
        EXPECT_EQ(note.substr(at), r.expected) << r.why;
    }
    // Numbered from 1 in the given order, each with its own time.
    const auto two = N::markdown("T", start, std::nullopt, {},
                                 {{"b.png", start + 3600, ""}, {"a.png", start + 60, "x"}});
    EXPECT_NE(two.find("## Snapshots (2)\n\n![Snapshot 1, 3pm](snapshots/b.png)\n\n![Snapshot 2, 2:01pm](snapshots/a.png)\n\n> x\n\n"),
              std::string::npos)
        << two;
}

TEST_F(MeetingNoteTest, TextsAreWrittenAsGiven) {
    const double start = local(2026, 10, 7, 14, 0);
    // Title and texts go in unescaped and unbroken: the Unicode line separator and the bare CR
    // stay inside the turn.
    const auto note = N::markdown("Réunion d'équipe", start, start + 60,
                                  {{start + 1, S::them, "line\u2028sep\rcr"}, {start + 2, S::me, " "}}, {});
    EXPECT_NE(note.find("# Réunion d'équipe\n"), std::string::npos);
    // A text of one space still makes a turn, so ":" is followed by two spaces.
    EXPECT_NE(note.find("**Them** (2pm): line\u2028sep\rcr\n\n**Me** (2pm):  \n\n"), std::string::npos) << note;
    // No em dash may appear anywhere in the note.
    EXPECT_EQ(note.find("\u2014"), std::string::npos);
}

std::string captured(bool& ok) {
    // stdout is captured around the self-test. The flush pushes anything still buffered in
    // std::cout into the capture before it is read back.
    testing::internal::CaptureStdout();
    ok = N::selftest();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

TEST_F(MeetingNoteTest, SelftestPassesInAnyZone) {
    // The self-test must pass whatever the zone: Pacific, UTC, UTC+14 and the half-hour offset of
    // India.
    for (const char* zone : {"America/Los_Angeles", "UTC", "Pacific/Kiritimati", "Asia/Kolkata"}) {
        pinZone(zone);
        bool ok = false;
        EXPECT_EQ(captured(ok), "PASS meeting-note: turns, 12-hour times, snapshots with their text\n") << zone;
        EXPECT_TRUE(ok) << zone;
    }
}

TEST_F(MeetingNoteTest, AWindowFromThePreviousLineFailsMerge) {
    // This fault flag makes turns measure the merge window from the previous line. The self-test
    // must then fail with the merge message and print no PASS line at all.
    N::faults().windowFromPreviousLine = true;
    bool ok = true;
    const auto out = captured(ok);
    // The faults are reset straight after the run and before any check, so later tests never run
    // with the fault on.
    N::faults() = {};
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL meeting-note/merge: consecutive lines from one speaker were not merged: "), std::string::npos)
        << out;
    EXPECT_EQ(out.find("PASS "), std::string::npos) << out;
}

TEST_F(MeetingNoteTest, BatteryRowNinety) {
    // Battery row 90 must be the MeetingNote self-test with the same one-line PASS output. The
    // loop returns on the first match, so falling out of it means the row is missing.
    for (const auto& row : batteryRows()) {
        if (row.number != 90) continue;
        EXPECT_EQ(row.name, "MeetingNote");
        testing::internal::CaptureStdout();
        const bool ok = row.run();
        std::cout.flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "PASS meeting-note: turns, 12-hour times, snapshots with their text\n");
        EXPECT_TRUE(ok);
        return;
    }
    ADD_FAILURE() << "no battery row 90";
}

}  // namespace
}  // namespace murmelo
