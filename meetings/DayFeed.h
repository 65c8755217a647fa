#pragma once
// What the day questions are given: the listening app's transcript of the last minutes, or else the
// newest meeting note written within two hours, with today's remembered items, cut to a character
// budget for the prompt. The feed only reads: no state, no writes, every call reads the files again.
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

// One row of the listening app's transcript day file.
struct DayLineIn {
    double t = 0;                    // seconds since 1970 (an integer decodes as well)
    std::string text;
    std::optional<std::string> who;  // absent, null or empty: no label
};

// One remembered item of the listening app's remember day file.
struct RememberIn {
    std::string kind;
    std::string text;
};

namespace DayFeed {

inline constexpr const char* hollomirSource = "Hollomir, listening all day";
inline constexpr const char* meetingSource = "your Murmelo meeting notes";
inline constexpr double defaultMinutes = 90;
inline constexpr size_t rememberedKept = 15;
inline constexpr double noteAgeLimit = 7200;
inline constexpr size_t defaultBudget = 6500;

struct Snapshot {
    std::string source;                // empty when nothing was found
    std::vector<std::string> lines;    // oldest first
    std::optional<double> lastLineAt;  // seconds since 1970
    std::vector<std::string> remember; // "kind: text", oldest first
};

Snapshot read(double minutes = defaultMinutes);
// "MURMELO_RECORDINGS_DIR" when set and not empty; else the listening app's "outputDir"; else
// "~/Recordings/Norvane" under the home folder. Used unchanged.
std::string recordingsDir();
// The defaults suite of the listening app (its bundle identifier, a build setting).
std::string listeningAppSuite();
std::string today();              // "yyyy-MM-dd" in the system time zone
std::string clock(double t);      // "3pm", "3:07pm"
std::string line(const DayLineIn& row);
std::string fit(const std::vector<std::string>& lines, size_t budget = defaultBudget);

// The rows of a day file that decode, in file order; a missing or unreadable file gives none.
// Made for DayLineIn and RememberIn.
template <class Row>
std::vector<Row> jsonl(const std::string& path);
// One piece of a day file decoded as a row, or nothing: required keys of the right type, others ignored.
template <class Row>
std::optional<Row> decode(const std::string& piece);

// Row decoding and speaker labels; prints a "FAIL dayfeed/..." line per failed check, nothing on pass.
bool selftest();

// An old rule a decoy run swaps in: an empty "who" kept as a label.
struct Seams {
    bool emptyWhoIsLabel = false;
};
Seams& seams();

}  // namespace DayFeed
}  // namespace murmelo
