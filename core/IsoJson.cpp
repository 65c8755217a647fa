/*
 * Formats and parses the app's internet date-time text and wraps the parser for JSON values.
 * formatDate splits seconds into whole days and the time of day, and civilFromDays turns the days
 * into a date. parseDate checks a fixed character layout, the calendar ranges and the zone, then
 * turns the date back into days with daysFromCivil and subtracts the offset. encode and decode go
 * through the JSON library with invalid text replaced or reported as nothing.
 */
#include "core/IsoJson.h"
#include "platform/JsonText.h"

#include "core/CivilDate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace murmelo::IsoJson {
namespace {

using CivilDate::civilFromDays;
using CivilDate::daysFromCivil;



bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    // Too short a text fails here before any character is read, so the index checks after it stay
    // in range.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

std::string formatDate(double t) {
    // Infinity and NaN format as the epoch, 1970-01-01T00:00:00Z.
    if (!std::isfinite(t)) t = 0;
    const int64_t secs = static_cast<int64_t>(std::floor(t));
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    // C++ division truncates toward zero, so a negative remainder is moved into the day before.
    // For example, -1 gives days 0 and rem -1, which becomes days -1 and rem 86399, that is
    // 1969-12-31T23:59:59Z.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                  static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
    return buf;
}

std::optional<double> parseDate(std::string_view s) {
    int y, mo, d, h, mi, se;
    // Fixed positions: the year at 0, the month at 5, the day at 8, the hour at 11, the minute at
    // 14 and the second at 17. The zone starts at 19, so the shortest valid text, ending in "Z",
    // has 20 characters.
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
        s[16] != ':' || !digits(s, 17, 2, se))
        return std::nullopt;
    // Impossible dates are refused; 2025-02-29 fails because 2025 is not a leap year, while
    // 2024-02-29 passes.
    if (mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > daysInMonth(y, static_cast<unsigned>(mo)) || h > 23 ||
        mi > 59 || se > 59)
        return std::nullopt;
    int offset = 0;
    const std::string_view zone = s.substr(19);
    // Only "Z" or exactly six characters such as "+02:00" are accepted. A fraction of a second or
    // a trailing space lands in the zone and is refused.
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // With "+02:00" the offset is 7200. Subtracting it turns 09:00+02:00 into 07:00 UTC.
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // A second value of 60 is refused above, so each result maps back to the same text through
    // formatDate when the zone is "Z".
    return static_cast<double>(days * 86400 + h * 3600 + mi * 60 + se - offset);
}

nlohmann::json dateValue(double t) { return formatDate(t); }

std::optional<double> dateFrom(const nlohmann::json& v) {
    if (!v.is_string()) return std::nullopt;
    // The string check above is what makes get_ref's string access valid.
    return parseDate(v.get_ref<const std::string&>());
}

std::string encode(const nlohmann::json& value, bool pretty) {
    // nlohmann's objects keep their keys sorted, so the pretty form is also the sorted-keys form.
    // Invalid UTF-8 inside a text is replaced rather than thrown on.
    return pretty ? value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> decode(std::string_view text) {
    auto j = platform::JsonText::parse(text);
    // A discarded value marks text that did not parse, and it becomes nothing rather than an
    // exception.
    if (j.is_discarded()) return std::nullopt;
    return j;
}

}  // namespace murmelo::IsoJson
