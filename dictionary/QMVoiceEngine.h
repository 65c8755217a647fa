// The version of the voice engine shared by the maker's apps, and the one pass over all of its checks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace murmelo {

class QMVoiceEngine {
public:
    using Reporter = std::function<void(const std::string& name, bool passed)>;
    using Printer = std::function<void(const std::string& line)>;
    using CheckRun = std::function<void(const Reporter&)>;

    static constexpr int version = 8;

    // The check operation of the engine part that lives in another area, the dead-microphone rules.
    // The application sets it at launch; a part whose checks are not set is named on a
    // "NOT MEASURED: " line and never counts as passed.
    static CheckRun micChecks;

    struct Part {
        std::string name;
        CheckRun checks;  // empty: not available in this build
    };
    // The engine's parts in their fixed order.
    static std::vector<Part> parts();

    static bool selftest(const Printer& printer = {});
    // The driver over a given list of parts (the self-test runs it over `parts()`).
    static bool run(const std::vector<Part>& parts, const Printer& printer);
};

}  // namespace murmelo
