/*
 * Turns a meeting's lines and snapshots into the markdown of its note. Times come from shared ICU
 * formatters that read the system time zone on every call. turns sorts the lines and merges one
 * speaker's close lines into turns. markdown writes the title, the date and duration, the
 * transcript turns, and each snapshot's image link with its slide text. selftest checks all of
 * this against a fixed sample meeting, and faults lets one merging rule be swapped.
 */
#include "meetings/MeetingNote.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <mutex>

#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/Paths.h"
#include "platform/URLComponents.h"

namespace murmelo::MeetingNote {

namespace {

// One shared formatter. ICU formatters are not to be used by two threads at once, and each use takes
// the system time zone as it is now.
class SharedFormat {
public:
    // If ICU cannot build the pattern, format_ stays empty and every call returns an empty string.
    SharedFormat(const char* pattern, const char* locale, bool lowerMarks) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(locale), status);
        if (U_FAILURE(status)) {
            format_.reset();
            return;
        }
        if (lowerMarks) {
            // A copy of the formatter's symbols with lower-case "am" and "pm" is handed over;
            // release passes ownership to the formatter.
            auto symbols = std::make_unique<icu::DateFormatSymbols>(*format_->getDateFormatSymbols());
            const icu::UnicodeString marks[] = {"am", "pm"};
            symbols->setAmPmStrings(marks, 2);
            format_->adoptDateFormatSymbols(symbols.release());
        }
    }
    std::string operator()(double at) {
        std::lock_guard<std::mutex> g(m_);
        if (!format_) return {};
        // The zone is read again on each call, so a change of the system time zone applies to the
        // next format.
        format_->adoptTimeZone(icu::TimeZone::createDefault());
        icu::UnicodeString out;
        // UDate counts milliseconds, so seconds are scaled by 1000.
        format_->format(UDate(at * 1000.0), out);
        std::string text;
        out.toUTF8String(text);
        return text;
    }

private:
    std::mutex m_;
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

bool wellFormed(const std::string& s) {
    int32_t i = 0;
    const auto n = int32_t(s.size());
    while (i < n) {
        UChar32 c;
        // U8_NEXT advances i and sets c negative for an ill-formed or truncated sequence. An empty
        // string counts as well formed.
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

// The characters a URL path may hold unescaped; a name that is not valid text is refused.
std::optional<std::string> pathEncoded(const std::string& name) {
    if (!wellFormed(name)) return std::nullopt;
    return platform::percentEncode(name, "-._~!$&'()*+,;=:@/");
}

// The slide text's lines: cut at every newline character, empty pieces dropped, nothing trimmed.
std::vector<std::string> textLines(const std::string& text) {
    // Working in UTF-16 makes each listed line break one code unit: LF, VT, FF, CR, NEL, LS and
    // PS. A "\r\n" pair leaves an empty piece between them, and flush drops it.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::vector<std::string> out;
    int32_t start = 0;
    const auto flush = [&](int32_t end) {
        if (end > start) {
            std::string piece;
            u.tempSubStringBetween(start, end).toUTF8String(piece);
            out.push_back(std::move(piece));
        }
    };
    for (int32_t i = 0; i < u.length(); ++i) {
        const char16_t c = u.charAt(i);
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            flush(i);
            start = i + 1;
        }
    }
    flush(u.length());
    return out;
}

// Used only in failure messages. Texts are quoted, not escaped.
std::string listText(const std::vector<MeetingLine>& turns) {
    std::string s = "[";
    for (size_t i = 0; i < turns.size(); ++i) s += (i ? ", \"" : "\"") + turns[i].text + "\"";
    return s + "]";
}

}  // namespace

// One process-wide Faults, read by turns on every call.
Faults& faults() {
    static Faults f;
    return f;
}

std::string folderStamp(double at) {
    // 24-hour time with no separator, for example "2026-10-07 1400".
    static SharedFormat f("yyyy-MM-dd HHmm", "en_US_POSIX", false);
    return f(at);
}

std::string longDate(double at) {
    // For example "Wednesday, October 7, 2026".
    static SharedFormat f("EEEE, MMMM d, yyyy", "en_US", false);
    return f(at);
}

std::string clock(double at) {
    // With the lower-case marks, 14:00 formats as "2:00pm".
    static SharedFormat f("h:mma", "en_US", true);
    return f(at);
}

std::string root() { return platform::Paths::join(platform::Paths::murmeloDir(), "meetings"); }

bool validUTF8(const std::string& s) { return wellFormed(s); }

std::string time(double at) {
    std::string t = clock(at);
    // Every ":00" is removed, so "2:00pm" becomes "2pm" while "2:05pm" stays as it is.
    for (auto p = t.find(":00"); p != std::string::npos; p = t.find(":00", p)) t.erase(p, 3);
    return t;
}

std::vector<MeetingLine> turns(const std::vector<MeetingLine>& lines) {
    std::vector<MeetingLine> sorted = lines;
    // The stable sort keeps lines with equal times in their input order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    std::vector<MeetingLine> out;
    // Read only when the swapped rule measures from the previous line.
    double lastLineAt = 0;
    for (const auto& line : sorted) {
        if (line.text.empty()) continue;
        if (!out.empty() && out.back().speaker == line.speaker) {
            // The window opens at the turn's first line: a long monologue still breaks every 90 s.
            const double from = faults().windowFromPreviousLine ? lastLineAt : out.back().at;
            // Lines at 0, 60 and 120 s: 60 is within 90 of the turn's start and merges, while 120
            // is not and opens a new turn.
            if (line.at - from < 90) {
                out.back().text += " " + line.text;
                lastLineAt = line.at;
                continue;
            }
        }
        out.push_back(line);
        lastLineAt = line.at;
    }
    return out;
}

std::string markdown(const std::string& title, double started, std::optional<double> ended,
                     const std::vector<MeetingLine>& lines, const std::vector<SnapshotRef>& snapshots) {
    std::string md = "# " + title + "\n\n";
    md += longDate(started) + ", " + time(started);
    if (!ended) {
        md += ", still in progress\n\n";
    } else {
        // Rounded half up, toward zero past that; never below 1.
        const double whole = std::trunc((*ended - started) / 60.0 + 0.5);
        const long long count = !(whole >= 1) ? 1 : whole > 1e15 ? 1'000'000'000'000'000LL : static_cast<long long>(whole);
        // Only whole >= 2 takes the plural, so one minute reads "1 minute".
        md += " to " + time(*ended) + " (" + std::to_string(count) + " minute" + (whole >= 2 ? "s" : "") + ")\n\n";
    }
    md += "## Transcript\n\n";
    const auto turnList = turns(lines);
    for (const auto& t : turnList)
        md += "**" + rawValue(t.speaker) + "** (" + time(t.at) + "): " + t.text + "\n\n";
    if (turnList.empty()) md += "_Nothing was transcribed._\n\n";
    md += "## Snapshots (" + std::to_string(snapshots.size()) + ")\n\n";
    for (size_t i = 0; i < snapshots.size(); ++i) {
        const auto& s = snapshots[i];
        // Snapshots are numbered from 1. A file name that is not valid UTF-8 goes into the link
        // unencoded.
        md += "![Snapshot " + std::to_string(i + 1) + ", " + time(s.at) + "](snapshots/" +
              pathEncoded(s.file).value_or(s.file) + ")\n\n";
        const auto pieces = textLines(s.text);
        if (pieces.empty()) continue;
        md += "> ";
        // Slide lines are joined with a middle dot on one quoted line.
        for (size_t k = 0; k < pieces.size(); ++k) md += (k ? " \u00b7 " : "") + pieces[k];
        md += "\n\n";
    }
    if (snapshots.empty()) md += "_No shared screens were captured._\n\n";
    return md;
}

// Prints a FAIL line for each check that fails, and a single PASS line only when every check
// holds.
bool selftest() {
    bool ok = true;
    const auto check = [&](const char* name, bool holds, const std::string& detail) {
        if (holds) return;
        std::cout << "FAIL meeting-note/" << name << ": " << detail << "\n";
        ok = false;
    };
    // 7 October 2026 at 14:00 in the system time zone.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    calendar.clear();
    calendar.set(2026, UCAL_OCTOBER, 7, 14, 0, 0);
    // getTime returns milliseconds, and its status is checked only after this conversion.
    const double start = calendar.getTime(status) / 1000.0;
    if (U_FAILURE(status)) {
        std::cout << "FAIL meeting-note/order: the calendar cannot place the sample meeting\n";
        return false;
    }
    using S = MeetingLine::Speaker;
    // "Hello!" is listed last but is the earliest line, so the order check needs the sort.
    const std::vector<MeetingLine> lines = {{start + 5, S::me, "Thanks for joining."},
                                            {start + 9, S::me, "Let's start with the numbers."},
                                            {start + 20, S::them, "Sure, sharing my screen now."},
                                            {start + 2, S::them, "Hello!"}};
    const auto t = turns(lines);
    check("order", !t.empty() && t[0].text == "Hello!", "turns are not in time order: " + listText(t));
    // Two close lines of one speaker make one turn; a monologue still breaks 90 s after its turn began.
    const auto monologue = turns({{start, S::me, "One."}, {start + 60, S::me, "Two."}, {start + 120, S::me, "Three."}});
    const bool merged = t.size() == 3 && t[1].text == "Thanks for joining. Let's start with the numbers." &&
                        t[2].text == "Sure, sharing my screen now." && monologue.size() == 2 &&
                        monologue[0].text == "One. Two." && monologue[1].text == "Three.";
    check("merge", merged,
          "consecutive lines from one speaker were not merged: " + listText(t) + " " + listText(monologue));

    // A 31-minute meeting with one snapshot 130 s in, which the check below expects to read
    // "2:02pm".
    const auto note = markdown("Meeting notes", start, start + 31 * 60, lines,
                               {{"01-140210.png", start + 130, "Q3 review\nRevenue up 18%"}});
    const auto has = [&](const std::string& s) { return note.find(s) != std::string::npos; };
    check("time-12h", has("2pm to 2:31pm (31 minutes)"), "times are not 12-hour Eastern style:\n" + note);
    check("long-date", has("Wednesday, October 7, 2026"), "long date with weekday missing");
    check("speaker", has("**Them** (2pm): Hello!"), "speaker line missing");
    check("image", has("![Snapshot 1, 2:02pm](snapshots/01-140210.png)"), "snapshot image link missing");
    check("slide-text", has("> Q3 review \u00b7 Revenue up 18%"), "slide text missing");
    check("no-em-dash", !has("\u2014"), "an em dash reached the note");
    const auto empty = markdown("Meeting notes", start, std::nullopt, {}, {});
    check("in-progress",
          empty.find("still in progress") != std::string::npos && empty.find("No shared screens") != std::string::npos,
          "the empty, unfinished note does not say so");
    if (ok) std::cout << "PASS meeting-note: turns, 12-hour times, snapshots with their text\n";
    return ok;
}

}  // namespace murmelo::MeetingNote
