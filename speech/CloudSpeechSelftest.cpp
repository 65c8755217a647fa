// The built-in check of cloud transcription: model choice, prices, both encoders, the keyless refusal,
// the failure classes and the pause rule. Reads only the saved cloud settings; writes one scratch FLAC.
#include "speech/CloudSpeechRequest.h"

#include "platform/AudioFile.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "speech/CloudSpeechChoice.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/CloudSpeechPause.h"

#include <cmath>
#include <iostream>
#include <numbers>
#include <sstream>

namespace murmelo::CloudSpeech {

namespace {

std::vector<std::string> encoderFaults() {
    std::vector<std::string> faults;
    std::vector<float> tone(16000);
    // One second of a 440 Hz sine at half scale, so no sample reaches the clamp.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 16000.0));
    const auto flac = flac16(tone);
    const auto wav = wav16(tone);
    if (!flac) {
        faults.push_back("flac encoder unavailable");
    } else {
        // The WAV image of this tone is 44 + 32000 bytes; lossless FLAC of a pure tone is expected
        // to come in well under that.
        if (flac->size() >= wav.size())
            faults.push_back("flac " + std::to_string(flac->size()) + " bytes is not smaller than wav");
        const std::string scratch = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                                          "murmelo-selftest-" + platform::Crypto::uuidString() + ".flac");
        platform::Files::atomicWrite(scratch, std::string_view(reinterpret_cast<const char*>(flac->data()), flac->size()));
        const auto decoded = platform::AudioFileReader::read(scratch);
        // The scratch copy is removed right after decoding, before any result is judged.
        platform::Files::remove(scratch);
        if (!decoded || decoded->frames.empty()) {
            faults.push_back("flac does not decode");
        } else if (decoded->frames[0].size() != tone.size()) {
            faults.push_back("flac decoded " + std::to_string(decoded->frames[0].size()) + " samples, wanted " +
                             std::to_string(tone.size()));
        } else {
            double worst = 0;
            for (size_t i = 0; i < tone.size(); ++i)
                worst = std::max(worst, std::fabs(double(decoded->frames[0][i]) - double(tone[i])));
            // The negated test also fails on NaN. 16-bit rounding alone moves a sample by about
            // 1/32767, far inside 0.001.
            if (!(worst <= 0.001)) {
                std::ostringstream text;
                text << "flac decoded audio differs by " << worst;
                faults.push_back(text.str());
            }
        }
    }
    // Empty input must give nothing; any bytes here are a fault.
    if (flac16({})) faults.push_back("empty audio encodes to nothing");
    const auto four = wav16({0.1f, -0.1f, 0.5f, -0.5f});
    // Four samples give 44 + 4 × 2 = 52 bytes.
    if (four.size() != 52) faults.push_back("wav size " + std::to_string(four.size()));
    if (four.size() < 4 || std::string(four.begin(), four.begin() + 4) != "RIFF") faults.push_back("wav magic");
    return faults;
}

}  // namespace

bool selftest() {
    std::vector<std::string> faults;
    auto check = [&](bool ok, const std::string& text) {
        if (!ok) faults.push_back(text);
    };

    const auto picked = pickModel({{"whisper-1", 1},
                                   {"gpt-4o-transcribe", 2},
                                   {"gpt-4o-mini-transcribe", 3},
                                   {"gpt-4o-transcribe-diarize", 4},
                                   {"gpt-transcribe", 5},
                                   {"gpt-live-transcribe", 6},
                                   {"gpt-realtime-whisper", 7}});
    // Of the seven listed models, the general model "gpt-transcribe" is expected, not the
    // diarizing, live or realtime ones.
    check(picked == "gpt-transcribe", "picks the newest general model, got " + picked.value_or("nil"));
    check(!pickModel({{"gpt-live-transcribe", 9}}), "a streaming-only list resolves to nothing");
    // Prices are checked for one minute of audio with a 1e-9 tolerance, covering a plain and a
    // dated model name.
    check(std::fabs(price("gpt-transcribe", 60) - 0.0045) < 1e-9, "gpt-transcribe priced");
    check(std::fabs(price("gpt-4o-mini-transcribe-2025-12-15", 60) - 0.003) < 1e-9, "dated variant priced");
    // An unknown model must cost at least 0.02 for a minute.
    check(price("gpt-9-transcribe", 60) >= 0.02, "unknown model is never free");

    for (auto& f : encoderFaults()) faults.push_back(std::move(f));

    // Only meaningful without a key (the battery's scratch home): then the own key must be unusable.
    check(!config().key.empty() || !openAIAvailable(), "no key, no cloud");

    const std::string noCredits =
        R"({"error":{"message":"You have no credits remaining.","type":"insufficient_quota","param":null,"code":"credit_balance_exhausted"}})";
    const std::string rateLimit = R"({"error":{"message":"Rate limit reached","type":"requests","code":"rate_limit_exceeded"}})";
    using platform::URLError;
    // The no-credit body matches on both type and code, so it must read as quota.
    check(classify(429, noCredits, std::nullopt) == Failure::quota, "no credits reads as quota");
    // A 429 whose type and code are not no-credit codes stays rate.
    check(classify(429, rateLimit, std::nullopt) == Failure::rate, "a rate limit is not a quota (decoy)");
    check(classify(401, std::nullopt, std::nullopt) == Failure::auth, "401 is auth");
    check(classify(400, std::nullopt, std::nullopt) == Failure::badRequest,
          "400 is a bad request, the one a retry without the prompt can fix");
    // 413 falls in the general 4xx range, not the 400 that is retried without the prompt.
    check(classify(413, std::nullopt, std::nullopt) == Failure::rejected, "413 is rejected, never retried (decoy)");
    check(classify(503, std::nullopt, std::nullopt) == Failure::server, "503 is the server");
    check(classify(std::nullopt, std::nullopt, TransportError::url(URLError::timedOut)) == Failure::timeout, "timeout");
    check(classify(std::nullopt, std::nullopt, TransportError::url(URLError::notConnectedToInternet)) ==
              Failure::offline,
          "offline");
    const Failure dropped = classify(std::nullopt, std::nullopt, TransportError::url(URLError::networkConnectionLost));
    // networkConnectionLost is not an offline code, so it classes as transport, and the charge is
    // not given back.
    check(dropped == Failure::transport && !refused(dropped), "a dropped connection may have been billed (decoy)");

    const std::string oldKey = "sk-proj-selftest-old";
    const std::string newKey = "sk-proj-selftest-new";
    const double now = platform::Clock::now();
    // A pause set 60 s ago for the old key's fingerprint.
    const Pause fresh{rawValue(Failure::auth), now - 60, fingerprint(oldKey)};
    check(isActive(fresh, fingerprint(oldKey), now), "a fresh pause holds");
    check(!pauseApplies(oldKey, newKey), "a late refusal for an old key never pauses the new one (decoy)");
    // Exactly pauseLength after it began, the strict less-than in isActive ends it.
    check(!isActive(fresh, fingerprint(oldKey), now - 60 + pauseLength), "the pause lapses");
    const std::string print = fingerprint(oldKey);
    // The fingerprint must be 12 characters and contain neither the key nor its "sk-" start.
    check(print.find(oldKey) == std::string::npos && print.find("sk-") == std::string::npos && print.size() == 12,
          "the fingerprint never carries the key");
    check(!isActive(fresh, fingerprint(newKey), now), "a new key ends the pause");

    // Each fault prints on its own line; the single PASS line is printed only when there are none.
    for (const auto& f : faults) std::cout << "FAIL cloudspeech: " << f << std::endl;
    if (faults.empty())
        std::cout << "PASS cloudspeech: resolver, prices, wav, lossless flac, keyless refusal, account refusals pause the cloud"
                  << std::endl;
    return faults.empty();
}

}  // namespace murmelo::CloudSpeech
