#pragma once
// The Zidor Flow import: reading that app's dictionary database (read-only, never written), folding
// what it holds into the formatting configuration without bringing back what the person removed here
// or on the phone, following what Zidor Flow deleted, the automatic pass that waits for the account
// round first, and the small report of the last check with its status line.
#include "dictionary/AccountDictionarySync.h"
#include "dictionary/DictionarySync.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class ZidorImport {
public:
    using AccountRound = murmelo::AccountRound;

    // "~/Library/Application Support/Zidor Flow/flow.sqlite" under the current home folder.
    static std::string defaultStore();
    static bool storeExists(const std::string& path = defaultStore());

    struct Dropped {
        std::string entry;
        std::string reason;
    };
    struct Harvest {
        std::vector<Substitution> substitutions;
        std::vector<std::string> vocabulary;
        int snippets = 0;
        int mentions = 0;
        int rowsSeen = 0;
        int skippedDeleted = 0;
        std::vector<Dropped> dropped;
        std::string source;
        bool usedImmutableFallback = false;
        std::set<std::string> retiredPairs;
        std::set<std::string> retiredWords;
    };

    static constexpr const char* mainQuery =
        "SELECT phrase, replacement, isSnippet\nFROM Dictionary\nWHERE isDeleted = 0 AND phrase IS NOT NULL AND "
        "TRIM(phrase) <> ''\nORDER BY LENGTH(phrase) DESC";
    static constexpr const char* deletedQuery =
        "SELECT phrase, replacement FROM Dictionary WHERE isDeleted = 1 AND phrase IS NOT NULL";

    // One read; nothing when there is no file, it cannot be opened, the main query cannot be prepared,
    // or the main query ends early (busy, an error, a torn page): a partial read would retire live
    // entries. When only the immutable form opened, nothing is retired.
    static std::optional<Harvest> read(const std::string& path = defaultStore());

    struct Row {
        std::string phrase;
        std::optional<std::string> replacement;
    };
    struct Footprint {
        std::set<std::string> pairs;
        std::set<std::string> words;
    };
    static Footprint footprint(const std::vector<Row>& rows);

    // ---- the merge ----
    struct MergeResult {
        int added = 0;
        int kept = 0;
        int vocab = 0;
        std::vector<std::string> removed;
    };
    static MergeResult merge(const Harvest& harvest, FormatterConfig& config,
                             const std::optional<DictionarySync::Blob>& accountBase);
    static std::set<std::string> accountGone(const std::optional<DictionarySync::Blob>& base);

    // ---- the automatic pass ----
    struct PassOutcome {
        enum class Kind { merged, waitingForAccount, unreadable };
        Kind kind = Kind::unreadable;
        FormatterConfig config;  // merged
        MergeResult result;      // merged
        std::string reason;      // waitingForAccount
    };
    static void automaticPass(const std::function<void(std::function<void(std::optional<Harvest>)>)>& harvest,
                              const std::function<void(std::function<void(const AccountRound&)>)>& accountRound,
                              const std::function<FormatterConfig()>& load,
                              const std::function<std::optional<DictionarySync::Blob>()>& base,
                              const std::function<void(PassOutcome)>& done);

    // ---- the check report ----
    struct CheckReport {
        double at = 0;  // seconds since 1970 (its JSON counts from 2001-01-01 UTC)
        int words = 0;
        int corrections = 0;
        int removed = 0;
        bool readable = false;
        std::optional<bool> waitingForAccount;
        bool operator==(const CheckReport&) const = default;

        std::string json() const;
        static std::optional<CheckReport> decode(std::string_view bytes);
    };
    static constexpr const char* checked = "murmelo.zidorImport.checked";
    static constexpr const char* lastCheckKey = "zidorLastCheck";
    static constexpr double since2001 = 978'307'200.0;
    static void record(const CheckReport& report);
    static std::optional<CheckReport> lastCheck();
    // "2:10pm", "12pm" in the time zone (the default zone when empty).
    static std::string clock(double date, const std::string& timeZone = {});
    static std::optional<std::string> statusLine(const std::optional<CheckReport>& report, double now,
                                                 const std::string& timeZone = {});

    // The "--import-zidor" verb: the report of one read and merge, then a dry run's stop, a refusal
    // while the dictionary syncs with the account (2), or the write. 1 without a readable store.
    static int commandLine(const std::vector<std::string>& arguments, std::ostream& out);

    // The whole import's checks on a fixture database; prints FAIL lines and the summary.
    static bool selftest();
    // The fixture's rows as SQL, for the self-test and the tests.
    static const char* fixtureSQL();
};

}  // namespace murmelo
