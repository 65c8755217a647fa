#pragma once
// Which dictation engine a take runs on. Everything outside the speech area gets its engine only from
// DictationSupport::makeEngine(locale): the speech-analyzer engine on macOS 26 and later, the older
// recognizer's engine before that, or whenever the environment variable "MURMELO_ENGINE" is exactly
// "legacy" (case-sensitive, no trimming; read once per process, on first use, and never again).
// DictationSupport::hasSpeechAnalyzer() tells, without making an engine, which of the two it would make.
#include "speech/DictationEngineProtocol.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace murmelo {

class EngineChoice {
public:
    // Reads one environment variable; nullopt when it is not set.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;
    static constexpr const char* variable = "MURMELO_ENGINE";
    static constexpr const char* legacyValue = "legacy";

    explicit EngineChoice(Environment environment);
    // The process's own choice, over the process environment.
    static EngineChoice& process();

    bool hasSpeechAnalyzer();
    // A new idle engine for `locale`; never fails (the engine checks its model and permissions when used).
    std::shared_ptr<DictationEngineProtocol> makeEngine(const std::string& locale);

    // Whether a value of the variable forces the older engine.
    static bool forcesLegacy(const std::optional<std::string>& value);

private:
    bool forceLegacy();  // worked out once, on first use, under a once-only initialisation
    Environment environment_;
    std::once_flag once_;
    bool forceLegacy_ = false;
};

namespace DictationSupport {
// EngineChoice::process().makeEngine(locale) and .hasSpeechAnalyzer().
std::shared_ptr<DictationEngineProtocol> makeEngine(const std::string& locale);
bool hasSpeechAnalyzer();
}  // namespace DictationSupport

}  // namespace murmelo
