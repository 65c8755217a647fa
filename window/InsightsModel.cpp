/*
 * Derives the insights view's figures from transcript entries: it keeps those inside a window of
 * local days, counts them per day and per app, and turns a summary into tiles and short texts. Day
 * boundaries come from an ICU Gregorian calendar in the default time zone. Times here are seconds
 * while ICU works in milliseconds, hence the factor 1000 at each call. When the calendar cannot be
 * built or a field fails, functions fall back to all entries, a one-day span or fewer days. drill
 * points the store at the dictations pane filtered by app and day.
 */
#include "window/InsightsModel.h"

#include "core/IsoJson.h"
#include "core/Stats.h"
#include "format/UnicodeText.h"
#include "window/MurmeloStore.h"

#include <unicode/brkiter.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace murmelo::InsightsModel {

namespace {

// The current calendar: Gregorian in the current time zone.
std::unique_ptr<icu::GregorianCalendar> calendar() {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
    return U_SUCCESS(status) ? std::move(cal) : nullptr;
}

// The start of the day `back` days before the day of `now`; none when the calendar cannot say.
std::optional<double> startOfDay(icu::GregorianCalendar& cal, double now, int back) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(now * 1000.0, status);
    const int32_t y = cal.get(UCAL_EXTENDED_YEAR, status), m = cal.get(UCAL_MONTH, status), d = cal.get(UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Clearing drops the time of day, so the result is local midnight; the day offset is applied
    // afterwards, letting the calendar roll across month and year ends.
    cal.clear();
    cal.set(UCAL_EXTENDED_YEAR, y);
    cal.set(UCAL_MONTH, m);
    cal.set(UCAL_DATE, d);
    cal.add(UCAL_DATE, -back, status);
    const UDate at = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return at / 1000.0;
}

int64_t dayIndex(icu::GregorianCalendar& cal, double at) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(at * 1000.0, status);
    // Year times 1000 plus day of year names each local day uniquely, because a day of year never
    // reaches 1000: day 45 of year y gives y*1000+45.
    return static_cast<int64_t>(cal.get(UCAL_EXTENDED_YEAR, status)) * 1000 + cal.get(UCAL_DAY_OF_YEAR, status);
}

std::string formatted(const char* pattern, double at) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString(pattern), icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return {};
    f.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    f.format(at * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string lowered(const std::string& text) { return unicode_text::lower(text); }

}  // namespace

std::string title(Window w) {
    switch (w) {
        case Window::today: return "Today";
        case Window::week: return "7 days";
        case Window::month: return "30 days";
        case Window::all: return "All";
    }
    return {};
}

std::optional<int> days(Window w) {
    switch (w) {
        case Window::today: return 1;
        case Window::week: return 7;
        case Window::month: return 30;
        case Window::all: return std::nullopt;
    }
    return std::nullopt;
}

int64_t hours(Window w) { return days(w) ? *days(w) * 24 : 87600; }

std::vector<TranscriptEntry> windowed(const std::vector<TranscriptEntry>& entries, Window window, double now) {
    if (window == Window::all) return entries;
    auto cal = calendar();
    // Going back days minus one from today's midnight keeps whole local days, today included; for
    // the week window that is six days back.
    const auto cutoff = cal ? startOfDay(*cal, now, *days(window) - 1) : std::nullopt;
    if (!cutoff) return entries;
    std::vector<TranscriptEntry> out;
    for (const auto& e : entries) {
        // Entries whose time does not parse drop out of a bounded window, but the all window and a
        // missing cutoff keep every entry.
        const auto at = IsoJson::parseDate(e.t);
        if (at && *at >= *cutoff) out.push_back(e);
    }
    return out;
}

int64_t distinctDaySpan(const std::vector<TranscriptEntry>& entries, double now) {
    std::optional<double> earliest;
    for (const auto& e : entries)
        if (const auto at = IsoJson::parseDate(e.t); at && (!earliest || *at < *earliest)) earliest = at;
    if (!earliest) return 1;
    auto cal = calendar();
    if (!cal) return 1;
    const auto first = startOfDay(*cal, *earliest, 0);
    const auto today = startOfDay(*cal, now, 0);
    if (!first || !today) return 1;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(*first * 1000.0, status);
    // Counts whole days from the first day's midnight to today's; adding one includes both ends,
    // so an earliest entry from yesterday gives 2, and a failure gives 1.
    const int32_t between = cal->fieldDifference(*today * 1000.0, UCAL_DATE, status);
    return (U_SUCCESS(status) ? between : 0) + 1;
}

std::vector<Day> perDay(const std::vector<TranscriptEntry>& entries, Window window, double now) {
    // n is the offset of the oldest day shown: the window's length minus one, or for all, the span
    // since the earliest entry clamped to 1 to 30 days, minus one.
    int n = 0;
    if (window == Window::all)
        n = static_cast<int>(std::min<int64_t>(std::max<int64_t>(distinctDaySpan(entries, now), 1), 30)) - 1;
    else
        n = *days(window) - 1;
    auto cal = calendar();
    if (!cal) return {};
    // One pass over the rows: counts by local day.
    std::unordered_map<int64_t, int64_t> counts;
    for (const auto& e : entries)
        if (const auto at = IsoJson::parseDate(e.t)) ++counts[dayIndex(*cal, *at)];
    const DayLabeler labels(now);
    std::vector<Day> out;
    // Days run oldest first and end with today at k equal to 0; a day whose start cannot be
    // computed is skipped, so the list can be shorter than n+1.
    for (int k = n; k >= 0; --k) {
        const auto start = startOfDay(*cal, now, k);
        if (!start) continue;
        const auto it = counts.find(dayIndex(*cal, *start));
        out.push_back({formatted("EEE", *start), labels.label(IsoJson::formatDate(*start)), it == counts.end() ? 0 : it->second});
    }
    return out;
}

double barHeight(int64_t count, int64_t top) {
    if (count < 1) return 2;
    // Bars scale so the top count reaches 84, with a floor of 4 for any count and 2 for none:
    // count 3 against a top of 12 gives 21, and count 1 against 100 gives 4.
    return std::max(static_cast<double>(count) * 84.0 / static_cast<double>(std::max<int64_t>(top, 1)), 4.0);
}

std::vector<std::pair<std::string, int64_t>> appCounts(const std::vector<TranscriptEntry>& rows, int64_t limit) {
    std::vector<std::pair<std::string, int64_t>> counts;
    std::unordered_map<std::string, size_t> at;
    for (const auto& e : rows) {
        // Entries without an app count under MurmeloStore::elsewhere. Apps keep first-seen order
        // among equal counts through the stable sort, and a negative limit returns none.
        const std::string key = e.app.value_or(MurmeloStore::elsewhere);
        if (auto it = at.find(key); it != at.end())
            ++counts[it->second].second;
        else {
            at.emplace(key, counts.size());
            counts.emplace_back(key, 1);
        }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    counts.resize(std::min<size_t>(counts.size(), static_cast<size_t>(std::max<int64_t>(limit, 0))));
    return counts;
}

std::string friendly(const std::string& key) {
    static const std::pair<const char*, const char*> table[] = {
        {"com.anthropic.claudefordesktop", "Claude"}, {"com.openai.chat", "ChatGPT"}, {"com.google.Chrome", "Chrome"},
        {"com.tinyspeck.slackmacgap", "Slack"},       {"com.apple.mail", "Mail"},     {"com.norvane.quarrow", "Quarrow"},
        {"elsewhere", "Nowhere to type (recovered)"}};
    for (const auto& [k, name] : table)
        if (key == k) return name;
    // Outside the table, the last non-empty dot-separated segment is title-cased with root-locale
    // rules, so a.b.notes gives Notes; a key with no such segment, such as an empty one, comes
    // back unchanged.
    std::string last;
    size_t start = 0;
    while (start <= key.size()) {
        size_t dot = key.find('.', start);
        if (dot == std::string::npos) dot = key.size();
        if (dot > start) last = key.substr(start, dot - start);
        start = dot + 1;
    }
    if (last.empty()) return key;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(last);
    u.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<Tile> tiles(const Transcript::Summary& s) {
    std::vector<Tile> out{{std::to_string(s.dictations), "dictations"}, {std::to_string(s.words), "words"}};
    // Minutes are floored, so 2.9 shows as 2 and anything below one shows as under 1; the
    // words-per-minute and streak tiles appear only at 1 or more.
    out.push_back({s.minutes >= 1 ? std::to_string(static_cast<int64_t>(std::floor(s.minutes))) : "under 1", "minutes spoken"});
    if (const int64_t wpm = s.wordsPerMinute(); wpm >= 1) out.push_back({std::to_string(wpm), "words per minute"});
    if (s.streak >= 1) out.push_back({std::to_string(s.streak), s.streak == 1 ? "day" : "day streak"});
    return out;
}

std::string emptyText(Window window, size_t allRows) {
    if (allRows == 0) return "Nothing to show yet. Dictate something and this fills in.";
    return "Nothing in " + lowered(title(window)) + ". There are " + std::to_string(allRows) +
           " dictations in a longer window.";
}

std::string retentionNote(int64_t h, Window window) {
    const std::string head = "Counted from the history on this Mac. Only the app is recorded, never what was in it.";
    // Hours below 1 mean nothing is deleted; a retention shorter than the window's hours adds a
    // warning that older entries are already gone.
    if (h < 1) return head + " Nothing is deleted automatically.";
    if (h < hours(window))
        return head + " History is kept for " + std::to_string(h) + " hours, which is shorter than " + lowered(title(window)) +
               ", so anything older has already been deleted and " + "cannot appear here.";
    return head + " History is kept for " + std::to_string(h) + " hours.";
}

void drill(MurmeloStore& store, const std::optional<std::string>& app, const std::optional<std::string>& day) {
    // Both filters are cleared before the new ones are set, so no moment combines the new app with
    // the previous day filter.
    store.appFilter.set(std::nullopt);
    store.dayFilter.set(std::nullopt);
    store.appFilter.set(app);
    store.dayFilter.set(day);
    store.pane.set(Pane::dictations);
    Stats::record("history.searched");
}

}  // namespace murmelo::InsightsModel
