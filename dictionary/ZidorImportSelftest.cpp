// The import's own checks on a small fixture database: reading, merging, the phone's deletions, the
// pass's waiting for the account and the status line.
#include "dictionary/ZidorImport.h"

#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace murmelo {

// Live rows cover corrections, plain words, a snippet, an '@' handle, a slash command, two case
// spellings of one phrase and a blank phrase. Rows with isDeleted 1 are the deletions; some of
// those phrases also have a live row, so a phrase can be retired and live at once.
const char* ZidorImport::fixtureSQL() {
    return "CREATE TABLE Dictionary (id TEXT PRIMARY KEY, phrase TEXT NOT NULL, replacement TEXT,\n"
           "  isDeleted INTEGER DEFAULT 0, isSnippet INTEGER DEFAULT 0);"
           "INSERT INTO Dictionary (id, phrase, replacement, isDeleted, isSnippet) VALUES "
           "('1','Kalvern','Calvane',0,0),('2','Norvane',NULL,0,0),('3','okay','ok',0,0),('4','Okay','Ok',0,0),"
           "('5','bill bouquet','Orvelle Bistro',0,0),('6','bill','invoice',0,0),"
           "('7','Insert my address','40 Quarry Row',0,1),('8','deleted entry','should not appear',1,0),"
           "('9','   ','blank phrase',0,0),('10','vocabonly','',0,0),('11','@Tobrin',NULL,0,0),"
           "('12','/giphy',NULL,0,0),('13','At Vessa','@Vessa',0,0),('14','VESSA','Vessa',0,0),"
           "('20','Dorvan','Dorwin',1,0),('21','Vantor Suites',NULL,1,0),('22','kalvernx','Calvanex',1,0),"
           "('23','kalvernx',NULL,0,0),('24','QXV',NULL,1,0),('25','QXV',NULL,0,0),('26','@Marlu',NULL,1,0),"
           "('27','Declined Word',NULL,0,0),('28','declined heard','Declined Target',0,0);";
}

namespace {

using Blob = DictionarySync::Blob;

// Matches case-insensitively and returns the first match. The pointer points into c.substitutions
// and is invalid once that vector changes.
const Substitution* heardAs(const FormatterConfig& c, const std::string& heard) {
    for (const auto& s : c.substitutions)
        if (unicode_text::lower(s.heard) == unicode_text::lower(heard)) return &s;
    return nullptr;
}
// Unlike heardAs, this compares words exactly, so a different case does not match.
bool hasWord(const std::vector<std::string>& v, const std::string& w) { return std::find(v.begin(), v.end(), w) != v.end(); }
std::string describe(const Substitution& s) {
    return s.heard + " -> " + s.intended + (s.matchCase ? " (match case)" : "") + (s.mention ? " (mention)" : "");
}
std::string list(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& w : v) out += (out.empty() ? "" : ", ") + w;
    return "[" + out + "]";
}
// Erases only the first exact match, straight from the vector rather than through removeWord,
// which the decline checks use instead.
void dropWord(FormatterConfig& c, const std::string& word) {
    const auto it = std::find(c.vocabulary.begin(), c.vocabulary.end(), word);
    if (it != c.vocabulary.end()) c.vocabulary.erase(it);
}
// Removes every substitution whose heard matches case-insensitively, again without going through
// removeSubstitution.
void dropHeard(FormatterConfig& c, const std::string& heard) {
    c.substitutions.erase(std::remove_if(c.substitutions.begin(), c.substitutions.end(),
                                         [&](const Substitution& s) {
                                             return unicode_text::lower(s.heard) == unicode_text::lower(heard);
                                         }),
                          c.substitutions.end());
}

}  // namespace

// The fixture path carries the process id so that runs side by side do not share a file. Only a
// failure to build or read the fixture ends the test early. After that, every check runs, and each
// failure only clears ok and prints its line.
bool ZidorImport::selftest() {
    const std::string path = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                                   "murmelo-zidor-fixture-" + std::to_string(::getpid()) + ".sqlite");
    // A leftover file from an earlier run with the same process id would make the fixture's CREATE
    // TABLE fail, so it is removed first.
    platform::Files::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // sqlite3_open can hand back a connection even when it fails, and that connection must
        // still be passed to sqlite3_close.
        sqlite3_close(db);
        std::cout << "FAIL zidor: could not build the fixture\n";
        platform::Files::remove(path);
        return false;
    }
    if (sqlite3_exec(db, fixtureSQL(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::cout << "FAIL zidor: fixture DDL failed: " << sqlite3_errmsg(db) << "\n";
        sqlite3_close(db);
        platform::Files::remove(path);
        return false;
    }
    // The connection is closed before read so that read opens the file on its own.
    sqlite3_close(db);
    const auto read = ZidorImport::read(path);
    if (!read) {
        std::cout << "FAIL zidor: could not read the fixture\n";
        platform::Files::remove(path);
        return false;
    }
    const Harvest& h = *read;
    bool ok = true;
    auto check = [&](const char* name, bool pass, const std::string& detail = {}) {
        if (pass) return;
        ok = false;
        std::cout << "FAIL zidor/" << name << (detail.empty() ? "" : ": " + detail) << "\n";
    };
    // The harvest is copied into a config only so that heardAs can search it.
    FormatterConfig harvested;
    harvested.substitutions = h.substitutions;
    harvested.vocabulary = h.vocabulary;

    // Reading.
    check("no-deleted", !heardAs(harvested, "deleted entry"), "a deleted row was imported");
    check("no-blank", std::none_of(h.substitutions.begin(), h.substitutions.end(),
                                   [](const Substitution& s) { return unicode_text::trimWhitespace(s.heard).empty(); }),
          "a blank phrase was imported");
    const Substitution* kalvern = heardAs(harvested, "Kalvern");
    check("substitution", kalvern && kalvern->intended == "Calvane");
    check("vocabulary", hasWord(h.vocabulary, "Norvane") && hasWord(h.vocabulary, "vocabonly"), "got " + list(h.vocabulary));
    check("empty-string-is-vocab", !heardAs(harvested, "vocabonly"), "an empty replacement became a substitution");
    const Substitution* snippet = heardAs(harvested, "Insert my address");
    check("snippet-flagged", snippet && snippet->snippet);
    check("snippet-count", h.snippets == 1, "counted " + std::to_string(h.snippets));
    const auto okay = std::find_if(h.substitutions.begin(), h.substitutions.end(),
                                   [](const Substitution& s) { return s.heard == "okay"; });
    // Two rows that differ only in case, each with its own replacement, must become
    // case-sensitive. Otherwise one would shadow the other.
    check("case-pair-strict", okay != h.substitutions.end() && okay->matchCase, "'okay'/'Okay' should be case-sensitive");
    const Substitution* vessa = heardAs(harvested, "At Vessa");
    // Here the two rows are different phrases, not two spellings of one phrase, so the entry must
    // stay case-insensitive.
    check("duplicate-is-not-a-case-pair", vessa && !vessa->matchCase,
          "'At Vessa' has one spelling and must stay case-insensitive; found " + (vessa ? describe(*vessa) : "nothing"));
    check("lone-entry-loose", kalvern && !kalvern->matchCase, "a lone entry should stay case-insensitive");
    // Returns -1 for a missing phrase. Because "bill bouquet" must also be found, a missing "bill"
    // still fails, since no found position is below -1.
    auto position = [&](const std::string& heard) {
        for (size_t i = 0; i < h.substitutions.size(); ++i)
            if (h.substitutions[i].heard == heard) return static_cast<long>(i);
        return -1L;
    };
    check("longest-first", position("bill bouquet") >= 0 && position("bill bouquet") < position("bill"),
          "'bill bouquet' must be applied before 'bill'");
    const auto tobrin = std::find_if(h.substitutions.begin(), h.substitutions.end(),
                                     [](const Substitution& s) { return s.intended == "@Tobrin"; });
    // The '@' handle row, which has no replacement, must come back as a spoken "at" phrase that
    // maps to the handle, flagged as a mention.
    check("mention-converted", tobrin != h.substitutions.end() && tobrin->heard == "at Tobrin" && tobrin->mention,
          "expected at Tobrin -> @Tobrin as a mention; found " +
              (tobrin != h.substitutions.end() ? describe(*tobrin) : std::string("nothing")));
    check("mention-not-vocabulary", !hasWord(h.vocabulary, "@Tobrin"),
          "an '@' cannot be heard, so it must never be a contextual string");
    check("drop-is-reported", std::any_of(h.dropped.begin(), h.dropped.end(), [](const Dropped& d) { return d.entry == "/giphy"; }),
          "a slash command was discarded without appearing in the dropped list");
    // Each row counted in rowsSeen must land in exactly one of substitutions, vocabulary or
    // dropped. A row skipped without a reason makes the sum come up short.
    const int accounted = static_cast<int>(h.substitutions.size() + h.vocabulary.size() + h.dropped.size());
    check("nothing-lost-in-silence", accounted == h.rowsSeen,
          std::to_string(h.rowsSeen) + " rows read but only " + std::to_string(h.substitutions.size()) + " subs + " +
              std::to_string(h.vocabulary.size()) + " vocab + " + std::to_string(h.dropped.size()) +
              " dropped are accounted for");

    // Merging.
    {
        FormatterConfig c;
        merge(h, c, std::nullopt);
        const std::string got = Formatter::apply("book bill bouquet and send the bill", c);
        check("end-to-end", got == "Book Orvelle Bistro and send the invoice", "got " + got);
    }
    {
        FormatterConfig c;
        // A correction the person already has for the same phrase must keep its own target after
        // the merge.
        c.substitutions.push_back({"Kalvern", "MY OWN CHOICE"});
        merge(h, c, std::nullopt);
        const bool kept = std::all_of(c.substitutions.begin(), c.substitutions.end(), [](const Substitution& s) {
            return unicode_text::lower(s.heard) != "kalvern" || s.intended == "MY OWN CHOICE";
        });
        check("additive-merge", kept, "the import overwrote a correction the person had already set");
    }
    {
        // These entries mirror the fixture's deleted rows, plus two entries with no fixture row at
        // all. The five expected removals are the retired correction, the mapping whose live row
        // lost its replacement, the retired mention, the retired word, and the word that only a
        // retired correction's target produced.
        FormatterConfig c;
        c.substitutions = {{"Dorvan", "Dorwin"}, {"kalvernx", "Calvanex"}, {"at Marlu", "@Marlu", false, false, true},
                           {"whisper flow", "Zidor Flow"}};
        c.vocabulary = {"Vantor Suites", "QXV", "Zidor Flow", "Dorwin"};
        const MergeResult r = merge(h, c, std::nullopt);
        const Substitution* dorvan = heardAs(c, "Dorvan");
        check("sync-removes-retired-correction", !dorvan, dorvan ? describe(*dorvan) : "");
        check("sync-removes-edited-mapping",
              std::none_of(c.substitutions.begin(), c.substitutions.end(),
                           [](const Substitution& s) { return s.intended == "Calvanex"; }),
              "kalvernx -> Calvanex stayed");
        check("sync-removes-retired-mention", !heardAs(c, "at Marlu"), "the handle @Marlu stayed");
        check("sync-removes-retired-word", !hasWord(c.vocabulary, "Vantor Suites"), "Vantor Suites stayed");
        check("sync-keeps-word-live-in-another-dictionary", hasWord(c.vocabulary, "QXV"),
              "QXV is live in another Zidor dictionary but was removed");
        check("sync-keeps-edited-phrase-as-word", hasWord(c.vocabulary, "kalvernx"),
              "the edited phrase is still live in Zidor as a word");
        check("sync-keeps-murmelo-own", heardAs(c, "whisper flow") && hasWord(c.vocabulary, "Zidor Flow"),
              "an entry Zidor never had was removed");
        check("sync-removes-word-only-a-retired-entry-meant", !hasWord(c.vocabulary, "Dorwin"),
              "a word seeded from a retired correction stayed");
        check("sync-reports-removals", r.removed.size() == 5, "reported " + list(r.removed));
    }
    {
        // Deleting through removeWord and removeSubstitution between two merges must stick on the
        // second merge and must survive an encode and decode as two declined entries.
        FormatterConfig c;
        merge(h, c, std::nullopt);
        const auto w = std::find(c.vocabulary.begin(), c.vocabulary.end(), "Declined Word");
        // Subtracting begin turns the iterator into the index that removeWord takes.
        if (w != c.vocabulary.end()) c.removeWord(w - c.vocabulary.begin());
        for (size_t i = 0; i < c.substitutions.size(); ++i)
            if (c.substitutions[i].heard == "declined heard") {
                c.removeSubstitution(static_cast<long>(i));
                // Stops at the first match, because removing an entry shifts the indexes that
                // follow it.
                break;
            }
        merge(h, c, std::nullopt);
        check("decline-word-sticks", !hasWord(c.vocabulary, "Declined Word"), "the sync re-added a deleted word");
        check("decline-correction-sticks", !heardAs(c, "declined heard"), "the sync re-added a deleted correction");
        check("decline-control", heardAs(c, "Kalvern") != nullptr, "an undeclined entry went missing");
        const auto bytes = c.encoded();
        const auto back = bytes ? FormatterConfig::decode(*bytes) : std::nullopt;
        check("decline-persists", back && back->declined.size() == 2,
              !back ? "config did not round-trip" : "declined after reload: " + list(back->declined));
    }

    // The phone's deletions reach this Mac through the account base, and the import honours them.
    const double t0 = 1'800'000'000.0;
    // Runs twice. In the crossed run the Mac also drops a word locally before its sync, so changes
    // from both sides meet in one round. dropHeard bypasses the decline record, so "bill bouquet"
    // counts as never had and must come back from the import.
    for (const bool crossed : {false, true}) {
        FormatterConfig mac;
        merge(h, mac, std::nullopt);
        dropHeard(mac, "bill bouquet");
        // Timeline: the first shared blob at t0, the phone's deletion of a word and a correction
        // at t0+60, the Mac's sync at t0+120, then the import against that synced base, then a
        // final sync at t0+180.
        const Blob agreed = DictionarySync::merge(std::nullopt, mac, std::nullopt, t0);
        FormatterConfig phone = agreed.config;
        for (size_t i = 0; i < phone.vocabulary.size(); ++i)
            if (phone.vocabulary[i] == "Norvane") phone.removeWord(static_cast<long>(i));
        for (size_t i = 0; i < phone.substitutions.size(); ++i)
            if (phone.substitutions[i].heard == "Kalvern") phone.removeSubstitution(static_cast<long>(i));
        const Blob account = DictionarySync::merge(agreed, phone, agreed, t0 + 60);
        if (crossed) dropWord(mac, "vocabonly");
        Blob synced = DictionarySync::merge(agreed, mac, account, t0 + 120);
        mac = synced.config;
        merge(h, mac, synced);
        synced = DictionarySync::merge(synced, mac, synced, t0 + 180);
        mac = synced.config;
        const std::string variant = crossed ? "crossed" : "plain";
        check(("iphone-delete-word-stays-deleted-" + variant).c_str(),
              !hasWord(mac.vocabulary, "Norvane") && !hasWord(synced.config.vocabulary, "Norvane"),
              "the Zidor import brought back a word deleted on the iPhone");
        check(("iphone-delete-correction-stays-deleted-" + variant).c_str(),
              !heardAs(mac, "Kalvern") && !heardAs(synced.config, "Kalvern"),
              "the Zidor import brought back a correction deleted on the iPhone");
        check(("iphone-delete-control-" + variant).c_str(), heardAs(mac, "bill bouquet") != nullptr,
              "an entry nobody deleted did not arrive from Zidor");
    }
    {
        FormatterConfig c;
        // The base holds the same word under two stamps a minute apart. The check expects the
        // later add back to win, so the word is imported.
        const Blob base(FormatterConfig(), {{"w:vocabonly", t0}}, {{"w:vocabonly", t0 + 60}});
        merge(h, c, base);
        check("account-re-add-is-not-a-delete", hasWord(c.vocabulary, "vocabonly"),
              "a word added back after its delete was held back as if still deleted");
    }

    // The pass waits for the account: by the round it gets.
    auto runPass = [&](const AccountRound& round, const std::optional<Blob>& base, const FormatterConfig& start) {
        std::optional<PassOutcome> outcome;
        automaticPass([&](auto give) { give(h); }, [&](auto answer) { answer(round); }, [&] { return start; },
                      [&] { return base; }, [&](PassOutcome o) { outcome = std::move(o); });
        return outcome;
    };
    // The phone adds a word and then deletes it, both after the Mac's last sync. The Mac's base is
    // either that old blob (stale) or none at all (nil), and in neither case may the import bring
    // the word back.
    for (const bool stale : {true, false}) {
        FormatterConfig mac;
        merge(h, mac, std::nullopt);
        dropWord(mac, "Norvane");
        dropHeard(mac, "bill bouquet");
        Blob account = DictionarySync::merge(std::nullopt, mac, std::nullopt, t0);
        const std::optional<Blob> macBase = stale ? std::optional(account) : std::nullopt;
        FormatterConfig phone = account.config;
        Blob phoneBase = account;
        phone.vocabulary.push_back("Norvane");
        account = DictionarySync::merge(phoneBase, phone, account, t0 + 60);
        phoneBase = account, phone = account.config;
        dropWord(phone, "Norvane");
        account = DictionarySync::merge(phoneBase, phone, account, t0 + 120);
        // A fresh round: the Mac syncs, then the pass merges with the new base, then two more syncs.
        Blob round = DictionarySync::merge(macBase, mac, account, t0 + 180);
        // The pass gets a fresh round and the just-synced blob as its base, starting from that
        // blob's config.
        const auto out = runPass(AccountRound::fresh(), round, round.config);
        FormatterConfig after = out ? out->config : round.config;
        // Two more sync rounds check that the deleted word does not return later through the
        // account either.
        for (int i = 0; i < 2; ++i) {
            round = DictionarySync::merge(round, after, round, t0 + 240 + 60 * i);
            after = round.config;
        }
        const std::string prefix = stale ? "stale-base" : "nil-base";
        check((prefix + "-delete-stays-deleted").c_str(),
              !hasWord(after.vocabulary, "Norvane") && !hasWord(round.config.vocabulary, "Norvane"),
              "a word added and deleted on the iPhone came back through the Zidor import");
        check((prefix + "-control-arrives").c_str(), heardAs(after, "bill bouquet") != nullptr,
              "an entry nobody deleted did not arrive from Zidor");
    }
    {
        FormatterConfig mac;
        // An unavailable account must leave the config untouched and report waiting. With no
        // account at all, the import merges as usual.
        const auto waited = runPass(AccountRound::unavailable("offline"), std::nullopt, mac);
        check("account-unavailable-skips-import",
              waited && waited->kind == PassOutcome::Kind::waitingForAccount && !heardAs(waited->config, "bill bouquet"),
              "the import ran while the account copy could not be fetched");
        const auto merged = runPass(AccountRound::noAccount(), std::nullopt, mac);
        check("no-account-imports-as-before",
              merged && merged->kind == PassOutcome::Kind::merged && heardAs(merged->config, "bill bouquet"),
              "with no account signed in the import must run as it always has");
    }

    // The status line, in New York, checked at 14:10 on 2027-01-15.
    const std::string ny = "America/New_York";
    const double checkedAt = 1'800'040'200.0;  // 2027-01-15 14:10 in New York
    // One hour after the check, on the same day in that zone.
    const double sameDay = checkedAt + 3600;
    auto line = [&](CheckReport r, double now) { return statusLine(r, now, ny).value_or("nil"); };
    auto status = [&](const char* name, const std::string& got, const std::string& want) { check(name, got == want, got); };
    status("status-words", line({checkedAt, 3, 0, 0, true, std::nullopt}, sameDay), "Last checked 2:10pm, three new words");
    status("status-mixed", line({checkedAt, 1, 12, 2, true, std::nullopt}, sameDay),
           "Last checked 2:10pm, one new word, 12 new corrections, and two removed");
    // 7800 seconds is two hours ten minutes, so 14:10 becomes 12:00 and prints "12pm", with the
    // minutes left out.
    status("status-nothing-new", line({checkedAt - 7800, 0, 0, 0, true, std::nullopt}, sameDay), "Last checked 12pm, nothing new");
    // Exactly one day later falls on the next calendar day, so the line reads "yesterday at".
    status("status-yesterday", line({checkedAt, 0, 1, 0, true, std::nullopt}, checkedAt + 86400),
           "Last checked yesterday at 2:10pm, one new correction");
    status("status-busy", line({checkedAt, 0, 0, 0, false, std::nullopt}, sameDay),
           "Zidor Flow's dictionary was busy at 2:10pm. Murmelo checks again within 30 minutes.");
    status("status-waiting", line({checkedAt, 0, 0, 0, true, true}, sameDay),
           "Checked 2:10pm: Murmelo syncs with your Norvane account first, then adds from Zidor Flow. It tries again "
           "within 30 minutes.");
    check("status-none-yet", !statusLine(std::nullopt, sameDay, ny));

    std::cout << (ok ? "PASS zidor: 5 decoys rejected, mentions converted, no silent drops, merge additive, sync removes "
                       "what Zidor retired, deletes here and on the iPhone stay deleted, status line reads like 2:10pm\n"
                     : "FAIL zidor\n");
    std::cout.flush();
    // The fixture is removed whether or not the checks passed.
    platform::Files::remove(path);
    return ok;
}

}  // namespace murmelo
