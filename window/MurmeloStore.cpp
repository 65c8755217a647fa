/*
 * Implements the store's loading, saving, change signal and derived lists, plus the day labeller
 * that the history filters and groups use. `make` builds the store, then wires three notification
 * observers and the polish cards' hooks to it through weak pointers, so a store that is gone turns
 * every hook into a no-op or an empty default. Each write through a published field calls
 * `announce`, which runs every observer's redraw. `filtered`, `grouped` and `byApp` are recomputed
 * from `entries` on each call, and a labeller is built per call from the clock's current time. The
 * fixture builders produce made-up history rows relative to now for the render check.
 */
#include "window/MurmeloStore.h"

#include "core/IsoJson.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "dictionary/AccountDictionarySync.h"
#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "polishsettings/PolishStore.h"
#include "speech/Rehear.h"
#include "transforms/TransformHotkeys.h"
#include "transforms/TransformStore.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>

namespace murmelo {

// ---- day labels ----

struct DayLabeler::Impl {
    std::unique_ptr<icu::GregorianCalendar> calendar;
    std::unique_ptr<icu::SimpleDateFormat> format;
    // Computed once in the constructor from `now`; every later `label` call compares against these
    // two year and day-of-year pairs.
    int32_t todayYear = 0, todayDay = 0, yesterdayYear = 0, yesterdayDay = 0;
    // Stays false if the calendar or formatter could not be made, or if any step of the
    // constructor failed; `label` then answers "Earlier" for every row.
    bool ok = false;
    // Labels already formatted, by local day: a history holds many rows per day.
    mutable std::unordered_map<int64_t, std::string> formatted;
};

// `now` is in seconds, while the ICU calendar works in milliseconds, hence the `* 1000.0` below.
DayLabeler::DayLabeler(double now) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
    impl_->format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("EEEE, d MMMM"),
                                                             icu::Locale::getDefault(), status);
    // An early return leaves `ok` false, and the calendar is not used further.
    if (U_FAILURE(status)) return;
    // The formatter gets its own default zone so the formatted text uses the same local zone as
    // the calendar's day arithmetic.
    impl_->format->adoptTimeZone(icu::TimeZone::createDefault());
    auto& cal = *impl_->calendar;
    cal.setTime(now * 1000.0, status);
    impl_->todayYear = cal.get(UCAL_EXTENDED_YEAR, status);
    impl_->todayDay = cal.get(UCAL_DAY_OF_YEAR, status);
    // Steps back one calendar day rather than 86400 seconds, so yesterday of day 1 is the last day
    // of the previous year, and a daylight-saving change does not shift it.
    cal.add(UCAL_DATE, -1, status);
    impl_->yesterdayYear = cal.get(UCAL_EXTENDED_YEAR, status);
    impl_->yesterdayDay = cal.get(UCAL_DAY_OF_YEAR, status);
    impl_->ok = U_SUCCESS(status);
}

DayLabeler::~DayLabeler() = default;

// Reuses the one calendar for every row, so labelling moves its time, while today and yesterday
// stay fixed from construction.
std::string DayLabeler::label(const std::string& t) const {
    const auto at = IsoJson::parseDate(t);
    if (!at || !impl_->ok) return "Earlier";
    UErrorCode status = U_ZERO_ERROR;
    auto& cal = *impl_->calendar;
    cal.setTime(*at * 1000.0, status);
    const int32_t year = cal.get(UCAL_EXTENDED_YEAR, status);
    const int32_t day = cal.get(UCAL_DAY_OF_YEAR, status);
    if (U_FAILURE(status)) return "Earlier";
    if (year == impl_->todayYear && day == impl_->todayDay) return "Today";
    if (year == impl_->yesterdayYear && day == impl_->yesterdayDay) return "Yesterday";
    // Day of year never exceeds 366, so year times 1000 plus day is unique per local day: day 45
    // of year Y becomes Y·1000+45.
    const int64_t dayKey = static_cast<int64_t>(year) * 1000 + day;
    if (auto it = impl_->formatted.find(dayKey); it != impl_->formatted.end()) return it->second;
    icu::UnicodeString out;
    impl_->format->format(*at * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    impl_->formatted.emplace(dayKey, text);
    return text;
}

// ---- the store ----

std::shared_ptr<MurmeloStore> MurmeloStore::make() {
    // `Private` is only constructible inside the class, so `make` is the one way to get a store,
    // and it is always owned by a `shared_ptr` that the weak pointers below can observe.
    auto store = std::make_shared<MurmeloStore>(Private{});
    std::weak_ptr<MurmeloStore> weak = store;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Each observer captures only a weak pointer, so the notification center does not keep the
    // store alive; a notification arriving after the store is gone does nothing.
    store->syncObserver_ = center.addObserverOnMain(AccountDictionarySync::changed, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->syncApplied();
    });
    store->rehearObserver_ = center.addObserverOnMain(Rehear::changed, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->reheard();
    });
    store->outsideObserver_ =
        center.addObserverOnMain(Formatter::configChangedNotification, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->configChanged(n.objectText());
        });

    // The polish cards edit this same configuration.
    auto& cards = PolishStore::window();
    // With no store, the cards read a default configuration and an empty history, `observe` hands
    // back token 0, and the edit, save and unobserve hooks do nothing.
    cards.config = [weak] { auto s = weak.lock(); return s ? s->config() : FormatterConfig{}; };
    cards.change = [weak](const std::function<void(FormatterConfig&)>& edit) {
        if (auto s = weak.lock()) s->config.modify(edit);
    };
    cards.save = [weak] {
        if (auto s = weak.lock()) s->save();
    };
    cards.entries = [weak] { auto s = weak.lock(); return s ? s->entries() : std::vector<TranscriptEntry>{}; };
    cards.observe = [weak](std::function<void()> redraw) -> PolishStore::Token {
        auto s = weak.lock();
        return s ? s->observe(std::move(redraw)) : 0;
    };
    cards.unobserve = [weak](PolishStore::Token token) {
        if (auto s = weak.lock()) s->unobserve(token);
    };
    return store;
}

MurmeloStore::MurmeloStore(Private)
    : config(*this, Formatter::load()), transforms(*this, TransformStore::load()) {}

MurmeloStore::Token MurmeloStore::observe(std::function<void()> redraw) {
    const Token token = nextToken_++;
    observers_[token] = std::move(redraw);
    return token;
}

void MurmeloStore::unobserve(Token token) { observers_.erase(token); }

// Before each redraw, a token is checked against the live map, so an observer removed by an
// earlier redraw in the same pass is skipped. One added during the pass waits for the next
// announcement.
void MurmeloStore::announce() {
    // A copy: a view may stop observing (or start) while it redraws.
    const auto now = observers_;
    for (const auto& [token, redraw] : now)
        if (observers_.count(token) && redraw) redraw();
}

// Clearing the fixture flag first lets later saves write again. Each of the three sets announces,
// so observers redraw three times.
void MurmeloStore::reload() {
    holdsFixtures_ = false;
    entries.set(Transcript::all());
    config.set(Formatter::load());
    transforms.set(TransformStore::load());
}

void MurmeloStore::save() {
    // While fixtures are held, nothing is written, counted or posted.
    if (holdsFixtures_) return;
    Formatter::save(config());
    Stats::record("dictionary.edited");
    // Posted with no object, so this store's own `configChanged` ignores it, while other listeners
    // still hear of the change.
    platform::NotificationCenter::defaultCenter().post(Formatter::configChangedNotification);
}

void MurmeloStore::saveTransforms() {
    if (holdsFixtures_) return;
    TransformStore::save(transforms());
    TransformHotkeys::shared().reload(transforms());
}

void MurmeloStore::syncApplied() {
    // The configuration is set before the tick rises, so an observer reacting to `syncTick`
    // already sees the synced configuration.
    config.set(Formatter::load());
    syncTick.set(syncTick() + 1);
}

void MurmeloStore::reheard() { entries.set(Transcript::all()); }

void MurmeloStore::configChanged(const std::optional<std::string>& object) {
    // Only a post naming the outside object reloads; an empty object leaves the in-memory
    // configuration untouched.
    if (object && *object == Formatter::configChangedOutside) config.set(Formatter::load());
}

std::vector<Substitution> MurmeloStore::corrections() const {
    std::vector<Substitution> out;
    for (const auto& s : config().substitutions)
        if (!s.snippet) out.push_back(s);
    return out;
}

std::vector<Substitution> MurmeloStore::snippets() const {
    std::vector<Substitution> out;
    for (const auto& s : config().substitutions)
        if (s.snippet) out.push_back(s);
    return out;
}

void MurmeloStore::clearFilters() {
    appFilter.set(std::nullopt);
    dayFilter.set(std::nullopt);
}

std::string MurmeloStore::dayKey(const TranscriptEntry& entry) const {
    // Builds a fresh labeller for a single row, so it returns the same label `grouped` would give
    // that row at this moment.
    return DayLabeler(platform::Clock::now()).label(entry.t);
}

std::vector<TranscriptEntry> MurmeloStore::filtered() const {
    const auto& rows = entries();
    const auto& app = appFilter();
    const auto& day = dayFilter();
    // The search text is trimmed and lower-cased once; an empty result lets every row through the
    // text test.
    const std::string needle = unicode_text::lower(unicode_text::trimWhitespace(query()));
    std::optional<DayLabeler> labels;
    // The labeller is made only when a day filter is set, since labelling is the costly part.
    if (day) labels.emplace(platform::Clock::now());
    std::vector<TranscriptEntry> out;
    for (const auto& e : rows) {
        // Rows without an application match only an app filter equal to `elsewhere`.
        if (app && e.app.value_or(elsewhere) != *app) continue;
        if (day && labels->label(e.t) != *day) continue;
        if (!needle.empty() && unicode_text::lower(e.text).find(needle) == std::string::npos) continue;
        out.push_back(e);
    }
    return out;
}

std::vector<MurmeloStore::Group> MurmeloStore::grouped() const {
    const DayLabeler labels(platform::Clock::now());
    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> at;
    // Iterates the temporary result of `filtered` by reference, which the loop keeps alive, so
    // rows can be moved out of it. `at` maps each label to its group's index.
    for (auto& e : filtered()) {
        std::string label = labels.label(e.t);
        auto it = at.find(label);
        if (it == at.end()) {
            at.emplace(label, groups.size());
            groups.emplace_back(std::move(label), std::vector<TranscriptEntry>{});
            groups.back().second.push_back(std::move(e));
        } else {
            groups[it->second].second.push_back(std::move(e));
        }
    }
    return groups;
}

std::vector<std::pair<std::string, int64_t>> MurmeloStore::byApp(int64_t limit) const {
    std::vector<std::pair<std::string, int64_t>> counts;
    std::unordered_map<std::string, size_t> at;
    for (const auto& e : entries()) {
        const std::string app = e.app.value_or(elsewhere);
        auto it = at.find(app);
        if (it == at.end()) {
            at.emplace(app, counts.size());
            counts.emplace_back(app, 1);
        } else {
            ++counts[it->second].second;
        }
    }
    // A stable sort keeps applications with equal counts in the order they first appear. Rows for
    // A, B, A give [(A, 2), (B, 1)], and a limit of 1 leaves [(A, 2)].
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // A negative limit is treated as 0 and yields an empty list.
    if (limit < 0) limit = 0;
    if (counts.size() > static_cast<size_t>(limit)) counts.resize(static_cast<size_t>(limit));
    return counts;
}

// ---- fixtures ----

std::vector<AppRule> MurmeloStore::fixtureAppRules() {
    return {AppRule("com.apple.finder", std::string("Finder"), false, std::nullopt, true),
            AppRule("com.example.notinstalled", std::string("An Uninstalled App"), true, false, std::nullopt,
                    std::nullopt, true)};
}

namespace {

// Builds one history row stamped with `at` (seconds) as an internet date-time, with no raw or
// edited text unless the caller adds it.
TranscriptEntry fixtureRow(double at, std::string text, std::optional<std::string> app, double seconds, int64_t words,
                           bool delivered) {
    TranscriptEntry e;
    e.t = IsoJson::formatDate(at);
    e.text = std::move(text);
    e.app = std::move(app);
    e.seconds = seconds;
    e.words = words;
    e.delivered = delivered;
    return e;
}

}  // namespace

std::vector<TranscriptEntry> MurmeloStore::fixtureEntries() {
    // The rows sit 3, 12, 28, 44 and 90 minutes before now, so all usually fall under "Today". Row
    // four has no application and was not delivered, so it counts under `elsewhere`.
    const double now = platform::Clock::now();
    std::vector<TranscriptEntry> rows;
    rows.push_back(fixtureRow(now - 180, "TEST: Sample dictation one.", "com.anthropic.claudefordesktop", 2.4, 4, true));
    auto two = fixtureRow(now - 720, "TEST: Sample dictation two, cleaned up.", "com.tinyspeck.slackmacgap", 3.1, 6, true);
    two.raw = "test sample dictation two um cleaned up";
    rows.push_back(two);
    auto three = fixtureRow(now - 1680, "TEST: Sample dictation three.", "com.apple.mail", 2.0, 4, true);
    three.raw = "test sample dictation three";
    three.edited = "TEST: Sample three.";
    three.editedBy = "Clarity";
    rows.push_back(three);
    rows.push_back(fixtureRow(now - 2640, "TEST: Sample dictation four, nowhere to land.", std::nullopt, 1.8, 7, false));
    auto five = fixtureRow(now - 5400,
                           "TEST: Sample dictation five, which runs on at some length so the row has to wrap across "
                           "several lines and the layout is forced to cope with a paragraph rather than a sentence, "
                           "which is the shape that actually breaks a list rather than the short ones everybody "
                           "tests with.",
                           "com.google.Chrome", 21.7, 52, true);
    five.raw = "test sample dictation five um which runs on at some length";
    rows.push_back(five);
    for (auto& e : acrossDays()) rows.push_back(std::move(e));
    return rows;
}

std::vector<TranscriptEntry> MurmeloStore::acrossDays() {
    const double now = platform::Clock::now();
    // Each pair is days back and row count: three rows one day ago, one two days ago and two four
    // days ago, six rows in all.
    const std::pair<int, int> plan[] = {{1, 3}, {2, 1}, {4, 2}};
    std::vector<TranscriptEntry> rows;
    for (const auto& [days, count] : plan) {
        for (int i = 0; i < count; ++i) {
            // Falls back to now, then to the date shifted back, and takes the 09:15, 12:15 or
            // 15:15 wall time only if each step succeeds.
            double at = now;
            UErrorCode status = U_ZERO_ERROR;
            icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
            cal.setTime(now * 1000.0, status);
            // Subtracts calendar days, so the row lands on the intended local date across a
            // daylight-saving change.
            cal.add(UCAL_DATE, -days, status);
            if (U_SUCCESS(status)) {
                at = cal.getTime(status) / 1000.0;
                // The first of repeated times, the next existing one when the hour is skipped.
                cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
                cal.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
                // Row i is placed at hour 9 + 3i: 9, 12, then 15.
                cal.set(UCAL_HOUR_OF_DAY, 9 + 3 * i);
                cal.set(UCAL_MINUTE, 15);
                cal.set(UCAL_SECOND, 0);
                cal.set(UCAL_MILLISECOND, 0);
                const UDate set = cal.getTime(status);
                if (U_SUCCESS(status)) at = set / 1000.0;
            }
            rows.push_back(fixtureRow(at,
                                      "TEST: Sample dictation from " + std::to_string(days) + " day(s) ago, number " +
                                          std::to_string(i + 1) + ".",
                                      i % 2 == 0 ? "com.anthropic.claudefordesktop" : "com.tinyspeck.slackmacgap", 4.2,
                                      11, true));
        }
    }
    return rows;
}

}  // namespace murmelo
