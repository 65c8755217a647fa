// The name-use ledger shared with the maker's other apps: how often each dictionary name was said, per
// source and UTC day, and the fading weights that decide which names a hearer with a limit gets first.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class QMVoiceNames {
public:
    using Counts = std::map<std::string, int>;           // name -> count
    using Days = std::map<std::string, Counts>;          // day text -> counts
    using Weights = std::map<std::string, double>;       // lower-case name -> weight
    using Reporter = std::function<void(const std::string& name, bool passed)>;

    struct Ledger {
        int version = 1;
        std::map<std::string, Days> sources;
        bool operator==(const Ledger&) const = default;
    };

    static constexpr double halfLifeDays = 30.0;
    static constexpr int keepDays = 120;
    static constexpr int gatewayLimit = 100;
    static constexpr int seatsLimit = 1000;

    static std::filesystem::path ledgerURL();

    static std::optional<Ledger> load(const std::filesystem::path& file);
    // `now` is seconds since 1970.
    static bool record(const std::string& source, const Days& days, const std::vector<std::string>& vocabulary,
                       const std::filesystem::path& file, double now);
    static Ledger merged(const Ledger& ledger, const std::string& source, const Days& days,
                         const std::vector<std::string>& vocabulary, double now);
    static Counts count(const std::vector<std::string>& names, const std::vector<std::string>& texts);
    static std::string day(double moment);
    static std::optional<double> dayNumber(std::string_view text);
    static Weights weights(const Ledger& ledger, double now);
    static std::vector<std::string> ordered(const std::vector<std::string>& names, const Weights& weights);
    static std::vector<std::string> fit(const std::vector<std::string>& names, const Weights& weights,
                                        std::size_t limit);
    static std::vector<std::string> forHearer(const std::vector<std::string>& names, const Weights& weights,
                                              const std::vector<std::string>& first, std::size_t limit);
    static void checks(const Reporter& report);

    // The compact, key-sorted file form of a ledger, and its strict reading.
    static std::string encode(const Ledger& ledger);
    static std::optional<Ledger> decode(std::string_view bytes);
};

}  // namespace murmelo
