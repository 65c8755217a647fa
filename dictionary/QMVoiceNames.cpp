/*
 * Keeps a per-source, per-UTC-day tally of how often each dictionary name appeared in dictated
 * text, stored as one JSON ledger file. count finds whole-word, case-insensitive hits in a batch
 * of texts. record reads the ledger under QMVoiceFile::locked, folds the new counts in through
 * merged (which also prunes old days and names) and writes it back with encode. weights turns the
 * ledger into per-name scores that halve every halfLifeDays, and ordered, fit and forHearer use
 * those scores to choose which names come first when a list must be cut to a limit.
 */
#include "dictionary/QMVoiceNames.h"
#include "platform/JsonText.h"

#include "core/CivilDate.h"
#include "dictionary/QMVoiceFile.h"
#include "dictionary/VoiceText.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <stdio.h>

namespace murmelo {

namespace fs = std::filesystem;
namespace vt = voicetext;
using nlohmann::json;

fs::path QMVoiceNames::ledgerURL() { return QMVoiceFile::folder() / "name-use.json"; }

namespace {

using CivilDate::civilFromDays;
using CivilDate::daysFromCivil;



std::optional<std::string> readFile(const fs::path& file) { return platform::Files::read(file.string()); }

// The matching key for a name is its outer spaces trimmed, then lower-cased, so "Anouk", " anouk "
// and "ANOUK" share one key in count, merged and ordered.
std::string nameKey(const std::string& name) { return vt::lower(vt::trimSpaces(name)); }

}  // namespace

// Seconds are floored to whole days since 1970 before converting, so a negative moment falls on
// the earlier day: -1 second gives day -1, not day 0.
std::string QMVoiceNames::day(double moment) {
    const long long days = static_cast<long long>(std::floor(moment / 86400.0));
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[32];
    // The year is zero-padded to four digits and month and day to two, the form dayNumber reads
    // back.
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

// Reads year-month-day text back into whole days since 1970, the unit that merged and weights
// compare against now / 86400. The text is split on every '-'. Pieces that are empty, longer than
// 18 characters (so std::stoll cannot overflow) or not all digits after an optional '+' are passed
// over. A result exists only when exactly three numeric pieces remain: "2027-01-15" gives 2027, 1,
// 15.
std::optional<double> QMVoiceNames::dayNumber(std::string_view text) {
    std::vector<long long> parts;
    std::size_t start = 0;
    // Using start <= size lets the last piece be read even with no '-' at all; start then becomes
    // size + 1, which ends the loop.
    while (start <= text.size()) {
        auto pos = text.find('-', start);
        if (pos == std::string_view::npos) pos = text.size();
        const auto piece = text.substr(start, pos - start);
        start = pos + 1;
        if (piece.empty()) continue;
        std::size_t i = (piece[0] == '+') ? 1 : 0;
        if (i == piece.size() || piece.size() > 18) continue;
        bool digits = true;
        for (std::size_t k = i; k < piece.size(); ++k) digits = digits && piece[k] >= '0' && piece[k] <= '9';
        if (!digits) continue;
        parts.push_back(std::stoll(std::string(piece.substr(i))));
    }
    if (parts.size() != 3) return std::nullopt;
    return static_cast<double>(daysFromCivil(parts[0], parts[1], parts[2]));
}

// Counts whole-word occurrences of each distinct name across all texts, keyed by nameKey and
// leaving out names with no hit. Texts are joined with '\n' so two texts cannot run together into
// a match, and both sides are lower-cased and compared as Unicode scalars.
QMVoiceNames::Counts QMVoiceNames::count(const std::vector<std::string>& names, const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) joined.push_back('\n');
        joined += texts[i];
    }
    const std::u32string text = vt::scalars(vt::lower(joined));
    Counts out;
    // With no text there are no counts.
    if (text.empty()) return out;
    // The set drops names that differ only in case or outer spaces, so each key is searched once.
    std::set<std::string> set;
    for (const auto& n : names) set.insert(nameKey(n));
    for (const auto& name : set) {
        // Keys shorter than two characters are never counted.
        if (vt::characterCount(name) < 2) continue;
        const std::u32string needle = vt::scalars(name);
        int n = 0;
        std::size_t from = 0;
        while (true) {
            const auto at = text.find(needle, from);
            if (at == std::u32string::npos) break;
            const auto end = at + needle.size();
            // A hit counts only when the scalars on both sides are not letters or digits. In the
            // check, "Anouks" and "Brampton" add nothing, while "Anouk called." and "anouk again"
            // give anouk 2.
            const bool before = at > 0 && vt::isAlnumScalar(text[at - 1]);
            const bool after = end < text.size() && vt::isAlnumScalar(text[end]);
            if (!before && !after) ++n;
            // The search resumes after each hit, counted or not, so overlapping occurrences are
            // not counted.
            from = end;
        }
        if (n >= 1) out[name] = n;
    }
    return out;
}

// Returns a new ledger with `days` folded into `source`. Each name's count for that source and day
// becomes the larger of the held and the new count, never their sum, so recording a day again
// cannot inflate it: held 4 and new 1 stays 4. New counts below 1 are ignored.
QMVoiceNames::Ledger QMVoiceNames::merged(const Ledger& ledger, const std::string& source, const Days& days,
                                          const std::vector<std::string>& vocabulary, double now) {
    auto sources = ledger.sources;
    for (const auto& [dayText, counts] : days) {
        Counts held;
        if (auto s = sources.find(source); s != sources.end())
            if (auto d = s->second.find(dayText); d != s->second.end()) held = d->second;
        for (const auto& [name, c] : counts) {
            if (c < 1) continue;
            // New names are keyed lower-case to line up with count's keys.
            auto& slot = held[vt::lower(name)];
            slot = std::max(slot, c);
        }
        sources[source][dayText] = held;
    }
    std::set<std::string> vocab;
    for (const auto& v : vocabulary) vocab.insert(nameKey(v));
    // The pruning pass covers every source. Days that dayNumber cannot read, or that fall more
    // than keepDays before now, are dropped. With now = 1,800,000,000 s, today is day 20833.33 and
    // the cutoff is 20713.33, so a day 200 days back is gone.
    const double cutoff = now / 86400.0 - keepDays;
    Ledger out;
    out.version = 1;
    for (const auto& [src, srcDays] : sources) {
        Days kept;
        for (const auto& [dayText, counts] : srcDays) {
            const auto number = dayNumber(dayText);
            if (!number || *number < cutoff) continue;
            Counts names;
            for (const auto& [name, c] : counts)
                if (vocab.empty() || src != source || vocab.count(name)) names[name] = c;
            // Days and sources left with nothing are removed, so merging no days with a smaller
            // vocabulary can still shrink the writing source.
            if (!names.empty()) kept[dayText] = std::move(names);
        }
        if (!kept.empty()) out.sources[src] = std::move(kept);
    }
    return out;
}

// Builds nested objects source, then day, then name, then count. std::map order plus nlohmann's
// sorted objects give the same bytes for equal ledgers. dump throws on a key that is not valid
// UTF-8, which record catches.
std::string QMVoiceNames::encode(const Ledger& ledger) {
    json sources = json::object();
    for (const auto& [src, days] : ledger.sources) {
        json d = json::object();
        for (const auto& [dayText, counts] : days) {
            json c = json::object();
            for (const auto& [name, n] : counts) c[name] = n;
            d[dayText] = c;
        }
        sources[src] = d;
    }
    json j = json::object();
    j["sources"] = sources;
    j["version"] = ledger.version;
    return j.dump();  // compact; object keys come out sorted
}

// The top level must be an object with an integer version and an object of sources. Each source
// must be an object of days, and each day an object of integer counts. Any other shape rejects the
// whole ledger rather than keeping part of it, and keys are taken as written.
std::optional<QMVoiceNames::Ledger> QMVoiceNames::decode(std::string_view bytes) {
    const json j = platform::JsonText::parse(bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto v = j.find("version");
    const auto s = j.find("sources");
    if (v == j.end() || s == j.end() || !v->is_number_integer() || !s->is_object()) return std::nullopt;
    Ledger out;
    out.version = v->get<int>();
    for (const auto& [src, days] : s->items()) {
        if (!days.is_object()) return std::nullopt;
        auto& outDays = out.sources[src];
        for (const auto& [dayText, counts] : days.items()) {
            if (!counts.is_object()) return std::nullopt;
            auto& outCounts = outDays[dayText];
            for (const auto& [name, n] : counts.items()) {
                if (!n.is_number_integer()) return std::nullopt;
                outCounts[name] = n.get<int>();
            }
        }
    }
    return out;
}

// Returns nothing when the file cannot be read or decode rejects it.
std::optional<QMVoiceNames::Ledger> QMVoiceNames::load(const fs::path& file) {
    const auto bytes = readFile(file);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

// Returns true when the merged ledger was written or already matched the file. An empty `days`
// returns false without touching the file. The read, merge and write all run under
// QMVoiceFile::locked, and a missing lock result counts as false.
bool QMVoiceNames::record(const std::string& source, const Days& days, const std::vector<std::string>& vocabulary,
                          const fs::path& file, double now) {
    if (days.empty()) return false;
    const auto result = QMVoiceFile::locked(file, [&]() -> bool {
        Ledger ledger;
        std::error_code ec;
        // A failed existence check is treated like a missing file, which starts from an empty
        // ledger.
        if (fs::exists(file, ec)) {
            const auto bytes = readFile(file);
            auto read = bytes ? decode(*bytes) : std::nullopt;
            if (read) {
                ledger = *read;
            } else {
                // Never write over what cannot be read: move it aside under a name that is not taken yet.
                const fs::path aside = file.parent_path() / (file.stem().string() + ".unreadable-" +
                                                             std::to_string(static_cast<long long>(now)) + ".json");
                // With RENAME_NOREPLACE the move fails instead of replacing an earlier set-aside
                // file, for example a second failure in the same second. In that case record
                // returns false and leaves the file in place. After a successful move the merge
                // starts from an empty ledger.
                if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) return false;
            }
        }
        const Ledger next = merged(ledger, source, days, vocabulary, now);
        // An unchanged ledger is not rewritten and still counts as success.
        if (next == ledger) return true;
        std::string bytes;
        try {
            bytes = encode(next);
        } catch (const json::exception&) {
            return false;
        }
        return QMVoiceFile::write(bytes, file);
    });
    return result.value_or(false);
}

// Scores each name by summing count × 2^(−age / halfLifeDays) over every source and day. Age is in
// fractional days from the day's start; future days clamp to factor 1 and unreadable days are
// skipped. In the check, now is day 20833.33: a count of 6 dated 30 days back is 30.33 days old
// and weighs about 2.98, and today's 4 weighs about 3.97.
QMVoiceNames::Weights QMVoiceNames::weights(const Ledger& ledger, double now) {
    const double today = now / 86400.0;
    Weights out;
    for (const auto& [src, days] : ledger.sources) {
        for (const auto& [dayText, counts] : days) {
            const auto number = dayNumber(dayText);
            if (!number) continue;
            const double age = today - *number;
            const double factor = std::pow(2.0, -std::max(age, 0.0) / halfLifeDays);
            for (const auto& [name, c] : counts) out[name] += factor * c;
        }
    }
    return out;
}

// Sorts by descending weight looked up through nameKey, with unweighted names at 0. stable_sort
// keeps the given order among ties, so Bram and Anouk lead and Carla, Dirk and Eva follow as
// given. With no weights the list comes back unchanged.
std::vector<std::string> QMVoiceNames::ordered(const std::vector<std::string>& names, const Weights& weights) {
    if (weights.empty()) return names;
    std::vector<std::pair<double, std::size_t>> keyed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto w = weights.find(nameKey(names[i]));
        keyed.emplace_back(w == weights.end() ? 0.0 : w->second, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (const auto& [w, i] : keyed) out.push_back(names[i]);
    return out;
}

// When everything fits, the person's order is kept; otherwise the `limit` heaviest names are
// returned.
std::vector<std::string> QMVoiceNames::fit(const std::vector<std::string>& names, const Weights& weights,
                                           std::size_t limit) {
    if (limit >= names.size()) return names;
    auto o = ordered(names, weights);
    o.resize(limit);
    return o;
}

// Every entry of `first` comes ahead of the names. Each entry is trimmed and skipped when blank,
// 60 or more characters long, holding a line break, or already taken in any case, and taking stops
// at `limit`. In the check with limit 3: Zeno, then Bram and "anouk" by weight, while "Anouk" is a
// duplicate.
std::vector<std::string> QMVoiceNames::forHearer(const std::vector<std::string>& names, const Weights& weights,
                                                 const std::vector<std::string>& first, std::size_t limit) {
    // Names are reordered by weight only when the raw entry counts of both lists exceed the limit;
    // blanks and duplicates count toward that test.
    const std::vector<std::string> rest = limit < first.size() + names.size() ? ordered(names, weights) : names;
    std::vector<std::string> out;
    std::set<std::string> taken;
    auto take = [&](const std::string& raw) {
        if (out.size() >= limit) return;
        const auto name = vt::trimAllWhitespace(raw);
        if (name.empty() || vt::characterCount(name) >= 60 || name.find('\n') != std::string::npos) return;
        if (!taken.insert(vt::lower(name)).second) return;
        out.push_back(name);
    };
    for (const auto& n : first) take(n);
    for (const auto& n : rest) take(n);
    return out;
}

}  // namespace murmelo

namespace murmelo {

// Runs the ledger checks in a fixed order at a fixed now. The last two write real files in a fresh
// temporary folder that is removed at the end.
void QMVoiceNames::checks(const Reporter& report) {
    const double now = 1'800'000'000.0;
    const std::string today = day(now);
    // 2,592,000 s is 30 days, one half-life.
    const std::string monthAgo = day(now - 2'592'000.0);

    const auto c = count({"Anouk", "Bram", "Zeno"}, {"Anouk called. anouk again, Anouks twice", "Brampton only"});
    report("names: a name in any case counts, its plural does not", c.size() == 1 && c.count("anouk") && c.at("anouk") == 2);
    report("names: DECOY a longer word and an unsaid name count nothing", !c.count("bram") && !c.count("zeno"));

    Ledger faded;
    faded.sources["murmelo-mac"][monthAgo]["anouk"] = 6;
    faded.sources["murmelo-mac"][today]["bram"] = 4;
    const auto w = weights(faded, now);
    report("names: 30 days halves a count", std::fabs(w.at("anouk") - 3.0) < 0.2 && w.at("bram") > 3.9);

    const std::vector<std::string> five{"Carla", "Anouk", "Dirk", "Bram", "Eva"};
    report("names: most used first, the rest in the person's order",
           ordered(five, w) == std::vector<std::string>{"Bram", "Anouk", "Carla", "Dirk", "Eva"});
    report("names: no weights, no change of order", ordered(five, {}) == five);

    Ledger held;
    held.sources["murmelo-mac"][today]["anouk"] = 4;
    const auto same = merged(held, "murmelo-mac", {{today, {{"Anouk", 1}}}}, {"Anouk"}, now);
    report("names: a count never goes down", same.sources.at("murmelo-mac").at(today).at("anouk") == 4);

    const auto two = merged(same, "zidor", {{today, {{"anouk", 2}}}}, {"Anouk"}, now);
    report("names: sources add up", two.sources.count("zidor") && weights(two, now).at("anouk") > 5.9);

    const auto dropped = merged(two, "zidor", {}, {"Bram"}, now);
    report("names: DECOY a name gone from the dictionary leaves its own source",
           !dropped.sources.count("zidor") && dropped.sources.at("murmelo-mac").at(today).at("anouk") == 4);

    Ledger mixed;
    mixed.sources["murmelo-mac"][monthAgo]["anouk"] = 1;
    mixed.sources["murmelo-mac"][today]["bram"] = 2;
    const auto kept = merged(mixed, "murmelo-mac", {}, {"Bram"}, now);
    report("names: DECOY the writing source keeps only its dictionary's days",
           kept.sources.at("murmelo-mac").size() == 1 && kept.sources.at("murmelo-mac").count(today));

    // 200 days is past keepDays, so no source survives the merge.
    const auto old = merged(Ledger{}, "murmelo-mac", {{day(now - 200 * 86400.0), {{"anouk", 3}}}}, {"Anouk"}, now);
    report("names: DECOY an old day is dropped", old.sources.empty());

    const auto hearer = forHearer({"Carla", "anouk", "Bram", "Ev\na", "", "Anouk"}, w, {"Zeno"}, 3);
    report("names: a hearer gets the first name, then the heaviest, once each",
           hearer == std::vector<std::string>{"Zeno", "Bram", "anouk"});
    report("names: all fit keeps the person's order, two give the heaviest",
           forHearer(five, w, {}, 10) == five && fit(five, w, 2) == std::vector<std::string>{"Bram", "Anouk"} &&
               forHearer(five, w, {}, 2) == std::vector<std::string>{"Bram", "Anouk"});

    // File work in a scratch folder of its own.
    const fs::path scratch = fs::path(platform::Paths::temporaryDirectory()) /
                             ("voice-names-check-" + platform::Crypto::uuidString());
    const fs::path file = scratch / "voice" / "name-use.json";
    // Two sources recorded into one file must both land, with the first source's anouk at 2 under
    // today.
    bool written = record("murmelo-mac", {{today, {{"Anouk", 2}}}}, {"Anouk"}, file, now) &&
                   record("zidor", {{today, {{"anouk", 1}}}}, {"Anouk"}, file, now);
    if (written) {
        const auto bytes = readFile(file);
        const auto j = platform::JsonText::parse(bytes.value_or(""));
        written = !j.is_discarded() && j.contains("sources") &&
                  j["sources"].value("murmelo-mac", json::object()).value(today, json::object()).value("anouk", 0) == 2 &&
                  j["sources"].size() == 2;
    }
    report("names: the shared ledger is written by source and day", written);

    // Replaces the ledger with bytes decode rejects. The next record must set them aside, write a
    // ledger load can read, and keep the old bytes in an "unreadable" file.
    platform::Files::atomicWrite(file.string(), "{broken");
    bool setAside = record("murmelo-mac", {{today, {{"Anouk", 1}}}}, {"Anouk"}, file, now) && load(file).has_value();
    bool found = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(file.parent_path(), ec))
        if (e.path().filename().string().find("unreadable") != std::string::npos)
            found = readFile(e.path()).value_or("") == "{broken";
    report("names: DECOY an unreadable ledger is set aside, not lost", setAside && found);
    fs::remove_all(scratch, ec);
}

}  // namespace murmelo
