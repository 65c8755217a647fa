// Where the accuracy helper lives, where its scratch audio goes, and the small rules callers share.
#include "speech/Refiner.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace murmelo {

// The timeout starts at 1.2 s and grows by 0.08 s per second of audio, capped at 4 s. For example,
// 10 s of audio gives 2.0 s, and 35 s or more gives 4.0 s.
double Refiner::timeout(double audioSeconds) { return std::min(4.0, 1.2 + 0.08 * audioSeconds); }

std::string Refiner::whisperLanguage(const std::string& localeIdentifier) {
    // ICU reads both "en_US" and "en-US"; an identifier without a language part gives nothing.
    char language[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uloc_getLanguage(localeIdentifier.c_str(), language, sizeof language, &status);
    // A failed parse or an empty language part falls back to "en".
    if (U_FAILURE(status) || n <= 0) return "en";
    return std::string(language, static_cast<size_t>(n));
}

std::optional<std::string> Refiner::helperURL() {
    // The environment variable wins only when it is non-empty and names an executable. Otherwise
    // the bundled helper is used, and with neither the result is empty.
    if (const char* env = std::getenv("MURMELO_REFINER"); env && *env && platform::Process::isExecutable(env))
        return std::string(env);
    const std::string inBundle = platform::Paths::join(platform::Bundle::bundlePath(), "Contents/Helpers/murmelo-refiner");
    if (platform::Process::isExecutable(inBundle)) return inBundle;
    return std::nullopt;
}

std::string Refiner::scratch() {
    const std::string folder = platform::Paths::join(platform::Paths::caches(), "com.norvane.murmelo/refine");
    // A missing folder is created owner-only. The path is returned even if creation failed.
    if (!platform::Files::isDirectory(folder)) platform::Files::makeDirs(folder, 0700);
    return folder;
}

void Refiner::purgeScratch(double olderThanSeconds) {
    const std::string folder = scratch();
    const double now = platform::Clock::now();
    for (const std::string& name : platform::Files::list(folder)) {
        const std::string path = platform::Paths::join(folder, name);
        // A file whose modification time cannot be read counts as infinitely old, so it is always
        // removed.
        const double modified = platform::Files::modificationTime(path).value_or(-std::numeric_limits<double>::infinity());
        if (now - modified > olderThanSeconds) platform::Files::remove(path);
    }
}

}  // namespace murmelo
