#pragma once
// Dead-microphone rules: from a stream of level readings (dBFS, times in seconds on one monotonic
// clock the caller owns) decide whether a microphone delivers only digital silence, or whether the
// engine runs and nothing arrives at all. Pure logic: no clock, no files, no interface.
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace murmelo::QMVoiceMic {

struct Rule {
    double windowSeconds;
    double noAudioSeconds;
    double startGraceSeconds;
    float gapDB;
    float ceilingDB;
    float unlearnedDB;
    int soundWindow;
    int minLearnedTakes;
    bool operator==(const Rule&) const = default;

    static const Rule dictation;
    static const Rule recorder;
};

enum class Verdict { fine, silent, nothingArriving };
enum class Action { none, warn, dismiss };

const char* name(Verdict v);
const char* name(Action a);

float floorDB(const Rule& rule, std::optional<float> usualDB, int takes);

struct Watch {
    Rule rule;
    double start;
    float floor;
    std::optional<double> firstReading;
    std::optional<double> lastReading;
    std::optional<double> runningSince;
    std::optional<double> lastSound;
    std::optional<double> warnedAt;
    std::deque<bool> recent;

    Watch(const Rule& rule, double start);
    // The floor function runs once per watch, at the first reading.
    void observe(float db, double at, const std::function<float()>& floorFn);
    void markRunning(double at);
    Verdict verdict(double now) const;
    bool warned() const { return warnedAt.has_value(); }
    void markWarned(double at) { warnedAt = at; }
    void clearWarning() { warnedAt.reset(); }
    bool recovered() const { return warnedAt && lastSound && *warnedAt < *lastSound; }
};

Action tick(Watch& watch, double now, bool running, bool showing);

// Runs every built-in check and reports each by name.
void checks(const std::function<void(const std::string&, bool)>& report);

}  // namespace murmelo::QMVoiceMic
