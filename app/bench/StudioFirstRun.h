#pragma once
// "--studio-first-run N OUT": replays takes that Zidor Flow timed through a fresh engine each and the
// very hearing-server race a live dictation runs at key-up, writes one JSON row per take to OUT and
// prints median and 90th-percentile ready times beside Zidor Flow's own for the same takes.
//
// The hearing server is reached through a bench access made from an operations token file, never the
// person's account; the token is read, trimmed and used, and never printed, logged or written.
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo::StudioFirstRun {

inline constexpr long long defaultCount = 20;
inline constexpr double leastSeconds = 0.4;       // shorter takes are not replayed
inline constexpr double feedPoll = 0.02;          // how often the feed wait looks at the engine
inline constexpr long long tailSamples = 1600;    // the take's last 0.1 s at 16 kHz: key-up comes there
inline constexpr const char* benchAccount = "bench";

// One usable take of the corpus.
struct Take {
    std::string id;
    std::string ts;
    std::string wav;
    double seconds = 0;
    double zidor = 0;  // Zidor Flow's end-to-end time, milliseconds
    std::string final;
};

// "~/.murmelo/corpus/zidor" and "~/.config/murmelo-seats/ops-token" under the current home.
std::string corpusFolder();
std::string defaultTokenPath();

// The usable takes of `folder`, in listing order; entries with missing or malformed parts are skipped.
std::vector<Take> loadCorpus(const std::string& folder);
// The "id" strings of a JSON-lines file; an unreadable file gives none.
std::set<std::string> readIds(const std::string& path);
// Stable by `ts` (compared as text), then the last `count` (all when fewer; none for 0 or less).
std::vector<Take> mostRecent(std::vector<Take> takes, long long count);
// N as the verb reads it: a whole decimal number with an optional sign, else 20; negative counts as 0.
long long countFrom(const std::string& text);
// The token file's text trimmed of white space and line breaks; none when unreadable or blank.
std::optional<std::string> readToken(const std::string& path);

// The element at count / 2 of the sorted copy (the upper middle for an even count), and the one at
// min(count × 9 / 10, count − 1); NaN for an empty list.
double med(std::vector<double> values);
double p90(std::vector<double> values);

// The verb; `position` is where "--studio-first-run" stands in `arguments` (N and OUT follow it).
// Headers and the summary go to `out`, the progress count to `progress`.
int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out, std::ostream& progress);

}  // namespace murmelo::StudioFirstRun
