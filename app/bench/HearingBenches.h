#pragma once
// Three benches of what the recognisers hear of a recording: "--voice-ab" (the on-device personal
// and general readings, then the accuracy helper's second hearing and the judge's verdict),
// "--locales" (installed and supported speech locales) and "--voicegate-bench" (the near/far voice gate
// under a chosen learned level, before and after, with the timed words on request).
#include "core/PrefsEnums.h"
#include "speech/RefinerJudge.h"
#include "speech/RefinerReply.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace murmelo::HearingBenches {

// One on-device reading of a recording: the final text and the take's signal level.
struct Reading {
    std::string text;
    float level = 0;
};
Reading runLocal(TranscriberKind kind, const std::string& path, double audioSeconds);

// The debugging forms the reports print: off, downloading(0.25), failed("reason"); use("text").
std::string debugForm(const RefinerState& state);
std::string debugForm(const RefinerVerdict& verdict);

// Each verb; `position` is where the verb stands in `arguments`.
int voiceAB(const std::vector<std::string>& arguments, size_t position, std::ostream& out);
int locales(std::ostream& out);
int voiceGate(const std::vector<std::string>& arguments, size_t position, std::ostream& out);

}  // namespace murmelo::HearingBenches
