#pragma once
// The cloud's second hearing of a finished take: the maker's hearing server when it serves and the
// take suits it, else (or after its miss) the person's own key, which uploads the take as FLAC or WAV,
// is charged before it sends, gets the charge back when the provider refused, and pauses the key on
// account refusals. Every failure answers nothing; the caller keeps this Mac's words.
#include "speech/CloudSpeechFailure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class HttpSession;
}

namespace murmelo::CloudSpeech {

// One cloud hearing: the words, the seconds it took, who heard it; never this Mac.
struct Reply {
    std::string text;
    double seconds = 0;
    std::string by;
    bool onMac = false;
    bool operator==(const Reply&) const = default;
};

inline constexpr size_t leastSamples = 4000;      // 0.25 s at 16 kHz, for either route
inline constexpr double serverShare = 0.6;        // of the limit, when an own key can follow
inline constexpr double serverMostSeconds = 4;
inline constexpr double leastOwnKeySeconds = 1;
inline constexpr int mostAttempts = 3;
inline constexpr double prewarmTimeout = 4;
inline constexpr const char* serverHearer = "Whisper on Murmelo's server";

// The limit callers give the cloud: 3 s + 0.08 s per second of audio, at most 12 s.
double timeout(double audioSeconds);

// Blocks the calling thread for the network: call off the main thread.
std::optional<Reply> transcribe(const std::vector<float>& samples, const std::string& prompt,
                                const std::string& language, double timeout, const std::string& heard = {},
                                const std::vector<std::string>& vocabulary = {});
// The own-key route alone.
std::optional<Reply> transcribeOpenAI(const std::vector<float>& samples, const std::string& prompt,
                                      const std::string& language, double timeout);

// One upload: the trimmed text of a 200 answer, or the failure's class.
struct Posted {
    std::optional<std::string> text;
    Failure failure = Failure::transport;
};
Posted post(const std::vector<uint8_t>& audio, bool flac, const std::string& model, const std::string& prompt,
            const std::string& language, const std::string& key, double timeout);

// Set once the provider refused a FLAC upload; every later upload of this process goes as WAV.
bool flacRefused();
void setFlacRefused(bool refused);  // tests put it back

// The one session of these requests: in memory only, 2 connections per host, fails at once offline.
platform::HttpSession& session();

// Opens the connection to the provider early (HEAD "/v1/models", 4 s); returns at once.
void prewarm();

bool selftest();

}  // namespace murmelo::CloudSpeech
