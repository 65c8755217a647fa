#pragma once
// The near/far voice gate: after a take, which recognised speech was said near the microphone (the
// person dictating) and which came from farther away. Far speech is dropped from the text and silenced
// in the kept audio. Per microphone the gate learns how loud the person's own near voice usually is.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo::VoiceGate {

struct Frame {
    double seconds;
    float rms;
};
struct Piece {
    double start;
    double end;
};
struct Word {
    std::string text;
    double start;
    double end;
};

struct Verdict {
    bool dropAll = false;
    std::vector<bool> keepPiece;
    std::vector<std::pair<double, double>> farSpans;
    std::optional<float> nearDB;
    double voicedSeconds = 0;
    std::string reason = "kept";
    bool changed() const;
};

struct Learned {
    std::optional<float> db;
    int takes = 0;
    bool operator==(const Learned&) const = default;
};

inline constexpr float farGapDB = 12;
inline constexpr float wholeTakeGapDB = 20;
inline constexpr double wholeTakeMaxSeconds = 6.0;
inline constexpr int minLearnedTakes = 8;
inline constexpr int minStretchWords = 2;
inline constexpr double minStretchSeconds = 0.6;
inline constexpr double stretchGapSeconds = 0.5;
// The log keeps the words that were heard, so it is trimmed like the hotkey log.
inline constexpr long logTrimBytes = 96000;
inline constexpr int logMaxLines = 600;

float db(float value);
float pct(std::vector<float> values, double p);

Verdict analyze(const std::vector<Frame>& frames, const std::vector<Piece>& pieces, std::optional<float> learnedNearDB,
                int learnedTakes);
Verdict analyzeWords(const std::vector<Frame>& frames, const std::vector<std::vector<Word>>& pieces,
                     std::optional<float> learnedNearDB, int learnedTakes);
std::vector<std::string> rebuild(const std::vector<std::vector<Word>>& pieces, const std::vector<bool>& keep);
void mute(std::vector<float>& samples, const std::vector<std::pair<double, double>>& spans, double sampleRate = 16000);

Learned learned(const std::string& mic);
void learn(const std::string& mic, const Verdict& verdict);
void log(const Verdict& verdict, const std::string& mic, const std::string& before);

// ~/.murmelo/voice-gate.log
std::string logPath();
// Deletes the log (the history's "forget everything"); true when no log remains.
bool forgetLog();
// Registers forgetLog with the history's "forget everything" (once per process).
void installForgetHook();

// Process-wide settings.
void setLearning(bool on);
bool learning();
void setBenchLearned(std::optional<Learned> value);
std::optional<Learned> benchLearned();

bool selftest();

}  // namespace murmelo::VoiceGate
