#include "window/SettingsPane.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace murmelo {

namespace {

std::string format(const char* pattern, double date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    f.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    f.format(date * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string lower(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale("en_US_POSIX"));
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string SettingsPane::shortWhen(double date, double now) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
    int minute = 0, year = 0, dayOfYear = 0;
    if (U_SUCCESS(status)) {
        cal.setTime(date * 1000.0, status);
        minute = cal.get(UCAL_MINUTE, status);
        year = cal.get(UCAL_EXTENDED_YEAR, status);
        dayOfYear = cal.get(UCAL_DAY_OF_YEAR, status);
    }
    const std::string clock = lower(format(minute == 0 ? "ha" : "h:mma", date));
    bool sameDay = false;
    if (U_SUCCESS(status)) {
        cal.setTime(now * 1000.0, status);
        sameDay = U_SUCCESS(status) && cal.get(UCAL_EXTENDED_YEAR, status) == year &&
                  cal.get(UCAL_DAY_OF_YEAR, status) == dayOfYear;
    }
    if (sameDay) return clock;
    return format("EEEE", date) + " " + clock;
}

}  // namespace murmelo
