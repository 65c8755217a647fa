// What the Insights pane counts: the windows' edges by calendar day in a pinned zone, the chart's
// days (30 columns at most), the span, apps and their names, the tiles, the texts, and the drill.
#include "tests/window/WindowFixture.h"

#include "tests/support/StatCount.h"
#include "window/InsightsModel.h"
#include "window/MurmeloStore.h"

namespace murmelo::test {
namespace {

using namespace InsightsModel;

class Insights : public WindowTest {};

// Reduces rows to their text so whole result lists can be compared in order.
std::vector<std::string> texts(const std::vector<TranscriptEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

TEST_F(Insights, WindowsCutAtTheStartOfTheirFirstCalendarDay) {
    // Berlin, Friday 15 January 2027, 09:00. Local midnights are 23:00 UTC the day before.
    const std::vector<TranscriptEntry> rows = {
        row("2027-01-16T10:00:00Z", "future"),
        row("2027-01-14T23:00:00Z", "first minute of today"),
        row("2027-01-14T22:59:00Z", "last minute of yesterday"),
        row("2027-01-08T23:00:00Z", "first minute six days ago"),
        row("2027-01-08T22:59:00Z", "last minute seven days ago"),
        row("2026-12-16T23:00:00Z", "first minute 29 days ago"),
        row("2026-12-16T22:59:00Z", "last minute 30 days ago"),
        row("2027-01-15T08:00:00.5Z", "undated"),
    };
    struct Case {
        Window window;
        std::vector<std::string> kept;
    };
    // The future row is kept by every window, because windows cut only at their start. Week starts
    // at local midnight six days back (23:00 UTC on 8 January), and month starts 29 days back. The
    // undated row, whose fractional seconds do not parse, is kept only by all.
    const Case cases[] = {
        {Window::today, {"future", "first minute of today"}},
        {Window::week, {"future", "first minute of today", "last minute of yesterday", "first minute six days ago"}},
        {Window::month, {"future", "first minute of today", "last minute of yesterday", "first minute six days ago",
                         "last minute seven days ago", "first minute 29 days ago"}},
        {Window::all, texts(rows)},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(windowed(rows, c.window, kNow)), c.kept) << rawValue(c.window);
    // enumFromRaw matches case exactly, so "Week" yields an empty optional.
    EXPECT_EQ(enumFromRaw<Window>("week"), Window::week);
    EXPECT_FALSE(enumFromRaw<Window>("Week"));
}

TEST_F(Insights, TheChartHasOneColumnPerDayEndingTodayAndAtMost30) {
    // Two rows today and one at 23:59 local yesterday. A row 45 days back falls outside week and
    // month, and an undated row appears in no column.
    const std::vector<TranscriptEntry> rows = {row("2027-01-15T07:00:00Z", "today"), row("2027-01-15T06:00:00Z", "today"),
                                               row("2027-01-14T22:59:00Z", "yesterday"),
                                               row("2026-12-01T10:00:00Z", "45 days ago"), row("garbage", "undated")};
    // Columns run oldest first and end with today. Friday minus six days is Saturday 9 January,
    // whose key is the full day label instead of Today or Yesterday.
    const auto week = perDay(rows, Window::week, kNow);
    ASSERT_EQ(week.size(), 7u);
    EXPECT_EQ(week.back(), (Day{"Fri", "Today", 2}));
    EXPECT_EQ(week[5], (Day{"Thu", "Yesterday", 1}));
    EXPECT_EQ(week[0], (Day{"Sat", "Saturday, 9 January", 0}));
    EXPECT_EQ(perDay(rows, Window::today, kNow).size(), 1u);
    EXPECT_EQ(perDay(rows, Window::month, kNow).size(), 30u);

    // The span counts calendar days inclusively from the oldest dated row to today. That is 31
    // days from 1 to 31 December plus 15 in January, 46 in all; the undated row adds nothing.
    EXPECT_EQ(distinctDaySpan(rows, kNow), 46);
    const auto all = perDay(rows, Window::all, kNow);
    // The all window follows the span but stops at 30 columns, still ending with today.
    ASSERT_EQ(all.size(), 30u) << "the cap of 30 columns";
    EXPECT_EQ(all.back().key, "Today");
    const std::vector<TranscriptEntry> onlyToday = {row("2027-01-15T07:00:00Z", "today")};
    EXPECT_EQ(distinctDaySpan(onlyToday, kNow), 1);
    EXPECT_EQ(perDay(onlyToday, Window::all, kNow).size(), 1u);
    // A history with no parsable date still spans one day, so all never yields zero columns.
    EXPECT_EQ(distinctDaySpan({row("garbage", "x")}, kNow), 1);

    // Empty days get 2 and the top count gets 84, with others in proportion: 5 of 10 gives 42. A
    // count of 1 in 100 is under 1 by proportion yet gets 4, so any non-empty day stands above an
    // empty one.
    EXPECT_EQ(barHeight(0, 10), 2);
    EXPECT_EQ(barHeight(10, 10), 84);
    EXPECT_EQ(barHeight(5, 10), 42);
    EXPECT_EQ(barHeight(1, 100), 4);
}

TEST_F(Insights, TheDayKeysAreTheStoresDayLabels) {
    const std::vector<TranscriptEntry> rows = {row("2027-01-12T12:00:00Z", "tuesday")};
    const auto store = MurmeloStore::make();
    const auto week = perDay(rows, Window::week, kNow);
    // Tuesday 12 January is the fourth column after Saturday 9. Its key must equal the store's own
    // day label, so a click on the column can filter by it.
    EXPECT_EQ(week[3].key, store->dayKey(rows[0]));
    EXPECT_EQ(week[3].count, 1);
}

TEST_F(Insights, AppsAndTheirNames) {
    std::vector<TranscriptEntry> rows;
    // App k gets k + 1 rows, so app8 has 9 and app0 has 1. One more row has no app and counts
    // under elsewhere.
    for (int app = 0; app < 9; ++app)
        for (int n = 0; n <= app; ++n) rows.push_back(row("2027-01-15T07:00:00Z", "x", "com.example.app" + std::to_string(app)));
    rows.push_back(row("2027-01-15T07:00:00Z", "x"));
    // Sorted by count and cut at 8: app8 down to app1 (count 2). App0 and elsewhere, with 1 each,
    // fall out.
    const auto top = appCounts(rows, 8);
    ASSERT_EQ(top.size(), 8u);
    EXPECT_EQ(top[0], (std::pair<std::string, int64_t>{"com.example.app8", 9}));
    EXPECT_EQ(top[7].second, 2) << "the ninth most used is left out";
    EXPECT_EQ(appCounts({row("t", "x")}, 8)[0].first, "elsewhere");

    struct Case {
        const char* key;
        const char* name;
    };
    // A known key maps to a fixed name. Otherwise the last dot-separated part is used with its
    // words capitalised and the rest lower-cased. A trailing dot falls back to the part before it,
    // and "" and "." pass through unchanged.
    const Case cases[] = {{"com.anthropic.claudefordesktop", "Claude"}, {"elsewhere", "Nowhere to type (recovered)"},
                          {"com.Foo.barBaz", "Barbaz"},           {"notes", "Notes"},
                          {"com.example.my app", "My App"},          {"", ""},
                          {".", "."},                                 {"com.example.", "Example"}};
    for (const auto& c : cases) EXPECT_EQ(friendly(c.key), c.name) << "'" << c.key << "'";
}

TEST_F(Insights, TilesAndTexts) {
    Transcript::Summary s;
    s.dictations = 3;
    s.words = 20;
    s.minutes = 40.0 / 60;
    s.streak = 1;
    // The rate is words over minutes: 20 / (40/60) = 30. A time under one minute reads "under 1",
    // and a streak of 1 reads "day" instead of "day streak".
    EXPECT_EQ(tiles(s), (std::vector<Tile>{{"3", "dictations"}, {"20", "words"}, {"under 1", "minutes spoken"},
                                           {"30", "words per minute"}, {"1", "day"}}));
    s.minutes = 0.5;
    s.streak = 3;
    EXPECT_EQ(tiles(s).back(), (Tile{"3", "day streak"}));
    EXPECT_EQ(tiles(s).size(), 4u) << "half a minute gives no rate";

    // With nothing anywhere the text invites a first dictation. With 12 dictations outside the
    // window, it names the window as 7 days and points to the longer one.
    EXPECT_EQ(emptyText(Window::week, 0), "Nothing to show yet. Dictate something and this fills in.");
    EXPECT_EQ(emptyText(Window::week, 12), "Nothing in 7 days. There are 12 dictations in a longer window.");

    const std::string head = "Counted from the history on this Mac. Only the app is recorded, never what was in it.";
    // Zero or negative retention means no automatic deletion. A positive value is stated in hours,
    // with a warning only when the window reaches further back than the retention, as with 24
    // hours against all. 168 hours against week draws no warning.
    EXPECT_EQ(retentionNote(0, Window::week), head + " Nothing is deleted automatically.");
    EXPECT_EQ(retentionNote(-5, Window::week), head + " Nothing is deleted automatically.");
    EXPECT_EQ(retentionNote(24, Window::today), head + " History is kept for 24 hours.");
    EXPECT_EQ(retentionNote(24, Window::all),
              head + " History is kept for 24 hours, which is shorter than all, so anything older has already been deleted "
                     "and cannot appear here.");
    EXPECT_EQ(retentionNote(168, Window::week), head + " History is kept for 168 hours.");
}

TEST_F(Insights, DrillingTwiceSetsTheFiltersAndCountsEachTime) {
    const auto store = MurmeloStore::make();
    store->pane.set(Pane::insights);
    store->query.set("kept");
    std::vector<std::string> seen;
    // Records both filters at every announced change, "-" standing for none, so the sequence of
    // steps can be checked.
    store->observe([&] {
        seen.push_back(store->appFilter().value_or("-") + "/" + store->dayFilter().value_or("-"));
    });
    // The same drill twice still counts twice and announces every step. It switches to the
    // dictations pane and leaves the search text alone.
    drill(*store, std::string("elsewhere"), std::nullopt);
    drill(*store, std::string("elsewhere"), std::nullopt);
    EXPECT_EQ(store->appFilter(), "elsewhere");
    EXPECT_FALSE(store->dayFilter());
    EXPECT_EQ(store->pane(), Pane::dictations);
    EXPECT_EQ(store->query(), "kept");
    EXPECT_EQ(statCount("history.searched"), 2);
    // Each drill clears both filters first, even when the new values equal the old.
    ASSERT_EQ(seen.size(), 10u) << "five announced steps per drill";
    // Index 5 is the first step of the second drill: both filters are cleared before the app is
    // set again at index 7.
    EXPECT_EQ(seen[5], "-/-");
    EXPECT_EQ(seen[7], "elsewhere/-");
    // Drilling by day clears the earlier app filter.
    drill(*store, std::nullopt, std::string("Yesterday"));
    EXPECT_FALSE(store->appFilter());
    EXPECT_EQ(store->dayFilter(), "Yesterday");
}

}  // namespace
}  // namespace murmelo::test
