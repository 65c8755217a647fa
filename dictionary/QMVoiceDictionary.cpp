/*
 * Owns the shared voice dictionary: vocabulary and corrections read from a JSON config, plus
 * corrections taught by edits and stored one JSON file each in an inbox folder. `teach` writes
 * inbox records, `pending` lists the valid ones, `sure` decides which lessons have enough
 * evidence, and `read` merges the sure ones into the config's words. `correct` then applies
 * corrections to heard text as whole-word, non-chaining replacements. `settle` removes a record
 * and logs its outcome, and `sweep` deletes old invalid files. A "learning-off" marker file beside
 * the inbox disables both teaching and merging.
 */
#include "dictionary/QMVoiceDictionary.h"
#include "platform/JsonText.h"

#include "dictionary/QMVoiceFile.h"
#include "dictionary/VoiceText.h"
#include "platform/Crypto.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace murmelo {

namespace fs = std::filesystem;
namespace vt = voicetext;
using nlohmann::json;

namespace {

std::optional<std::string> readFile(const fs::path& file) { return platform::Files::read(file.string()); }

icu::UnicodeString u16(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Every character of the heard text matches itself: ASCII punctuation and symbols are escaped, letters,
// digits and non-ASCII characters stand as they are.
icu::UnicodeString escapedPattern(const std::string& heard) {
    icu::UnicodeString out;
    for (char32_t c : vt::scalars(heard)) {
        if (c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            out.append(static_cast<UChar>('\\'));
        out.append(static_cast<UChar32>(c));
    }
    return out;
}

// A record is valid only if heard, intended, source and id are strings, "at" is a number and
// "sure" is a boolean. Any other shape yields nothing.
std::optional<QMVoiceDictionary::Taught> decodeTaught(std::string_view bytes) {
    const json j = platform::JsonText::parse(bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto str = [&](const char* k) -> const json* {
        auto it = j.find(k);
        return it != j.end() && it->is_string() ? &*it : nullptr;
    };
    const auto at = j.find("at");
    const auto sure = j.find("sure");
    const json *h = str("heard"), *i = str("intended"), *s = str("source"), *id = str("id");
    if (!h || !i || !s || !id || at == j.end() || !at->is_number() || sure == j.end() || !sure->is_boolean())
        return std::nullopt;
    return QMVoiceDictionary::Taught{h->get<std::string>(), i->get<std::string>(), s->get<std::string>(),
                                     at->get<double>(), id->get<std::string>(), sure->get<bool>()};
}

std::string encodeTaught(const QMVoiceDictionary::Taught& t) {
    json j = json::object();
    j["heard"] = t.heard;
    j["intended"] = t.intended;
    j["source"] = t.source;
    j["at"] = t.at;
    j["id"] = t.id;
    j["sure"] = t.sure;
    return j.dump();
}

bool recordRule(const std::string& heard, const std::string& intended) {
    return QMVoiceLearn::isTeachable(heard, intended) && vt::characterCount(heard) < 60 &&
           vt::characterCount(intended) < 60 && QMVoiceLearn::alike(heard, intended) >= 0.5;
}

// The fallback is the caller's "now", so a file whose time cannot be read looks zero seconds old
// and is never swept.
double modificationSeconds(const fs::path& file, double fallback) {
    std::error_code ec;
    const auto t = fs::last_write_time(file, ec);
    if (ec) return fallback;
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

}  // namespace

// Only the heard side is lower-cased, so "Wendell" and "wendell" taught to "Wendel" are one
// lesson, while different intended casings stay separate lessons.
QMVoiceLearn::Pair QMVoiceDictionary::Taught::lesson() const { return {vt::lower(heard), intended}; }

fs::path QMVoiceDictionary::fileURL() { return fs::path(platform::Paths::home()) / ".murmelo" / "formatting.json"; }
fs::path QMVoiceDictionary::inboxURL() { return QMVoiceFile::folder() / "taught"; }

// ---- Shared dictionary ----

QMVoiceDictionary::Words QMVoiceDictionary::read(const fs::path& file, const std::optional<fs::path>& inbox) {
    Words words;
    if (const auto bytes = readFile(file)) {
        const json j = platform::JsonText::parse(*bytes);
        if (!j.is_discarded() && j.is_object()) {
            if (auto v = j.find("vocabulary"); v != j.end() && v->is_array()) {
                for (const auto& e : *v) {
                    if (!e.is_string()) continue;
                    auto w = e.get<std::string>();
                    // Empty entries, non-strings and entries of 60 or more characters are dropped
                    // one by one; the rest of the list is still read.
                    if (!w.empty() && vt::characterCount(w) < 60) words.vocabulary.push_back(std::move(w));
                }
            }
            // If any substitution is not an object, the whole list is ignored.
            if (auto s = j.find("substitutions"); s != j.end() && s->is_array() &&
                                                   std::all_of(s->begin(), s->end(), [](const json& e) { return e.is_object(); })) {
                for (const auto& e : *s) {
                    auto flag = [&](const char* k) {
                        auto it = e.find(k);
                        return it != e.end() && it->is_boolean() && it->get<bool>();
                    };
                    if (flag("snippet") || flag("mention")) continue;
                    auto h = e.find("heard");
                    auto i = e.find("intended");
                    if (h == e.end() || i == e.end() || !h->is_string() || !i->is_string()) continue;
                    auto heard = h->get<std::string>();
                    auto intended = i->get<std::string>();
                    // Intended texts starting with '@' are skipped even when they carry no mention
                    // flag.
                    if (heard.empty() || intended.empty() || intended[0] == '@') continue;
                    words.corrections.push_back({std::move(heard), std::move(intended), flag("matchCase")});
                }
            }
        }
    }
    if (!inbox || learningIsOff(*inbox)) return words;
    std::vector<Taught> records;
    for (auto& l : pending(*inbox)) records.push_back(std::move(l.taught));
    // A taught pair is skipped when the config already corrects the same heard text in any case,
    // so config entries always win.
    for (const auto& r : sure(records, platform::Clock::now())) {
        const bool known = std::any_of(words.corrections.begin(), words.corrections.end(),
                                       [&](const Correction& c) { return vt::equalIgnoringCase(c.heard, r.heard); });
        if (known) continue;
        words.corrections.push_back({r.heard, r.intended, false});
        const auto sc = vt::scalars(r.intended);
        // Only an intended text that starts with a capital letter joins the vocabulary, and it is
        // also reported in justTaught, once per case-insensitive spelling.
        if (!sc.empty() && vt::isUpperScalar(sc[0]) &&
            std::none_of(words.vocabulary.begin(), words.vocabulary.end(),
                         [&](const std::string& v) { return vt::equalIgnoringCase(v, r.intended); })) {
            words.vocabulary.push_back(r.intended);
            words.justTaught.push_back(r.intended);
        }
    }
    return words;
}

std::string QMVoiceDictionary::correct(const std::string& text, const std::vector<Correction>& corrections) {
    std::vector<const Correction*> order;
    for (const auto& c : corrections) order.push_back(&c);
    // Longer heard texts are tried first, so they claim their span before a shorter text inside
    // them can. Ties are ordered by reverse byte order only to make the result repeatable.
    std::stable_sort(order.begin(), order.end(), [](const Correction* a, const Correction* b) {
        const auto la = vt::characterCount(a->heard), lb = vt::characterCount(b->heard);
        if (la != lb) return la > lb;
        return a->heard > b->heard;
    });
    const icu::UnicodeString input = u16(text);
    icu::UnicodeString folded = input;
    folded.foldCase();
    struct Claim {
        int32_t start, end;
        const std::string* intended;
    };
    std::vector<Claim> claims;
    for (const Correction* c : order) {
        if (c->heard.empty()) continue;
        const icu::UnicodeString heard = u16(c->heard);
        // A plain substring test on the original text, or on the case-folded text, skips compiling
        // a regex for corrections that cannot match.
        if (c->matchCase) {
            if (input.indexOf(heard) < 0) continue;
        } else {
            icu::UnicodeString h = heard;
            h.foldCase();
            if (folded.indexOf(h) < 0) continue;
        }
        // The lookbehind and lookahead reject a match touching a letter or digit, so "bill" never
        // matches inside "billing" or "bills".
        icu::UnicodeString pattern = u"(?<![\\p{L}\\p{N}])";
        pattern += escapedPattern(c->heard);
        pattern += u"(?![\\p{L}\\p{N}])";
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(
            new icu::RegexMatcher(pattern, input, c->matchCase ? 0 : UREGEX_CASE_INSENSITIVE, status));
        if (U_FAILURE(status)) continue;
        while (m->find(status) && U_SUCCESS(status)) {
            const int32_t s = m->start(status), e = m->end(status);
            const bool overlaps =
                std::any_of(claims.begin(), claims.end(), [&](const Claim& k) { return s < k.end && k.start < e; });
            // A match overlapping an earlier claim is dropped. In "pay the bill of sale", "bill of
            // sale" claims 8 to 20 first, and "bill" at 8 to 12 then overlaps it.
            if (!overlaps && e > s) claims.push_back({s, e, &c->intended});
        }
    }
    if (claims.empty()) return text;
    // Replacing from the last claim backwards keeps the earlier offsets valid. Because every match
    // was found in the original input, a replacement is never matched again, so there is no
    // chaining.
    std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.start > b.start; });
    icu::UnicodeString out = input;
    for (const auto& k : claims) out.replace(k.start, k.end - k.start, u16(*k.intended));
    return toUtf8(out);
}

std::vector<QMVoiceDictionary::Correction> QMVoiceDictionary::spellings(
    const std::vector<Correction>& corrections, const QMVoiceLearn::EnglishWordTest& isEnglishWord) {
    // Removes whitespace, apostrophes and hyphens, so "kater ina" compares as "katerina".
    auto letters = [](const std::string& x) {
        std::u32string out;
        for (char32_t c : vt::scalars(x))
            if (!vt::isWhitespaceScalar(c) && c != U'\'' && c != U'\u2019' && c != U'-') out.push_back(c);
        return vt::fromScalars(out);
    };
    auto allLetters = [](const std::string& x) {
        const auto cs = vt::characters(x);
        return std::all_of(cs.begin(), cs.end(), [](const std::string& c) { return vt::isLetter(c); });
    };
    std::vector<Correction> out;
    for (const auto& c : corrections) {
        const auto h = letters(c.heard), i = letters(c.intended);
        // Kept pairs have at least 3 letters heard and at most 40 characters intended, both sides
        // all letters, a difference beyond case and an alike score of 0.5 or more. Of those, a
        // phrase is always kept and a single word only when it is not an English word.
        if (vt::characterCount(h) < 3 || vt::characterCount(c.intended) > 40) continue;
        if (!allLetters(h) || !allLetters(i)) continue;
        if (vt::lower(h) == vt::lower(i)) continue;
        if (QMVoiceLearn::alike(h, i) < 0.5) continue;
        const auto sc = vt::scalars(c.heard);
        const bool phrase = std::any_of(sc.begin(), sc.end(), [](char32_t ch) { return vt::isWhitespaceScalar(ch); });
        if (phrase || !isEnglishWord(c.heard)) out.push_back(c);
    }
    return out;
}

// ---- Taught inbox ----

bool QMVoiceDictionary::mayTeach(const QMVoiceLearn::Pair& pair) { return recordRule(pair.heard, pair.intended); }

std::vector<fs::path> QMVoiceDictionary::files(const fs::path& inbox) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(inbox, ec), end;
    if (ec) return {};
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto name = it->path().filename().string();
        // Hidden files and anything not ending in ".json" are ignored. Record names start with a
        // millisecond count, so the name sort is oldest first while those counts have equal
        // digits, and the cap then keeps the oldest.
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0 && name[0] != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (names.size() > listingCap) names.resize(listingCap);
    std::vector<fs::path> out;
    for (const auto& n : names) out.push_back(inbox / n);
    return out;
}

std::vector<QMVoiceDictionary::Listed> QMVoiceDictionary::pending(const fs::path& inbox) {
    std::vector<Listed> out;
    for (const auto& file : files(inbox)) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        // Empty files and files over 4095 bytes are skipped without being read.
        if (ec || size < 1 || size > 4095) continue;
        const auto bytes = readFile(file);
        if (!bytes) continue;
        auto t = decodeTaught(*bytes);
        if (!t || !recordRule(t->heard, t->intended)) continue;
        out.push_back({file, std::move(*t)});
    }
    return out;
}

// Each lesson is judged once, over all its records. One record flagged sure settles it; otherwise
// at least two distinct ids seen within forgetAfter of now are needed, and the last record of the
// group is returned.
std::vector<QMVoiceDictionary::Taught> QMVoiceDictionary::sure(const std::vector<Taught>& records, double now) {
    std::vector<Taught> out;
    std::set<std::pair<std::string, std::string>> done;
    for (const auto& r : records) {
        const auto lesson = r.lesson();
        if (!done.insert({lesson.heard, lesson.intended}).second) continue;
        std::vector<const Taught*> group;
        for (const auto& o : records)
            if (o.lesson() == lesson) group.push_back(&o);
        const auto flagged = std::find_if(group.begin(), group.end(), [](const Taught* t) { return t->sure; });
        if (flagged != group.end()) {
            out.push_back(**flagged);
            continue;
        }
        std::set<std::string> ids;
        for (const Taught* t : group)
            if (now - t->at <= forgetAfter) ids.insert(t->id);
        if (ids.size() >= 2) out.push_back(*group.back());
    }
    return out;
}

QMVoiceDictionary::Taken QMVoiceDictionary::teach(const QMVoiceLearn::Pair& pair, const std::string& source, bool sureFlag,
                                                  const fs::path& inbox, const std::string& id, double now) {
    // Pairs are checked before the learning marker, so a bad pair is refused even while learning
    // is off.
    if (!mayTeach(pair)) return Taken::refused;
    if (learningIsOff(inbox)) return Taken::refused;
    std::vector<Taught> all, same;
    const QMVoiceLearn::Pair lesson{vt::lower(pair.heard), pair.intended};
    for (auto& l : pending(inbox)) {
        if (l.taught.lesson() == lesson) same.push_back(l.taught);
        all.push_back(std::move(l.taught));
    }
    // A lesson that is already sure is answered at once and nothing is written.
    if (!sure(same, now).empty()) return Taken::sure;
    // The same id seen again for the same lesson means the same edit, so it adds no evidence and
    // no file.
    if (std::any_of(same.begin(), same.end(), [&](const Taught& t) { return t.id == id; })) return Taken::waiting;
    if (static_cast<int>(all.size()) >= maxPending) return Taken::refused;
    Taught record{pair.heard, pair.intended, source, now, id, sureFlag};
    const auto millis = static_cast<long long>(std::floor(now * 1000.0));
    // The millisecond prefix orders records by time in `files`; the UUID keeps two records from
    // the same millisecond apart.
    const fs::path file = inbox / (std::to_string(millis) + "-" + platform::Crypto::uuidString() + ".json");
    std::string bytes;
    try {
        bytes = encodeTaught(record);
    } catch (const json::exception&) {
        return Taken::refused;  // a text that is not valid UTF-8 cannot be encoded
    }
    if (!QMVoiceFile::write(bytes, file)) return Taken::refused;
    same.push_back(record);
    // The new record is judged together with the earlier ones, so a second id or a sure flag turns
    // it sure at once.
    return sure(same, now).empty() ? Taken::waiting : Taken::sure;
}

void QMVoiceDictionary::sweep(const fs::path& inbox, double now) {
    std::set<fs::path> valid;
    // A file is valid if `pending` would list it; only files that fail are candidates for removal.
    for (const auto& l : pending(inbox)) valid.insert(l.file);
    for (const auto& file : files(inbox)) {
        if (valid.count(file)) continue;
        // Age is measured from the file's modification time, so a junk file is removed only once
        // it is older than junkAge.
        if (now - modificationSeconds(file, now) > junkAge) {
            std::error_code ec;
            fs::remove(file, ec);
        }
    }
}

void QMVoiceDictionary::settle(const fs::path& file, const Taught& record, const std::string& outcome, double now) {
    std::error_code ec;
    // The record file is removed first, so a record is dropped even when its log line cannot be
    // written.
    fs::remove(file, ec);
    json line = json::object();
    line["at"] = record.at;
    line["heard"] = record.heard;
    line["id"] = record.id;
    line["intended"] = record.intended;
    line["outcome"] = outcome;
    line["settled"] = now;
    line["source"] = record.source;
    std::string bytes;
    try {
        bytes = line.dump();
    } catch (const json::exception&) {
        return;  // text that cannot be serialised is not logged
    }
    // The log sits two levels up from the record: a record in "voice/taught" is logged to
    // "voice/learned.jsonl".
    QMVoiceFile::append(bytes, file.parent_path().parent_path() / "learned.jsonl");
}

bool QMVoiceDictionary::learningIsOff(const fs::path& inbox) {
    std::error_code ec;
    // The marker lives beside the inbox folder, not inside it, so the listing of taught files
    // never sees it.
    return fs::exists(inbox.parent_path() / "learning-off", ec);
}

void QMVoiceDictionary::setLearning(bool on, const fs::path& inbox) {
    const fs::path marker = inbox.parent_path() / "learning-off";
    if (on) {
        std::error_code ec;
        fs::remove(marker, ec);
    } else {
        QMVoiceFile::write("off\n", marker);
    }
}

}  // namespace murmelo

namespace murmelo {

void QMVoiceDictionary::checks(const Reporter& report) {
    using C = Correction;
    const QMVoiceLearn::EnglishWordTest english = [](const std::string& w) {
        const auto l = vt::lower(w);
        return l == "there" || l == "their" || l == "bill";
    };
    report("dictionary: longest heard phrase first",
           correct("pay the bill of sale", {{"bill", "invoice"}, {"bill of sale", "deed"}}) == "pay the deed");
    report("dictionary: DECOY whole words only",
           correct("billing bills", {{"bill", "invoice"}}) == "billing bills");
    report("dictionary: any case, intended as written",
           correct("Ask KATRIN, then katrin.", {{"katrin", "Katrien"}}) == "Ask Katrien, then Katrien.");
    // "beta" is replaced by "gamma" only where it was heard, not where "alpha" became "beta".
    report("dictionary: DECOY no chaining", correct("alpha beta", {{"alpha", "beta"}, {"beta", "gamma"}}) == "beta gamma");
    report("dictionary: untouched text", correct("nothing here", {{"katrin", "Katrien"}}) == "nothing here");
    const std::vector<C> hints{{"12 main street", "12 Main St."}, {"best", "Best, Ann"}, {"paris", "Paris"},
                               {"jo", "Jon"},                   {"kater ina", "Katarina"}, {"siobahn", "Siobhan"},
                               {"there", "their"}};
    report("dictionary: spelling hints only for names and phrases",
           spellings(hints, english) == std::vector<C>{{"kater ina", "Katarina"}, {"siobahn", "Siobhan"}});

    const fs::path scratch =
        fs::path(platform::Paths::temporaryDirectory()) / ("voice-dictionary-check-" + platform::Crypto::uuidString());
    const fs::path config = scratch / "formatting.json";
    const fs::path inbox = scratch / "voice" / "taught";
    const double now = platform::Clock::now();
    QMVoiceFile::write(
        R"({"vocabulary":["Anouk",7,""],"substitutions":[{"heard":"katrin","intended":"Katrien"},)"
        R"({"heard":"sig","intended":"Best, Ann","snippet":true},{"heard":"at bram","intended":"@bram","mention":true}]})",
        config);
    const Words plain = read(config, std::nullopt);
    // The number and the empty string are dropped from the vocabulary, and the flagged snippet and
    // mention are skipped.
    report("dictionary: reads words and corrections, not snippets or mentions",
           plain.vocabulary == std::vector<std::string>{"Anouk"} &&
               plain.corrections == std::vector<C>{{"katrin", "Katrien"}} && plain.justTaught.empty());
    report("dictionary: DECOY a missing file reads empty", read(scratch / "missing.json", std::nullopt) == Words{});

    const bool taught = teach({"zenobya", "Zenobia"}, "hollo-mac", true, inbox, platform::Crypto::uuidString(), now) ==
                        Taken::sure;
    const Words withTaught = read(config, inbox);
    report("dictionary: a sure taught pair shows on the next read",
           taught && withTaught.corrections.back() == C{"zenobya", "Zenobia"} &&
               withTaught.vocabulary.back() == "Zenobia" && withTaught.justTaught == std::vector<std::string>{"Zenobia"});
    teach({"Katrin", "Katrina"}, "hollo-mac", true, inbox, platform::Crypto::uuidString(), now);
    // "Katrin" matches the config's "katrin" in any case, so the taught pair is ignored and the
    // count stays at the config entry plus Zenobia.
    report("dictionary: DECOY a taught pair for a known heard text adds nothing",
           read(config, inbox).corrections.size() == 2);

    setLearning(false, inbox);
    const bool offRefused =
        teach({"maartje", "Maartje"}, "hollo-mac", true, inbox, platform::Crypto::uuidString(), now) == Taken::refused &&
        read(config, inbox).corrections.size() == 1;
    setLearning(true, inbox);
    report("dictionary: DECOY learning off teaches and reads nothing",
           offRefused && read(config, inbox).corrections.size() == 2);

    const std::string id = platform::Crypto::uuidString();
    // The second call with the same id finds its own earlier record and stays waiting without
    // writing.
    const bool once = teach({"wendell", "Wendel"}, "hollo-mac", false, inbox, id, now) == Taken::waiting &&
                      teach({"wendell", "Wendel"}, "hollo-mac", false, inbox, id, now) == Taken::waiting;
    const bool twice =
        teach({"Wendell", "Wendel"}, "murmelo-mac", false, inbox, platform::Crypto::uuidString(), now) == Taken::sure;
    report("dictionary: one edit counts once, a second app makes it sure", once && twice);
    report("dictionary: DECOY case only and unlike words are not taught",
           teach({"anouk", "Anouk"}, "hollo-mac", true, inbox, id, now) == Taken::refused &&
               teach({"monday", "Tuesday"}, "hollo-mac", true, inbox, id, now) == Taken::refused);

    // The first sighting is almost 100 days old, so the check expects it to fall outside
    // forgetAfter and leave only one recent id.
    const std::vector<Taught> aged{{"marjan", "Marian", "a", 1, "x", false},
                                   {"marjan", "Marian", "b", 100 * 86400.0 - 86400.0, "y", false}};
    report("dictionary: DECOY an old sighting does not count", sure(aged, 100 * 86400.0).empty());

    auto listed = pending(inbox);
    const auto before = listed.size();
    if (!listed.empty()) settle(listed.front().file, listed.front().taught, "added", now);
    const auto log = readFile(scratch / "voice" / "learned.jsonl").value_or("");
    report("dictionary: settling removes the record and logs it",
           before > 0 && pending(inbox).size() == before - 1 &&
               log.find("\"source\":\"" + listed.front().taught.source + "\"") != std::string::npos);

    // The leading zeros sort this file first. Its body lacks the required fields, and its
    // modification time is set three days back so the check expects it to be older than junkAge.
    const fs::path junk = inbox / "0000000000000-junk.json";
    QMVoiceFile::write("{\"heard\":1}", junk);
    platform::Files::setModificationTime(junk.string(), now - 3 * 86400.0);
    const auto valid = pending(inbox).size();
    sweep(inbox, now);
    report("dictionary: a sweep removes old junk, never a record",
           !fs::exists(junk) && pending(inbox).size() == valid && valid > 0);

    std::error_code ec;
    fs::remove_all(scratch, ec);
}

}  // namespace murmelo
