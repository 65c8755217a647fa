/*
 * Sends a finished take to a cloud hearer and returns its words or nothing. transcribe first tries
 * the RazodiZedurid server when it is signed in, not resting, the language starts with "en", there
 * is heard text and the take is long enough. The server gets a share of the time limit, and any
 * miss falls back to transcribeOpenAI. transcribeOpenAI picks a model, charges the monthly ledger
 * before uploading, and encodes FLAC and WAV once each. It retries a bad request as WAV and then
 * without the prompt while under half the limit has passed. A final failure is recorded, refunded
 * if it was refused, and pauses the key on auth or quota. post builds and sends one multipart
 * upload and classifies its answer.
 */
#include "speech/CloudSpeechRequest.h"

#include "core/IsoJson.h"
#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "speech/CloudSpeechChoice.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/CloudSpeechPause.h"
#include "speech/CloudSpeechUsage.h"
#include "speech/HeardText.h"
#include "speech/MultipartBody.h"
#include "speech/RazodiZedurid.h"

#include <algorithm>
#include <atomic>

namespace murmelo::CloudSpeech {

namespace {

constexpr const char* kTranscriptions = "/v1/audio/transcriptions";
constexpr const char* kModels = "/v1/models";

// A process-wide atomic, so any thread's FLAC refusal is seen by later uploads on every thread.
std::atomic<bool>& refusedFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

double since(double start) { return platform::Clock::now() - start; }

std::string_view bytesOf(const std::vector<uint8_t>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

}  // namespace

// Example: 60 s of audio gives 3 + 4.8 = 7.8 s; 200 s of audio would give 19 s and is capped at
// 12.
double timeout(double audioSeconds) { return std::min(3 + 0.08 * audioSeconds, 12.0); }

bool flacRefused() { return refusedFlag().load(); }
void setFlacRefused(bool refused) { refusedFlag().store(refused); }

platform::HttpSession& session() {
    // Never destroyed: its worker may still be finishing when static objects go away.
    static platform::HttpSession* s =
        new platform::HttpSession(platform::HttpSessionConfig{"murmelo.cloudspeech", true, true});
    return *s;
}

void prewarm() {
    // With no provider URL configured there is nothing to warm, and the HEAD answer is ignored.
    const auto url = platform::HttpConfig::url(platform::HttpConfig::Service::openAI, kModels);
    if (!url) return;
    platform::HttpRequest request;
    request.method = "HEAD";
    request.url = *url;
    request.timeout = prewarmTimeout;
    session().send(std::move(request), [](platform::HttpResult) {});
}

Posted post(const std::vector<uint8_t>& audio, bool flac, const std::string& model, const std::string& prompt,
            const std::string& language, const std::string& key, double limit) {
    const auto url = platform::HttpConfig::url(platform::HttpConfig::Service::openAI, kTranscriptions);
    // No URL counts as transport, so the caller keeps the charge.
    if (!url) return {std::nullopt, Failure::transport};

    MultipartBody body(MultipartBody::freshBoundary("murmelo-"));
    body.text("model", model);
    body.text("response_format", "json");
    if (!language.empty()) body.text("language", language);
    if (!prompt.empty()) body.text("prompt", prompt);
    // The file name and MIME type follow the encoding the caller chose; the bytes are passed
    // through unchanged.
    body.file("file", flac ? "dictation.flac" : "dictation.wav", flac ? "audio/flac" : "audio/wav", bytesOf(audio));

    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"authorization", "Bearer " + key}, {"content-type", body.contentType()}};
    request.body = std::move(body).finish();
    request.timeout = limit;
    const auto result = session().sendAndWait(std::move(request));

    const auto& answer = result.response;
    // An answer over the size cap came back with its status: a 200 that cannot be read is unreadable
    // (the provider may have billed it), a refusal is classed by its status.
    if (result.error && result.error->answerTooLarge && answer.status > 0)
        return {std::nullopt, answer.status == 200 ? Failure::unreadable
                                                   : classify(answer.status, std::string_view(), std::nullopt)};
    // A remaining error is treated as URL-loading with its code, so classify sorts it into
    // timeout, offline or transport.
    if (result.error) return {std::nullopt, classify(std::nullopt, std::nullopt, TransportError::url(result.error->code))};
    if (answer.status != 200) return {std::nullopt, classify(answer.status, answer.body, std::nullopt)};
    const auto doc = IsoJson::decode(answer.body);
    if (doc && doc->is_object())
        if (const auto text = doc->find("text"); text != doc->end() && text->is_string())
            return {heard_text::trim(text->get<std::string>()), Failure::transport};
    // A 200 without a string "text" field may have been billed, so it is unreadable rather than
    // refused.
    return {std::nullopt, Failure::unreadable};
}

std::optional<Reply> transcribeOpenAI(const std::vector<float>& samples, const std::string& prompt,
                                      const std::string& language, double limit) {
    const Config settings = config();
    // No key or under 0.25 s of audio ends the call before anything is charged.
    if (settings.key.empty() || samples.size() < leastSamples) return std::nullopt;
    const double start = platform::Clock::now();
    const double seconds = static_cast<double>(samples.size()) / 16000.0;

    std::string model;
    // Model order: a non-empty override, then the saved model, then a resolved one; with none,
    // nothing is sent or charged.
    if (auto forced = modelOverride(); forced && !forced->empty())
        model = *forced;
    else if (!settings.model.empty())
        model = settings.model;
    else if (auto resolved = resolveModel(settings.key))
        model = *resolved;
    else
        return std::nullopt;

    // The charge is taken before sending; a refusal later gives it back through release.
    const auto cost = charge(model, seconds, settings.monthlyCapUSD);
    if (!cost) return std::nullopt;  // kept back by the monthly limit, already counted

    // Encoded once, so a retry needs no encoding.
    std::optional<std::vector<uint8_t>> flacImage;
    // Once FLAC has been refused in this process, only WAV is built and sent.
    if (!flacRefused()) flacImage = flac16(samples);
    const std::vector<uint8_t> wavImage = wav16(samples);

    // Each attempt gets what is left of the limit, but never under 1 s, so a late retry can still
    // overrun the limit by up to that second.
    auto remaining = [&] { return std::max(limit - since(start), leastOwnKeySeconds); };
    auto early = [&] { return since(start) < limit / 2; };

    bool sentFlac = flacImage.has_value();
    Posted outcome = post(sentFlac ? *flacImage : wavImage, sentFlac, model, prompt, language, settings.key, remaining());
    // Only badRequest is retried. A refused FLAC goes again as WAV, then without the prompt; a
    // refused WAV goes only without the prompt. Each retry happens only while under half the limit
    // has passed.
    if (!outcome.text && outcome.failure == Failure::badRequest) {
        if (sentFlac && early()) {
            setFlacRefused(true);
            Stats::record("refine.cloud.flac.refused");
            outcome = post(wavImage, false, model, prompt, language, settings.key, remaining());
            if (!outcome.text && outcome.failure == Failure::badRequest && !prompt.empty() && early())
                outcome = post(wavImage, false, model, "", language, settings.key, remaining());
        } else if (!prompt.empty() && early()) {
            outcome = post(wavImage, false, model, "", language, settings.key, remaining());
        }
    }
    if (outcome.text) return Reply{*outcome.text, since(start), "OpenAI " + model, false};

    const Failure failure = outcome.failure;
    Stats::record("refine.cloud.failed");
    Stats::record("refine.cloud.err." + rawValue(failure));
    // Refused classes (auth, quota, rate, bad request, rejected, offline) give back the cost and
    // seconds; server, timeout, transport and unreadable keep them.
    if (refused(failure)) release(*cost, seconds);
    if (pausesTheCloud(failure)) pause(failure, settings.key, platform::Clock::now());
    return std::nullopt;
}

std::optional<Reply> transcribe(const std::vector<float>& samples, const std::string& prompt,
                                const std::string& language, double limit, const std::string& heard,
                                const std::vector<std::string>& vocabulary) {
    const double start = platform::Clock::now();
    auto& server = RazodiZedurid::shared();
    std::optional<std::vector<uint8_t>> flac;
    // The conditions short-circuit, so FLAC is encoded only when every earlier test passes; a
    // failed encode also routes to the own key.
    const bool serverSuits = RazodiZedurid::signedIn() && !server.resting() && !server.refusedForThisSignIn() &&
                             language.rfind("en", 0) == 0 && !heard.empty() && samples.size() >= leastSamples &&
                             (flac = flac16(samples)).has_value();
    auto ownKey = [&]() -> std::optional<Reply> {
        if (!openAIAvailable()) return std::nullopt;
        // The own key gets the time left after the server attempt, at least 1 s.
        return transcribeOpenAI(samples, prompt, language, std::max(limit - since(start), leastOwnKeySeconds));
    };
    if (!serverSuits) return ownKey();

    const double serverLimit =
        openAIAvailable() ? std::min(serverShare * limit, serverMostSeconds) : limit;
    const double seconds = static_cast<double>(samples.size()) / 16000.0;
    if (auto text = server.transcribe(*flac, heard, vocabulary, serverLimit, seconds)) {
        Stats::record("refine.cloud.studio");
        return Reply{*text, since(start), serverHearer, false};
    }
    Stats::record("refine.cloud.studio.missed");
    return ownKey();
}

}  // namespace murmelo::CloudSpeech
