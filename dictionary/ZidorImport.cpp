// Reading Zidor Flow's dictionary and folding it into the configuration.
#include "dictionary/ZidorImport.h"

#include "dictionary/ReadOnlyDatabase.h"
#include "format/UnicodeText.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <sqlite3.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace murmelo {

namespace ut = unicode_text;

namespace {

// Reasons stored with each dropped entry; the list is returned with the harvest.
const char* const duplicateReason = "exact duplicate of an entry already read (the same row exists in more than one Zidor dictionary)";
const char* const sameRuleReason = "same rule as an entry already read, differing only in capitalization";
const char* const upgradedReason = "already present as a correction; that entry was upgraded to a mention instead";
const char* const tokenReason = "a command or channel token, not a spoken word";

// Column text as UTF-8, bad sequences replaced by U+FFFD; nothing for NULL.
std::optional<std::string> column(sqlite3_stmt* stmt, int index) {
    // A NULL column gives nothing; the byte length comes from sqlite3_column_bytes for the same
    // column, and the round trip through UTF-16 replaces bad sequences.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    if (!text) return std::nullopt;
    const std::string raw(text, static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
    return ut::u8(ut::u16(raw));
}

// False for an empty string instead of reading past it.
bool startsWith(const std::string& s, char c) { return !s.empty() && s[0] == c; }

std::string trimmed(std::string_view s) { return ut::trimWhitespace(s); }

}  // namespace

std::string ZidorImport::defaultStore() {
    return platform::Paths::join(platform::Paths::applicationSupport(), "Zidor Flow/flow.sqlite");
}

bool ZidorImport::storeExists(const std::string& path) { return platform::Files::exists(path); }

// Reduces rows to pair keys and lower-cased words so deleted and live rows can be compared; a row
// with a replacement gives its pair and both words, "@sam" alone gives the pair "at sam"→"@sam",
// and "/x" or "#x" give nothing.
ZidorImport::Footprint ZidorImport::footprint(const std::vector<Row>& rows) {
    Footprint out;
    for (const Row& r : rows) {
        const std::string phrase = trimmed(r.phrase);
        const std::string replacement = trimmed(r.replacement.value_or(""));
        if (phrase.empty()) continue;
        if (!replacement.empty()) {
            out.pairs.insert(FormatterConfig::pairKey(phrase, replacement));
            out.words.insert(ut::lower(replacement));
            out.words.insert(ut::lower(phrase));
        } else if (startsWith(phrase, '@') && phrase.size() > 1) {
            out.pairs.insert(FormatterConfig::pairKey("at " + phrase.substr(1), phrase));
        } else if (!startsWith(phrase, '/') && !startsWith(phrase, '#')) {
            out.words.insert(ut::lower(phrase));
        }
    }
    return out;
}

std::optional<ZidorImport::Harvest> ZidorImport::read(const std::string& path) {
    // Gives nothing when the store is missing, cannot be opened, the query cannot be prepared, or
    // the read stops early.
    if (!storeExists(path)) return std::nullopt;
    Harvest h;
    h.source = path;
    bool immutable = false;
    sqlite3* db = ReadOnlyDatabase::open(path, true, &immutable);
    if (!db) return std::nullopt;
    h.usedImmutableFallback = immutable;

    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, mainQuery, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return std::nullopt;
    }
    struct Accepted {
        std::string phrase;
        std::optional<std::string> replacement;
        bool snippet;
    };
    std::vector<Accepted> accepted;
    std::unordered_set<std::string> rowKeys;
    std::unordered_map<std::string, std::unordered_set<std::string>> spellings;
    int rc;
    // Rows with a NULL or blank phrase are skipped without counting in rowsSeen.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto raw = column(stmt, 0);
        if (!raw) continue;
        const std::string phrase = trimmed(*raw);
        if (phrase.empty()) continue;
        const auto replacement = column(stmt, 1);
        const bool snippet = sqlite3_column_int(stmt, 2) == 1;
        ++h.rowsSeen;
        // The NUL separator keeps ("ab","c") and ("a","bc") apart; a NULL replacement keys like an
        // empty one.
        std::string rowKey = phrase;
        rowKey.push_back('\0');
        rowKey += replacement.value_or("");
        if (!rowKeys.insert(rowKey).second) {
            h.dropped.push_back({phrase, duplicateReason});
            continue;
        }
        accepted.push_back({phrase, replacement, snippet});
        // Collects each distinct capitalization of a phrase; the count decides matchCase below.
        spellings[ut::lower(phrase)].insert(phrase);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        // A read that stopped part-way would make every unread row look retired.
        sqlite3_close(db);
        return std::nullopt;
    }

    std::vector<Row> deleted;
    sqlite3_stmt* gone = nullptr;
    // If the deleted-rows query cannot be prepared, deleted stays empty and nothing is retired.
    if (sqlite3_prepare_v2(db, deletedQuery, -1, &gone, nullptr) == SQLITE_OK) {
        while (sqlite3_step(gone) == SQLITE_ROW) {
            auto phrase = column(gone, 0);
            if (phrase) deleted.push_back({*phrase, column(gone, 1)});
        }
    }
    sqlite3_finalize(gone);
    sqlite3_close(db);

    // An immutable open may see a file mid-write: nothing is retired on what it read.
    if (!deleted.empty() && !immutable) {
        std::vector<Row> live;
        for (const auto& a : accepted) live.push_back({a.phrase, a.replacement});
        // Retired means in the deleted footprint but not the live one: a deleted "teh"→"the"
        // retires that pair, but not the word "the" if a live row still holds it.
        const Footprint was = footprint(deleted), is = footprint(live);
        std::set_difference(was.pairs.begin(), was.pairs.end(), is.pairs.begin(), is.pairs.end(),
                            std::inserter(h.retiredPairs, h.retiredPairs.end()));
        std::set_difference(was.words.begin(), was.words.end(), is.words.begin(), is.words.end(),
                            std::inserter(h.retiredWords, h.retiredWords.end()));
    }

    // Maps a rule key to its index in h.substitutions so a later "@name" row can upgrade that
    // entry.
    std::unordered_map<std::string, size_t> rules;
    for (const auto& a : accepted) {
        const std::string text = trimmed(a.replacement.value_or(""));
        if (!text.empty()) {
            // With two or more capitalizations of a phrase, such as "Bob" and "bob", each keeps
            // its own case-sensitive rule; otherwise the key is lower-cased and a second rule for
            // the same text is dropped.
            const bool matchCase = spellings[ut::lower(a.phrase)].size() >= 2;
            std::string key = matchCase ? a.phrase : ut::lower(a.phrase);
            key.push_back('\0');
            key += text;
            if (rules.count(key)) {
                h.dropped.push_back({a.phrase, sameRuleReason});
                continue;
            }
            rules.emplace(key, h.substitutions.size());
            h.substitutions.emplace_back(a.phrase, text, matchCase, a.snippet, false);
            if (a.snippet) ++h.snippets;
        } else if (startsWith(a.phrase, '@') && a.phrase.size() > 1) {
            const std::string name = a.phrase.substr(1);
            std::string key = "at " + ut::lower(name);
            key.push_back('\0');
            key += a.phrase;
            if (const auto it = rules.find(key); it != rules.end()) {
                Substitution& s = h.substitutions[it->second];
                if (!s.mention) {
                    s.mention = true;
                    ++h.mentions;
                }
                h.dropped.push_back({a.phrase, upgradedReason});
                continue;
            }
            rules.emplace(key, h.substitutions.size());
            h.substitutions.emplace_back("at " + name, a.phrase, false, false, true);
            ++h.mentions;
        } else if (startsWith(a.phrase, '/') || startsWith(a.phrase, '#')) {
            h.dropped.push_back({a.phrase, tokenReason});
        } else {
            h.vocabulary.push_back(a.phrase);
        }
    }
    return h;
}

// Keys the account base lists as removed and still reports gone; no base gives an empty set.
std::set<std::string> ZidorImport::accountGone(const std::optional<DictionarySync::Blob>& base) {
    std::set<std::string> out;
    if (!base) return out;
    for (const auto& [key, date] : base->removed)
        if (base->isGone(key)) out.insert(key);
    return out;
}

ZidorImport::MergeResult ZidorImport::merge(const Harvest& harvest, FormatterConfig& config,
                                            const std::optional<DictionarySync::Blob>& accountBase) {
    MergeResult result;
    const std::set<std::string> gone = accountGone(accountBase);

    std::vector<Substitution> kept;
    // Pairs retired in the source are removed first and reported in result.removed.
    for (const auto& s : config.substitutions) {
        if (harvest.retiredPairs.count(FormatterConfig::pairKey(s.heard, s.intended)))
            result.removed.push_back(s.heard + " -> " + s.intended);
        else
            kept.push_back(s);
    }
    config.substitutions = std::move(kept);

    const std::unordered_set<std::string> declined(config.declined.begin(), config.declined.end());
    std::unordered_set<std::string> heard;
    for (const auto& s : config.substitutions) heard.insert(ut::lower(s.heard));
    // kept counts distinct lower-cased heard phrases, not entries.
    result.kept = static_cast<int>(heard.size());

    for (const auto& s : harvest.substitutions) {
        // An existing heard phrase wins over any harvest entry for it, in any letter case;
        // declined and account-gone pairs are skipped too.
        if (heard.count(ut::lower(s.heard))) continue;
        if (declined.count(FormatterConfig::pairKey(s.heard, s.intended))) continue;
        if (gone.count("s:" + DictionarySync::subKey(s))) continue;
        config.substitutions.push_back(s);
        ++result.added;
    }

    std::unordered_map<std::string, std::string> mentions;
    for (const auto& s : harvest.substitutions)
        if (s.mention) mentions.emplace(ut::lower(s.heard), s.intended);  // the first of a phrase counts
    int upgraded = 0;
    // An existing entry becomes a mention only when its intended text matches the harvest's
    // exactly.
    for (auto& s : config.substitutions) {
        if (s.mention) continue;
        const auto it = mentions.find(ut::lower(s.heard));
        if (it != mentions.end() && it->second == s.intended) {
            s.mention = true;
            ++upgraded;
        }
    }
    if (upgraded > 0)
        std::cout << "  upgraded " << upgraded << " existing entries to mentions (adds the possessive "
                  << "guard; the mapping is unchanged)\n";

    std::unordered_set<std::string> meant;
    for (const auto& s : config.substitutions) meant.insert(ut::lower(s.intended));
    std::vector<std::string> keptWords;
    for (const auto& w : config.vocabulary) {
        const std::string low = ut::lower(w);
        // A retired word stays while some substitution still produces it.
        if (harvest.retiredWords.count(low) && !meant.count(low)) result.removed.push_back(w);
        else keptWords.push_back(w);
    }

    std::vector<std::string> candidates = keptWords;
    std::vector<std::string> offered = harvest.vocabulary;
    for (const auto& s : harvest.substitutions) offered.push_back(s.intended);
    for (const auto& w : offered) {
        const std::string t = trimmed(w);
        if (declined.count(FormatterConfig::wordKey(w)) || declined.count(FormatterConfig::wordKey(t)) ||
            gone.count(FormatterConfig::wordKey(t)))
            continue;
        candidates.push_back(w);
    }
    std::map<std::string, std::string> byKey;
    auto hasUpper = [](const std::string& s) {
        const icu::UnicodeString u = ut::u16(s);
        for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
            if (ut::isUppercase(u.char32At(i))) return true;
        return false;
    };
    // Drops empty, multi-line and token words and those over 40 characters, then keeps one per
    // lower-cased key, preferring a spelling with an upper-case letter: "zenobia" then "Zenobia"
    // keeps "Zenobia".
    for (const auto& w : candidates) {
        const std::string t = trimmed(w);
        if (t.empty() || t.find('\n') != std::string::npos || startsWith(t, '@') || startsWith(t, '/') ||
            startsWith(t, '#') || ut::graphemeCount(ut::u16(t)) > 40)
            continue;
        const std::string key = ut::lower(t);
        const auto it = byKey.find(key);
        if (it == byKey.end()) byKey.emplace(key, t);
        else if (!hasUpper(it->second) && hasUpper(t)) it->second = t;
    }
    std::vector<std::string> vocabulary;
    for (const auto& [k, w] : byKey) vocabulary.push_back(w);
    std::sort(vocabulary.begin(), vocabulary.end());  // UTF-8 bytes sort in code-point order
    config.vocabulary = std::move(vocabulary);
    // Net growth, never below zero: 5 kept words and 8 final ones give 3.
    result.vocab = std::max(0, static_cast<int>(config.vocabulary.size()) - static_cast<int>(keptWords.size()));
    return result;
}

// Chained callbacks: no harvest ends with a default outcome, an unavailable account ends waiting
// with its reason, and otherwise the configuration and account base are loaded only after the
// account round and merged.
void ZidorImport::automaticPass(const std::function<void(std::function<void(std::optional<Harvest>)>)>& harvest,
                                const std::function<void(std::function<void(const AccountRound&)>)>& accountRound,
                                const std::function<FormatterConfig()>& load,
                                const std::function<std::optional<DictionarySync::Blob>()>& base,
                                const std::function<void(PassOutcome)>& done) {
    harvest([accountRound, load, base, done](std::optional<Harvest> read) {
        if (!read) {
            done(PassOutcome{});
            return;
        }
        accountRound([read = std::move(*read), load, base, done](const AccountRound& round) {
            PassOutcome out;
            if (round.kind == AccountRound::Kind::unavailable) {
                out.kind = PassOutcome::Kind::waitingForAccount;
                out.reason = round.reason;
                done(std::move(out));
                return;
            }
            out.kind = PassOutcome::Kind::merged;
            out.config = load();
            const auto agreed = base();
            out.result = merge(read, out.config, agreed);
            done(std::move(out));
        });
    });
}

}  // namespace murmelo
