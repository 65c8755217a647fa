#pragma once
// What the Insights pane shows, free of any view: the time windows, the rows of a window, the rows
// per calendar day for the chart, the span of days the history covers, the applications most
// dictated into with their names, the tiles, the retention note, and the drill into the Dictations
// pane. Days are calendar days of the current time zone; a row whose time is not a strict internet
// date-time counts for no day and no window but "all".
#include "core/RawText.h"
#include "core/Transcript.h"
#include "core/TranscriptEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

class MurmeloStore;

namespace InsightsModel {

enum class Window { today, week, month, all };

std::string title(Window window);
std::optional<int> days(Window window);  // none for all
int64_t hours(Window window);            // all: 87600, ten years

// The rows of the window in their order: all rows for `all`; otherwise those at or after the start
// of the first of the window's calendar days ending today (rows in the future too).
std::vector<TranscriptEntry> windowed(const std::vector<TranscriptEntry>& entries, Window window, double now);

struct Day {
    std::string label;  // short weekday, "EEE"
    std::string key;    // the store's day label, so it can be the day filter as it is
    int64_t count = 0;  // rows of that day among all rows
    bool operator==(const Day&) const = default;
};
// Oldest day first, ending today; at most 30 columns, also for `all`.
std::vector<Day> perDay(const std::vector<TranscriptEntry>& entries, Window window, double now);
// Calendar days from the earliest dated row's day to today, both counted; 1 with no dated row.
int64_t distinctDaySpan(const std::vector<TranscriptEntry>& entries, double now);
// A chart column's bar: max(count × 84 / top, 4) for a day with rows, 2 for a day without.
double barHeight(int64_t count, int64_t top);

// Rows per app key ("elsewhere" for none), largest first, at most `limit`.
std::vector<std::pair<std::string, int64_t>> appCounts(const std::vector<TranscriptEntry>& rows, int64_t limit);
// The table's name, else the last dot-separated part with each word capitalised.
std::string friendly(const std::string& key);

struct Tile {
    std::string value;
    std::string caption;
    bool operator==(const Tile&) const = default;
};
std::vector<Tile> tiles(const Transcript::Summary& summary);

// The one line shown instead of everything when the window holds no rows.
std::string emptyText(Window window, size_t allRows);
std::string retentionNote(int64_t historyHours, Window window);

// Clears both filters, sets them, shows the Dictations pane and counts "history.searched".
void drill(MurmeloStore& store, const std::optional<std::string>& app, const std::optional<std::string>& day);

}  // namespace InsightsModel

template <>
struct RawWords<InsightsModel::Window> {
    static constexpr std::pair<InsightsModel::Window, std::string_view> table[] = {
        {InsightsModel::Window::today, "today"},
        {InsightsModel::Window::week, "week"},
        {InsightsModel::Window::month, "month"},
        {InsightsModel::Window::all, "all"}};
};

}  // namespace murmelo
