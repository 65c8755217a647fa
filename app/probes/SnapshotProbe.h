#pragma once
// "--snapshot-probe [seconds] [folder] [--window text]": a live check of the meeting snapshot taker
// against the windows on this screen. Optionally pins the first ranked meeting-window candidate whose
// label holds the match text, lets the taker run for the given seconds at one snapshot a second, then
// reports the window it watched and what it kept.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::SnapshotProbe {

inline constexpr double defaultSeconds = 20.0;
inline constexpr const char* defaultFolder = "snapshot-probe";
inline constexpr double interval = 1.0;   // between snapshots, instead of the taker's own pace
inline constexpr double slice = 0.1;      // the main loop's turn while the probe waits
inline constexpr size_t textShown = 80;   // characters of each snapshot's text

struct Values {
    double seconds = defaultSeconds;
    std::string folder = defaultFolder;
    std::optional<std::string> match;  // lower-cased
};
// The seconds right after the verb (missing, unparsable, negative or not finite: the default), the
// folder two places after it whatever the first value was, and the text after "--window" anywhere
// ("--window" last: no match).
Values values(const std::vector<std::string>& arguments, size_t position);

// The first `textShown` characters of a snapshot's text with every line end written " / ".
std::string shownText(const std::string& text);

// The probe; `position` is where "--snapshot-probe" stands. 3 without the screen-recording grant.
int run(const std::vector<std::string>& arguments, size_t position, std::ostream& out);

}  // namespace murmelo::SnapshotProbe
