/*
 * Counts how often each vocabulary name occurs in past dictations, day by day, and serves weights
 * that order names by that use. Rows come from two sources: this app's JSON-lines history and a
 * read-only SQLite history of another app, each line's moment parsed by `when` from several
 * timestamp forms. `refresh` does the reading and ledger writing on a serial background queue, and
 * only on the main loop clears the running flag and stamps the moment in the defaults. `weights`
 * reads the shared ledger through a single mutex-guarded cache and falls back to counts kept in
 * the defaults.
 */
#include "dictionary/NameUse.h"
#include "platform/JsonText.h"

#include "core/CivilDate.h"
#include "core/Transcript.h"
#include "dictionary/ReadOnlyDatabase.h"
#include "dictionary/VoiceText.h"
#include "dictionary/ZidorImport.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/URLComponents.h"

#include <sqlite3.h>
#include <unicode/timezone.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

namespace murmelo {

namespace fs = std::filesystem;
using nlohmann::json;

// Both sources are looked up through these replaceable functions on every read, so reassigning
// them redirects the next history read.
std::function<std::string()> NameUse::historyPath = [] { return Transcript::url(); };
std::function<std::string()> NameUse::zidorStore = [] { return ZidorImport::defaultStore(); };

namespace {

using CivilDate::civilFromDays;
using CivilDate::daysFromCivil;

// Built on first use; jobs on a serial queue run one after another, so two refreshes never read or
// write the ledger at once.
platform::SerialQueue& queue() {
    static platform::SerialQueue q("murmelo.name-use");
    return q;
}

// Set by `refresh` and cleared only by its posted completion on the main loop, so a second refresh
// started meanwhile returns at once.
bool running = false;  // main thread only
std::mutex cacheLock;
// One cache entry: the ledger's modification time when read, the moment the weights were computed
// for, and the weights themselves.
struct Cached {
    double stamp;
    double at;
    QMVoiceNames::Weights weights;
};
std::optional<Cached> cached;

// ---- moments ----

struct Cursor {
    // A forward reader over the text. A failed `digits` or `lit` leaves `i` where it was, but
    // `fraction` may not, so callers copy the cursor before each alternative form.
    std::string_view s;
    std::size_t i = 0;
    // Reads exactly `n` ASCII digits, e.g. "2026" with n = 4 gives 2026; fails if fewer than `n`
    // characters remain.
    bool digits(int n, int& out) {
        if (i + static_cast<std::size_t>(n) > s.size()) return false;
        out = 0;
        for (int k = 0; k < n; ++k) {
            const char c = s[i + static_cast<std::size_t>(k)];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        i += static_cast<std::size_t>(n);
        return true;
    }
    bool lit(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool done() const { return i == s.size(); }
};


struct Fields {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    double fraction = 0;
};

// Matches "yyyy-MM-dd<separator>HH:mm:ss". Checks are per field only: day 31 passes for any month,
// and second 60 is allowed.
bool dateAndTime(Cursor& c, char separator, Fields& f) {
    if (!(c.digits(4, f.y) && c.lit('-') && c.digits(2, f.mo) && c.lit('-') && c.digits(2, f.d) && c.lit(separator) &&
          c.digits(2, f.h) && c.lit(':') && c.digits(2, f.mi) && c.lit(':') && c.digits(2, f.s)))
        return false;
    return f.mo >= 1 && f.mo <= 12 && f.d >= 1 && f.d <= 31 && f.h <= 23 && f.mi <= 59 && f.s <= 60;
}

// `exactDigits` 0 accepts one or more digits, otherwise exactly that many; ".5" gives 0.5 and
// ".278" gives 0.278.
bool fraction(Cursor& c, Fields& f, int exactDigits) {
    if (!c.lit('.')) return false;
    const std::size_t start = c.i;
    while (c.i < c.s.size() && std::isdigit(static_cast<unsigned char>(c.s[c.i]))) ++c.i;
    const std::size_t n = c.i - start;
    if (n == 0 || (exactDigits > 0 && n != static_cast<std::size_t>(exactDigits))) return false;
    f.fraction = std::stod("0." + std::string(c.s.substr(start, n)));
    return true;
}

// "Z", "+hh:mm" or "+hhmm" (internet form), or only "+hh:mm" when `colonOnly`.
bool offset(Cursor& c, int& seconds, bool allowZ, bool colonOnly) {
    if (allowZ && c.lit('Z')) {
        seconds = 0;
        return true;
    }
    int sign = 0;
    if (c.lit('+')) sign = 1;
    else if (c.lit('-')) sign = -1;
    else return false;
    int h = 0, m = 0;
    if (!c.digits(2, h)) return false;
    if (c.lit(':')) {
        if (!c.digits(2, m)) return false;
    } else if (colonOnly || !c.digits(2, m)) {
        return false;
    }
    if (h > 23 || m > 59) return false;
    // "-05:00" gives -18000; callers subtract it, so 17:40 at -05:00 becomes 22:40 UTC.
    seconds = sign * (h * 3600 + m * 60);
    return true;
}

// Treats the fields as UTC: the day count from `daysFromCivil` times 86400 plus the time of day
// and fraction.
double utcSeconds(const Fields& f) {
    return static_cast<double>(daysFromCivil(f.y, static_cast<unsigned>(f.mo), static_cast<unsigned>(f.d))) * 86400.0 +
           f.h * 3600.0 + f.mi * 60.0 + f.s + f.fraction;
}

// With `local` true, ICU reads the millisecond value as local wall time and returns the raw and
// daylight offsets in milliseconds. In a +01:00 zone without daylight time, 12:00 becomes 11:00
// UTC. On an ICU error the fields are taken as UTC.
double localToUtc(const Fields& f) {
    const double asUtc = utcSeconds(f);
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createDefault());
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    tz->getOffset(asUtc * 1000.0, true, raw, dst, status);
    if (U_FAILURE(status)) return asUtc;
    return asUtc - (raw + dst) / 1000.0;
}

// ---- defaults ----

std::optional<double> storedMoment() { return platform::Defaults::standard().date(NameUse::atKey); }

void storeMoment(double when) { platform::Defaults::standard().set(NameUse::atKey, platform::DefaultsValue::date(when)); }

// Counts kept by earlier versions: a map from name to integer, or nothing.
std::optional<std::map<std::string, long long>> storedCounts() {
    // One non-integer value rejects the whole map, not just that entry.
    const auto d = platform::Defaults::standard().dictionary(NameUse::countsKey);
    if (!d || !d->is_object()) return std::nullopt;
    std::map<std::string, long long> out;
    for (const auto& [k, v] : d->items()) {
        if (!v.is_number_integer()) return std::nullopt;
        out[k] = v.get<long long>();
    }
    return out;
}

}  // namespace

// Anything shorter than 19 characters, the length of "yyyy-MM-ddTHH:mm:ss", cannot match. The
// forms are tried in order, each from a fresh cursor, and `done()` makes trailing text reject a
// form.
std::optional<double> NameUse::when(const std::optional<std::string>& text) {
    if (!text || text->size() < 19) return std::nullopt;
    const std::string_view s = *text;
    {  // 1 and 2: internet date and time, without or with fractional seconds
        Cursor c{s};
        Fields f;
        int off = 0;
        if (dateAndTime(c, 'T', f)) {
            // Separate copies let the fractional form be tried from the same point after the plain
            // form fails.
            Cursor plain = c;
            if (offset(plain, off, true, false) && plain.done()) return utcSeconds(f) - off;
            Cursor frac = c;
            Fields g = f;
            if (fraction(frac, g, 0) && offset(frac, off, true, false) && frac.done()) return utcSeconds(g) - off;
        }
    }
    {  // 3 and 4: "yyyy-MM-dd HH:mm:ss.SSS xxx" and without milliseconds
        Cursor c{s};
        Fields f;
        int off = 0;
        if (dateAndTime(c, ' ', f)) {
            Cursor ms = c;
            Fields g = f;
            // Here milliseconds must have exactly three digits, "Z" is refused and the offset
            // needs its colon, e.g. "2026-12-01 22:39:56.278 +00:00".
            if (fraction(ms, g, 3) && ms.lit(' ') && offset(ms, off, false, true) && ms.done()) return utcSeconds(g) - off;
            Cursor whole = c;
            if (whole.lit(' ') && offset(whole, off, false, true) && whole.done()) return utcSeconds(f) - off;
        }
    }
    {  // 5: no offset, the Mac's current time zone
        Cursor c{s};
        Fields f;
        // With no offset, the time is read in the current time zone.
        if (dateAndTime(c, 'T', f) && c.done()) return localToUtc(f);
    }
    return std::nullopt;
}

// Groups texts under `QMVoiceNames::day` of their moment and counts each day. A day whose counts
// come back empty is left out, as the self-test's "nothing here" row shows.
std::map<std::string, QMVoiceNames::Counts> NameUse::perDay(const std::vector<Row>& rows,
                                                            const std::vector<std::string>& vocabulary) {
    std::map<std::string, std::vector<std::string>> byDay;
    for (const auto& r : rows) byDay[QMVoiceNames::day(r.at)].push_back(r.text);
    std::map<std::string, QMVoiceNames::Counts> out;
    for (const auto& [day, texts] : byDay) {
        auto counts = QMVoiceNames::count(vocabulary, texts);
        if (!counts.empty()) out[day] = std::move(counts);
    }
    return out;
}

// A missing file gives no rows. Each line needs a string "t" with a readable moment; "edited" is
// preferred over "text", and lines with neither, or with bad JSON, are skipped.
std::vector<NameUse::Row> NameUse::ownHistory() {
    std::vector<Row> rows;
    const auto text = platform::Files::read(historyPath());
    if (!text) return rows;
    std::size_t start = 0;
    while (start < text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string_view line(text->data() + start, end - start);
        // Steps past the newline; after the last line `start` passes the size and the loop ends.
        start = end + 1;
        if (line.empty()) continue;
        const json j = platform::JsonText::parse(line);
        if (j.is_discarded() || !j.is_object()) continue;
        const auto t = j.find("t");
        if (t == j.end() || !t->is_string()) continue;
        const auto at = when(t->get<std::string>());
        if (!at) continue;
        const auto edited = j.find("edited");
        const auto delivered = j.find("text");
        if (edited != j.end() && edited->is_string()) rows.push_back({*at, edited->get<std::string>()});
        else if (delivered != j.end() && delivered->is_string()) rows.push_back({*at, delivered->get<std::string>()});
    }
    return rows;
}

// Takes at most `limit` rows, newest rowid first. A missing file, failed open or failed prepare
// gives no rows, and rows without a readable timestamp or text are skipped.
std::vector<NameUse::Row> NameUse::zidorHistory(int limit) {
    std::vector<Row> rows;
    const std::string path = zidorStore();
    if (!platform::Files::exists(path)) return rows;
    sqlite3* db = ReadOnlyDatabase::open(path);
    if (!db) return rows;
    // Lets reads wait up to `busyTimeoutMs` while the database is locked instead of failing at
    // once.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "SELECT timestamp, formattedText FROM History WHERE formattedText IS NOT NULL ORDER BY rowid DESC LIMIT ?1";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK || sqlite3_bind_int(stmt, 1, limit) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* ts = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (!ts) continue;
        const auto at = when(std::string(ts));
        if (!at) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        if (!text) continue;
        rows.push_back({*at, text});
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Unless forced, returns while the stored moment is younger than `refreshEvery`. An empty
// vocabulary or a refresh already under way also does nothing.
void NameUse::refresh(const std::vector<std::string>& vocabulary, bool force) {
    if (!force) {
        if (const auto at = storedMoment(); at && platform::Clock::now() - *at < refreshEvery) return;
    }
    if (vocabulary.empty() || running) return;
    running = true;
    // The vocabulary is captured by value, so the background job holds its own copy.
    queue().async([vocabulary] {
        const auto own = perDay(ownHistory(), vocabulary);
        const auto zidor = perDay(zidorHistory(zidorRows), vocabulary);
        bool recorded = false;
        const auto ledger = QMVoiceNames::ledgerURL();
        // Each source is recorded under its own source name; `recorded` is true if either write
        // succeeds.
        if (!own.empty() && QMVoiceNames::record("murmelo-mac", own, vocabulary, ledger, platform::Clock::now()))
            recorded = true;
        if (!zidor.empty() && QMVoiceNames::record("zidor", zidor, vocabulary, ledger, platform::Clock::now()))
            recorded = true;
        // The moment is stored only when a write succeeded, so a run that recorded nothing is
        // tried again on the next call instead of waiting out `refreshEvery`.
        platform::RunLoop::main().post([recorded] {
            running = false;
            if (recorded) storeMoment(platform::Clock::now());
        });
    });
}

// A missing ledger gets the stamp -1e300. The cache is reused only while the stamp is unchanged
// and the entry is younger than `cacheLifetime`.
QMVoiceNames::Weights NameUse::weights(std::optional<double> now, std::optional<fs::path> ledger) {
    const double at = now.value_or(platform::Clock::now());
    const fs::path file = ledger.value_or(QMVoiceNames::ledgerURL());
    const double stamp = platform::Files::modificationTime(file.string()).value_or(-1e300);
    std::lock_guard<std::mutex> guard(cacheLock);
    if (cached && cached->stamp == stamp && at - cached->at < cacheLifetime) return cached->weights;
    QMVoiceNames::Weights w;
    if (const auto l = QMVoiceNames::load(file)) w = QMVoiceNames::weights(*l, at);
    // When the ledger is missing, unreadable or gives no weights, integer counts stored in the
    // defaults become the weights.
    if (w.empty()) {
        if (const auto counts = storedCounts())
            for (const auto& [name, n] : *counts) w[name] = static_cast<double>(n);
    }
    cached = Cached{stamp, at, w};
    return w;
}

// Uses the weights for now from the default ledger.
std::vector<std::string> NameUse::ordered(const std::vector<std::string>& names) {
    return QMVoiceNames::ordered(names, weights());
}

bool NameUse::isRunning() { return running; }
void NameUse::flush() { queue().flush(); }
void NameUse::clearCache() {
    std::lock_guard<std::mutex> guard(cacheLock);
    cached.reset();
}

}  // namespace murmelo

namespace murmelo {

// Six checks: three timestamp forms, per-day counting, a ledger write, and the ordering read back
// from it. Each failure is printed by name.
bool NameUse::selftest() {
    std::vector<std::string> failed;
    auto check = [&](const std::string& name, bool ok) {
        if (!ok) failed.push_back(name);
    };
    const auto zidorMoment = when(std::string("2026-12-01 22:39:56.278 +00:00"));
    check("a Zidor Flow line's moment", zidorMoment && QMVoiceNames::day(*zidorMoment) == "2026-12-01");
    const auto plain = when(std::string("2026-12-02T17:40:01-05:00"));
    const auto fractional = when(std::string("2026-12-02T17:40:01.5-05:00"));
    check("this app's moments, with and without fractions",
          plain && fractional && QMVoiceNames::day(*plain) == "2026-12-02" && *fractional - *plain == 0.5);
    check("DECOY no moment, no count", !when(std::string("yesterday")) && !when(std::nullopt));

    const std::vector<std::string> vocabulary{"Anouk", "Zenobia", "Bram"};
    const double first = zidorMoment.value_or(0);
    const double second = plain.value_or(0);
    const std::vector<Row> rows{{first, "Anouk met Zenobia."}, {second, "zenobia"}, {second, "nothing here"}};
    const auto days = perDay(rows, vocabulary);
    const std::map<std::string, QMVoiceNames::Counts> want{{"2026-12-01", {{"anouk", 1}, {"zenobia", 1}}},
                                                           {"2026-12-02", {{"zenobia", 1}}}};
    check("counted by day", days == want);

    // A scratch folder made unique by the monotonic clock in microseconds; it is removed
    // afterwards and a removal error is ignored.
    const fs::path scratch = fs::path(platform::Paths::temporaryDirectory()) /
                             ("name-use-check-" + std::to_string(static_cast<long long>(platform::Clock::monotonic() * 1e6)));
    const fs::path ledger = scratch / "voice" / "name-use.json";
    const bool written = QMVoiceNames::record("murmelo-mac", days, vocabulary, ledger, second);
    check("the shared ledger is written", written && QMVoiceNames::load(ledger).has_value());
    // Zenobia is counted on both days and Anouk on one, and Bram never appears, so the ledger's
    // weights give Zenobia, Anouk, Bram.
    const auto order = QMVoiceNames::ordered(vocabulary, weights(second, ledger));
    check("most said first, from the ledger", order == std::vector<std::string>{"Zenobia", "Anouk", "Bram"});
    std::error_code ec;
    fs::remove_all(scratch, ec);

    if (failed.empty()) {
        std::printf("PASS name-use: 6 checks (most-said names first, counts kept by day, counts only)\n");
    } else {
        std::string line = "FAIL name-use: ";
        for (std::size_t i = 0; i < failed.size(); ++i) line += (i ? ", " : "") + failed[i];
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    return failed.empty();
}

}  // namespace murmelo
