#pragma once
// The synced dictionary document and everything done with it: its entry keys and JSON text, the
// three-way merge of this Mac's configuration with the account's copy over the last agreed copy, and
// one exchange of the document with the account hub. Dates are seconds since 1970 (platform::Clock).
// A removal travels as a dated mark, so a word deleted on one device stays deleted on the other.
#include "format/FormatterConfig.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

class DictionarySync {
public:
    using Date = double;
    using Dates = std::map<std::string, Date>;

    static constexpr const char* format = "murmelo-dictionary-1";
    // How long a removal or addition date is kept (365 days).
    static constexpr double tombstoneLife = 31'536'000.0;
    // The earliest date: stands for a missing one. Far from any overflow when a second is added.
    static constexpr Date distantPast = -62'135'769'600.0;

    // The document: the whole configuration with the latest removal and addition date of each entry.
    struct Blob {
        std::string format = DictionarySync::format;
        FormatterConfig config;
        Dates removed;
        Dates added;

        Blob() = default;
        explicit Blob(FormatterConfig config, Dates removed = {}, Dates added = {})
            : config(std::move(config)), removed(std::move(removed)), added(std::move(added)) {}
        // Removed strictly later than added (a missing addition counts as the distant past).
        bool isGone(const std::string& key) const;
        // Configurations equal by `equal`, the same dates; the format text is not compared.
        bool operator==(const Blob& other) const;
    };

    // The one writer of the document: compact, keys sorted at every depth, dates as ISO 8601 in UTC at
    // whole seconds with "Z". Nothing when a text of the configuration is not valid UTF-8.
    struct Encoder {
        std::optional<std::string> encode(const Blob& blob) const;
    };
    // The one reader: "format" and "config" required, "removed" and "added" optional; dates ISO 8601,
    // fractions of a second taken. Nothing, with the reason in `why`, for anything else.
    struct Decoder {
        std::optional<Blob> decode(std::string_view text, std::string* why = nullptr) const;
    };
    static const Encoder encoder;
    static const Decoder decoder;

    // "n|" or "c|", then "m|" and the heard text as it stands, or "i|" and the heard text lower-cased.
    static std::string subKey(const Substitution& s);
    static std::string wordEntryKey(const std::string& word) { return FormatterConfig::wordKey(word); }
    static std::string subEntryKey(const Substitution& s) { return "s:" + subKey(s); }
    // The configurations' sorted-key JSON bytes are identical (both failing to encode counts as equal).
    static bool equal(const FormatterConfig& a, const FormatterConfig& b);

    // ---- the merge ----
    static Blob merge(const std::optional<Blob>& base, const FormatterConfig& local, const std::optional<Blob>& remote,
                      Date now);
    // One keyed list: the remote's keys in its order, then the keys only this Mac has; gone keys left out.
    template <class T>
    static std::vector<T> unite(const std::optional<std::vector<T>>& base, const std::vector<T>& local,
                                const std::vector<T>& remote, const std::function<std::string(const T&)>& key,
                                const std::function<bool(const std::string&)>& gone,
                                const std::set<std::string>& addedHere);
    // Every field but the two keyed lists, each as one whole value: changed here wins, else the account's.
    static FormatterConfig mergeScalars(const std::optional<FormatterConfig>& base, const FormatterConfig& local,
                                        const FormatterConfig& remote);
    // The base holds 20 or more entries and this Mac none: a reset Mac, whose emptiness deletes nothing.
    static bool looksReset(const FormatterConfig& base, const FormatterConfig& local);
    // Drops dates a year or more older than `now`.
    static Dates prune(const Dates& dates, Date now);
    // The stamp of a key: never before `now`, one second past any date recorded for it.
    static Date stamp(const std::string& key, const Dates& removed, const Dates& added, Date now);

    // ---- the exchange ----
    struct Result {
        enum class Kind { synced, failed, signedOut };
        Kind kind = Kind::failed;
        bool changedHere = false;
        bool pushed = false;
        std::string reason;

        static Result synced(bool changedHere, bool pushed) { return {Kind::synced, changedHere, pushed, {}}; }
        static Result failed(std::string reason) { return {Kind::failed, false, false, std::move(reason)}; }
        static Result signedOut() { return {Kind::signedOut, false, false, {}}; }
        bool operator==(const Result&) const = default;
        std::string describe() const;  // for logs and test messages
    };

    // What the hub's answer to the read holds.
    struct Remote {
        enum class Kind { unreadable, none, document };
        Kind kind = Kind::unreadable;
        std::optional<Blob> blob;
    };
    static Remote decodeRemote(std::string_view bytes);

    static constexpr const char* settingsPath = "/api/settings/";
    static constexpr const char* settingsName = "murmelo";
    static constexpr double requestTimeout = 20.0;
    // Largest hub answer read; the hub keeps at most 256 KB, so this is far past any real answer.
    static constexpr size_t maxAnswerBytes = 4u << 20;

    using Apply = std::function<void(const FormatterConfig&)>;
    using ShouldPush = std::function<bool()>;
    // One read, merge and (when needed and `shouldPush` agrees) write; blocks its thread on the shared
    // HTTP session, so it runs off the main loop. The base is the merged document when the account is
    // known to hold it at the end, else nothing. The token goes only to https, or http on loopback.
    static std::pair<Result, std::optional<Blob>> sync(const FormatterConfig& local, const std::optional<Blob>& base,
                                                       const std::optional<std::string>& token, const std::string& hub,
                                                       const Apply& apply, const ShouldPush& shouldPush = {});

    // The merge and answer checks at a fixed instant; the names of the failed ones, in order.
    static std::vector<std::string> selftest();
};

template <class T>
std::vector<T> DictionarySync::unite(const std::optional<std::vector<T>>& base, const std::vector<T>& local,
                                     const std::vector<T>& remote, const std::function<std::string(const T&)>& key,
                                     const std::function<bool(const std::string&)>& gone,
                                     const std::set<std::string>& addedHere) {
    std::map<std::string, const T*> baseByKey, mine;
    if (base)
        for (const T& e : *base) baseByKey.emplace(key(e), &e);  // emplace keeps the first of a key
    for (const T& e : local) mine.emplace(key(e), &e);
    std::set<std::string> emitted;
    std::vector<T> out;
    auto walk = [&](const std::vector<T>& list) {
        for (const T& e : list) {
            const std::string k = key(e);
            if (gone(k) || emitted.count(k)) continue;
            emitted.insert(k);
            const auto m = mine.find(k);
            if (m != mine.end()) {
                if (addedHere.count(k)) {
                    out.push_back(*m->second);
                    continue;
                }
                const auto b = baseByKey.find(k);
                if (b != baseByKey.end() && !(*b->second == *m->second)) {
                    out.push_back(*m->second);
                    continue;
                }
            }
            out.push_back(e);
        }
    };
    walk(remote);
    walk(local);
    return out;
}

}  // namespace murmelo
