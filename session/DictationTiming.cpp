/*
 * Measures one take and writes it as a single line to timing.log. An opened timing also leaves a
 * mark (its id and start date) in timing-open until its line is written or discarded, so
 * closeLeftOpen can turn each mark a previous run left behind into a crash line. Lines are built
 * on the caller's thread, while every file change runs in order on one serial queue. write and
 * discard close the timing once; any later write or discard does nothing, and an opened timing
 * destroyed unclosed writes a line tagged closed_by=deinit. The Rules hold the mark matching, date
 * check, crash line and value cleaner.
 */
#include "session/DictationTiming.h"

#include "core/IsoJson.h"
#include "core/Utf8.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "session/LevelStats.h"

#include <unicode/uchar.h>

#include <charconv>

namespace murmelo {
namespace {

// One queue for every append and open-file edit, so a take's mark is added before its line removes
// it; flush waits for the queue.
platform::SerialQueue& io() {
    static platform::SerialQueue q("murmelo.timing");
    return q;
}

// Seconds with exactly three decimals and a point, whatever the locale.
std::string seconds3(double value) {
    char buf[64];
    // For example, 1.23456 gives "1.235"; a value too long for the buffer gives "0.000".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    if (ec != std::errc()) return "0.000";
    return std::string(buf, end);
}

// Empty lines are dropped: "a\n\nb\n" gives ["a", "b"].
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const auto piece = text.substr(0, nl);
        if (!piece.empty()) lines.emplace_back(piece);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Keeps letters, digits and ". - _ +", so spaces and "=" are removed and a value cannot add a
// field; "run-on filler!" becomes "run-onfiller".
std::string cleanStandard(std::string_view value) {
    using namespace unicode_text;
    const icu::UnicodeString in = u16(value);  // ill-formed bytes become U+FFFD, a symbol, and drop
    icu::UnicodeString kept;
    for (int32_t i = 0; i < in.length();) {
        const UChar32 c = in.char32At(i);
        i += U16_LENGTH(c);
        // "+" joins the reasons of one tag ("run-on+filler"); it splits no field, so it stays.
        if (isAlphanumeric(c) || c == '.' || c == '-' || c == '_' || c == '+') kept.append(c);
    }
    // The cut counts grapheme clusters, so a letter and its combining mark stay together.
    if (graphemeCount(kept) > DictationTiming::tagValueLimit) {
        const auto clusters = graphemes(kept);
        icu::UnicodeString cut;
        for (int i = 0; i < DictationTiming::tagValueLimit; ++i) cut.append(clusters[i]);
        kept = cut;
    }
    return u8(kept);
}

}  // namespace

DictationTiming::Rules DictationTiming::standardRules() {
    Rules r;
    r.ownsMark = [](std::string_view line, std::string_view id) { return line.starts_with(id); };
    r.isMarkDate = [](std::string_view word) { return IsoJson::parseDate(word).has_value(); };
    // The crash line starts with the mark's date word, reports a fixed total of 5.000 and no
    // characters, and is tagged closed_by=crash.
    r.crashLine = [](std::string_view keyUp) {
        return std::string(keyUp) + " total=5.000 chars=0 outcome=none closed_by=crash\n";
    };
    r.clean = cleanStandard;
    return r;
}

// Built once and returned by reference, so its parts can be replaced for the whole process.
DictationTiming::Rules& DictationTiming::rules() {
    static Rules r = standardRules();
    return r;
}

std::string DictationTiming::logPath() { return platform::Paths::join(platform::Paths::murmeloDir(), "timing.log"); }
std::string DictationTiming::openPath() {
    return platform::Paths::join(platform::Paths::murmeloDir(), "timing-open");
}

std::string DictationTiming::cleanTagValue(std::string_view value) { return rules().clean(value); }

// The paths are fixed at construction, so a take's later edits go to the files it started with.
DictationTiming::DictationTiming(bool open, std::optional<int32_t> front, double at)
    : start_(at), last_(at), opened_(open), front_(front), id_(platform::Crypto::uuidString()), log_(logPath()),
      open_(openPath()) {
    if (!opened_) return;
    // The line is built here; only the file edit waits for the queue.
    std::string line = id_ + " " + IsoJson::formatDate(at);
    // The closure copies the line and path, because it runs on the queue later.
    io().async([line = std::move(line), file = open_] {
        editOpen([&](std::vector<std::string>& lines) { lines.push_back(line); }, file);
    });
}

DictationTiming::~DictationTiming() {
    if (closed_ || !opened_) return;
    tag("closed_by", "deinit");
    write(0);
}

// Seconds since the previous mark or the start: start 10.0, "target" at 10.4 gives target=0.400,
// then "insert" at 10.9 gives insert=0.500.
void DictationTiming::mark(std::string_view name) {
    const double now = platform::Clock::now();
    parts_.emplace_back(std::string(name), now - last_);
    last_ = now;
}

// Adds a given duration without moving the mark clock.
void DictationTiming::note(std::string_view name, double seconds) { parts_.emplace_back(std::string(name), seconds); }

void DictationTiming::tag(std::string_view key, std::string_view value) {
    tags_.emplace_back(std::string(key), cleanTagValue(value));
}

void DictationTiming::add(const std::shared_ptr<const HearTrace>& trace) {
    if (!trace) return;
    // Trace numbers are measured from this timing's start; its tags pass through the same cleaner
    // as any other.
    for (auto& [name, secs] : trace->numbers(start_)) parts_.emplace_back(std::move(name), secs);
    for (const auto& [key, value] : trace->tags()) tag(key, value);
}

double DictationTiming::elapsed() const { return platform::Clock::now() - start_; }

void DictationTiming::write(int chars, const std::optional<std::string>& source,
                            std::optional<DictationOutcome> outcome) {
    if (closed_) return;
    // Closed first, so a second write, a discard or the destructor adds nothing.
    closed_ = true;
    const double total = platform::Clock::now() - start_;
    if (auto p = LevelStats::take()) {
        parts_.emplace_back("level_p10", p->p10);
        parts_.emplace_back("level_p50", p->p50);
        parts_.emplace_back("level_p90", p->p90);
    }
    std::string line = IsoJson::formatDate(platform::Clock::now());
    for (const auto& [name, secs] : parts_) line += " " + name + "=" + seconds3(secs);
    line += " total=" + seconds3(total) + " chars=" + std::to_string(chars);
    for (const auto& [key, value] : tags_) line += " " + key + "=" + value;
    // Order on the line: date, parts, total, chars, tags, outcome, source; for example "…
    // target=0.400 insert=0.500 total=0.900 chars=12 by=… outcome=typed".
    if (outcome) line += " outcome=" + rawValue(*outcome);
    // The source is a caller's text too: cleaned like a tag value so it cannot forge fields or lines.
    if (source) line += " source=" + cleanTagValue(*source);
    line += "\n";
    // The closure copies every member it needs, because the timing may be gone before the queue
    // runs.
    io().async([line = std::move(line), opened = opened_, id = id_, log = log_, open = open_] {
        append(line, log);
        if (!opened) return;
        editOpen(
            [&](std::vector<std::string>& lines) {
                std::erase_if(lines, [&](const std::string& l) { return rules().ownsMark(l, id); });
            },
            open);
    });
}

void DictationTiming::discard() {
    // The levels heard so far belong to this take; the next line must not describe them.
    LevelStats::clear();
    if (closed_ || !opened_) return;
    closed_ = true;
    queueClearOpen();
}

void DictationTiming::queueClearOpen() {
    io().async([id = id_, open = open_] {
        editOpen(
            [&](std::vector<std::string>& lines) {
                std::erase_if(lines, [&](const std::string& l) { return rules().ownsMark(l, id); });
            },
            open);
    });
}

// An unreadable or ill-formed file is treated as empty, so its marks are lost; an empty result
// removes the file instead of writing it.
void DictationTiming::editOpen(const std::function<void(std::vector<std::string>&)>& edit, const std::string& file) {
    std::string text = platform::Files::read(file).value_or("");
    if (!isWellFormedUtf8(text)) text.clear();
    auto lines = splitLines(text);
    edit(lines);
    if (lines.empty()) {
        platform::Files::remove(file);
        return;
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    platform::Files::atomicWrite(file, out, 0600);
}

void DictationTiming::append(std::string_view line, const std::string& file) {
    // One open and one write: a failed open is left as a failure, never turned into a rewrite.
    platform::Files::append(file, line, 0600);
}

// An unreadable or ill-formed file is left as it is. The file is read and removed here, not on the
// queue, so a mark this run added beforehand would go without a line.
void DictationTiming::closeLeftOpen(const std::string& log, const std::string& open) {
    const auto text = platform::Files::read(open);
    if (!text || !isWellFormedUtf8(*text)) return;
    const Rules& r = rules();
    for (const auto& line : splitLines(*text)) {
        std::vector<std::string_view> words;
        std::string_view rest(line);
        while (!rest.empty()) {
            const auto sp = rest.find(' ');
            const auto piece = rest.substr(0, sp);
            if (!piece.empty()) words.push_back(piece);
            if (sp == std::string_view::npos) break;
            rest.remove_prefix(sp + 1);
        }
        if (words.empty()) continue;
        // Only lines whose last word parses as a date count as marks; one crash line is appended
        // for each.
        if (!r.isMarkDate(words.back())) continue;
        append(r.crashLine(words.back()), log);
    }
    platform::Files::remove(open);
}

void DictationTiming::flush() { io().flush(); }

}  // namespace murmelo
