/*
 * Exercises Transcript, the history kept as one JSON object per line, and TranscriptEntry, one row
 * of it. Transcript::append adds rows; all, recent and last read them back newest first;
 * purgeExpired ages rows out, trimIfNeeded cuts the file down and attachEdit edits in place, and
 * rewrites keep the lines they cannot read. The helpers build encoded rows at chosen times, write
 * whole files and list row texts oldest first. Further tests cover file permissions, failed
 * writes, non-UTF-8 files, concurrent writers, forgetting the history, and the usage summary with
 * its day streak and word rate.
 */
#include "core/Transcript.h"

#include "core/Prefs.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cerrno>
#include <thread>

using namespace murmelo;
namespace Files = platform::Files;
namespace Paths = platform::Paths;

namespace {
// A fixed time, so retention cut-offs come out the same on every run.
constexpr double kNow = 1'800'000'000.0;

// Encodes a readable row keyed by the given time, with one second and one word.
std::string line(const std::string& text, double at, bool delivered = true) {
    TranscriptEntry e;
    e.t = Transcript::key(at);
    e.text = text;
    e.seconds = 1;
    e.words = 1;
    e.delivered = delivered;
    return *e.encodeLine();
}

std::string file() { return Transcript::url(); }

// The folder is made owner-only before the file is written, and every line, the last included,
// ends with a newline.
void writeLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    Files::makeDirs(Paths::parent(file()), 0700);
    ASSERT_TRUE(Files::atomicWrite(file(), s));
}

// all returns newest first; walking it backwards gives oldest first, the order the lines were
// written in.
std::vector<std::string> texts() {
    std::vector<std::string> out;
    auto rows = Transcript::all();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) out.push_back(it->text);
    return out;
}
}  // namespace

TEST(TranscriptEntry, DecodingRulesTable) {
    struct Case {
        const char* line;
        bool readable;
    };
    // The five required fields are t, text, seconds, words and delivered, with words a whole
    // number and delivered a boolean. Unknown keys and a null raw are tolerated; a wrongly typed
    // onMac or a negative readyIn rejects the line; t only has to be a string, since lines with t
    // set to x still decode when the rest is valid.
    const std::vector<Case> cases = {
        {R"({"t":"2026-08-04T09:00:00Z","text":"a","seconds":1.5,"words":1,"delivered":true})", true},
        {R"({"t":"2026-08-04T09:00:00Z","text":"a","seconds":1,"words":1,"delivered":false,"future":[1]})", true},
        {R"({"t":"2026-08-04T09:00:00Z","text":"a","seconds":1,"words":1,"delivered":true,"raw":null})", true},
        {R"({"t":"2026-08-04T09:00:00Z","text":"a","seconds":1,"delivered":true})", false},
        {R"({"t":"2026-08-04T09:00:00Z","text":"a","seconds":1,"words":1.5,"delivered":true})", false},
        {R"({"t":"2026-08-04T09:00:00Z","text":"a","seconds":"1","words":1,"delivered":true})", false},
        {R"({"t":"2026-08-04T09:00:00Z","text":"a","seconds":1,"words":1,"delivered":1})", false},
        {R"({"t":5,"text":"a","seconds":1,"words":1,"delivered":true})", false},
        {R"({"t":"x","text":"a","seconds":1,"words":1,"delivered":true,"onMac":"yes"})", false},
        {"{not json}", false},
        {"[]", false},
        // numbers this app never writes
        {R"({"t":"x","text":"a","seconds":1,"words":-3,"delivered":true})", false},
        {R"({"t":"x","text":"a","seconds":1,"words":9223372036854775808,"delivered":true})", false},
        {R"({"t":"x","text":"a","seconds":-1,"words":1,"delivered":true})", false},
        {R"({"t":"x","text":"a","seconds":1,"words":1,"delivered":true,"readyIn":-0.5})", false},
        {R"({"t":"x","text":"a","seconds":1,"words":9223372036854775807,"delivered":true,"readyIn":1e300})", true},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptEntry::decodeLine(c.line).has_value(), c.readable) << c.line;
}

TEST(TranscriptEntry, EncodesOnlyPresentFieldsAndDerivesReceipt) {
    TranscriptEntry e;
    e.t = "2026-08-04T09:00:00Z";
    e.text = "hi";
    e.seconds = 1.5;
    e.words = 1;
    e.delivered = true;
    // A minimal entry encodes only its five set fields.
    auto j = nlohmann::json::parse(*e.encodeLine());
    EXPECT_EQ(j.size(), 5u);
    // There is no receipt until heardBy is set, and with onMac unset it then reads this Mac.
    EXPECT_FALSE(e.receipt());
    e.heardBy = "Whisper";
    EXPECT_EQ(e.receipt(), "Whisper \u00B7 this Mac");
    e.onMac = false;
    e.readyIn = 1.25;
    // A cloud receipt adds the wait with one decimal, 1.25 showing as 1.2.
    EXPECT_EQ(e.receipt(), "Whisper \u00B7 cloud \u00B7 ready in 1.2 s");
    // An enormous wait still prints in full, as a number.
    e.readyIn = 1e300;
    const std::string huge = *e.receipt();
    const std::string figure = huge.substr(huge.find("ready in ") + 9);
    EXPECT_EQ(figure.substr(figure.size() - 4), ".0 s");
    EXPECT_GT(figure.size(), 300u);
    EXPECT_EQ(figure.find_first_not_of("0123456789. s"), std::string::npos);
    // An empty edit does not count as an edit.
    e.edited = "";
    EXPECT_FALSE(e.hasEdit());
    e.edited = "x";
    EXPECT_TRUE(e.hasEdit());
}

TEST(Transcript, AppendWritesOwnerOnlyRowsInAnOwnerOnlyFolder) {
    // The arguments are the text, an optional identifier, the seconds and whether the text was
    // delivered.
    ASSERT_TRUE(Transcript::append("  hello there \n", std::string("com.example.app"), 0.125, true));
    EXPECT_EQ(Files::mode(Paths::murmeloDir()), 0700u);
    EXPECT_EQ(Files::mode(file()), 0600u);
    auto e = Transcript::last();
    ASSERT_TRUE(e);
    // The surrounding spaces and the line break are trimmed, and two words are counted.
    EXPECT_EQ(e->text, "hello there");
    EXPECT_EQ(e->words, 2);
    EXPECT_DOUBLE_EQ(e->seconds, 0.13);  // halves away from zero
}

TEST(Transcript, WordCountAndTrimUseUnicodeWhiteSpace) {
    ASSERT_TRUE(Transcript::append("\u00A0one\u2003two\tthree\u2028four \u2014 five\u3000", std::nullopt, 1, true));
    auto e = Transcript::last();
    ASSERT_TRUE(e);
    // Non-breaking, em, ideographic and line-separator spaces split words like tab and space do,
    // and the dash counts as a word: one, two, three, four, the dash and five make six.
    EXPECT_EQ(e->words, 6);
    // Only the ends are trimmed; the inner Unicode spaces stay.
    EXPECT_EQ(e->text, "one\u2003two\tthree\u2028four \u2014 five");
    const std::string exotic = "caf\u00e9 \U0001F3AF \"quoted\" back\\slash\nnew line";
    ASSERT_TRUE(Transcript::append(exotic, std::nullopt, 1, true));
    // Quotes, a backslash, an emoji and an inner line break round-trip exactly.
    EXPECT_EQ(Transcript::last()->text, exotic);
    EXPECT_EQ(Transcript::count(), 2);  // the line break stayed inside one line
}

TEST(Transcript, RetentionAtTheExactCutoff) {
    const double cutoff = kNow - 24 * 3600;
    writeLines({line("a second too old", cutoff - 1), line("exactly at the cut-off", cutoff), line("newer", kNow)});
    // The probe looks only at the oldest row, here one second past the cut-off.
    EXPECT_TRUE(Transcript::oldestMayBeExpired(24, kNow));
    // Rows strictly older than 24 hours go; the row exactly at the cut-off stays.
    EXPECT_EQ(Transcript::purgeExpired(24, kNow), 1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"exactly at the cut-off", "newer"}));
    EXPECT_FALSE(Transcript::oldestMayBeExpired(24, kNow));  // the first row now sits on the cut-off
}

TEST(Transcript, UnreadableLinesSurviveAPurgeInPlace) {
    writeLines({line("old", kNow - 99 * 3600), "{not json}", line("also old", kNow - 50 * 3600),
                R"({"t":"not a date","text":"odd","seconds":1,"words":1,"delivered":true})", line("new", kNow)});
    // Only the two readable old rows are removed; the unreadable lines, including the one whose t
    // is not a date, survive in their places, and the file stays owner-only.
    EXPECT_EQ(Transcript::purgeExpired(24, kNow), 2);
    auto raw = Files::read(file());
    EXPECT_EQ(*raw, "{not json}\n" R"({"t":"not a date","text":"odd","seconds":1,"words":1,"delivered":true})" "\n" +
                        line("new", kNow) + "\n");
    EXPECT_EQ(Files::mode(file()), 0600u);
}

TEST(Transcript, ProbeAnswersForOddFirstRows) {
    EXPECT_FALSE(Transcript::oldestMayBeExpired(24, kNow));  // no file
    writeLines({"{not json}", line("new", kNow)});
    // An unreadable first row might be expired, so the probe answers yes and leaves the decision
    // to the purge.
    EXPECT_TRUE(Transcript::oldestMayBeExpired(24, kNow));
    ASSERT_TRUE(Files::atomicWrite(file(), std::string(300000, 'x') + "\n" + line("new", kNow) + "\n"));
    EXPECT_TRUE(Transcript::oldestMayBeExpired(24, kNow));  // no line end within the first 256 KiB
    ASSERT_TRUE(Files::atomicWrite(file(), ""));
    // An empty file also answers yes.
    EXPECT_TRUE(Transcript::oldestMayBeExpired(24, kNow));
    // With zero hours the probe answers no, even for this empty file.
    EXPECT_FALSE(Transcript::oldestMayBeExpired(0, kNow));
}

TEST(Transcript, AttachEditMatchesKeyAndTextAndOnlyTheFirstRow) {
    const std::string k = Transcript::key(kNow);
    // Two rows share key and text, with an unreadable line between them and a third row that
    // differs in text.
    writeLines({line("same", kNow), "{not json}", line("same", kNow), line("other", kNow)});
    EXPECT_FALSE(Transcript::attachEdit(k, "Same", std::string("x"), std::nullopt));      // text is compared exactly
    // A key one second later does not match.
    EXPECT_FALSE(Transcript::attachEdit(Transcript::key(kNow + 1), "same", std::string("x"), std::nullopt));
    // The edit is trimmed and lands only on the first matching row in the file.
    ASSERT_TRUE(Transcript::attachEdit(k, "same", std::string("  fixed \n"), std::nullopt));
    auto rows = Transcript::all();  // newest first: other, same (second), same (first)
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].edited);
    EXPECT_FALSE(rows[1].edited);
    EXPECT_EQ(rows[2].edited, "fixed");
    EXPECT_FALSE(rows[2].editedBy);
    // The unreadable line is kept through the rewrite, so four lines remain.
    EXPECT_EQ(Transcript::count(), 4);
    // Blank text clears.
    ASSERT_TRUE(Transcript::attachEdit(k, "same", std::string("  "), std::string("Label")));
    EXPECT_FALSE(Transcript::all()[2].edited);
    // Clearing also drops editedBy, even though a label was passed.
    EXPECT_FALSE(Transcript::all()[2].editedBy);
}

TEST(Transcript, AppendThatFailsToWriteReportsFalseAndLeavesTheFileWhole) {
    ASSERT_TRUE(Transcript::append("first", std::nullopt, 1, true));
    const auto before = Files::read(file());
    // One write fails with a full disk; the append reports false and the file is unchanged.
    Files::injectFailure(file(), Files::Op::write, ENOSPC, 1);
    EXPECT_FALSE(Transcript::append("lost to a full disk", std::nullopt, 1, true));
    EXPECT_EQ(Files::read(file()), before);
    // An open failure likewise reports false without adding a row.
    Files::injectFailure(file(), Files::Op::open, EACCES, 1);
    EXPECT_FALSE(Transcript::append("cannot open", std::nullopt, 1, true));
    EXPECT_EQ(Transcript::count(), 1);
    EXPECT_TRUE(Transcript::append("next", std::nullopt, 1, true));
    // The later append succeeds, and the lost rows leave no trace.
    EXPECT_EQ(texts(), (std::vector<std::string>{"first", "next"}));
}

TEST(Transcript, RowAfterATornLineStillStartsALineOfItsOwn) {
    Files::makeDirs(Paths::parent(file()), 0700);
    // The file ends in half a line with no newline.
    ASSERT_TRUE(Files::atomicWrite(file(), line("whole", kNow) + "\n{\"t\":\"2027-01-15T0"));
    ASSERT_TRUE(Transcript::append("after the tear", std::nullopt, 1, true));
    EXPECT_EQ(texts(), (std::vector<std::string>{"whole", "after the tear"}));
    // The torn fragment stays as an unreadable line of its own, so three lines are counted while
    // two rows decode.
    EXPECT_EQ(Transcript::count(), 3);
}

TEST(Transcript, FileThatIsNotUtf8ReadsAsUnreadableButTakesAppends) {
    Files::makeDirs(Paths::parent(file()), 0700);
    // One readable row followed by bytes that are not UTF-8.
    const std::string bad = line("old", kNow - 99 * 3600) + "\n\xff\xfe\n";
    ASSERT_TRUE(Files::atomicWrite(file(), bad));
    // A file that is not UTF-8 yields no rows, no count, no purge and no edit, as if every line
    // were unreadable.
    EXPECT_TRUE(Transcript::recent().empty());
    EXPECT_EQ(Transcript::count(), 0);
    EXPECT_EQ(Transcript::purgeExpired(24, kNow), 0);
    EXPECT_FALSE(Transcript::attachEdit(Transcript::key(kNow - 99 * 3600), "old", std::string("x"), std::nullopt));
    EXPECT_TRUE(Transcript::append("still kept", std::nullopt, 1, true));
    // Appending still works, and the original bytes stay as the prefix of the file.
    EXPECT_EQ(Files::read(file())->rfind(bad, 0), 0u);
}

TEST(Transcript, TrimKeepsTheNewestTwentyThousandOnlyPastTwentyFourThousand) {
    std::vector<std::string> lines;
    // 24000 lines, the one at index 5000 unreadable.
    for (int i = 0; i < 24000; ++i) lines.push_back(i == 5000 ? "{not json}" : line("r" + std::to_string(i), kNow));
    writeLines(lines);
    // Exactly 24000 lines is not over the limit, so nothing is trimmed.
    Transcript::trimIfNeeded();
    EXPECT_EQ(Transcript::count(), 24000);
    // With zero hours the age probe answers no, so only the count trim decides what survives.
    Prefs::setHistoryHours(0);
    ASSERT_TRUE(Transcript::append("r24000", std::nullopt, 1, true));
    // The append brings the file to 24001 lines, past the limit, so it keeps the newest 20000:
    // indexes 4001 to 24000, the unreadable line counted among them.
    EXPECT_EQ(Transcript::count(), 20000);
    EXPECT_EQ(Transcript::recent(1)[0].text, "r24000");
    // The oldest readable row kept is r4001.
    EXPECT_EQ(Transcript::all().back().text, "r4001");
}

TEST(Transcript, RecentReadsAtMostTwiceTheCountOfLines) {
    // recent(n) looks at no more than the last 2n lines and returns the readable rows among them.
    writeLines({line("a", kNow), line("b", kNow), "{bad}", "{bad}", "{bad}"});
    EXPECT_TRUE(Transcript::recent(1).empty());                       // the last two lines are unreadable
    EXPECT_EQ(Transcript::recent(2).size(), 1u);                      // the last four lines hold one row
    EXPECT_EQ(Transcript::recent(3).size(), 2u);
    EXPECT_TRUE(Transcript::recent(0).empty());
}

TEST(Transcript, ForgetRunsTheHooksOnlyForTheRealHistory) {
    int hooked = 0;
    Transcript::addForgetHook([&] { ++hooked; });
    // A test URL redirects the history to a scratch file.
    Transcript::setTestURL(Paths::join(Paths::temporaryDirectory(), "scratch.jsonl"));
    ASSERT_TRUE(Transcript::append("scratch", std::nullopt, 1, true));
    Transcript::forgetEverything();
    // Forgetting the scratch history runs no hooks.
    EXPECT_EQ(hooked, 0);
    Transcript::setTestURL(std::nullopt);
    ASSERT_TRUE(Transcript::append("real", std::nullopt, 1, true));
    Transcript::forgetEverything();
    // Forgetting the real history runs the hook once, deletes the file and keeps the folder.
    EXPECT_EQ(hooked, 1);
    EXPECT_FALSE(Files::exists(file()));
    EXPECT_TRUE(Files::isDirectory(Paths::murmeloDir()));  // the folder stays
}

TEST(Transcript, ConcurrentAppendsAndRewritesLoseNothing) {
    const double base = platform::Clock::now();
    // A row 1000 hours old, so the purge in the first append removes it.
    writeLines({line("old", base - 1000 * 3600)});
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([w] {
            for (int i = 0; i < 25; ++i) Transcript::append("w" + std::to_string(w) + "-" + std::to_string(i), std::nullopt, 1, true);
        });
    for (int i = 0; i < 25; ++i) {
        // Edits against the old row stop matching once it is purged, and their results are not
        // checked.
        Transcript::attachEdit(Transcript::key(base - 1000 * 3600), "old", std::string("e" + std::to_string(i)), std::nullopt);
        Transcript::trimIfNeeded();
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(Transcript::count(), 100);  // the old row went with the first append's purge; every new row is there
}

TEST(Transcript, SummaryStreakFollowsCalendarDays) {
    // Each row carries only a time, ten words and thirty seconds.
    auto row = [](double at) {
        TranscriptEntry e;
        e.t = Transcript::key(at);
        e.words = 10;
        e.seconds = 30;
        return e;
    };
    const double day = 86400;
    // Yesterday and the day before, nothing today yet: the streak still counts.
    auto s = Transcript::summary(std::vector<TranscriptEntry>{row(kNow - day), row(kNow - 2 * day)}, kNow,
                                 Transcript::Calendar::utc());
    // kNow minus one and two days gives two consecutive days ending yesterday.
    EXPECT_EQ(s.streak, 2);
    // Two rows on one day count one day; a row without a readable time counts nowhere.
    TranscriptEntry odd = row(kNow);
    odd.t = "garbage";
    // Three dictations are counted, but together they cover only today.
    s = Transcript::summary(std::vector<TranscriptEntry>{row(kNow), row(kNow - 60), odd}, kNow, Transcript::Calendar::utc());
    EXPECT_EQ(s.streak, 1);
    EXPECT_EQ(s.dictations, 3);
    // 08:00 UTC on the fixed day is the previous evening in Los Angeles: days follow the zone.
    s = Transcript::summary(std::vector<TranscriptEntry>{row(kNow - 9 * 3600)}, kNow, {"America/Los_Angeles"});
    EXPECT_EQ(s.streak, 1);
    // A row two days back with nothing since breaks the streak.
    s = Transcript::summary(std::vector<TranscriptEntry>{row(kNow - 2 * day)}, kNow, Transcript::Calendar::utc());
    EXPECT_EQ(s.streak, 0);
    Transcript::Summary wpm;
    wpm.words = 300;
    wpm.minutes = 1;
    // 300 words in one minute give 300; one word more gives 0, and so does half a minute at 10
    // words.
    EXPECT_EQ(wpm.wordsPerMinute(), 300);
    wpm.words = 301;
    EXPECT_EQ(wpm.wordsPerMinute(), 0);
    wpm.minutes = 0.5;
    wpm.words = 10;
    EXPECT_EQ(wpm.wordsPerMinute(), 0);
}

// Rows near the largest integer: words are summed without wrapping and the rate stays a plain 0.
TEST(Transcript, SummaryOfHugeRowsSaturates) {
    TranscriptEntry a;
    a.t = "2026-08-04T09:00:00Z";
    a.text = "a";
    a.words = std::numeric_limits<int64_t>::max();
    a.seconds = 60;
    a.delivered = true;
    TranscriptEntry b = a;
    b.words = 5;
    // Adding 5 to the largest int64 holds at the maximum, and a rate from such a total comes out
    // as 0.
    const auto s = Transcript::summary(std::vector<TranscriptEntry>{a, b}, 0.0, {"UTC"});
    EXPECT_EQ(s.words, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(s.wordsPerMinute(), 0);
    Transcript::Summary rates;
    const struct {
        int64_t words;
        double minutes;
        int64_t wpm;
    } cases[] = {{300, 1, 300}, {3005, 10, 300}, {301, 1, 0}, {100, 0.5, 0}, {std::numeric_limits<int64_t>::max(), 1e-300, 0},
                 {10, std::numeric_limits<double>::infinity(), 0}, {10, std::nan(""), 0}};
    for (const auto& c : cases) {
        rates.words = c.words;
        rates.minutes = c.minutes;
        EXPECT_EQ(rates.wordsPerMinute(), c.wpm) << c.words << " words in " << c.minutes << " min";
    }
}

TEST(Transcript, SelftestPassesAndRestoresTheSetting) {
    // Starting with keep-history off checks that the selftest puts the setting back.
    Prefs::setKeepHistory(false);
    testing::internal::CaptureStdout();
    const bool ok = Transcript::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // The whole line is compared, decoy count included.
    EXPECT_EQ(out, "transcript selftest OK (controls clean, 9 decoys caught)\n");
    EXPECT_FALSE(Prefs::keepHistory());
    // The selftest leaves no test URL set and no real history file.
    EXPECT_FALSE(Transcript::testURL());
    EXPECT_FALSE(Files::exists(file()));
}

// A rewrite that cannot land is not reported as done, and the old file stays whole.
TEST(Transcript, FailedRewritesReportNothingDone) {
    writeLines({line("old", kNow - 99 * 3600), line("row", kNow)});
    const auto before = Files::read(file());
    // The next two renames fail with a full disk, one for each rewrite.
    Files::injectFailure(file(), Files::Op::rename, ENOSPC, 2);
    // The failed purge reports 0 removed, and the failed edit reports false.
    EXPECT_EQ(Transcript::purgeExpired(24, kNow), 0);
    EXPECT_FALSE(Transcript::attachEdit(Transcript::key(kNow), "row", std::string("edited"), std::nullopt));
    EXPECT_EQ(Files::read(file()), before);
    // Once renames succeed again, the purge removes the old row.
    EXPECT_EQ(Transcript::purgeExpired(24, kNow), 1);
}

TEST(Transcript, ScratchHistoryInASharedStickyFolderLeavesTheFolderOpen) {
    const std::string shared = Paths::join(Paths::home(), "shared-tmp");
    ASSERT_TRUE(Files::makeDirs(shared, 0700));
    // Mode 01777 is world-writable with the sticky bit, as a shared temporary folder is.
    ASSERT_TRUE(Files::setMode(shared, 01777));
    Transcript::setTestURL(Paths::join(shared, "scratch.jsonl"));
    EXPECT_TRUE(Transcript::append("words", std::nullopt, 1, true));
    // Tightening leaves the mode of a shared sticky folder alone, while the history file inside it
    // is owner-only.
    Transcript::lockDown();
    EXPECT_EQ(Files::mode(shared), 01777u);
    EXPECT_EQ(Files::mode(Paths::join(shared, "scratch.jsonl")), 0600u);
    Transcript::setTestURL(std::nullopt);
    // The person's own folder is tightened as always.
    ASSERT_TRUE(Files::makeDirs(Paths::murmeloDir(), 0755));
    ASSERT_TRUE(Files::setMode(Paths::murmeloDir(), 0755));
    // An append tightens the app's own folder from 0755 to 0700.
    EXPECT_TRUE(Transcript::append("words", std::nullopt, 1, true));
    EXPECT_EQ(Files::mode(Paths::murmeloDir()), 0700u);
}
