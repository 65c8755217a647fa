#pragma once
// The dead-microphone rules put to work for dictation: the dictation preset, the engine's meter values
// as decibels, the floor of the microphone in use from the level the voice gate learned for it, which
// engine errors are microphone faults, and the warning's words.
#include "input/QMVoiceMic.h"
#include "input/VoiceGate.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace murmelo::SilentMic {

inline const QMVoiceMic::Rule& rule = QMVoiceMic::Rule::dictation;
inline constexpr double windowSeconds = 3.0;
inline constexpr double noAudioSeconds = 3.0;
inline constexpr double startGraceSeconds = 1.5;
inline constexpr float gapDB = 40.0f;
inline constexpr float ceilingDB = -70.0f;
inline constexpr float unlearnedDB = -80.0f;
inline constexpr int soundWindow = 8;
inline constexpr float meterScale = 12.0f;
inline constexpr const char* choiceChanged = "MurmeloMicChoiceChanged";

float floorDB(const std::optional<std::string>& mic);
float floorDB(const VoiceGate::Learned& learned);

struct Watch {
    QMVoiceMic::Watch shared;
    explicit Watch(double start, int window = soundWindow);
    void observe(float meter, double at, const std::function<float()>& floorFn);
    void markRunning(double at) { shared.markRunning(at); }
    QMVoiceMic::Verdict verdict(double now) const { return shared.verdict(now); }
    bool warned() const { return shared.warned(); }
    void clearWarning() { shared.clearWarning(); }
    bool recovered() const { return shared.recovered(); }
};

QMVoiceMic::Action tick(Watch& watch, double now, bool running, bool showing);
bool isMicFault(const std::exception& error);
std::string words(const std::optional<std::string>& mic);
bool selftest();

}  // namespace murmelo::SilentMic
