#pragma once
// The one JSON encoding of the app's own files that hold dates: dates are ISO 8601 internet
// date-time text in UTC with whole seconds ("2026-08-04T09:00:00Z"). Dates in memory are seconds
// since 1970 (as platform::Clock::now() gives them).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace murmelo::IsoJson {

// "yyyy-MM-ddTHH:mm:ssZ" in UTC; a fraction of a second is dropped (rounded down).
std::string formatDate(double secondsSince1970);
// Reads the internet date-time form: date, "T", time with whole seconds, then "Z" or an offset
// "+hh:mm" / "-hh:mm". Anything else (fractions, spaces, missing zone, impossible dates) gives nothing.
std::optional<double> parseDate(std::string_view text);

// A date as a JSON value, and back (nothing unless it is text that parses).
nlohmann::json dateValue(double secondsSince1970);
std::optional<double> dateFrom(const nlohmann::json& value);

// The encoder: compact, or pretty-printed with sorted keys (two-space indent).
std::string encode(const nlohmann::json& value, bool pretty = false);
// The decoder: nothing when the text is not JSON (never throws).
std::optional<nlohmann::json> decode(std::string_view text);

}  // namespace murmelo::IsoJson
