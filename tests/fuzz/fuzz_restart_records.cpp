// The restart file's bytes and a stored pause record (new form and earlier form, split at the first
// NUL), with any content: the times read are all numbers, and no entry read pauses an id for longer
// than the longest back-off.
#include "permwizard/QMRestartBookkeeping.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    using RS = QMPermissionWizard::RestartSurvival;
    const std::string all(reinterpret_cast<const char*>(data), size);
    (void)QMPermissionWizard::StaleRestarts::parse(all);
    const size_t cut = all.find('\0');
    const std::string current = all.substr(0, cut);
    const std::string legacy = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    const auto parsed = [](const std::string& text) -> std::optional<nlohmann::json> {
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return std::nullopt;
        return j;
    };
    const auto failures = RS::parseFailures(parsed(current), parsed(legacy));
    const double now = 1'800'000'000;
    for (const auto& [id, f] : failures) {
        if (!std::isfinite(f.at)) std::abort();
        if (RS::delay(f.count) > 3600) std::abort();
    }
    // Whatever was stored, an hour and a quarter later nothing is paused any more.
    for (const auto& [id, f] : failures)
        if (f.at <= now && RS::blocked(failures, now + 4500).count(id)) std::abort();
    return 0;
}
