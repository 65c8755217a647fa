// The hearing itself: PocketSphinx with the packaged en-US model. Every model name the app asks for
// maps to that one model; only English is heard.
#include "refiner/AudioInput.h"
#include "refiner/Engine.h"
#include "refiner/Output.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace refiner {
namespace {

// Seconds elapsed since t0 as a double; this fills the loadSecs and secs fields of the replies.
double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Only checks that stat succeeds on the path; it does not check the file's type or whether it can
// be read.
bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

class SphinxEngine : public Engine {
public:
    // Frees the decoder, then the config it was built from; either may still be null if load
    // failed or never ran.
    ~SphinxEngine() override {
        if (decoder_) ps_free(decoder_);
        if (config_) cmd_ln_free_r(config_);
    }

    // The decoder is built only on the first successful load; any later load, whatever model it
    // names, just reports ready again with the requested name echoed back.
    void load(const std::string& model) override {
        stateEvent("loading");
        const auto t0 = std::chrono::steady_clock::now();
        if (!decoder_) {
            const char* env = std::getenv("MURMELO_REFINER_MODELS");
            const std::string dir = env && *env ? env : "/usr/share/pocketsphinx/model/en-us";
            const std::string hmm = dir + "/en-us", lm = dir + "/en-us.lm.bin", dict = dir + "/cmudict-en-us.dict";
            // The files are checked first so a missing install gets a readable error; decoder_
            // stays null, so the next load tries again.
            if (!exists(hmm + "/mdef") || !exists(lm) || !exists(dict)) {
                stateEvent("failed", {{"error", "the speech model is not installed in " + dir}});
                return;
            }
            config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                  dict.c_str(), "-logfn", "/dev/null", nullptr);
            decoder_ = config_ ? ps_init(config_) : nullptr;
            if (!decoder_) {
                stateEvent("failed", {{"error", "the speech model in " + dir + " could not be loaded"}});
                return;
            }
        }
        stateEvent("ready", {{"loadSecs", secondsSince(t0)}, {"model", model}});
    }

    void refine(const Request& r) override {
        const auto t0 = std::chrono::steady_clock::now();
        nlohmann::json reply{{"id", r.id}};
        // Keeps the text before the first '-' or '_': "en-US" and "en_GB" both give "en", and a
        // language with neither separator is kept whole because find returns npos.
        const std::string language = r.language.substr(0, r.language.find_first_of("-_"));
        std::optional<std::vector<float>> audio;
        // Audio is read only when a decoder exists and the language is English or empty; otherwise
        // the reply carries just id and secs, with no text field.
        if (decoder_ && (language == "en" || language.empty())) audio = readAudio16k(r.audio);
        if (audio) reply["text"] = hear(*audio);
        reply["secs"] = secondsSince(t0);
        // The flag is read only after decoding, so a request canceled while running still decodes
        // in full but writes nothing.
        if (!r.suppressed->load()) writeMessage(reply);
    }

private:
    std::string hear(const std::vector<float>& samples) {
        std::vector<int16_t> pcm(samples.size());
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        ps_start_utt(decoder_);
        // The whole take goes in one call and is marked as a full utterance.
        ps_process_raw(decoder_, pcm.data(), pcm.size(), FALSE, TRUE);
        ps_end_utt(decoder_);
        int32 score = 0;
        const char* hyp = ps_get_hyp(decoder_, &score);
        // With no hypothesis the text is empty; the score is not used.
        return hyp ? hyp : "";
    }

    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

}  // namespace

std::unique_ptr<Engine> makeSphinxEngine() { return std::make_unique<SphinxEngine>(); }

}  // namespace refiner
