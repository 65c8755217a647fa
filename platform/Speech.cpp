/*
 * Provides the speech layer's process-wide state and its analyzer. The state is a backend, chosen
 * lazily as the shared PocketSphinx one unless another is installed, and a log of notable calls.
 * An analyzer starts one backend recognition whose results and errors go to the first module's
 * result stream. A detached thread then feeds the input stream's buffers to that recognition.
 * Finalizing, cancelling and destruction each wait, under `m_`, for that thread to set
 * `pumpDone_`. Locale and asset calls forward to the current backend and note what was asked.
 */
#include "platform/Speech.h"
#include "platform/SpeechBackend.h"
#include "platform/SpeechPocketSphinx.h"

namespace platform::Speech {
namespace {
// Made once and never destroyed: a warm-up still running on its own thread while the process exits
// may still note a line or ask for the backend.
std::mutex& backendMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<Backend>& current() {
    static auto* b = new std::shared_ptr<Backend>;
    return *b;
}
std::mutex& logMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<std::string>& logLines() {
    static auto* v = new std::vector<std::string>;
    return *v;
}
}  // namespace

Backend& backend() {
    std::lock_guard<std::mutex> g(backendMutex());
    // After `useDefaultBackend` clears the slot, the next call picks the shared default again.
    if (!current()) current() = PocketSphinx::shared();
    return *current();
}
void useBackend(std::shared_ptr<Backend> b) {
    std::lock_guard<std::mutex> g(backendMutex());
    current() = std::move(b);
}
void useDefaultBackend() { useBackend(nullptr); }

void note(const std::string& line) {
    std::lock_guard<std::mutex> g(logMutex());
    logLines().push_back(line);
}
std::vector<std::string> log() {
    std::lock_guard<std::mutex> g(logMutex());
    return logLines();
}
void clearLog() {
    std::lock_guard<std::mutex> g(logMutex());
    logLines().clear();
}

std::string Result::plain() const {
    std::string s;
    // Joins the runs with no separator.
    for (const auto& r : text) s += r.text;
    return s;
}

Module::Module(ModuleOptions options) : options_(std::move(options)), results_(std::make_shared<ResultStream>()) {}

Analyzer::Analyzer(std::vector<std::shared_ptr<Module>> modules) : modules_(std::move(modules)) {}

Analyzer::~Analyzer() {
    std::shared_ptr<Recognition> r;
    bool wait = false;
    {
        std::lock_guard<std::mutex> g(m_);
        r = recognition_;
        wait = started_;
    }
    if (!wait) return;
    if (input_) input_->finish();
    if (r) r->cancel();
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return pumpDone_; });
}

std::shared_ptr<const AudioFormat> Analyzer::bestAvailableAudioFormat(const std::vector<std::shared_ptr<Module>>& modules) {
    if (modules.empty()) return nullptr;
    return backend().bestFormat(modules.front()->options());
}

void Analyzer::start(std::shared_ptr<InputStream> input) {
    // Only the first module's options and stream are used; further modules only have their streams
    // finished.
    if (modules_.empty()) throw DomainError(kAssetErrorDomain, 1, "no module");
    auto results = modules_.front()->results();
    // The sink holds the stream by shared pointer, so the stream lives as long as the recognition
    // does.
    Recognition::Sink sink{[results](Result r) { results->yield(std::move(r)); },
                           [results](std::exception_ptr e) { results->finish(e); }};
    auto rec = backend().begin(modules_.front()->options(), std::move(sink));  // throws
    // Context given before start is applied here; a failure to apply it does not stop the start.
    if (pendingContext_) {
        try {
            rec->setContext(*pendingContext_);
        } catch (...) {
        }
    }
    {
        std::lock_guard<std::mutex> g(m_);
        recognition_ = rec;
        input_ = std::move(input);
        // Set only after `begin` returned, so if it throws, nothing later waits for a pump that
        // never ran.
        started_ = true;
    }
    // The buffers go to the recognizer in order on a thread of the analyzer's own.
    std::thread([this] { pump(); }).detach();
}

void Analyzer::pump() {
    std::shared_ptr<Recognition> rec;
    std::shared_ptr<InputStream> in;
    {
        std::lock_guard<std::mutex> g(m_);
        rec = recognition_;
        in = input_;
    }
    // Ends at end of input, when `next()` throws, or once cancelled; a null buffer is skipped.
    // Cancelling also finishes the input, which lets a blocked `next()` return so the flag can be
    // seen.
    for (;;) {
        std::optional<std::shared_ptr<const PCMBuffer>> b;
        try {
            b = in->next();
        } catch (...) {
            break;
        }
        if (!b) break;
        {
            std::lock_guard<std::mutex> g(m_);
            if (cancelled_) break;
        }
        if (*b) rec->feed(**b);
    }
    std::lock_guard<std::mutex> g(m_);
    // Wakes the destructor, `finalizeAndFinishThroughEndOfInput` and `cancelAndFinishNow`, each
    // waiting on this flag.
    pumpDone_ = true;
    cv_.notify_all();
}

void Analyzer::setContext(const AnalysisContext& context) {
    std::shared_ptr<Recognition> rec;
    {
        std::lock_guard<std::mutex> g(m_);
        rec = recognition_;
    }
    std::vector<std::string> all;
    // Strings from every tag are merged into one list in map order; the tags themselves are
    // dropped.
    for (const auto& [tag, strings] : context.contextualStrings) all.insert(all.end(), strings.begin(), strings.end());
    if (!rec) {
        // Kept until `start`, which applies it to the new recognition.
        pendingContext_ = std::move(all);
        return;
    }
    rec->setContext(all);
}

void Analyzer::finalizeAndFinishThroughEndOfInput() {
    note("finalize");
    std::shared_ptr<Recognition> rec;
    {
        std::unique_lock<std::mutex> lk(m_);
        // Never started: the streams end at once, with no error.
        if (!started_) {
            for (auto& m : modules_) m->results()->finish();
            return;
        }
        // Waits until every buffer has been fed, so the recognizer is finished only after the last
        // audio. If a cancel came meanwhile, it already ended the streams with an error, so they
        // are not finished again.
        cv_.wait(lk, [&] { return pumpDone_; });
        rec = recognition_;
        if (cancelled_) return;
    }
    rec->finish();
    for (auto& m : modules_) m->results()->finish();
}

void Analyzer::cancelAndFinishNow() {
    note("cancel");
    std::shared_ptr<Recognition> rec;
    {
        std::lock_guard<std::mutex> g(m_);
        cancelled_ = true;
        rec = recognition_;
    }
    // Streams end with the cancellation error before the input and recognition are stopped.
    for (auto& m : modules_) m->results()->finish(std::make_exception_ptr(CancellationError()));
    if (input_) input_->finish();
    if (rec) rec->cancel();
    std::unique_lock<std::mutex> lk(m_);
    // Before `start` no pump exists, so there is nothing to wait for.
    if (started_) cv_.wait(lk, [&] { return pumpDone_; });
}

std::vector<std::string> installedLocales() { return backend().installedLocales(); }
std::vector<std::string> supportedLocales() { return backend().supportedLocales(); }

void InstallationRequest::downloadAndInstall() {
    note("download " + locale_);
    backend().downloadAndInstall(locale_);
}

namespace AssetInventory {
bool reserve(const std::string& locale) {
    note("reserve " + locale);
    return backend().reserve(locale);
}
std::shared_ptr<InstallationRequest> assetInstallationRequest(const std::vector<std::shared_ptr<Module>>& modules) {
    if (modules.empty()) return nullptr;
    const auto& locale = modules.front()->options().locale;
    note("install request " + locale);
    // None when the locale needs nothing installed, as for an empty module list.
    if (!backend().needsInstallation(locale)) return nullptr;
    return std::make_shared<InstallationRequest>(locale);
}
}  // namespace AssetInventory

}  // namespace platform::Speech
