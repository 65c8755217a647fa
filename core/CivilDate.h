#pragma once
// Days since 1970-01-01 for a proleptic Gregorian date, and back: the one calendar conversion of
// the app's own date texts (history, ledgers, stored dates), free of time zones and locales.
#include <cstdint>

namespace murmelo::CivilDate {

// Months outside 1...12 roll into the years (month 13 of 2026 is January 2027).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);

}  // namespace murmelo::CivilDate
