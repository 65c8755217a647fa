// Keeps the shared name-use ledger current for this app: at most every six hours, off the main thread,
// counts per UTC day how often each dictionary name was said in this app's history and, read-only, in
// Zidor Flow's history database, records the counts, and hands fading weights to the hearing client.
#pragma once

#include "dictionary/QMVoiceNames.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class NameUse {
public:
    static constexpr double refreshEvery = 21600.0;
    static constexpr const char* atKey = "nameUseCountsAt";
    static constexpr const char* countsKey = "nameUseCounts";
    static constexpr int zidorRows = 5000;
    static constexpr double cacheLifetime = 3600.0;
    static constexpr int busyTimeoutMs = 2000;

    struct Row {
        double at = 0;  // seconds since 1970
        std::string text;
    };

    // Where the rows come from; the application points these at the history file and at Zidor Flow's
    // database. Replaceable so a run can read scratch copies.
    static std::function<std::string()> historyPath;
    static std::function<std::string()> zidorStore;

    static void refresh(const std::vector<std::string>& vocabulary, bool force = false);
    static QMVoiceNames::Weights weights(std::optional<double> now = std::nullopt,
                                         std::optional<std::filesystem::path> ledger = std::nullopt);
    static std::vector<std::string> ordered(const std::vector<std::string>& names);
    static std::map<std::string, QMVoiceNames::Counts> perDay(const std::vector<Row>& rows,
                                                              const std::vector<std::string>& vocabulary);
    static std::optional<double> when(const std::optional<std::string>& text);
    static std::vector<Row> ownHistory();
    static std::vector<Row> zidorHistory(int limit = zidorRows);
    static bool selftest();

    // Tests: whether a pass is under way, and wait for the background queue.
    static bool isRunning();
    static void flush();
    static void clearCache();
};

}  // namespace murmelo
