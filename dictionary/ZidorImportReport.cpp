// The report of the last Zidor Flow check and the settings line made from it.
#include "dictionary/ZidorImport.h"

#include "platform/Defaults.h"
#include "platform/JsonText.h"
#include "platform/NotificationCenter.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace murmelo {

using json = nlohmann::json;

// at is written relative to since2001, so a report at 978307260 is stored as 60. waitingForAccount
// is written only when it is set, so an unset value is absent rather than null.
std::string ZidorImport::CheckReport::json() const {
    nlohmann::json j = {{"at", at - since2001}, {"words", words},       {"corrections", corrections},
                        {"removed", removed},   {"readable", readable}};
    if (waitingForAccount) j["waitingForAccount"] = *waitingForAccount;
    return j.dump();
}

// Every field except waitingForAccount is required. A missing, wrongly typed or out-of-range field
// rejects the whole report rather than filling in a default.
std::optional<ZidorImport::CheckReport> ZidorImport::CheckReport::decode(std::string_view bytes) {
    const nlohmann::json j = platform::JsonText::parse(bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto integer = [&j](const char* k) -> std::optional<int> {
        const auto it = j.find(k);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        const auto v = it->get<int64_t>();
        // A value such as 3000000000 fits in int64 but not in int, so it rejects the report
        // instead of wrapping.
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        return static_cast<int>(v);
    };
    const auto at = j.find("at");
    const auto readable = j.find("readable");
    const auto words = integer("words"), corrections = integer("corrections"), removed = integer("removed");
    if (at == j.end() || !at->is_number() || !std::isfinite(at->get<double>()) || readable == j.end() ||
        !readable->is_boolean() || !words || !corrections || !removed)
        return std::nullopt;
    CheckReport r;
    // Undoes the offset applied by json(): a stored 60 decodes to 978307260.
    r.at = at->get<double>() + since2001;
    r.words = *words, r.corrections = *corrections, r.removed = *removed;
    r.readable = readable->get<bool>();
    // An absent or null waitingForAccount leaves it unset. Any other non-boolean value rejects the
    // report.
    if (const auto w = j.find("waitingForAccount"); w != j.end() && !w->is_null()) {
        if (!w->is_boolean()) return std::nullopt;
        r.waitingForAccount = w->get<bool>();
    }
    return r;
}

// The defaults value is written before the notification is posted, so an observer that calls
// lastCheck already reads the new report.
void ZidorImport::record(const CheckReport& report) {
    const std::string bytes = report.json();
    platform::Defaults::standard().set(lastCheckKey,
                                       platform::DefaultsValue::data(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    platform::NotificationCenter::defaultCenter().post(checked);
}

std::optional<ZidorImport::CheckReport> ZidorImport::lastCheck() {
    const auto data = platform::Defaults::standard().data(lastCheckKey);
    if (!data) return std::nullopt;
    // A missing value and bytes that fail to decode both come back as no report.
    return CheckReport::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

namespace {

// Returns null when the calendar cannot be built or set, and callers fall back to that case. The
// calendar takes ownership of the released zone. Seconds are multiplied by 1000 because ICU dates
// are in milliseconds.
std::unique_ptr<icu::Calendar> calendarAt(double date, const std::string& zone) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZone> tz(zone.empty() ? icu::TimeZone::createDefault()
                                                   : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    std::unique_ptr<icu::Calendar> cal(new icu::GregorianCalendar(tz.release(), icu::Locale("en_US_POSIX"), err));
    if (U_FAILURE(err)) return nullptr;
    cal->setTime(date * 1000.0, err);
    return U_FAILURE(err) ? nullptr : std::move(cal);
}

// A failed read yields 0, so a broken calendar reads as hour 0 or day 0 instead of signalling an
// error.
int field(icu::Calendar& c, UCalendarDateFields f) {
    UErrorCode err = U_ZERO_ERROR;
    const int v = c.get(f, err);
    return U_FAILURE(err) ? 0 : v;
}

// Era, year and day of year are compared in each calendar's own zone. Two times on either side of
// local midnight therefore differ even when they are minutes apart.
bool sameDay(icu::Calendar& a, icu::Calendar& b) {
    return field(a, UCAL_ERA) == field(b, UCAL_ERA) && field(a, UCAL_YEAR) == field(b, UCAL_YEAR) &&
           field(a, UCAL_DAY_OF_YEAR) == field(b, UCAL_DAY_OF_YEAR);
}

// Only 0 to 9 are spelled out: count(3) is "three", while count(12) and any negative number print
// as digits.
std::string count(int n) {
    static const char* const words[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    return n >= 0 && n <= 9 ? words[n] : std::to_string(n);
}

}  // namespace

// Hour 14, minute 10 gives h12 2 and prints "2:10pm". Hour 12, minute 0 gives "12pm", and hour 0
// gives "12am". A calendar that fails reads as midnight, "12am".
std::string ZidorImport::clock(double date, const std::string& timeZone) {
    const auto cal = calendarAt(date, timeZone);
    const int hour = cal ? field(*cal, UCAL_HOUR_OF_DAY) : 0;
    const int minute = cal ? field(*cal, UCAL_MINUTE) : 0;
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    const char* suffix = hour < 12 ? "am" : "pm";
    char buf[32];
    if (minute != 0) std::snprintf(buf, sizeof buf, "%d:%02d%s", h12, minute, suffix);
    else std::snprintf(buf, sizeof buf, "%d%s", h12, suffix);
    return buf;
}

std::optional<std::string> ZidorImport::statusLine(const std::optional<CheckReport>& report, double now,
                                                   const std::string& timeZone) {
    if (!report) return std::nullopt;
    const std::string time = clock(report->at, timeZone);
    // The waiting case is tested before the unreadable one, so it wins when both hold. An unset
    // value counts as false.
    if (report->waitingForAccount.value_or(false))
        return "Checked " + time + ": Murmelo syncs with your Norvane account first, then adds from Zidor Flow. It "
                                   "tries again within 30 minutes.";
    if (!report->readable)
        return "Zidor Flow's dictionary was busy at " + time + ". Murmelo checks again within 30 minutes.";

    std::string when = time;
    const auto at = calendarAt(report->at, timeZone);
    const auto today = calendarAt(now, timeZone);
    // If either calendar cannot be built, only the time is shown, as for a check made today.
    if (at && today && !sameDay(*at, *today)) {
        UErrorCode err = U_ZERO_ERROR;
        // Stepping today back one calendar day and comparing again decides "yesterday" by calendar
        // day rather than by a 24-hour difference.
        today->add(UCAL_DATE, -1, err);
        if (U_SUCCESS(err) && sameDay(*at, *today)) {
            when = "yesterday at " + time;
        } else {
            // Older reports, and a failed step back, get a month and day such as "Jan 5",
            // formatted in the report's zone.
            icu::SimpleDateFormat f(icu::UnicodeString("MMM d"), icu::Locale("en_US_POSIX"), err);
            f.setTimeZone(at->getTimeZone());
            icu::UnicodeString out;
            f.format(report->at * 1000.0, out);
            std::string date;
            out.toUTF8String(date);
            when = date + " at " + time;
        }
    }
    std::vector<std::string> parts;
    if (report->words > 0) parts.push_back(count(report->words) + " new word" + (report->words == 1 ? "" : "s"));
    if (report->corrections > 0)
        parts.push_back(count(report->corrections) + " new correction" + (report->corrections == 1 ? "" : "s"));
    if (report->removed > 0) parts.push_back(count(report->removed) + " removed");
    // Zero counts are left out. Words 1, corrections 12 and removed 2 give "one new word, 12 new
    // corrections, and two removed". All zero gives "nothing new".
    std::string summary = "nothing new";
    if (parts.size() == 1) summary = parts[0];
    if (parts.size() == 2) summary = parts[0] + " and " + parts[1];
    if (parts.size() == 3) summary = parts[0] + ", " + parts[1] + ", and " + parts[2];
    return "Last checked " + when + ", " + summary;
}

}  // namespace murmelo
