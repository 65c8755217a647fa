#include "platform/SpeechPocketSphinx.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <pocketsphinx.h>

#include <cmath>
#include <cstring>

namespace platform::Speech::PocketSphinx {
namespace {

constexpr double kRate = 16000;
constexpr double kFrameSeconds = 0.01;  // PocketSphinx's frame rate is 100 per second
constexpr long kAssetNotInstalled = 1700;

struct Models {
    std::mutex m;
    std::string dir = "/usr/share/pocketsphinx/model/en-us";
    cmd_ln_t* config = nullptr;
    std::vector<ps_decoder_t*> idle;  // the loaded decoder when it is not in use
    ps_decoder_t* first = nullptr;
    size_t alive = 0;
    double loadSeconds = 0;
};
// Made once and never destroyed: a recognition may end on another thread while the process exits.
Models& models() {
    static Models* m = new Models;
    return *m;
}

bool presentIn(const std::string& dir) {
    return Files::exists(Paths::join(dir, "en-us/mdef")) && Files::exists(Paths::join(dir, "en-us.lm.bin")) &&
           Files::exists(Paths::join(dir, "cmudict-en-us.dict"));
}

// Caller holds models().m.
ps_decoder_t* loadLocked() {
    Models& s = models();
    if (s.first) return s.first;
    if (!presentIn(s.dir)) return nullptr;
    const double t0 = Clock::monotonic();
    const std::string hmm = Paths::join(s.dir, "en-us"), lm = Paths::join(s.dir, "en-us.lm.bin"),
                      dict = Paths::join(s.dir, "cmudict-en-us.dict");
    s.config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                           "-logfn", "/dev/null", nullptr);
    if (!s.config) return nullptr;
    s.first = ps_init(s.config);
    if (!s.first) return nullptr;
    s.idle.push_back(s.first);
    s.alive = 1;
    s.loadSeconds = Clock::monotonic() - t0;
    return s.first;
}

// A decoder for one recognition: the loaded one when free, else another over the same configuration.
ps_decoder_t* acquire() {
    std::lock_guard<std::mutex> g(models().m);
    if (!loadLocked()) return nullptr;
    if (!models().idle.empty()) {
        auto d = models().idle.back();
        models().idle.pop_back();
        return d;
    }
    auto d = ps_init(models().config);
    if (d) ++models().alive;
    return d;
}
// Only the loaded decoder is kept for the next recognition: another holds a whole copy of the
// model (tens of megabytes) and goes once its recognition ends.
void release(ps_decoder_t* d) {
    std::lock_guard<std::mutex> g(models().m);
    if (d == models().first) models().idle.push_back(d);
    else {
        ps_free(d);
        --models().alive;
    }
}

// Silence and filler tokens ("<s>", "</s>", "<sil>", "[NOISE]", "++BREATH++") are not words; an
// alternative pronunciation's marker "word(2)" is dropped.
std::optional<std::string> spoken(const char* w) {
    if (!w || !*w || w[0] == '<' || w[0] == '[' || std::strncmp(w, "++", 2) == 0) return std::nullopt;
    std::string s = w;
    const auto paren = s.find('(');
    if (paren != std::string::npos && paren > 0) s.resize(paren);
    return s;
}

class PsRecognition : public Recognition {
public:
    PsRecognition(ps_decoder_t* d, Sink sink) : d_(d), sink_(std::move(sink)) { ps_start_utt(d_); }
    ~PsRecognition() override {
        std::lock_guard<std::mutex> g(m_);
        if (d_) {
            if (inUtterance_) ps_end_utt(d_);
            release(d_);
        }
    }
    void setContext(const std::vector<std::string>& strings) override {
        // Accepted and noted; the language model is fixed.
        note("context " + std::to_string(strings.size()));
    }
    void feed(const PCMBuffer& buffer) override {
        std::lock_guard<std::mutex> g(m_);
        if (cancelled_ || !d_) return;
        std::vector<int16_t> pcm(buffer.frameLength());
        if (auto i = buffer.int16ChannelData()) {
            std::memcpy(pcm.data(), i[0], pcm.size() * 2);
        } else if (auto f = buffer.floatChannelData()) {
            for (size_t k = 0; k < pcm.size(); ++k)
                pcm[k] = int16_t(std::lrint(std::clamp(f[0][k], -1.0f, 1.0f) * 32767.0f));
        } else {
            return;
        }
        if (pcm.empty()) return;
        if (!inUtterance_) {
            ps_start_utt(d_);
            inUtterance_ = true;
            uttStartFrames_ = fedSamples_;
        }
        ps_process_raw(d_, pcm.data(), pcm.size(), FALSE, FALSE);
        fedSamples_ += pcm.size();
        const bool inSpeech = ps_get_in_speech(d_);
        if (inSpeech) sawSpeech_ = true;
        if (sawSpeech_ && !inSpeech) {
            endUtterance();
            return;
        }
        int32 score = 0;
        const char* hyp = ps_get_hyp(d_, &score);
        const std::string h = hyp ? hyp : "";
        if (!h.empty() && h != lastPartial_) {
            lastPartial_ = h;
            sink_.result(segments(false));
        }
    }
    void finish() override {
        std::lock_guard<std::mutex> g(m_);
        if (cancelled_ || !d_) return;
        if (inUtterance_) endUtterance();
    }
    void cancel() override {
        std::lock_guard<std::mutex> g(m_);
        cancelled_ = true;
    }

private:
    // Caller holds m_. Ends the utterance and sends its final result when it heard words.
    void endUtterance() {
        ps_end_utt(d_);
        inUtterance_ = false;
        sawSpeech_ = false;
        lastPartial_.clear();
        Result r = segments(true);
        if (!r.text.empty()) sink_.result(std::move(r));
    }
    // The current hypothesis as timed runs, each word after the take's first with its leading space.
    Result segments(bool isFinal) {
        Result r;
        r.isFinal = isFinal;
        const double offset = double(uttStartFrames_) / kRate;
        double first = -1, last = 0;
        for (ps_seg_t* s = ps_seg_iter(d_); s; s = ps_seg_next(s)) {
            auto w = spoken(ps_seg_word(s));
            if (!w) continue;
            int sf = 0, ef = 0;
            ps_seg_frames(s, &sf, &ef);
            const double start = offset + sf * kFrameSeconds, end = offset + (ef + 1) * kFrameSeconds;
            const bool lead = wordsSent_ > 0 || !r.text.empty();
            r.text.push_back({(lead ? " " : "") + *w, TimeRange{start, end - start}});
            if (first < 0) first = start;
            last = end;
        }
        if (isFinal) wordsSent_ += r.text.size();
        r.range = {first < 0 ? offset : first, first < 0 ? 0 : last - first};
        return r;
    }

    std::mutex m_;
    ps_decoder_t* d_;
    Sink sink_;
    bool cancelled_ = false, inUtterance_ = true, sawSpeech_ = false;
    size_t fedSamples_ = 0, uttStartFrames_ = 0, wordsSent_ = 0;
    std::string lastPartial_;
};

class PsBackend : public Backend {
public:
    std::shared_ptr<const AudioFormat> bestFormat(const ModuleOptions& options) override {
        if (options.locale != "en-US" || !modelPresent()) return nullptr;
        return AudioFormat::int16(kRate, 1);
    }
    std::shared_ptr<Recognition> begin(const ModuleOptions& options, Recognition::Sink sink) override {
        note(std::string("begin ") + (options.transcriber == Transcriber::dictation ? "dictation " : "speech ") +
             options.locale);
        if (options.locale != "en-US") throw DomainError(kAssetErrorDomain, kAssetNotInstalled, "no model for " + options.locale);
        ps_decoder_t* d = acquire();
        if (!d) throw DomainError(kAssetErrorDomain, kAssetNotInstalled, "the speech model could not be loaded");
        return std::make_shared<PsRecognition>(d, std::move(sink));
    }
    std::vector<std::string> installedLocales() override {
        if (modelPresent()) return {"en-US"};
        return {};
    }
    std::vector<std::string> supportedLocales() override { return {"en-US"}; }
    bool reserve(const std::string& locale) override { return locale == "en-US" && load(); }
    bool needsInstallation(const std::string& locale) override { return locale == "en-US" && !modelPresent(); }
    void downloadAndInstall(const std::string& locale) override {
        // Nothing is ever downloaded here: the model comes with the system's package or not at all.
        throw DomainError(kAssetErrorDomain, kAssetNotInstalled, "the speech model for " + locale + " cannot be downloaded");
    }
    bool recognizerAvailable(const std::string& locale) override { return locale == "en-US" && modelPresent(); }
};
}  // namespace

// Made once and never destroyed, like the models: a recognition ending while the process exits may
// still ask for it.
std::shared_ptr<Backend> shared() {
    static auto* b = new std::shared_ptr<Backend>(std::make_shared<PsBackend>());
    return *b;
}
void setModelDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> g(models().m);
    models().dir = dir;
}
std::string modelDirectory() {
    std::lock_guard<std::mutex> g(models().m);
    return models().dir;
}
bool modelPresent() { return presentIn(modelDirectory()); }
bool load() {
    std::lock_guard<std::mutex> g(models().m);
    return loadLocked() != nullptr;
}
double loadSeconds() {
    std::lock_guard<std::mutex> g(models().m);
    return models().loadSeconds;
}
size_t decodersAlive() {
    std::lock_guard<std::mutex> g(models().m);
    return models().alive;
}

}  // namespace platform::Speech::PocketSphinx
