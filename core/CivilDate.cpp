/*
 * Converts between proleptic Gregorian dates and day counts from 1970-01-01. It counts in 400-year
 * eras of 146097 days, with years that start in March so the leap day falls last.
 */
#include "core/CivilDate.h"

namespace murmelo::CivilDate {

int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Normalises the month by floor division: month 13 of 2026 gives 2027 and January, and month 0
    // gives December of the year before.
    y += (m - 1 >= 0 ? (m - 1) / 12 : -((12 - m) / 12));
    m = ((m - 1) % 12 + 12) % 12 + 1;
    // January and February count with the year before, so 29 February ends its year.
    y -= m <= 2;
    // Rounds negative years down, so every era starts on a multiple of 400.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

}  // namespace murmelo::CivilDate
