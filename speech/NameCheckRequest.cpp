// One name check: the request to the gateway, the reading of its answer, and every outcome's trace
// (events, charge, health, offer).
#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/JsonText.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/HeardText.h"
#include "speech/MultipartBody.h"
#include "speech/NameCheck.h"

#include <algorithm>
#include <condition_variable>

namespace murmelo {

namespace {

constexpr const char* kTranscribe = "/v1/speech/transcribe";

// A view over the vector's own bytes, not a copy; it is valid only while `v` lives and is
// unchanged.
std::string_view bytesOf(const std::vector<uint8_t>& v) { return {reinterpret_cast<const char*>(v.data()), v.size()}; }

// The reason code of a refusal: the body's string member "code", else empty.
std::string codeOf(std::optional<std::string_view> body) {
    // No body, non-JSON, a non-object, or a missing or non-string "code" all give the empty
    // string, which matches no code in classify.
    if (!body) return {};
    const auto doc = platform::JsonText::parse(*body);
    if (doc.is_discarded() || !doc.is_object()) return {};
    const auto code = doc.find("code");
    return code != doc.end() && code->is_string() ? code->get<std::string>() : std::string();
}

// Sends and waits for the outcome; calling off `cancel` ends the request at once.
platform::HttpResult sendCancellable(platform::HttpRequest request, const platform::Cancellation& cancel) {
    // Shared, so the completion handler's copy keeps the result slot alive even if the session
    // calls back late.
    struct Box {
        std::mutex lock;
        std::condition_variable done;
        std::optional<platform::HttpResult> result;
    };
    auto box = std::make_shared<Box>();
    auto task = NameCheck::session().send(std::move(request), [box](platform::HttpResult r) {
        std::lock_guard g(box->lock);
        box->result = std::move(r);
        box->done.notify_all();
    });
    // Cancelling stops the task, and the session is expected to finish it with a result, which
    // ends the wait below.
    cancel.onCancel([task]() mutable { task.cancel(); });
    // The session ends every request by its own time limit on the clock, or when it is cancelled.
    std::unique_lock g(box->lock);
    // There is no deadline of its own here; the request's `timeout` set in requestTo bounds this
    // wait.
    box->done.wait(g, [&] { return box->result.has_value(); });
    return std::move(*box->result);
}

}  // namespace

// For 10 s of audio this gives 1 + 0.4 = 1.4 s. For 75 s or more it caps at 4 s, and negative
// lengths count as 0, giving 1 s.
double NameCheck::timeout(double audioSeconds) { return std::min(1 + 0.04 * std::max(audioSeconds, 0.0), 4.0); }

std::optional<platform::HttpRequest> NameCheck::request(const std::vector<uint8_t>& audio, bool flac,
                                                        const std::vector<std::string>& terms,
                                                        const std::string& token, double limit) {
    const auto base = gateway();
    // With no usable gateway there is no request; post reports this as transport.
    if (!base) return std::nullopt;
    return requestTo(*base, audio, flac, terms, token, limit);
}

platform::HttpRequest NameCheck::requestTo(const std::string& base, const std::vector<uint8_t>& audio, bool flac,
                                           const std::vector<std::string>& terms, const std::string& token,
                                           double limit) {
    MultipartBody body(MultipartBody::freshBoundary("murmelo-"));
    // Each term becomes its own "keyterms" field ahead of the single audio part. An empty list
    // sends the audio alone.
    for (const auto& term : terms) body.text("keyterms", term);
    body.file("file", flac ? "dictation.flac" : "dictation.wav", flac ? "audio/flac" : "audio/wav", bytesOf(audio));
    platform::HttpRequest r;
    r.method = "POST";
    r.url = base + kTranscribe;
    r.timeout = limit;
    // The token rides in its header alone, never in the body.
    r.headers = {{"x-product", product}, {"x-norvane-account", token}, {"content-type", body.contentType()}};
    r.body = std::move(body).finish();
    return r;
}

CloudSpeech::Failure NameCheck::classify(std::optional<int> status, std::optional<std::string_view> body) {
    using F = CloudSpeech::Failure;
    // The order matters: 401/403 is auth whatever the code, and the quota codes beat the status. A
    // 429 whose code is "cap" is quota, not rate, and a 500 with "provider_rate" is rate.
    if (!status) return F::transport;
    const std::string code = codeOf(body);
    const int s = *status;
    if (s == 401 || s == 403) return F::auth;
    if (code == "cap" || code == "per_call_cap" || code == "paused" || code == "provider_auth" ||
        code == "provider_quota")
        return F::quota;
    if (s == 429 || code == "provider_rate") return F::rate;
    if (s == 504 || code == "timeout") return F::timeout;
    if (s == 400 || s == 413) return F::rejected;
    // Anything unmatched falls to the shared status classifier.
    return CloudSpeech::classify(s, std::nullopt, std::nullopt);
}

NameCheck::Posted NameCheck::post(const std::vector<uint8_t>& audio, bool flac, const std::vector<std::string>& terms,
                                  const std::string& token, double limit, const platform::Cancellation& cancel) {
    auto r = request(audio, flac, terms, token, limit);
    if (!r) return {std::nullopt, CloudSpeech::Failure::transport};
    const auto result = sendCancellable(std::move(*r), cancel);
    // An answer over the size cap keeps its status: a 200 that cannot be read is unreadable (health
    // unchanged), a refusal is classed by its status.
    if (result.error && result.error->answerTooLarge && result.response.status > 0)
        return {std::nullopt, result.response.status == 200 ? CloudSpeech::Failure::unreadable
                                                            : classify(result.response.status, std::nullopt)};
    if (result.error)
        return {std::nullopt, CloudSpeech::classify(std::nullopt, std::nullopt,
                                                    CloudSpeech::TransportError::url(result.error->code))};
    const auto& answer = result.response;
    // A response with no real status counts as transport.
    if (answer.status <= 0) return {std::nullopt, classify(std::nullopt, std::nullopt)};
    if (answer.status != 200) return {std::nullopt, classify(answer.status, answer.body)};
    // The failure field is only a filler here; transcribe reads it only when there is no text.
    if (auto text = transcriptOf(answer.body)) return {std::move(text), CloudSpeech::Failure::transport};
    return {std::nullopt, CloudSpeech::Failure::unreadable};
}

std::optional<std::string> NameCheck::transcriptOf(std::string_view body) {
    const auto doc = platform::JsonText::parse(body);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto text = doc.find("text");
    if (text == doc.end() || !text->is_string()) return std::nullopt;
    auto t = heard_text::trim(text->get<std::string>());
    // A transcript that is blank after trimming counts as no transcript, so post reports it as
    // unreadable.
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<RefinerReply> NameCheck::transcribe(const std::vector<float>& samples, const std::string& heard,
                                                  const std::vector<std::string>& vocabulary, double limit,
                                                  const platform::Cancellation& cancel) {
    const Config settings = config();
    // The cheap local gates run before health and the ledger, so a take that is switched off,
    // signed out, too short (under 4000 samples, 0.25 s at 16 kHz) or held by the screen never
    // reserves a charge.
    if (!settings.enabled) return std::nullopt;
    const auto token = account();
    if (!token) return std::nullopt;
    if (samples.size() < leastSamples) return std::nullopt;
    if (!screen(heard).empty()) {
        Stats::record("refine.namecheck.held");
        return std::nullopt;
    }
    if (cancel.cancelled()) return std::nullopt;
    const std::string who = fingerprint(*token);
    if (!health().good(platform::Clock::now(), who)) {
        Stats::record("refine.namecheck.unhealthy");
        return std::nullopt;
    }
    // For example, 48000 samples make 3 s, which is the length reserved against the month's cap.
    const double seconds = static_cast<double>(samples.size()) / 16000.0;
    const auto charge = reserve(seconds, settings.monthlyCapUSD);
    if (!charge) {
        Stats::record("refine.namecheck.capped");
        return std::nullopt;
    }
    const double start = platform::Clock::now();
    const auto terms = keyterms(vocabulary, heard, keytermCount);
    // FLAC is sent when it can be encoded; otherwise the same samples go as WAV, and the part's
    // name and type follow.
    auto audio = CloudSpeech::flac16(samples);
    const bool flac = audio.has_value();
    if (!flac) audio = CloudSpeech::wav16(samples);
    const Posted outcome = post(*audio, flac, terms, *token, limit, cancel);
    // Called off after sending: the loser of a race leaves no trace, and keeps its charge.
    if (cancel.cancelled()) return std::nullopt;
    if (!outcome.text) {
        const auto f = outcome.failure;
        Stats::record("refine.namecheck.failed");
        Stats::record("refine.namecheck.err." + rawValue(f));
        // Only failures that CloudSpeech::refused accepts give the reservation back; others, such
        // as a timeout, keep the charge.
        if (CloudSpeech::refused(f)) release(*charge);
        // An auth refusal records this token as not offered.
        if (f == CloudSpeech::Failure::auth) remember(false, *token);
        health().failed(f, who, platform::Clock::now());
        return std::nullopt;
    }
    // A transcript too short against the local one keeps its charge and leaves health untouched,
    // but is counted as unreadable.
    if (!plausible(*outcome.text, heard)) {
        Stats::record("refine.namecheck.failed");
        Stats::record("refine.namecheck.err.unreadable");
        return std::nullopt;
    }
    Stats::record("refine.namecheck");
    // The elapsed time starts after the gates and the reservation, so it covers encoding and the
    // upload only.
    return RefinerReply{*outcome.text, platform::Clock::now() - start, hearer, false};
}

}  // namespace murmelo
