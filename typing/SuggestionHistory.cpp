/*
 * Keeps a newest-first list of suggestions in a JSON file and formats their times for display. The
 * constructor loads the file through decode; a file that exists but cannot be read or decoded
 * leaves the list empty and sets setAside_, so the first save copies it aside before replacing it.
 * add and markUsed change the list in memory, then save writes the whole list atomically with
 * owner-only permissions and posts the changed notification. when turns a timestamp into a short
 * local label, and selftest runs these paths on a temporary file.
 */
#include "typing/SuggestionHistory.h"

#include "core/IsoJson.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>

namespace murmelo {

namespace {

// The standard 36-character form, any case; answered upper-case.
std::optional<std::string> uuid(const std::string& text) {
    // Any length other than 36 is rejected before the characters are checked.
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        // Hyphens must sit at positions 8, 13, 18 and 23, and every other character must be a hex
        // digit.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? out[i] != '-' : !std::isxdigit(static_cast<unsigned char>(out[i]))) return std::nullopt;
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    }
    return out;
}

std::optional<SuggestionEntry> entryFrom(const nlohmann::json& j) {
    // All six text fields must be strings, used must be a boolean, and at must be present and
    // decode as a date; otherwise no entry comes back.
    if (!j.is_object()) return std::nullopt;
    for (const char* k : {"id", "app", "seat", "original", "improved", "field"})
        if (!j.contains(k) || !j[k].is_string()) return std::nullopt;
    if (!j.contains("used") || !j["used"].is_boolean() || !j.contains("at")) return std::nullopt;
    const auto id = uuid(j["id"].get<std::string>());
    const auto at = IsoJson::dateFrom(j["at"]);
    if (!id || !at) return std::nullopt;
    // The stored id is the upper-cased form, so an id read back may differ in case from the
    // file's.
    return SuggestionEntry{*id,
                           *at,
                           j["app"].get<std::string>(),
                           j["seat"].get<std::string>(),
                           j["original"].get<std::string>(),
                           j["improved"].get<std::string>(),
                           j["field"].get<std::string>(),
                           j["used"].get<bool>()};
}

icu::UnicodeString u(const char* s) { return icu::UnicodeString::fromUTF8(s); }

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The calendar day of `date` in the local zone, as (year, month, day).
std::optional<std::tuple<int, int, int>> day(icu::Calendar& cal, double date, int offsetDays = 0) {
    UErrorCode st = U_ZERO_ERROR;
    // ICU works in milliseconds, while dates here are seconds.
    cal.setTime(date * 1000.0, st);
    // Steps by calendar days in the calendar's zone, so an offset of −1 yields the day before
    // now's local date, not simply 24 hours earlier.
    if (offsetDays) cal.add(UCAL_DATE, offsetDays, st);
    const int y = cal.get(UCAL_YEAR, st), m = cal.get(UCAL_MONTH, st), d = cal.get(UCAL_DATE, st);
    // Any ICU error along the way yields nothing; when checks its own day is present before
    // comparing.
    if (U_FAILURE(st)) return std::nullopt;
    return std::make_tuple(y, m, d);
}

std::string formatted(const char* pattern, double date, bool lowerDayHalves) {
    UErrorCode st = U_ZERO_ERROR;
    icu::SimpleDateFormat f(u(pattern), icu::Locale::getDefault(), st);
    // A pattern or locale failure yields an empty string rather than an error.
    if (U_FAILURE(st)) return "";
    // Replaces the locale's day-half markers with lower-case ones, so 11:31 in the morning reads
    // 11:31am.
    if (lowerDayHalves) {
        icu::DateFormatSymbols symbols(*f.getDateFormatSymbols());
        const icu::UnicodeString halves[2] = {u("am"), u("pm")};
        symbols.setAmPmStrings(halves, 2);
        f.setDateFormatSymbols(symbols);
    }
    icu::UnicodeString out;
    f.format(date * 1000.0, out);
    return utf8(out);
}

}  // namespace

SuggestionEntry SuggestionEntry::make(double at, std::string app, std::string seat, std::string original,
                                      std::string improved, std::string field, bool used, std::optional<std::string> id) {
    // A supplied id is kept as given; otherwise a fresh one comes from platform::Crypto.
    return {id ? *id : platform::Crypto::uuidString(), at, std::move(app), std::move(seat), std::move(original),
            std::move(improved), std::move(field), used};
}

SuggestionHistory& SuggestionHistory::shared() {
    static SuggestionHistory instance;
    return instance;
}

std::string SuggestionHistory::defaultURL() {
    const std::string folder = platform::Paths::join(platform::Paths::applicationSupport(), "Murmelo");
    // Creates the folder whenever the path is asked for, so the first save has somewhere to write.
    platform::Files::makeDirs(folder);
    return platform::Paths::join(folder, "suggestions.json");
}

SuggestionHistory::SuggestionHistory(std::optional<std::string> url) : url_(url ? *url : defaultURL()) {
    const auto text = platform::Files::read(url_);
    // A missing file, an unreadable one and one that fails decode all start with an empty list;
    // only a file that exists is marked to be set aside.
    if (auto loaded = text ? decode(*text) : std::nullopt) {
        entries_ = std::move(*loaded);
    } else if (platform::Files::exists(url_)) {
        setAside_ = true;
    }
}

std::string SuggestionHistory::encode(const std::vector<SuggestionEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries)
        list.push_back({{"id", e.id},
                        {"at", IsoJson::dateValue(e.at)},
                        {"app", e.app},
                        {"seat", e.seat},
                        {"original", e.original},
                        {"improved", e.improved},
                        {"field", e.field},
                        {"used", e.used}});
    const std::string text = IsoJson::encode(list);
    // A "/" can only stand inside a string here; it is written escaped, as JSON allows.
    std::string out;
    // Reserved at the unescaped length; each slash adds one byte beyond it.
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::vector<SuggestionEntry>> SuggestionHistory::decode(std::string_view text) {
    const auto j = IsoJson::decode(text);
    if (!j || !j->is_array()) return std::nullopt;
    std::vector<SuggestionEntry> out;
    for (const auto& item : *j) {
        auto e = entryFrom(item);
        if (!e) return std::nullopt;  // one bad entry fails the whole file
        out.push_back(std::move(*e));
    }
    return out;
}

SuggestionEntry SuggestionHistory::add(SuggestionEntry entry) {
    // Entries with the same original and improved text are dropped whatever their app, field or
    // id, so the suggestion appears once, at the top, with the new entry's id and fields.
    std::erase_if(entries_, [&](const SuggestionEntry& e) { return e.original == entry.original && e.improved == entry.improved; });
    entries_.insert(entries_.begin(), entry);
    // The oldest entries, at the end, are the ones cut; the selftest adds 130 after 2 and expects
    // exactly keep, which its message gives as 100.
    if (entries_.size() > keep) entries_.resize(keep);
    save();
    return entry;
}

void SuggestionHistory::markUsed(const std::string& id) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const SuggestionEntry& e) { return e.id == id; });
    // An unknown id changes nothing and skips both the save and the notification.
    if (it == entries_.end()) return;
    it->used = true;
    save();
}

void SuggestionHistory::save() {
    bool write = true;
    if (setAside_) {
        // The file that did not load holds the person's earlier messages: keep a copy before replacing it.
        const auto aside = platform::Files::copyAside(url_, ".unreadable-", platform::Clock::now());
        // A copy was made: the flag clears and the write goes ahead. The copy failed while the
        // file still exists: this save writes nothing and the flag stays, so the next save tries
        // again. The file is gone: there is nothing to keep, so the write goes ahead.
        if (aside) {
            platform::Files::setMode(*aside, 0600);
            std::cerr << "suggestions: " << url_ << " could not be read; kept it as " << *aside << std::endl;
            setAside_ = false;
        } else if (platform::Files::exists(url_)) {
            std::cerr << "suggestions: " << url_ << " could not be read or copied aside; left it in place" << std::endl;
            write = false;
        } else {
            setAside_ = false;
        }
    }
    // The mode is given to the write and set again after it; the notification is posted whether or
    // not the write happened or succeeded.
    if (write && platform::Files::atomicWrite(url_, encode(entries_), 0600)) platform::Files::setMode(url_, 0600);
    platform::NotificationCenter::defaultCenter().post(changed);
}

std::string SuggestionHistory::when(double date, double now) {
    std::string time = formatted("h:mma", date, true);
    // Removes a whole-hour ":00", so noon reads 12pm while 11:31am is left unchanged.
    for (size_t at = time.find(":00"); at != std::string::npos; at = time.find(":00")) time.erase(at, 3);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(st));
    // Without a calendar the bare time comes back, with no day attached.
    if (U_FAILURE(st) || !cal) return time;
    const auto then = day(*cal, date);
    if (then && then == day(*cal, now)) return time;
    if (then && then == day(*cal, now, -1)) return "Yesterday " + time;
    // Older dates, or a day lookup that failed, get the month abbreviation and day number before
    // the time.
    return formatted("MMM d", date, false) + ", " + time;
}

bool SuggestionHistory::selftest() {
    const std::string path = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                                   "murmelo-suggestions-" + platform::Crypto::uuidString() + ".json");
    bool ok = true;
    const auto check = [&](const char* name, bool passed, const std::string& detail) {
        if (passed) return;
        ok = false;
        std::cout << "FAIL suggestions/" << name << " " << detail << "\n";
    };
    // Both scopes use the same path, so the second history reads what the first one saved.
    const double now = platform::Clock::now();
    {
        SuggestionHistory h(path);
        h.add(SuggestionEntry::make(now, "WhatsApp", "ChatGPT", "hey", "Hey!", "1:1"));
        h.add(SuggestionEntry::make(now, "Messages", "ChatGPT", "ok", "Okay.", "2:1"));
        const auto first = h.entries().empty() ? std::string() : h.entries().front().app;
        check("newest-first", first == "Messages", first);
        // The id of the first "hey" entry, which the next add removes; marking it used afterwards
        // must change nothing.
        const std::string replacedId = h.entries().size() > 1 ? h.entries()[1].id : "";
        h.add(SuggestionEntry::make(now, "WhatsApp", "ChatGPT", "hey", "Hey!", "1:2"));
        check("same-suggestion-moves-to-top-once", h.entries().size() == 2 && h.entries().front().original == "hey",
              std::to_string(h.entries().size()));
        h.markUsed(h.entries().front().id);
        const bool firstUsed = h.entries().front().used;
        h.markUsed(replacedId);
        const bool othersUnused = h.entries().size() == 2 && !h.entries()[1].used;
        check("marked-used", firstUsed && othersUnused, firstUsed ? "the replaced copy marked another" : "not used");
    }
    {
        SuggestionHistory again(path);
        check("survives-a-relaunch", again.entries().size() == 2 && again.entries().front().used,
              std::to_string(again.entries().size()));
        for (int i = 0; i < 130; ++i)
            again.add(SuggestionEntry::make(now, "x", "s", std::to_string(i), std::to_string(i) + "!", "f"));
        check("keeps-the-last-100", again.entries().size() == keep, std::to_string(again.entries().size()));
    }
    // Checks the permission bits left on the file the two histories saved.
    const auto mode = platform::Files::mode(path);
    char octal[16];
    std::snprintf(octal, sizeof octal, "%o", mode ? static_cast<unsigned>(*mode) : 0u);
    check("owner-only-file", mode == static_cast<mode_t>(0600), octal);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(st));
    // Pins the reference time to today's local noon so the first case stays on the same day: 12:00
    // minus 1740 seconds is 11:31.
    double noon = now;
    if (U_SUCCESS(st) && cal) {
        cal->setTime(now * 1000.0, st);
        cal->set(UCAL_HOUR_OF_DAY, 12);
        cal->set(UCAL_MINUTE, 0);
        cal->set(UCAL_SECOND, 0);
        cal->set(UCAL_MILLISECOND, 0);
        noon = cal->getTime(st) / 1000.0;
    }
    const std::string today = when(noon - 1740, noon);
    check("today-reads-as-a-time", today == "11:31am", today);
    // Noon minus 86400 seconds normally lands on the previous local day, which when labels with a
    // "Yesterday" prefix.
    const std::string yesterday = when(noon - 86400, noon);
    check("yesterday-says-so", yesterday.rfind("Yesterday", 0) == 0, yesterday);
    // The temporary file is removed whatever the checks found.
    platform::Files::remove(path);
    std::cout << (ok ? "PASS suggestions: saved newest first, de-duplicated, marked used, kept across a relaunch, "
                       "capped at 100, owner-only"
                     : "FAIL suggestions")
              << "\n";
    return ok;
}

}  // namespace murmelo
