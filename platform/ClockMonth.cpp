/*
 * Formats now() as a year and month with ICU's root locale in the default time zone, giving an
 * empty string when the formatter cannot be built.
 */
#include "platform/Clock.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace platform {

std::string Clock::localMonth() {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM"), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    format.format(now() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace platform
