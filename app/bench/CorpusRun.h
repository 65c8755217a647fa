#pragma once
// "--corpus-run LIST OUT": hears a list of recordings again, offline, one JSON row per take appended to
// OUT, resuming where a stopped run left off. Without "--refine-from" each recording is transcribed on
// this Mac; with it each take's live text comes from an earlier run and the recording is heard a
// second time (the accuracy helper, early hearing in two parts, or the cloud), then judged.
#include "speech/RefinerReply.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::CorpusRun {

// The accuracy helper as the run uses it; the shared helper unless a test scripts it.
struct Hearing {
    // Starts the helper with `model` and waits until its state settles, at most `timeout` seconds.
    std::function<RefinerState(const std::string& model, double timeout)> startAndSettle;
    std::function<double()> loadSeconds;
    std::function<std::optional<RefinerReply>(const std::vector<float>& samples, const std::string& prompt,
                                              const std::string& language, double timeout)>
        samples;
    std::function<std::optional<RefinerReply>(const std::string& path, const std::string& prompt,
                                              const std::string& language, double timeout)>
        file;
    // The shared helper.
    static Hearing helper();
};
Hearing& hearing();

inline constexpr double helperSettleSeconds = 1800;
inline constexpr double helperHearingSeconds = 120;
inline constexpr double cloudHearingSeconds = 60;
inline constexpr size_t leastRestSamples = 4000;

// The verb; `position` is where "--corpus-run" stands in `arguments` (LIST and OUT follow it).
int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out, std::ostream& progress);

// Where a second reading of a take comes from.
enum class SecondPass { helper, early, cloud };

}  // namespace murmelo::CorpusRun
