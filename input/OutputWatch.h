#pragma once
// Catches Bluetooth headphones dropping into call mode during a dictation: polls the nominal sample
// rate of the output that was the default when the dictation began, keeps the lowest rate seen, and at
// the end judges whether it fell below where it started. Each judgement is one JSON line in
// "Murmelo/output-watch.jsonl" under Application Support and one line of the console log.
#include "platform/AudioHardware.h"
#include "platform/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace murmelo {

class OutputWatch {
public:
    struct Device {
        platform::AudioDeviceID id = 0;
        std::string name;
        bool bluetooth = false;
        double rate = 0;
        bool operator==(const Device&) const = default;
    };
    enum class Verdict { pass, fail, notBluetooth, notMeasured };
    static std::string rawValue(Verdict v);
    static std::optional<Verdict> fromRaw(const std::string& raw);

    static constexpr double pollSeconds = 0.5;
    static constexpr int keepLines = 500;

    OutputWatch();
    ~OutputWatch();
    void begin();
    Verdict end();

    // Which rate the verdict compares with the starting one: the lowest seen over the whole take (the
    // product's rule), or only the rate at the end (the old rule, kept as a seam so the self-test's
    // decoy and the tests run this very code with it swapped in).
    enum class Rule { lowestSeen, endOnly };
    static Rule& rule();
    static Verdict verdict(const std::optional<Device>& before, double lowest, const std::optional<Device>& after);
    static Verdict verdict(const std::optional<Device>& before, double lowest, const std::optional<Device>& after,
                           Rule rule);
    static std::optional<Device> defaultOutput();
    static std::string name(platform::AudioDeviceID id);
    static bool isBluetooth(platform::AudioDeviceID id);
    static double nominalRate(platform::AudioDeviceID id);
    static std::string fileURL();
    static void append(const nlohmann::json& record, const std::string& path, int keep);
    static bool selftest();

    // Tests: the lowest rate seen so far.
    double lowestSeen();

private:
    struct State {
        std::optional<Device> before;
        double lowest = 0;
        double startedAt = 0;     // wall clock
        double startedMono = 0;   // monotonic, for the length
        uint64_t timerGeneration = 0;
        bool timerOn = false;
    };
    static void schedulePoll(const std::shared_ptr<State>& state, platform::SerialQueue& q, uint64_t generation,
                             platform::AudioDeviceID id);
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SerialQueue> q_;
};

}  // namespace murmelo
