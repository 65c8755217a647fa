#include "platform/SpeechPocketSphinx.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <pocketsphinx.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <vector>

namespace platform::Speech::PocketSphinx {
namespace {

constexpr double kRate = 16000;
constexpr double kFrameSeconds = 0.01;  // PocketSphinx's frame rate is 100 per second
constexpr long kAssetNotInstalled = 1700;

// The one decoder of the process and who holds it. `m` guards the fields below and is never held over
// a model load or a decode, so a model-present or best-format check never waits on either; `use` is
// the decoder's own lock, held over every call into it.
struct Models {
    std::mutex m;
    std::condition_variable changed;  // a load ended, or the decoder was let go or finished with
    std::string dir = "/usr/share/pocketsphinx/model/en-us";
    bool loading = false;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    size_t alive = 0;
    double loadSeconds = 0;
    // The recognition holding the decoder (0: none). One that was cancelled or finished (`ownerDone`)
    // has no more use for it: the next recognition takes the decoder over without waiting for it to go.
    std::atomic<uint64_t> owner{0};
    bool ownerDone = false;
    uint64_t nextTicket = 1;

    std::mutex use;
    bool uttOpen = false;  // under `use`: the decoder is inside an utterance

    // Decoders of the speech transcriber's recognitions not in use now, kept for the next one.
    std::vector<ps_decoder_t*> idle;
};
// Made once and never destroyed: a recognition may end on another thread while the process exits.
Models& models() {
    static Models* m = new Models;
    return *m;
}

// How long a dictation recognition waits for another that still holds the decoder (a warm-up's is
// done in milliseconds) before it gives up with an error rather than hang.
constexpr double kHolderWaitSeconds = 20;

bool presentIn(const std::string& dir) {
    return Files::exists(Paths::join(dir, "en-us/mdef")) && Files::exists(Paths::join(dir, "en-us.lm.bin")) &&
           Files::exists(Paths::join(dir, "cmudict-en-us.dict"));
}

// Loads the model once per process. A second caller while a load is under way waits for that load
// and shares its outcome; the load itself runs with no lock held. A failed load is tried again by the
// next caller (the model may have been installed meanwhile).
bool ensureLoaded() {
    Models& s = models();
    std::unique_lock<std::mutex> lk(s.m);
    if (s.decoder) return true;
    if (s.loading) {
        s.changed.wait(lk, [&] { return !s.loading; });
        return s.decoder != nullptr;
    }
    s.loading = true;
    const std::string dir = s.dir;
    lk.unlock();

    const double t0 = Clock::monotonic();
    cmd_ln_t* config = nullptr;
    ps_decoder_t* d = nullptr;
    if (presentIn(dir)) {
        const std::string hmm = Paths::join(dir, "en-us"), lm = Paths::join(dir, "en-us.lm.bin"),
                          dict = Paths::join(dir, "cmudict-en-us.dict");
        config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                             "-logfn", "/dev/null", nullptr);
        if (config) d = ps_init(config);
        if (config && !d) {
            cmd_ln_free_r(config);
            config = nullptr;
        }
    }
    const double took = Clock::monotonic() - t0;

    lk.lock();
    s.loading = false;
    if (d) {
        s.config = config;
        s.decoder = d;
        s.alive = 1;
        s.loadSeconds = took;
    }
    s.changed.notify_all();
    return d != nullptr;
}

// What a recognition decodes with: the shared decoder under `ticket`, or a decoder of its own (`own`,
// ticket 0).
struct Claim {
    uint64_t ticket = 0;
    ps_decoder_t* own = nullptr;
};

// The shared decoder for a dictation recognition: waits for the load, then for the holder before it
// unless that one is done with it. Throws when there is no model or the holder will not let go.
Claim acquireShared() {
    if (!ensureLoaded()) throw DomainError(kAssetErrorDomain, kAssetNotInstalled, "the speech model could not be loaded");
    Models& s = models();
    std::unique_lock<std::mutex> lk(s.m);
    const bool free = s.changed.wait_for(lk, std::chrono::duration<double>(kHolderWaitSeconds),
                                         [&] { return s.owner.load() == 0 || s.ownerDone; });
    if (!free) throw DomainError(kAssetErrorDomain, kAssetNotInstalled, "the speech recognizer is busy with another recognition");
    const uint64_t ticket = s.nextTicket++;
    s.owner = ticket;
    s.ownerDone = false;
    return {ticket, nullptr};
}

// A decoder of its own for a speech-transcriber recognition, which runs beside others as the Mac's
// analyzers do (a meeting's two voices, a dictation): an idle one, or one made from the loaded model.
Claim acquireOwn() {
    if (!ensureLoaded()) throw DomainError(kAssetErrorDomain, kAssetNotInstalled, "the speech model could not be loaded");
    Models& s = models();
    std::unique_lock<std::mutex> lk(s.m);
    if (!s.idle.empty()) {
        ps_decoder_t* d = s.idle.back();
        s.idle.pop_back();
        return {0, d};
    }
    cmd_ln_t* config = s.config;  // kept for the whole process by the shared decoder
    lk.unlock();
    ps_decoder_t* d = ps_init(config);  // holds the configuration itself
    if (!d) throw DomainError(kAssetErrorDomain, kAssetNotInstalled, "the speech model could not be loaded");
    lk.lock();
    ++s.alive;
    return {0, d};
}

// A decoder of its own, given back with no utterance open.
void giveBack(ps_decoder_t* d) {
    Models& s = models();
    std::lock_guard<std::mutex> g(s.m);
    s.idle.push_back(d);
}

// The holder `ticket` has no more use for the decoder (cancelled or finished).
void doneWith(uint64_t ticket) {
    Models& s = models();
    std::lock_guard<std::mutex> g(s.m);
    if (s.owner.load() != ticket) return;
    s.ownerDone = true;
    s.changed.notify_all();
}

// The holder `ticket` lets the decoder go. The caller holds `use`.
void release(uint64_t ticket) {
    Models& s = models();
    if (s.owner.load() != ticket) return;  // taken over: the decoder is another's now
    if (s.uttOpen) {
        ps_end_utt(s.decoder);
        s.uttOpen = false;
    }
    std::lock_guard<std::mutex> g(s.m);
    s.owner = 0;
    s.ownerDone = false;
    s.changed.notify_all();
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
    PsRecognition(Claim claim, Sink sink) : ticket_(claim.ticket), own_(claim.own), sink_(std::move(sink)) {
        std::lock_guard<std::mutex> g(use());
        if (!mine()) return;
        // A holder taken over may have left an utterance open.
        if (uttOpen()) ps_end_utt(decoder());
        ps_start_utt(decoder());
        uttOpen() = true;
    }
    ~PsRecognition() override {
        if (own_) {
            {
                std::lock_guard<std::mutex> g(ownUse_);
                if (ownUttOpen_) ps_end_utt(own_);
            }
            giveBack(own_);
            return;
        }
        std::lock_guard<std::mutex> g(models().use);
        release(ticket_);
    }
    void setContext(const std::vector<std::string>& strings) override {
        // Accepted and noted; the language model is fixed.
        note("context " + std::to_string(strings.size()));
    }
    void feed(const PCMBuffer& buffer) override {
        if (cancelled_) return;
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
        std::lock_guard<std::mutex> g(use());
        if (cancelled_ || !mine()) return;
        ps_decoder_t* d = decoder();
        if (!uttOpen()) {
            ps_start_utt(d);
            uttOpen() = true;
            uttStartFrames_ = fedSamples_;
        }
        ps_process_raw(d, pcm.data(), pcm.size(), FALSE, FALSE);
        fedSamples_ += pcm.size();
        const bool inSpeech = ps_get_in_speech(d);
        if (inSpeech) sawSpeech_ = true;
        if (sawSpeech_ && !inSpeech) {
            endUtterance();
            return;
        }
        int32 score = 0;
        const char* hyp = ps_get_hyp(d, &score);
        const std::string h = hyp ? hyp : "";
        if (!h.empty() && h != lastPartial_) {
            lastPartial_ = h;
            sink_.result(segments(false));
        }
    }
    void finish() override {
        {
            std::lock_guard<std::mutex> g(use());
            if (cancelled_ || !mine()) return;
            if (uttOpen()) endUtterance();
        }
        if (!own_) doneWith(ticket_);
    }
    void cancel() override {
        // No lock on the decoder: a cancel may come from inside this recognition's own result.
        cancelled_ = true;
        if (!own_) doneWith(ticket_);
    }

private:
    bool mine() const { return own_ || models().owner.load() == ticket_; }
    // The decoder this recognition uses, its lock, and whether it is inside an utterance.
    ps_decoder_t* decoder() const { return own_ ? own_ : models().decoder; }
    std::mutex& use() { return own_ ? ownUse_ : models().use; }
    bool& uttOpen() { return own_ ? ownUttOpen_ : models().uttOpen; }
    // Caller holds `use` and owns the decoder. Ends the utterance and sends its final result when it
    // heard words.
    void endUtterance() {
        ps_end_utt(decoder());
        uttOpen() = false;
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
        for (ps_seg_t* seg = ps_seg_iter(decoder()); seg; seg = ps_seg_next(seg)) {
            auto w = spoken(ps_seg_word(seg));
            if (!w) continue;
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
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

    const uint64_t ticket_;
    ps_decoder_t* const own_;  // none: the shared decoder
    std::mutex ownUse_;
    bool ownUttOpen_ = false;
    Sink sink_;
    std::atomic<bool> cancelled_{false};
    bool sawSpeech_ = false;  // these under `use`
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
        return std::make_shared<PsRecognition>(
            options.transcriber == Transcriber::speech ? acquireOwn() : acquireShared(), std::move(sink));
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
bool load() { return ensureLoaded(); }
bool loadInProgress() {
    std::lock_guard<std::mutex> g(models().m);
    return models().loading;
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
