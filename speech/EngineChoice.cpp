/*
 * Chooses the dictation engine: the speech-analyzer engine when the system is at least version
 * 26.0 and the environment does not force the older one, else the legacy engine. The process-wide
 * instance reads the real environment through getenv. The forcing answer is worked out once under
 * call_once, so later changes to the variable are ignored.
 */
#include "speech/EngineChoice.h"

#include "platform/System.h"
#include "speech/DictationEngine.h"
#include "speech/LegacyDictationEngine.h"

#include <cstdlib>

namespace murmelo {
namespace {
bool analyzerOS() { return platform::System::atLeast(26, 0); }
}  // namespace

EngineChoice::EngineChoice(Environment environment) : environment_(std::move(environment)) {}

EngineChoice& EngineChoice::process() {
    // A function-local static, built once on the first call with thread-safe initialisation.
    static EngineChoice choice([](const std::string& name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name.c_str())) return std::string(v);
        return std::nullopt;
    });
    return choice;
}

bool EngineChoice::forcesLegacy(const std::optional<std::string>& value) { return value && *value == legacyValue; }

bool EngineChoice::forceLegacy() {
    std::call_once(once_, [this] { forceLegacy_ = environment_ && forcesLegacy(environment_(variable)); });
    return forceLegacy_;
}

bool EngineChoice::hasSpeechAnalyzer() {
    // Here the environment is read before the version, unlike makeEngine; both give the same
    // answer.
    if (forceLegacy()) return false;
    return analyzerOS();
}

std::shared_ptr<DictationEngineProtocol> EngineChoice::makeEngine(const std::string& locale) {
    // The version first: the environment is only consulted where the speech analyzer could run.
    if (analyzerOS() && !forceLegacy()) return DictationEngine::make(locale);
    return LegacyDictationEngine::make(locale);
}

namespace DictationSupport {
std::shared_ptr<DictationEngineProtocol> makeEngine(const std::string& locale) {
    return EngineChoice::process().makeEngine(locale);
}
bool hasSpeechAnalyzer() { return EngineChoice::process().hasSpeechAnalyzer(); }
}  // namespace DictationSupport

}  // namespace murmelo
