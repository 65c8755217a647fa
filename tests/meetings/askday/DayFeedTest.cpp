// The day feed: which source a read takes (only the transcript's last row decides; else the newest
// meeting note by modification time, under two hours old), the rows and notes it skips, the lines and
// clock texts, the budget walk and the recordings folder's rule; then the self-test and its decoy.
#include "tests/meetings/askday/AskDayFixture.h"

#include "platform/Defaults.h"

#include <chrono>

namespace murmelo::test {
namespace {

using DayFeed::Snapshot;

class DayFeedTest : public DayFixture {};

TEST_F(DayFeedTest, OnlyTheTranscriptsLastRowDecidesWhetherTheListeningAppIsTheSource) {
    // Rows at t - 90 minutes or later lie inside read(90)'s window.
    const double t = now(), start = t - 90 * 60;
    struct Case {
        const char* what;
        std::string file;  // empty: no transcript file at all
        bool listening;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"fresh rows inside the window", row(t - 600, "a") + row(t - 5, "b"), true, {"a", "b"}},
        {"older rows left out, a row exactly at the window start kept",
         row(start - 1, "old") + row(start, "edge") + row(t - 1, "new"), true, {"edge", "new"}},
        {"last row stale although an earlier one is fresh", row(t - 10, "fresh") + row(start, "stale"), false, {}},
        {"last row exactly at the window start", row(start, "edge"), false, {}},
        {"rows are not sorted: a fresh last row keeps an older middle row out", row(t - 50, "x") + row(start - 5, "y") + row(t - 1, "z"),
         true, {"x", "z"}},
        {"empty file", "", false, {}},
        {"no file", "", false, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty recordings folder; "no file" writes nothing, while "empty
        // file" writes zero bytes.
        platform::Files::removeTree(dir);
        if (std::string(c.what) != "no file") transcript(c.file);
        // In these cases a row at exactly the window start is kept as a line when a later last row
        // makes the file the source, but as the last row it does not make the file the source, so
        // being the source needs a last row strictly after the start.
        const Snapshot s = DayFeed::read(90);
        if (c.listening) {
            EXPECT_EQ(s.source, DayFeed::hollomirSource) << c.what;
            ASSERT_EQ(s.lines.size(), c.texts.size()) << c.what;
            for (size_t i = 0; i < c.texts.size(); ++i)
                EXPECT_TRUE(s.lines[i].ends_with("] " + c.texts[i])) << c.what << ": " << s.lines[i];
            ASSERT_TRUE(s.lastLineAt) << c.what;
        } else {
            EXPECT_EQ(s.source, "") << c.what;
            EXPECT_TRUE(s.lines.empty()) << c.what;
            EXPECT_FALSE(s.lastLineAt) << c.what;
        }
    }
    // The time of the file's last row, fractions kept.
    platform::Files::removeTree(dir);
    // lastLineAt follows file order: the last row's t - 40 wins over the later t - 30.25 written
    // above it.
    transcript(row(t - 30.25, "a") + row(t - 40, "b"));
    const auto s = DayFeed::read(90);
    ASSERT_TRUE(s.lastLineAt);
    EXPECT_DOUBLE_EQ(*s.lastLineAt, t - 40);
}

TEST_F(DayFeedTest, ANoteIsPickedByItsModificationTimeAndOnlyUnderTwoHoursOld) {
    const double t = now();
    // The folder names sort the other way round: the newer note lives in the older-named folder.
    note("2027-03-10 0900", "# Standup\n\nnewer line\n", t - 600);
    note("2027-03-10 1400", "# Older\nolder line\n", t - 3000);
    platform::Files::makeDirs(platform::Paths::join(MeetingNote::root(), "2027-03-10 1500"));  // no note.md
    put(platform::Paths::join(MeetingNote::root(), "stray.txt"), "a plain file");
    note(".hidden", "hidden line\n", t - 100);  // hidden entries count too
    transcript(row(t - 90 * 60 - 1, "stale listening row"));

    Snapshot s = DayFeed::read(90);
    EXPECT_EQ(s.source, DayFeed::meetingSource);
    // The hidden note, at 100 seconds old, is the newest, so its line is the one read.
    EXPECT_EQ(s.lines, (std::vector<std::string>{"hidden line"}));
    ASSERT_TRUE(s.lastLineAt);
    EXPECT_DOUBLE_EQ(*s.lastLineAt, t - 100);

    platform::Files::removeTree(platform::Paths::join(MeetingNote::root(), ".hidden"));
    s = DayFeed::read(90);
    // With the hidden note gone, the note 600 seconds old wins over the one 3000 seconds old, its
    // blank line dropped and its heading kept.
    EXPECT_EQ(s.lines, (std::vector<std::string>{"# Standup", "newer line"})) << "empty lines dropped, all others kept";

    struct Age {
        double seconds;
        bool used;
    };
    // Age is measured from the modification time: 7199 seconds is used and 7200 is not, so a note
    // must be strictly under two hours old, even though that is past the 90-minute transcript
    // window.
    for (const Age a : {Age{7199, true}, Age{7200, false}, Age{9000, false}}) {
        platform::Files::removeTree(MeetingNote::root());
        note("m", "line\r\nnext\r\n", t - a.seconds);
        s = DayFeed::read(90);
        EXPECT_EQ(!s.source.empty(), a.used) << a.seconds;
        if (a.used) EXPECT_EQ(s.lines, (std::vector<std::string>{"line", "next"})) << "CR LF ends leave no carriage return";
        else EXPECT_FALSE(s.lastLineAt);
    }

    // A note of empty lines is still the source, with no lines.
    platform::Files::removeTree(MeetingNote::root());
    // The CLI test's "0 lines" case relies on this: a note of only empty lines is still the
    // source.
    note("m", "\n\n\r\n\n", t - 5);
    s = DayFeed::read(90);
    EXPECT_EQ(s.source, DayFeed::meetingSource);
    EXPECT_TRUE(s.lines.empty());

    // A note that is not UTF-8 text cannot be read: nothing found.
    platform::Files::removeTree(MeetingNote::root());
    // The bytes are not valid UTF-8, so even a fresh note yields no source.
    note("m", std::string("bad \xff\xfe bytes\n"), t - 5);
    EXPECT_EQ(DayFeed::read(90).source, "");
}

TEST_F(DayFeedTest, TheLastFifteenRememberedItemsGoIntoEverySnapshot) {
    // The non-JSON line and the row without text are skipped; the twenty valid rows carry an extra
    // key and CR LF ends, and the last fifteen, items 6 to 20, are kept.
    std::string items = "not json\n{\"kind\":\"todo\"}\n";
    for (int i = 1; i <= 20; ++i) items += "{\"kind\":\"todo\",\"text\":\"item " + std::to_string(i) + "\",\"extra\":1}\r\n";
    put(rememberPath(), items);
    for (const bool heard : {false, true}) {
        // The remembered items appear whether or not a source was found.
        if (heard) transcript(row(now() - 1, "hello"));
        const auto s = DayFeed::read(90);
        ASSERT_EQ(s.remember.size(), 15u);
        EXPECT_EQ(s.remember.front(), "todo: item 6");
        EXPECT_EQ(s.remember.back(), "todo: item 20");
        EXPECT_EQ(s.source.empty(), !heard);
    }
}

TEST_F(DayFeedTest, RowsThatDoNotDecodeAreSkippedAndTheirNeighboursKept) {
    struct Case {
        const char* piece;
        bool decodes;
        double t;
        std::optional<std::string> who;
    };
    // Rows decode only with a numeric t (whole or fractional) and a string text; who may be
    // missing, null (read as nullopt) or any string, including an empty one kept as such; extra
    // keys are ignored, while wrong types, arrays and cut-off JSON fail.
    const std::vector<Case> cases = {
        {R"({"t":1761330000,"text":"a"})", true, 1761330000, std::nullopt},
        {R"({"t":1761330000.75,"text":"a","who":"Voice B","speaker_id":7})", true, 1761330000.75, "Voice B"},
        {R"({"t":1761330000,"text":"a","who":null})", true, 1761330000, std::nullopt},
        {R"({"t":1761330000,"text":"a","who":""})", true, 1761330000, ""},
        {R"({"t":"1761330000","text":"a"})", false, 0, std::nullopt},
        {R"({"text":"a"})", false, 0, std::nullopt},
        {R"({"t":1761330000})", false, 0, std::nullopt},
        {R"({"t":1761330000,"text":5})", false, 0, std::nullopt},
        {R"({"t":1761330000,"text":"a","who":3})", false, 0, std::nullopt},
        {R"({"t":true,"text":"a"})", false, 0, std::nullopt},
        {R"([1761330000,"a"])", false, 0, std::nullopt},
        {R"({"t":1761330000,"text":"a")", false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = DayFeed::decode<DayLineIn>(c.piece);
        ASSERT_EQ(r.has_value(), c.decodes) << c.piece;
        if (!r) continue;
        EXPECT_DOUBLE_EQ(r->t, c.t) << c.piece;
        EXPECT_EQ(r->who, c.who) << c.piece;
    }
    // A remembered item also needs a string text and a string kind.
    EXPECT_FALSE(DayFeed::decode<RememberIn>(R"({"kind":"todo"})"));
    EXPECT_FALSE(DayFeed::decode<RememberIn>(R"({"kind":1,"text":"x"})"));

    const double t = now();
    // The garbage line, the row without t and the blank line are skipped, and the CR LF end is
    // accepted, so three lines remain with "second" in the middle.
    transcript(row(t - 3, "first") + "garbage\n" + R"({"text":"no time"})" + "\n\n" + row(t - 2, "second") + "\r\n" +
               row(t - 1, "third"));
    const auto s = DayFeed::read(90);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_TRUE(s.lines[1].ends_with("] second"));

    // A file that is not UTF-8 text gives no rows at all.
    transcript(row(t - 3, "first") + "\xc3\x28\n" + row(t - 1, "third"));
    EXPECT_TRUE(DayFeed::jsonl<DayLineIn>(transcriptPath()).empty());
    EXPECT_TRUE(DayFeed::jsonl<DayLineIn>(dir + "/missing.jsonl").empty());
}

TEST_F(DayFeedTest, LinesAndClockTexts) {
    // Both times are built in the pinned zone, so the clock texts do not depend on the host.
    const double three = local(2025, 10, 24, 15, 0), threeOhSeven = local(2025, 10, 24, 15, 7);
    struct Case {
        DayLineIn row;
        const char* line;
    };
    // Minutes are shown only when not zero, on a 12-hour clock with am or pm, midnight as 12am,
    // and seconds and fractions dropped (12:30:59 gives 12:30pm). The speaker prefix is left out
    // when who is missing or empty.
    const std::vector<Case> cases = {
        {{three, "Lock the date", "Marisol Okonkwo-Reyes"}, "[3pm] Marisol Okonkwo-Reyes: Lock the date"},
        {{threeOhSeven, "Sounds good", "Voice A"}, "[3:07pm] Voice A: Sounds good"},
        {{threeOhSeven, "Sounds good", std::nullopt}, "[3:07pm] Sounds good"},
        {{threeOhSeven, "Sounds good", ""}, "[3:07pm] Sounds good"},
        {{threeOhSeven, "Hi", "You"}, "[3:07pm] You: Hi"},
        {{local(2025, 10, 24, 10, 0), "x", std::nullopt}, "[10am] x"},
        {{local(2025, 10, 24, 0, 0), "x", std::nullopt}, "[12am] x"},
        {{local(2025, 10, 24, 12, 30, 59), "x", std::nullopt}, "[12:30pm] x"},
        {{local(2025, 10, 24, 10, 0) + 0.9, "x", std::nullopt}, "[10am] x"},
    };
    for (const auto& c : cases) EXPECT_EQ(DayFeed::line(c.row), c.line);
    EXPECT_EQ(DayFeed::clock(three), "3pm");
    EXPECT_EQ(DayFeed::clock(threeOhSeven), "3:07pm");
}

TEST_F(DayFeedTest, JustAfterLocalMidnightTheNewDaysFilesAreRead) {
    // Ten seconds before local midnight the day's file is the one being read, and the row one
    // second old is seen.
    platform::Clock::setWallTime(local(2027, 3, 10, 23, 59, 50));
    EXPECT_EQ(DayFeed::today(), "2027-03-10");
    transcript(row(now() - 1, "late"));
    EXPECT_EQ(DayFeed::read(90).lines.size(), 1u);
    // Five seconds after midnight today() names the new day's file, so the earlier rows are not
    // read.
    platform::Clock::setWallTime(local(2027, 3, 11, 0, 0, 5));
    EXPECT_EQ(DayFeed::today(), "2027-03-11");
    EXPECT_TRUE(DayFeed::read(90).lines.empty()) << "yesterday's rows are no longer seen";
}

TEST_F(DayFeedTest, FitWalksFromTheNewestLineAndStopsAtTheFirstThatDoesNotFit) {
    const std::string a(3000, 'a'), b(3000, 'b'), c(600, 'c');
    // Each line costs its length plus one for the newline joining it to the newer lines.
    EXPECT_EQ(DayFeed::fit({a, b, c}, 6500), b + "\n" + c) << "600 + 1 + 3000 + 1 = 3602; 3602 + 3000 = 6602";
    struct Case {
        std::vector<std::string> lines;
        size_t budget;
        std::string out;
    };
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    const std::vector<Case> cases = {
        {{}, 6500, ""},
        {{"abcd"}, 4, "abcd"},                    // exactly the budget
        {{"abcde"}, 4, ""},                       // the newest line alone is too long
        {{"xy", "abcd"}, 7, "xy\nabcd"},          // 4 + 1 + 2 = 7
        {{"xy", "abcd"}, 6, "abcd"},              // 7 > 6
        {{"a", "toolong", "bc"}, 6, "bc"},        // stops at the first misfit, though "a" would fit
        {{family + family, "z"}, 4, family + family + "\nz"},  // grapheme clusters, not bytes
        {{"", "z"}, 2, "\nz"},
    };
    // Lengths count grapheme clusters, so two family clusters, a newline and "z" cost 4; an empty
    // line costs 0 plus its newline, so {"", "z"} fits in 2.
    for (const auto& k : cases) EXPECT_EQ(DayFeed::fit(k.lines, k.budget), k.out) << k.budget;
}

TEST_F(DayFeedTest, TheRecordingsFolderRule) {
    const std::string home = platform::Paths::home();
    // The outputDir preference is read from the listening app's defaults suite.
    auto suite = platform::Defaults::suite(DayFeed::listeningAppSuite());
    ASSERT_TRUE(suite);
    struct Case {
        std::optional<std::string> env;
        std::optional<std::string> outputDir;
        std::string expected;
    };
    // A non-empty variable is used as it stands; otherwise a non-empty outputDir; otherwise a
    // fixed folder under home's Recordings.
    const std::vector<Case> cases = {
        {"/data/rec/", "/elsewhere", "/data/rec/"},  // used unchanged, trailing slash kept
        {"~/rec", std::nullopt, "~/rec"},            // no "~" expanded
        {"", "/from/prefs", "/from/prefs"},          // an empty variable is ignored
        {std::nullopt, "/from/prefs", "/from/prefs"},
        {std::nullopt, "", home + "/Recordings/Norvane"},
        {std::nullopt, std::nullopt, home + "/Recordings/Norvane"},
    };
    for (const auto& c : cases) {
        // The fixture's TearDown unsets the variable, and the last case leaves outputDir removed.
        if (c.env) setenv("MURMELO_RECORDINGS_DIR", c.env->c_str(), 1);
        else unsetenv("MURMELO_RECORDINGS_DIR");
        if (c.outputDir) suite->setString("outputDir", *c.outputDir);
        else suite->remove("outputDir");
        EXPECT_EQ(DayFeed::recordingsDir(), c.expected) << c.env.value_or("(unset)");
    }
}

TEST_F(DayFeedTest, ATenMegabyteDayFileIsReadWhole) {
    std::string big;
    const double t = now();
    int rows = 0;
    while (big.size() < 10u * 1024 * 1024) {
        // Rows start three hours back and step by 0.1 seconds, each about 90 characters of text.
        big += row(t - 60 * 60 * 3 + rows * 0.1, std::string(90, 'w'), "Voice A");
        ++rows;
    }
    // The final row, one second old, makes the file the source and must come out as the last line.
    big += row(t - 1, "last");
    transcript(big);
    const auto began = std::chrono::steady_clock::now();
    const auto s = DayFeed::read(90);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(s.source, DayFeed::hollomirSource);
    ASSERT_FALSE(s.lines.empty());
    EXPECT_TRUE(s.lines.back().ends_with("] last"));
    // The read time is recorded as a test property only, with no limit asserted on it.
    RecordProperty("read_ms", std::to_string(ms));
}

TEST_F(DayFeedTest, TheSelfTestPassesSilentlyAndItsDecoyRowFails) {
    testing::internal::CaptureStdout();
    // A passing self-test prints nothing.
    EXPECT_TRUE(DayFeed::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The seam makes an empty who print as a label, which the decoy check must catch: its output
    // shows an empty speaker before "Room talk", while the control check still passes.
    DayFeed::seams().emptyWhoIsLabel = true;
    testing::internal::CaptureStdout();
    const bool passed = DayFeed::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    // The seam is cleared straight after the run, before the expectations are checked.
    DayFeed::seams().emptyWhoIsLabel = false;
    EXPECT_FALSE(passed);
    EXPECT_NE(out.find("FAIL dayfeed/empty-who-decoy: [") , std::string::npos) << out;
    EXPECT_NE(out.find("] : Room talk"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL dayfeed/who-control"), std::string::npos) << out;
}

}  // namespace
}  // namespace murmelo::test
