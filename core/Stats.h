#pragma once
// Local usage counters: how often each named event happened, when it last happened, seconds
// dictated and characters delivered. Only ids on the fixed list count; any other id is dropped
// with its values. The counters live in "stats.json" in ~/.murmelo and never leave the machine;
// a command-line run (a harness) counts into a scratch file of its own in the temporary folder.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class Stats {
public:
    struct Store {
        std::map<std::string, int64_t> counts;
        std::map<std::string, double> lastUsed;  // seconds since 1970
        double secondsDictated = 0;
        int64_t charactersDelivered = 0;
        std::optional<double> firstRun;
    };

    // Count one event; returns at once, the file work runs later on the "murmelo.stats" queue.
    static void record(std::string_view id, double seconds = 0, int64_t characters = 0);
    // True when any argument after the first begins with "--".
    static bool isHarness(const std::vector<std::string>& args);
    // For a harness run, count into the temporary folder's "murmelo-stats-harness-<pid>.json".
    static void isolateIfHarness(const std::vector<std::string>& args);
    static void isolateIfHarness();  // with this process's arguments
    // A stats file as text: its path, minutes dictated, characters delivered, one line per id.
    // Without a path it reports the current file (the scratch file in a harness run).
    static std::string summary(const std::optional<std::string>& file = std::nullopt);
    // Prints one line per failed check and the closing PASS/FAIL line.
    static bool selftest();
    static bool selftest(const std::vector<std::string>& processArguments);
    static const std::set<std::string>& known();

    // ---- for tests and the self-test ----
    static std::string realFile();                  // ~/.murmelo/stats.json (creates the folder owner-only)
    static std::string currentFile();               // the harness file when set, else the real file
    static std::optional<std::string> harnessFile();
    static void setHarnessFile(std::optional<std::string> path);
    // The end of a harness process: let queued events land, then remove its scratch file (a later
    // record in the same process would make a fresh one).
    static void endHarness();
    static void waitForQueue();                     // until every event queued so far is saved
    static void resetSweepForTests();               // the next save sweeps again
    // The file's JSON form and back; decode gives nothing for text that is not a whole store.
    static std::string encode(const Store& s);
    static std::optional<Store> decode(std::string_view text);
    // How long a stray temporary file of an interrupted write is left before the sweep removes it.
    static constexpr double strayFileAge = 3600;
};

}  // namespace murmelo
