#pragma once
// Account dictionary rounds: one at a time on the main loop, each reads the configuration and the last
// agreed copy, runs one exchange with the account off the main loop, and back on the main loop saves
// the merged configuration and the new agreed copy only when the file did not change meanwhile.
// Requests during a round add up to one following round; callers that need a fresh account copy (the
// Zidor Flow import) wait for the next round's answer.
#include "dictionary/DictionarySync.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

// What a round tells a caller waiting for it (the Zidor Flow import pass).
struct AccountRound {
    enum class Kind { fresh, noAccount, unavailable };
    Kind kind = Kind::fresh;
    std::string reason;  // unavailable: why

    static AccountRound fresh() { return {Kind::fresh, {}}; }
    static AccountRound noAccount() { return {Kind::noAccount, {}}; }
    static AccountRound unavailable(std::string why) { return {Kind::unavailable, std::move(why)}; }
    bool operator==(const AccountRound&) const = default;
};

class AccountDictionarySync {
public:
    using Waiter = std::function<void(const AccountRound&)>;

    static constexpr const char* changed = "murmelo.accountDictionarySync";
    static constexpr const char* fromAccount = "murmelo.accountDictionarySync.applied";
    static constexpr double soonDelay = 2.0;
    static constexpr int heldLimit = 4;
    static constexpr const char* unreadableReason = "the dictionary file could not be read";
    static constexpr const char* saveFailedReason = "could not save the dictionary";
    static constexpr const char* signedOutReason = "signed out of the Norvane account";
    static constexpr const char* editingReason = "the dictionary was being edited";

    // "formatting-synced.json" beside "formatting.json".
    static std::string baseURL();
    static std::optional<DictionarySync::Result> lastResult();
    static std::optional<double> lastSynced();

    // Main loop only.
    static void run();
    static void soon();
    static void roundNow(Waiter callback);

    // The agreed copy; nothing when missing or unreadable. Saved atomically, owner-only; a failure is
    // dropped (the file stays as it was).
    static std::optional<DictionarySync::Blob> loadBase();
    static void saveBase(const DictionarySync::Blob& base);

    // The dictionary pane's sync line and whether it offers the sign-in.
    static std::pair<std::string, bool> status();

    // The merge and answer checks: a "FAIL dictionary-sync/<name>" line each, or the one PASS line.
    static bool selftest();

    // Tests: whether a round is under way, and a fresh start (no rounds, no waiters, nothing scheduled).
    static bool running();
    static void resetForTests();
};

}  // namespace murmelo
