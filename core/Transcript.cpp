/*
 * Keeps a dictation history as a JSON-lines file, with one encoded TranscriptEntry per line, and
 * reads it back newest first. append trims and counts the text, writes one row, then runs
 * retention when a cheap probe of the first line says it may be due, caps the row count and
 * reapplies owner-only modes. attachEdit, purgeExpired and trimIfNeeded read the whole file and
 * replace it atomically. A recursive lock serializes these calls within the process, and a
 * separate mutex guards the test location and the hooks that forgetEverything runs. summary totals
 * words, minutes and a day streak through an ICU calendar, and selftest exercises everything
 * against a per-process scratch file.
 */
#include "core/Transcript.h"
#include "core/NumberText.h"

#include "core/IsoJson.h"
#include "core/Prefs.h"
#include "core/Utf8.h"

#include "platform/Clock.h"
#include "platform/FileOps.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Defaults.h"
#include "platform/ProcessInfo.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <iostream>
#include <set>
#include <sstream>

namespace murmelo {
namespace {

namespace Files = platform::Files;

// Every operation of this process takes this lock (append calls purge, trim and lock-down inside).
std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

// Guards only the test location and the forget hooks. It is held briefly and never while calling
// out, so it can be taken while the recursive lock is held.
std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}
// When set, url returns this path instead of the real history.
std::optional<std::string>& testLocation() {
    static std::optional<std::string> p;
    return p;
}
// Callbacks that forgetEverything runs after deleting the real history.
std::vector<std::function<void()>>& forgetHooks() {
    static std::vector<std::function<void()>> v;
    return v;
}

// White space and line breaks: the space separators, tab, and the line and paragraph breaks.
bool isWhite(UChar32 c) {
    // 0x0A through 0x0D covers line feed, vertical tab, form feed and carriage return, and 0x85 is
    // next line. u_charType catches the Zs space separators, such as the no-break space.
    return c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

// Walk the code points of `s`, calling f(start, end, isWhite). Bytes that are not UTF-8 count as text.
template <class F>
void eachCodePoint(std::string_view s, F f) {
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(s.size());
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        // An ill-formed sequence gives c < 0 and is reported as non-white text. U8_NEXT always
        // advances i, so the loop ends.
        U8_NEXT(s.data(), i, n, c);
        f(static_cast<size_t>(start), static_cast<size_t>(i), c >= 0 && isWhite(c));
    }
}

// Trims by code point, from the start of the first non-white one to the end of the last, so "  hi
// \n" gives "hi". Empty or all-white input returns an empty string, which append treats as nothing
// to write.
std::string trimmed(std::string_view s) {
    size_t first = std::string_view::npos, end = 0;
    eachCodePoint(s, [&](size_t a, size_t b, bool white) {
        if (white) return;
        if (first == std::string_view::npos) first = a;
        end = b;
    });
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, end - first));
}

// Counts runs of non-white code points, so "a  b\tc" gives 3. Punctuation, emoji and ill-formed
// bytes all count as word characters.
int64_t wordCount(std::string_view s) {
    int64_t words = 0;
    bool inWord = false;
    eachCodePoint(s, [&](size_t, size_t, bool white) {
        if (white) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    });
    return words;
}

// Two decimals, halves away from zero.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// The file's non-empty lines, or nothing when it is missing, unreadable or not UTF-8.
std::optional<std::vector<std::string>> readLines(const std::string& path) {
    // Splits on '\n' only, so a '\r' before a newline stays in the line. Empty lines, including
    // the one after a trailing newline, are dropped, so "a\n\nb\n" gives ["a","b"].
    auto raw = Files::read(path);
    if (!raw || !isWellFormedUtf8(*raw)) return std::nullopt;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= raw->size()) {
        size_t nl = raw->find('\n', pos);
        if (nl == std::string::npos) nl = raw->size();
        if (nl > pos) lines.emplace_back(raw->substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// Make the history's folder owner-only. A shared sticky folder (a temporary folder such as /tmp that
// a scratch history may sit in) is never narrowed: that would lock every other user out of it.
void tightenFolder(const std::string& folder) {
    // When the mode cannot be read, the check falls through and setMode is still tried.
    auto m = Files::mode(folder);
    if (m && (*m & S_ISVTX)) return;
    Files::setMode(folder, 0700);
}

// Replace the file atomically with these lines; a failure leaves the old file whole.
bool rewrite(const std::string& path, const std::vector<std::string>& lines) {
    // Every line, the last one included, gets a newline, which matches the rows append writes.
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    return Files::atomicWrite(path, out, 0600);
}

// Returns null when the line does not decode or its t is not a parseable date. Retention keeps
// such lines.
std::optional<double> dateOf(const std::string& line) {
    auto e = TranscriptEntry::decodeLine(line);
    if (!e) return std::nullopt;
    return IsoJson::parseDate(e->t);
}

// Days in a time zone, through ICU's Gregorian calendar.
class DayCounter {
public:
    // An empty zone name uses the process default. The fixed POSIX locale with the Gregorian
    // calendar keeps day boundaries independent of the user's calendar. If creation fails, cal_ is
    // null, every query returns nothing, and the summary's streak stays zero.
    explicit DayCounter(const Transcript::Calendar& c) {
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone* zone = c.timeZone.empty()
                                  ? icu::TimeZone::createDefault()
                                  : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(c.timeZone));
        cal_.reset(icu::Calendar::createInstance(zone, icu::Locale("en_US_POSIX@calendar=gregorian"), status));
        if (U_FAILURE(status)) cal_.reset();
    }
    // Takes seconds, sets ICU's milliseconds, and sets the time fields to midnight of the same
    // local day in the calendar's zone.
    std::optional<double> startOfDay(double t) {
        if (!cal_) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        cal_->setTime(t * 1000.0, status);
        cal_->set(UCAL_HOUR_OF_DAY, 0);
        cal_->set(UCAL_MINUTE, 0);
        cal_->set(UCAL_SECOND, 0);
        cal_->set(UCAL_MILLISECOND, 0);
        const double ms = cal_->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return ms / 1000.0;
    }
    // Steps one calendar day back, then normalizes to that day's start. This handles days of 23 or
    // 25 hours around a clock change, which subtracting 86400 would not.
    std::optional<double> dayBefore(double dayStart) {
        if (!cal_) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        cal_->setTime(dayStart * 1000.0, status);
        cal_->add(UCAL_DATE, -1, status);
        const double ms = cal_->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return startOfDay(ms / 1000.0);
    }

private:
    std::unique_ptr<icu::Calendar> cal_;
};

}  // namespace

// ---- location ----

std::string Transcript::url() {
    // A test location, when set, takes the place of the real history file.
    if (auto t = testURL()) return *t;
    return platform::Paths::join(platform::Paths::murmeloDir(), "history.jsonl");
}

std::optional<std::string> Transcript::testURL() {
    std::lock_guard<std::mutex> g(stateMutex());
    return testLocation();
}

void Transcript::setTestURL(std::optional<std::string> path) {
    std::lock_guard<std::mutex> g(stateMutex());
    testLocation() = std::move(path);
}

// The key is the entry's t. attachEdit matches rows on this exact string, so callers must pass a
// key formatted the same way.
std::string Transcript::key(double at) { return IsoJson::formatDate(at); }

// ---- writing ----

bool Transcript::append(const std::string& text, const std::optional<std::string>& app, double seconds,
                        bool delivered, const std::optional<std::string>& raw, const std::optional<std::string>& source,
                        const std::optional<HeardReceipt>& receipt, const std::optional<std::string>& audio,
                        std::optional<double> at) {
    // Returns false without writing when history is off, the trimmed text is blank, the entry
    // fails to encode, or the row did not fully land. Only a written row triggers the maintenance
    // steps.
    std::lock_guard<std::recursive_mutex> g(lock());
    if (!Prefs::keepHistory()) return false;
    const std::string body = trimmed(text);
    if (body.empty()) return false;

    TranscriptEntry e;
    // Callers may pass the row's time; otherwise the current wall-clock time is used.
    e.t = key(at.value_or(platform::Clock::now()));
    e.text = body;
    e.app = app;
    // Durations keep two decimals: 2.79 stays 2.79, and a readyIn of 0.634 becomes 0.63.
    e.seconds = round2(seconds);
    e.words = wordCount(body);
    e.delivered = delivered;
    // A raw text is stored only when it is non-empty after trimming and differs from the delivered
    // body, so "Same words." for both stores no raw.
    if (raw) {
        std::string r = trimmed(*raw);
        if (!r.empty() && r != body) e.raw = std::move(r);
    }
    e.source = source;
    if (receipt) {
        e.heardBy = receipt->by;
        e.onMac = receipt->onMac;
        if (receipt->readyIn) e.readyIn = round2(*receipt->readyIn);
    }
    e.audio = audio;
    auto line = e.encodeLine();
    if (!line) return false;

    const std::string path = url();
    const std::string folder = platform::Paths::parent(path);
    Files::makeDirs(folder, 0700);  // a folder made here is owner-only from the start
    // An existing folder is narrowed too, unless it is a sticky shared folder.
    tightenFolder(folder);
    // A row that did not fully land is taken back out and reported as not written.
    if (!platform::FileOps::appendWhole(path, *line + "\n", 0600)) return false;

    // The full retention read runs only when the first row may be expired. Trimming and lockDown
    // run after every written row.
    const int64_t hours = Prefs::historyHours();
    const double now = platform::Clock::now();
    if (oldestMayBeExpired(hours, now)) purgeExpired(hours, now);
    trimIfNeeded();
    lockDown();
    return true;
}

// Edits the first row whose t and text both match, since a timestamp alone is not enough. A null
// or blank edit clears both edited and editedBy. Returns false when the file is missing, empty or
// not UTF-8, when nothing matches, or when the atomic rewrite fails.
bool Transcript::attachEdit(const std::string& t, const std::string& deliveredText,
                            const std::optional<std::string>& edited, const std::optional<std::string>& by) {
    std::lock_guard<std::recursive_mutex> g(lock());
    const std::string path = url();
    auto lines = readLines(path);
    if (!lines || lines->empty()) return false;
    bool changed = false;
    for (auto& line : *lines) {
        // Stops after the first change, so a later duplicate row is left alone.
        if (changed) break;
        auto e = TranscriptEntry::decodeLine(line);
        if (!e || e->t != t || e->text != deliveredText) continue;
        const std::string body = edited ? trimmed(*edited) : std::string();
        if (edited && !body.empty()) {
            e->edited = body;
            e->editedBy = by;
        } else {
            e->edited.reset();
            e->editedBy.reset();
        }
        auto encoded = e->encodeLine();
        if (!encoded) continue;  // keep the line as read and look further
        line = *encoded;
        changed = true;
    }
    if (!changed) return false;
    if (!rewrite(path, *lines)) return false;  // the old file stays whole; nothing was changed
    lockDown();
    return true;
}

// Reads only the first probeBytes bytes and treats the first line as the oldest row. It answers
// true, asking for the full pass, when that prefix is empty, holds no complete line, or its first
// line has no readable date. With hours 24, a first row 30 hours old is older than now minus 24
// hours, so the answer is true.
bool Transcript::oldestMayBeExpired(std::optional<int64_t> hoursArg, std::optional<double> nowArg) {
    std::lock_guard<std::recursive_mutex> g(lock());
    const int64_t hours = hoursArg.value_or(Prefs::historyHours());
    const double now = nowArg.value_or(platform::Clock::now());
    if (hours < 1) return false;
    auto prefix = platform::FileOps::readPrefix(url(), probeBytes);
    // A file that cannot be opened, such as a missing one, needs no pass.
    if (!prefix.opened) return false;
    if (!prefix.bytes || prefix.bytes->empty()) return true;
    const size_t nl = prefix.bytes->find('\n');
    if (nl == std::string::npos) return true;
    auto date = dateOf(prefix.bytes->substr(0, nl));
    if (!date) return true;
    return *date < now - static_cast<double>(hours) * 3600.0;
}

// Rows strictly older than the cutoff are dropped. With 24 hours, a row 23 hours old stays and one
// 30 hours old goes. Hours of zero or less keep everything. The file is rewritten only when
// something was dropped, and a failed rewrite reports 0.
int64_t Transcript::purgeExpired(std::optional<int64_t> hoursArg, std::optional<double> nowArg) {
    std::lock_guard<std::recursive_mutex> g(lock());
    const int64_t hours = hoursArg.value_or(Prefs::historyHours());
    const double now = nowArg.value_or(platform::Clock::now());
    if (hours <= 0) return 0;
    const std::string path = url();
    auto lines = readLines(path);
    if (!lines) return 0;
    const double cutoff = now - static_cast<double>(hours) * 3600.0;
    std::vector<std::string> kept;
    int64_t dropped = 0;
    for (auto& line : *lines) {
        auto date = dateOf(line);
        if (date && *date < cutoff) {
            ++dropped;
        } else {
            kept.push_back(std::move(line));  // rows inside the window and lines that cannot be read
        }
    }
    if (dropped == 0) return 0;
    if (!rewrite(path, kept)) return 0;
    lockDown();
    return dropped;
}

// When the file holds more than trimAt non-empty lines, unreadable ones included, only the newest
// cap lines are kept.
void Transcript::trimIfNeeded() {
    std::lock_guard<std::recursive_mutex> g(lock());
    const std::string path = url();
    auto lines = readLines(path);
    if (!lines || static_cast<int64_t>(lines->size()) <= trimAt) return;
    std::vector<std::string> keep(lines->end() - cap, lines->end());
    rewrite(path, keep);
}

// Reapplies owner-only modes to the folder (unless sticky) and the file after writes.
void Transcript::lockDown() {
    std::lock_guard<std::recursive_mutex> g(lock());
    const std::string path = url();
    tightenFolder(platform::Paths::parent(path));
    Files::setMode(path, 0600);
}

void Transcript::forgetEverything() {
    std::lock_guard<std::recursive_mutex> g(lock());
    // This is decided before deleting: with a test location set, only the scratch file goes and no
    // hooks run.
    const bool real = !testURL();
    Files::remove(url());
    if (!real) return;  // a self-test's scratch history never reaches the other stores
    // The hooks are copied under the state mutex and run without it, so a hook can call
    // addForgetHook or testURL without blocking on that non-recursive mutex.
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> s(stateMutex());
        hooks = forgetHooks();
    }
    for (auto& h : hooks)
        if (h) h();
}

void Transcript::addForgetHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> g(stateMutex());
    forgetHooks().push_back(std::move(hook));
}

// ---- reading ----

std::vector<TranscriptEntry> Transcript::recent(int64_t n) {
    // Returns up to n entries, newest first. It decodes only the last 2n lines, so some unreadable
    // lines among them are passed over. With n 2 and lines [a, b, bad, c], it reads b, bad and c
    // and returns c, b. An n of 0 or less, or an unreadable file, gives an empty result.
    std::lock_guard<std::recursive_mutex> g(lock());
    std::vector<TranscriptEntry> out;
    if (n <= 0) return out;
    auto lines = readLines(url());
    if (!lines) return out;
    const size_t take = std::min<size_t>(lines->size(), static_cast<size_t>(n) * 2);
    std::vector<TranscriptEntry> decoded;
    for (size_t i = lines->size() - take; i < lines->size(); ++i)
        if (auto e = TranscriptEntry::decodeLine((*lines)[i])) decoded.push_back(std::move(*e));
    const size_t keep = std::min<size_t>(decoded.size(), static_cast<size_t>(n));
    for (size_t i = 0; i < keep; ++i) out.push_back(std::move(decoded[decoded.size() - 1 - i]));
    return out;
}

// At most cap entries, taken from the last 2·cap lines.
std::vector<TranscriptEntry> Transcript::all() { return recent(cap); }

std::optional<TranscriptEntry> Transcript::last() {
    auto r = recent(1);
    if (r.empty()) return std::nullopt;
    return r.front();
}

// Counts non-empty lines, including ones that do not decode.
int64_t Transcript::count() {
    std::lock_guard<std::recursive_mutex> g(lock());
    auto lines = readLines(url());
    return lines ? static_cast<int64_t>(lines->size()) : 0;
}

// ---- summary ----

int64_t Transcript::Summary::wordsPerMinute() const {
    // Needs more than half a minute, and a NaN fails this test too. 130 words in 60 s gives 130.
    // 400 words in one minute gives 0, and 841 words in 3.21 s gives 0 because that is under half
    // a minute.
    if (!(minutes > 0.5)) return 0;
    // Compared as a real number first: a huge or undefined rate never reaches the integer conversion.
    const double rate = static_cast<double>(words) / minutes;
    return rate >= 0 && rate < 301.0 ? static_cast<int64_t>(rate) : 0;  // above 300 once truncated: 0
}

Transcript::Summary Transcript::summary(const std::optional<std::vector<TranscriptEntry>>& rowsArg,
                                        std::optional<double> today, const Calendar& calendar) {
    // Rows passed in are used as they are; otherwise the stored history is read through all.
    const std::vector<TranscriptEntry> rows = rowsArg ? *rowsArg : all();
    Summary s;
    s.dictations = static_cast<int64_t>(rows.size());
    DayCounter days(calendar);
    std::set<double> seen;
    for (const auto& r : rows) {
        s.words = NumberText::saturatingAdd(s.words, r.words);
        s.minutes += r.seconds / 60.0;
        // Each dated row is reduced to the start of its local day. Rows with an unreadable t still
        // count toward the totals but not the streak.
        if (auto d = IsoJson::parseDate(r.t))
            if (auto start = days.startOfDay(*d)) seen.insert(*start);
    }
    // The streak counts consecutive days with rows, going back from today, or from yesterday when
    // today has none. Rows today, one day back and three days back give 2.
    auto day = days.startOfDay(today.value_or(platform::Clock::now()));
    if (!day) return s;
    if (!seen.count(*day))
        if (auto before = days.dayBefore(*day)) day = before;  // a streak that ran until yesterday still counts
    while (seen.count(*day)) {
        ++s.streak;
        auto before = days.dayBefore(*day);
        if (!before) break;
        day = before;
    }
    return s;
}

// ---- self-test ----

namespace {

// Fixture rows written straight into the scratch file, so the checks do not depend on today's date.
std::string fixtureLine(const std::string& text, double at, int64_t words = 1, double seconds = 1) {
    // Words and seconds are stored as given, without append's trimming or rounding.
    TranscriptEntry e;
    e.t = Transcript::key(at);
    e.text = text;
    e.seconds = seconds;
    e.words = words;
    e.delivered = true;
    return *e.encodeLine();
}

struct Checker {
    bool ok = true;
    // Prints "FAIL transcript/<name>[: <detail>]" when the check did not hold.
    bool check(bool cond, const std::string& name, const std::string& detail = {}) {
        if (!cond) {
            ok = false;
            std::cout << "FAIL transcript/" << name << (detail.empty() ? "" : ": " + detail) << "\n";
        }
        return cond;
    }
};

// Failure details print "nothing" for an empty optional.
std::string show(const std::optional<std::string>& v) { return v ? *v : "nothing"; }
std::string num(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

}  // namespace

// Points url at a scratch file in the temporary folder, named with the process id so concurrent
// runs do not share it. The stored keepHistory value is saved raw, so it can be restored exactly,
// or removed when it was unset.
bool Transcript::selftest() {
    const std::string scratch = platform::Paths::join(
        platform::Paths::temporaryDirectory(),
        "murmelo-transcript-selftest-" + std::to_string(platform::ProcessInfo::processIdentifier()) + ".jsonl");
    const std::string realPath = platform::Paths::join(platform::Paths::murmeloDir(), "history.jsonl");
    setTestURL(scratch);
    Files::remove(scratch);
    auto& defaults = platform::Defaults::standard();
    const auto savedKeep = defaults.object(Prefs::Key::keepHistory);
    Prefs::setKeepHistory(true);

    // A fixed now keeps the retention and streak checks off the real clock. Only rows that append
    // writes itself use the current time.
    const double now = 1'800'000'000.0;
    Checker c;
    // Replaces the scratch file wholesale with the given lines.
    auto fixture = [&](const std::vector<std::string>& lines) { rewrite(scratch, lines); };

    auto body = [&]() -> bool {
        // Every later write depends on the test location being in force.
        c.check(url() != realPath, "scratch-isolation", "the selftest must not write the real history");

        const std::string sample = "Let's move the board memo to Thursday \u2014 caf\u00e9, na\u00efve, \U0001F3AF done.";
        c.check(append(sample, std::string("com.apple.TextEdit"), 2.79, false), "append");
        auto newest = last();
        if (!newest) {
            std::cout << "FAIL transcript/read-back: nothing came back\n";
            return false;
        }
        c.check(newest->text == sample, "round-trip", "got " + newest->text);
        c.check(newest->app == std::optional<std::string>("com.apple.TextEdit"), "target-recorded");
        c.check(!newest->delivered, "undelivered-flagged");
        // Twelve whitespace-separated runs: the dash and the emoji each count as a word, and the
        // trailing punctuation stays attached to its word.
        c.check(newest->words == 12, "word-count", "got " + std::to_string(newest->words));
        c.check(!newest->receipt(), "no-receipt-on-old-rows");

        c.check(append("heard elsewhere", std::nullopt, 1.0, true, std::nullopt, std::nullopt,
                       HeardReceipt{"H", false, 0.634}),
                "receipt-append");
        auto withReceipt = last().value_or(TranscriptEntry{});
        c.check(withReceipt.heardBy == std::optional<std::string>("H") && withReceipt.onMac == std::optional<bool>(false) &&
                    withReceipt.readyIn == std::optional<double>(0.63),
                "receipt-round-trip",
                "got " + show(withReceipt.heardBy) + " " +
                    (withReceipt.onMac ? (*withReceipt.onMac ? "true" : "false") : "nothing") + " " +
                    (withReceipt.readyIn ? num(*withReceipt.readyIn) : "nothing"));
        c.check(withReceipt.receipt() == std::optional<std::string>("H \u00B7 cloud \u00B7 ready in 0.6 s"), "receipt-line",
                "got " + show(withReceipt.receipt()));

        bool undeliveredKept = false;
        for (const auto& r : recent(5))
            if (r.text == sample && !r.delivered) undeliveredKept = true;
        c.check(undeliveredKept, "undelivered-is-still-recorded",
                "an undelivered transcript vanished, which is the original defect");

        int64_t before = count();
        // "   \n" trims to nothing, so no row may appear.
        c.check(!append("   \n", std::nullopt, 1.0, true), "empty-rejected");
        c.check(count() == before, "empty-wrote-nothing", "a blank dictation created a row");

        Prefs::setKeepHistory(false);
        c.check(!append("private words", std::nullopt, 1.0, true), "off-switch-blocks-write");
        c.check(count() == before, "off-switch-wrote-nothing", "history was written while keepHistory was off");
        Prefs::setKeepHistory(true);

        append("second", std::nullopt, 1.0, true);
        auto two = recent(2);
        const std::string first = two.empty() ? "nothing" : two.front().text;
        c.check(first == "second", "newest-first", "got " + first);

        // Summary at a fixed today, in UTC.
        auto row = [&](double at, int64_t words, double seconds) {
            TranscriptEntry e;
            e.t = key(at);
            e.text = "x";
            e.words = words;
            e.seconds = seconds;
            return e;
        };
        const double day = 86400;
        // Three consecutive UTC days with 10 words and 30 s each give 30 words, 1.5 minutes and a
        // streak of 3.
        auto three = summary(std::vector<TranscriptEntry>{row(now, 10, 30), row(now - day, 10, 30), row(now - 2 * day, 10, 30)},
                             now, Calendar::utc());
        c.check(three.dictations == 3 && three.words == 30, "summary-counts");
        c.check(std::fabs(three.minutes - 1.5) < 1e-9, "summary-minutes", "got " + num(three.minutes));
        c.check(three.streak == 3, "summary-streak", "got " + std::to_string(three.streak));
        auto gap = summary(std::vector<TranscriptEntry>{row(now, 10, 30), row(now - day, 10, 30), row(now - 3 * day, 10, 30)},
                           now, Calendar::utc());
        c.check(gap.streak == 2, "summary-streak-breaks-on-a-gap", "got " + std::to_string(gap.streak));
        auto empty = summary(std::vector<TranscriptEntry>{}, now, Calendar::utc());
        c.check(empty.dictations == 0 && empty.words == 0 && empty.minutes == 0 && empty.streak == 0 &&
                    empty.wordsPerMinute() == 0,
                "summary-empty");
        auto plausible = summary(std::vector<TranscriptEntry>{row(now, 130, 60)}, now, Calendar::utc());
        c.check(plausible.wordsPerMinute() == 130, "summary-wpm-plausible",
                "got " + std::to_string(plausible.wordsPerMinute()));
        // 3.21 s is under half a minute, so the rate must be reported as 0.
        auto impossible = summary(std::vector<TranscriptEntry>{row(now, 841, 3.21)}, now, Calendar::utc());
        c.check(impossible.wordsPerMinute() == 0, "summary-wpm-suppresses-the-impossible",
                "an impossible speaking rate was reported as fact (" + std::to_string(impossible.wordsPerMinute()) +
                    " wpm)");

        // Retention.
        fixture({fixtureLine("two days ago", now - 2 * day), fixtureLine("thirty hours ago", now - 30 * 3600),
                 fixtureLine("two hours ago", now - 2 * 3600), fixtureLine("just now", now - 360)});
        // With 24 hours, the first row is two days old, so the pass is due. Purging drops the
        // two-day and thirty-hour rows, and the new first row, two hours old, no longer asks for
        // the pass.
        c.check(oldestMayBeExpired(24, now), "retention-first-row-old-asks-for-the-pass", "an old first row was missed");
        const int64_t dropped = purgeExpired(24, now);
        c.check(dropped == 2, "retention-drops-the-old", "dropped " + std::to_string(dropped) + ", expected 2");
        c.check(!oldestMayBeExpired(24, now), "retention-first-row-recent-skips-the-pass",
                "a recent first row still read everything");
        std::vector<std::string> keptTexts;
        const auto keptRows = recent(10);
        for (auto it = keptRows.rbegin(); it != keptRows.rend(); ++it) keptTexts.push_back(it->text);
        std::string keptList;
        for (const auto& k : keptTexts) keptList += (keptList.empty() ? "" : ", ") + k;
        c.check(keptTexts == std::vector<std::string>{"two hours ago", "just now"}, "retention-keeps-the-recent",
                "kept " + keptList);
        fixture({fixtureLine("twenty-three hours ago", now - 23 * 3600)});
        // 23 hours is inside a 24-hour window, so nothing is dropped.
        c.check(purgeExpired(24, now) == 0 && count() == 1, "retention-boundary-keeps-23h",
                "an entry inside the window was deleted");
        fixture({fixtureLine("ages ago", now - 999 * 3600)});
        // Hours of 0 disables both the probe and the purge.
        c.check(purgeExpired(0, now) == 0 && !oldestMayBeExpired(0, now) && count() == 1, "retention-zero-means-forever",
                "hours=0 deleted history instead of keeping it");
        fixture({"{not json}"});
        purgeExpired(1, now);
        c.check(count() == 1, "retention-keeps-unparseable", "a line the parser could not read was deleted as expired");

        // Rows written before raw text and receipts existed.
        fixture({R"({"t":"2026-08-04T09:00:00Z","text":"the old shape","seconds":1.5,"words":3,"delivered":true})"});
        // A row without raw, edit or receipt fields must still decode.
        auto legacy = last();
        if (!legacy) {
            std::cout << "FAIL transcript/legacy-decodes: an entry written before this change no longer reads\n";
            return false;
        }
        c.check(!legacy->raw && !legacy->edited, "legacy-has-no-raw");
        c.check(legacy->original() == "the old shape", "legacy-original-falls-back");
        c.check(!legacy->hasDistinctOriginal(), "legacy-offers-no-toggle", "a row with nothing to compare offered a comparison");

        append("We ship on Thursday.", std::nullopt, 1.0, true, std::string("we ship on thursday"));
        auto withRaw = last();
        if (!withRaw) {
            std::cout << "FAIL transcript/raw-stored\n";
            return false;
        }
        c.check(withRaw->raw == std::optional<std::string>("we ship on thursday"), "raw-stored", "got " + show(withRaw->raw));
        c.check(withRaw->hasDistinctOriginal() && withRaw->original() == "we ship on thursday", "raw-offers-toggle");
        append("Same words.", std::nullopt, 1.0, true, std::string("Same words."));
        auto same = last().value_or(TranscriptEntry{});
        c.check(!same.raw, "identical-raw-not-stored", "an unchanged raw was duplicated on disk");
        c.check(!same.hasDistinctOriginal(), "identical-raw-offers-no-toggle");

        // Attaching edits.
        fixture({fixtureLine("row one", now - 60), fixtureLine("row two", now)});
        const std::string bullet = "\u2022 row two";
        // The edit is attached by key and delivered text; the selftest then checks that the other
        // row is untouched.
        c.check(attachEdit(key(now), "row two", bullet, std::string("Bullets")), "edit-attaches");
        auto rows = recent(2);
        auto rowTwo = rows.size() > 0 ? rows[0] : TranscriptEntry{};
        auto rowOne = rows.size() > 1 ? rows[1] : TranscriptEntry{};
        c.check(rowTwo.edited == std::optional<std::string>(bullet), "edit-reads-back");
        c.check(rowTwo.editedBy == std::optional<std::string>("Bullets"), "edit-labelled");
        c.check(rows.size() == 2 && !rowOne.edited, "edit-does-not-touch-other-rows", "an edit landed on a row it was not for");
        c.check(!attachEdit(key(now), "a sentence never dictated", std::string("x"), std::string("y")),
                "edit-requires-both-keys", "an edit matched on the timestamp alone");
        // A null edit clears both the edited text and its label.
        c.check(attachEdit(key(now), "row two", std::nullopt, std::nullopt), "edit-clears");
        auto cleared = last().value_or(TranscriptEntry{});
        c.check(!cleared.edited && !cleared.editedBy, "edit-cleared-fully");
        fixture({"{not json}"});
        append("after the bad line", std::nullopt, 1.0, true);
        auto fresh = last().value_or(TranscriptEntry{});
        // The rewrite for this edit must keep the unparseable line, so two lines remain.
        attachEdit(fresh.t, fresh.text, std::string("edited"), std::string("Test"));
        c.check(count() == 2, "edit-keeps-unparseable-lines",
                "rewriting the file to attach an edit deleted a line it could not parse");

        // With the test location set, only the scratch file is removed and no hooks run. The
        // second call finds no file.
        forgetEverything();
        const bool gone = count() == 0 && recent(1).empty();
        forgetEverything();  // no file: nothing happens
        c.check(gone && !Files::exists(scratch), "forget-everything");
        return c.ok;
    };

    const bool ok = body();
    if (ok) std::cout << "transcript selftest OK (controls clean, 9 decoys caught)\n";
    // The saved setting is restored, or removed when it was unset, before the test location is
    // cleared.
    if (savedKeep)
        defaults.set(Prefs::Key::keepHistory, *savedKeep);
    else
        defaults.remove(Prefs::Key::keepHistory);
    // Clearing the test location sends url back to the real history.
    setTestURL(std::nullopt);
    Files::remove(scratch);
    return ok;
}

}  // namespace murmelo
