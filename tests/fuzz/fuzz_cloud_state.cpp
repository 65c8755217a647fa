// The cloud speech state files in ~/.murmelo: "cloud-speech.json" (key, model, cap),
// "cloud-speech-paused.json", "cloud-speech-usage.json" and "cloud-credits.json", read and then updated.
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechPause.h"
#include "speech/CloudSpeechUsage.h"
#include "tests/fuzz/FuzzHome.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the input, minus its first byte, into one of four cloud speech state files chosen by that
// byte, then reads the file back through its loader and runs the update that follows on it. Paths
// come from the same helpers the app uses, so everything lands in the scratch home. The target
// checks nothing itself; it only requires that reading and updating never crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    using namespace murmelo::CloudSpeech;
    // The first call points HOME and TMPDIR at the scratch folder; later calls only return it.
    murmelo::fuzz::scratchHome("cloud");
    // An empty input has no selector byte, so nothing is written.
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    // For example, a first byte of 6 gives 6 % 4 = 2, the usage file.
    switch (data[0] % 4) {
    case 0: {
        platform::Files::atomicWrite(configURL(), text);
        const Config c = config();
        (void)hasKey();
        (void)fingerprint(c.key);
        (void)price(c.model, 12.5);
        break;
    }
    case 1: {
        // A fixed, well-formed config goes beside the fuzzed pause file, so only the pause bytes
        // vary.
        platform::Files::atomicWrite(configURL(), R"({"key":"sk-fuzz","model":"whisper-1","monthlyCapUSD":5})");
        platform::Files::atomicWrite(pauseURL(), text);
        (void)currentPause(1'800'000'000.0);
        break;
    }
    case 2: {
        platform::Files::atomicWrite(Usage::url(), text);
        (void)Usage::load();
        // A release runs only when the charge returned a cost, with the same 3.0 it charged.
        if (auto cost = charge("whisper-1", 3.0, 1e9)) release(*cost, 3.0);
        break;
    }
    default: {
        const std::string file = CloudCredits::url();
        platform::Files::atomicWrite(file, text);
        const CloudCredits c = CloudCredits::load(file);
        (void)c.line();
        (void)CloudCredits::crossed(c);
        // Charged on a copy: only the real file announces its changes.
        platform::Files::atomicWrite(file + ".copy", text);
        CloudCredits::charge(0.01, file + ".copy");
        break;
    }
    }
    return 0;
}
