#include "input/VoiceGate.h"
#include "speech/DictationSupport.h"

#include <iostream>
#include <vector>

namespace murmelo::DictationSupport {
namespace {
// The learned near level when it is trusted (enough takes), else nothing.
std::optional<float> usual(const std::optional<std::string>& mic) {
    if (!mic) return std::nullopt;
    const auto l = VoiceGate::learned(*mic);
    if (l.db && l.takes >= VoiceGate::minLearnedTakes) return l.db;
    return std::nullopt;
}
}  // namespace

std::optional<float> underUsual(float signal, const std::optional<std::string>& mic) {
    const auto u = usual(mic);
    if (!u) return std::nullopt;
    return *u - VoiceGate::db(signal);
}

namespace {
// The judgement; with `learnedRule` off it is the old rule (the fixed floor for every microphone), which
// the self-test's decoy runs to show the false alarm the learned level removes.
bool judge(float signal, const std::optional<std::string>& mic, bool learnedRule) {
    if (learnedRule)
        if (const auto gap = underUsual(signal, mic)) return *gap >= quietGapDB;
    return signal < tooQuietRMS;
}
}  // namespace

bool tooQuiet(float signal, const std::optional<std::string>& mic) { return judge(signal, mic, true); }

bool tooQuietSelftest() {
    const auto saved = VoiceGate::benchLearned();
    std::vector<std::string> failures;
    VoiceGate::setBenchLearned(VoiceGate::Learned{-42.5f, 25});
    const std::string dji = "DJI Mic 3 TX-Zidor";
    // -45 dB: 2.5 dB under his usual, though under the fixed floor the old rule used.
    if (tooQuiet(0.0056234132f, dji)) failures.push_back("his normal DJI speech read as too quiet");
    if (!judge(0.0056234132f, dji, false))
        failures.push_back("decoy: the fixed floor alone did not flag his DJI speech, so this proves nothing");
    if (!tooQuiet(0.001f, dji)) failures.push_back("a silent take on the DJI did not read as too quiet");
    VoiceGate::setBenchLearned(VoiceGate::Learned{std::nullopt, 0});
    const std::string fresh = "A New Mic";
    if (!tooQuiet(0.01f, fresh) || tooQuiet(0.2f, fresh))
        failures.push_back("with nothing learned, the fixed floor did not decide");
    VoiceGate::setBenchLearned(saved);
    for (const auto& f : failures) std::cout << "FAIL too-quiet: " << f << "\n";
    if (failures.empty())
        std::cout << "PASS too-quiet: judged against the mic's own usual (his DJI speech passes, a silent take is "
                     "caught, the old floor's false alarm reproduced); unlearned mics keep the fixed floor\n";
    return failures.empty();
}

}  // namespace murmelo::DictationSupport
