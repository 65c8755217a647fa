#pragma once
// How meeting notes are named and written: the meeting folder's stamp, the long date and the clock
// times in the system time zone, the folding of lines into speaker turns, and the whole Markdown text of
// "note.md". Pure: nothing here reads a clock or touches a file (but `root`, which names the folder).
#include <optional>
#include <string>
#include <vector>

#include "meetings/MeetingLine.h"

namespace murmelo::MeetingNote {

// One slide snapshot as the note cites it.
struct SnapshotRef {
    std::string file;  // the picture's name inside the meeting's "snapshots" folder, no path
    double at = 0;     // seconds since 1970: when it was taken
    std::string text;  // the slide's text, lines separated by line breaks; may be empty
    bool operator==(const SnapshotRef&) const = default;
};

// The shared formatters (made once; safe to use from any thread), each in the system time zone.
std::string folderStamp(double at);  // "yyyy-MM-dd HHmm", en_US_POSIX: "2026-10-07 1400"
std::string longDate(double at);     // "EEEE, MMMM d, yyyy", en_US: "Wednesday, October 7, 2026"
std::string clock(double at);        // "h:mma" with "am"/"pm", en_US: "2:00pm"

// The folder every meeting folder lies in: "meetings" in the product's dot folder.
std::string root();
// Whether the bytes are well-formed UTF-8 (what the meeting files hold when nothing damaged them).
bool validUTF8(const std::string& s);
// A clock time as the notes write it: the clock text with every ":00" removed ("2pm", "2:31pm").
std::string time(double at);
// Lines in time order (stable), empty texts skipped, a speaker's lines within 90 s of the turn's first
// line joined by one space.
std::vector<MeetingLine> turns(const std::vector<MeetingLine>& lines);
// The whole text of "note.md". `ended` is absent while the meeting runs.
std::string markdown(const std::string& title, double started, std::optional<double> ended,
                     const std::vector<MeetingLine>& lines, const std::vector<SnapshotRef>& snapshots);

// "PASS meeting-note: ..." or one "FAIL meeting-note/<check>: <detail>" line per failed check.
bool selftest();

// Old rules the self-test's decoys swap in (tests only).
struct Faults {
    bool windowFromPreviousLine = false;  // the 90 s counted from the previous line, not the turn's first
};
Faults& faults();

}  // namespace murmelo::MeetingNote
