#pragma once
// What everything outside the speech area sees of a dictation engine. Callers hold a shared reference
// and set the first members in place; the rest are readings of the current or last take, valid after
// stop() until the next start. Members in their protocol order:
//   1 onPartial  2 onFinal  3 onPiece  4 onError  5 onLevel  6 vocabulary  7 kind  8 keepAudio
//   9 saveURL  10 utteranceSamples  11 utteranceSampleCount  12 segments  13 signalLevel
//  14 lastTailSeconds  15 lastFirstPartialSeconds  16 lastStartupSeconds  17 lastFirstAudioSeconds
//  18 isRunning  19 lastGate  20 gateClear  21 ensureModel  22 prewarm  23 start  24 stop
//  25 finalCap  26 lastStopCapped
// Callbacks arrive on the main loop, each as its own job, in the order the engine produced them;
// onFinal is waited for by stop(). The operations block their caller (run them off the main thread,
// or on it: stop() then hands the final text over inline).
#include "core/Guarded.h"
#include "core/PrefsEnums.h"
#include "input/VoiceGate.h"
#include "speech/DictationSource.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class DictationEngineProtocol {
public:
    virtual ~DictationEngineProtocol() = default;

    std::function<void(const std::string&)> onPartial;                        // 1
    std::function<void(const std::string&)> onFinal;                          // 2
    std::function<void(const std::string&, double, double)> onPiece;          // 3
    std::function<void(const std::string&)> onError;                          // 4
    std::function<void(float)> onLevel;                                       // 5
    // Set on the main loop at any time (a reload changes them) and read by the operations on their own
    // threads, so each is read and written whole.
    Guarded<std::vector<std::string>> vocabulary;                             // 6
    Guarded<TranscriberKind> kind{TranscriberKind::personal};                 // 7
    bool keepAudio = false;                                                   // 8
    std::optional<std::string> saveURL;                                       // 9

    virtual std::vector<float> utteranceSamples() const = 0;                  // 10
    virtual int utteranceSampleCount() const = 0;                             // 11
    virtual std::vector<std::string> segments() const = 0;                    // 12
    virtual float signalLevel() const = 0;                                    // 13
    virtual double lastTailSeconds() const = 0;                               // 14
    virtual double lastFirstPartialSeconds() const = 0;                       // 15
    virtual double lastStartupSeconds() const = 0;                            // 16
    virtual double lastFirstAudioSeconds() const = 0;                         // 17
    virtual bool isRunning() const = 0;                                       // 18
    virtual std::optional<VoiceGate::Verdict> lastGate() const = 0;           // 19
    virtual bool gateClear() const = 0;                                       // 20
    virtual void ensureModel() = 0;                                           // 21, throws
    virtual void prewarm() = 0;                                               // 22
    virtual void start(const DictationSource& source) = 0;                    // 23, throws
    virtual std::string stop() = 0;                                           // 24, never throws
    std::optional<double> finalCap;                                           // 25
    virtual bool lastStopCapped() const = 0;                                  // 26
};

}  // namespace murmelo
