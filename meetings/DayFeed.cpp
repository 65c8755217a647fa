/*
 * Reads today's material for the day questions from disk. It loads transcript rows and remembered
 * items from the day's JSON-lines files under the recordings folder; when no transcript row is
 * recent, it uses the lines of the newest recent meeting note instead. Files are split by
 * `pieces`, parsed by `object` and the two `decode` specialisations, which drop malformed rows,
 * and `line` renders a row as "[time] who: text". `fit` keeps the newest lines within a character
 * budget. Times are formatted with ICU in the system time zone, and `selftest` checks the speaker
 * labels.
 */
#include "meetings/DayFeed.h"

#include "meetings/MeetingNote.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#ifndef MURMELO_LISTENING_APP_SUITE
// Used only when the build does not define the suite itself.
#define MURMELO_LISTENING_APP_SUITE "com.norvane.hollomir"
#endif

namespace murmelo::DayFeed {

namespace {

// A formatter made for this one call, in the system time zone as it is now.
std::string formatted(double at, const char* pattern, bool lowerMarks) {
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX English locale gives fixed English output whatever the user's locale; a failure to
    // build the formatter yields an empty string.
    icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    if (lowerMarks) {
        // The symbols are copied, changed to "am"/"pm", and then handed to the formatter, which
        // takes ownership of the released pointer.
        auto symbols = std::make_unique<icu::DateFormatSymbols>(*format.getDateFormatSymbols());
        const icu::UnicodeString marks[] = {"am", "pm"};
        symbols->setAmPmStrings(marks, 2);
        format.adoptDateFormatSymbols(symbols.release());
    }
    format.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    // `at` is in seconds, while ICU's `UDate` is in milliseconds.
    format.format(UDate(at * 1000.0), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

// The whole file's pieces between line feeds, empty ones dropped; none when the file is missing or
// is not UTF-8 text.
std::vector<std::string> pieces(const std::string& path) {
    std::vector<std::string> out;
    const auto text = platform::Files::read(path);
    if (!text || !MeetingNote::validUTF8(*text)) return out;
    size_t start = 0;
    // Using `<=` lets a last line without a trailing line feed still be taken. Carriage returns
    // are kept here, unlike in the note reading in `read`.
    while (start <= text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        if (end > start) out.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Counts user-perceived characters with ICU's character break iterator, so an "e" plus a combining
// accent counts as 1. If the iterator cannot be made, it counts code points instead; an empty
// string gives 0.
size_t characters(const std::string& s) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return size_t(u.countChar32());
    it->setText(u);
    size_t n = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
    return n;
}

std::optional<nlohmann::json> object(const std::string& piece) {
    // Parsing without exceptions returns a discarded value on bad JSON; arrays, numbers and other
    // non-objects are refused as well.
    auto j = nlohmann::json::parse(piece, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// Null when the key is missing or its value is not a string.
std::optional<std::string> text(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// One instance for the process, made on first use; `line` reads its `emptyWhoIsLabel`.
Seams& seams() {
    static Seams s;
    return s;
}

template <>
std::optional<DayLineIn> decode<DayLineIn>(const std::string& piece) {
    const auto j = object(piece);
    if (!j) return std::nullopt;
    const auto t = j->find("t");
    // Whole numbers and fractions alike; text, booleans and null do not decode.
    if (t == j->end() || !t->is_number()) return std::nullopt;
    auto words = text(*j, "text");
    if (!words) return std::nullopt;
    DayLineIn row{t->get<double>(), std::move(*words), std::nullopt};
    // A missing or null "who" leaves the row without a speaker, and a string is kept even when
    // empty; any other type rejects the whole row.
    const auto who = j->find("who");
    if (who != j->end() && !who->is_null()) {
        if (!who->is_string()) return std::nullopt;
        row.who = who->get<std::string>();
    }
    return row;
}

// Both "kind" and "text" must be strings; other keys are ignored.
template <>
std::optional<RememberIn> decode<RememberIn>(const std::string& piece) {
    const auto j = object(piece);
    if (!j) return std::nullopt;
    auto kind = text(*j, "kind");
    auto words = text(*j, "text");
    if (!kind || !words) return std::nullopt;
    return RememberIn{std::move(*kind), std::move(*words)};
}

// Rows that do not decode are dropped silently; the rest keep their file order.
template <class Row>
std::vector<Row> jsonl(const std::string& path) {
    std::vector<Row> rows;
    for (const auto& piece : pieces(path))
        if (auto row = decode<Row>(piece)) rows.push_back(std::move(*row));
    return rows;
}
template std::vector<DayLineIn> jsonl<DayLineIn>(const std::string&);
template std::vector<RememberIn> jsonl<RememberIn>(const std::string&);

std::string listeningAppSuite() { return MURMELO_LISTENING_APP_SUITE; }

// An environment variable wins when it is non-empty, then the listening app's non-empty
// "outputDir" setting, then a folder under the home directory.
std::string recordingsDir() {
    if (const char* env = std::getenv("MURMELO_RECORDINGS_DIR"); env && *env) return env;
    if (auto suite = platform::Defaults::suite(listeningAppSuite()))
        if (auto dir = suite->string("outputDir"); dir && !dir->empty()) return *dir;
    return platform::Paths::home() + "/Recordings/Norvane";
}

// The local date that names each day's files.
std::string today() { return formatted(platform::Clock::now(), "yyyy-MM-dd", false); }

std::string clock(double t) {
    std::string s = formatted(t, "h:mma", true);
    // "h:mma" with the lowered marks gives "9:05am" or "3:00pm"; removing ":00" turns the second
    // into "3pm", and "10:00am" into "10am".
    for (auto p = s.find(":00"); p != std::string::npos; p = s.find(":00", p)) s.erase(p, 3);
    return s;
}

std::string line(const DayLineIn& row) {
    std::string out = "[" + clock(row.t) + "] ";
    // With a "who" of "Voice A" this gives "[<time>] Voice A: Sounds good". A missing "who" gets
    // no label, and an empty one gets a bare ": " only when `emptyWhoIsLabel` is on.
    if (row.who && (!row.who->empty() || seams().emptyWhoIsLabel)) out += *row.who + ": ";
    return out + row.text;
}

// Walks back from the last line, counting each line's characters plus one for its line feed, and
// stops at the first line that would overflow. The result is therefore a contiguous tail in its
// original order. With budget 10 and lines of 3, 4 and 2 characters, the last two fit (totals 3
// and 8) and the first does not (8 + 3 = 11). A last line longer than the budget gives an empty
// string.
std::string fit(const std::vector<std::string>& lines, size_t budget) {
    std::vector<const std::string*> chosen;
    size_t total = 0;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const size_t length = characters(*it);
        if (total + length > budget) break;
        chosen.push_back(&*it);
        total += length + 1;
    }
    std::string out;
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        if (it != chosen.rbegin()) out += '\n';
        out += **it;
    }
    return out;
}

Snapshot read(double minutes) {
    const std::string dir = recordingsDir();
    const std::string day = today();
    const auto rows = jsonl<DayLineIn>(dir + "/Transcripts/" + day + ".jsonl");
    const double now = platform::Clock::now();

    Snapshot snap;
    const auto items = jsonl<RememberIn>(dir + "/Remember/" + day + ".jsonl");
    // Keeps only the last `rememberedKept` items, in file order; they are filled in whichever
    // source wins below.
    const size_t from = items.size() > rememberedKept ? items.size() - rememberedKept : 0;
    for (size_t i = from; i < items.size(); ++i) snap.remember.push_back(items[i].kind + ": " + items[i].text);

    const double windowStart = now - minutes * 60;
    // Only the file's last row decides whether the listening app is heard now; rows are not sorted.
    if (!rows.empty() && rows.back().t > windowStart) {
        snap.source = hollomirSource;
        // Every row at or after the window start is kept, in file order. `lastLineAt` is the last
        // row's time even when an earlier row is later.
        for (const auto& row : rows)
            if (row.t >= windowStart) snap.lines.push_back(line(row));
        snap.lastLineAt = rows.back().t;
        return snap;
    }

    const std::string meetings = MeetingNote::root();
    std::optional<std::pair<double, std::string>> newest;
    // The newest note is chosen by modification time; entries without a readable modification time
    // for "note.md" are skipped.
    for (const auto& name : platform::Files::list(meetings)) {
        const std::string note = platform::Paths::join(platform::Paths::join(meetings, name), "note.md");
        const auto modified = platform::Files::modificationTime(note);
        if (!modified) continue;
        if (!newest || *modified > newest->first) newest = std::make_pair(*modified, note);
    }
    // With no note, or one at least `noteAgeLimit` old, the snapshot keeps its remembered items
    // but has no source and no lines.
    if (!newest || !(now - newest->first < noteAgeLimit)) return snap;
    const auto text = platform::Files::read(newest->second);
    if (!text || !MeetingNote::validUTF8(*text)) return snap;
    snap.source = meetingSource;
    size_t start = 0;
    while (start <= text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string piece = text->substr(start, end - start);
        // A note saved with CR LF ends keeps no carriage return on its lines.
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        // Note lines go in raw, without the clock prefix of transcript rows, and blank lines are
        // dropped.
        if (!piece.empty()) snap.lines.push_back(std::move(piece));
        start = end + 1;
    }
    snap.lastLineAt = newest->first;
    return snap;
}

// Decodes four rows and expects every one to succeed. It then checks that a named speaker and a
// voice label print as "who: text" and that a row without "who" gets no label. The last check,
// that an empty "who" prints like a missing one, passes only while `emptyWhoIsLabel` is off.
bool selftest() {
    const char* rows[] = {
        R"({"t":1761330000,"text":"Lock the date","who":"Marisol Okonkwo-Reyes"})",
        R"({"t":1761330000,"text":"Sounds good","who":"Voice A"})",
        R"({"t":1761330000,"text":"Room talk"})",
        R"({"t":1761330000,"text":"Room talk","who":""})",
    };
    std::vector<DayLineIn> decoded;
    for (const char* r : rows)
        if (auto row = decode<DayLineIn>(r)) decoded.push_back(*row);
    if (decoded.size() != 4) {
        std::cout << "FAIL dayfeed/decode: a day-file row did not decode" << std::endl;
        return false;
    }
    bool ok = true;
    const auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    const std::string named = line(decoded[0]), voice = line(decoded[1]), unclaimed = line(decoded[2]),
                      emptyWho = line(decoded[3]);
    if (!endsWith(named, "Marisol Okonkwo-Reyes: Lock the date")) {
        std::cout << "FAIL dayfeed/who-control: " << named << std::endl;
        ok = false;
    }
    if (!endsWith(voice, "] Voice A: Sounds good")) {
        std::cout << "FAIL dayfeed/voice-control: " << voice << std::endl;
        ok = false;
    }
    if (!endsWith(unclaimed, "] Room talk") || unclaimed.find(": Room") != std::string::npos) {
        std::cout << "FAIL dayfeed/unclaimed-decoy: " << unclaimed << std::endl;
        ok = false;
    }
    if (emptyWho != unclaimed) {
        std::cout << "FAIL dayfeed/empty-who-decoy: " << emptyWho << std::endl;
        ok = false;
    }
    return ok;
}

}  // namespace murmelo::DayFeed
