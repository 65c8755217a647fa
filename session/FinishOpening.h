#pragma once
// The opening of the finish after key-up, up to the formatted text: the place's level and route, the
// deadline, whether a short take types at once, the server's answer in hand or awaited, whether its
// refusal settles the take, the preparation of a second hearing (the kept replay of a silent take,
// the display line, the hint and its rank tags), then the second hearings and the formatting.
#include "session/FormatStage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class LiveTyping;

// One immutable set of arguments per run.
struct FinishArgs {
    std::string raw;                    // this Mac's final words
    std::vector<std::string> segments;  // the recognised pieces, in order
    std::optional<Samples> samples;     // 16 kHz mono, when a second hearing was armed at key-down
    double seconds = 0;                 // key-down to the engine's stop
    std::optional<std::string> source;  // an automation take's label
    bool silent = false;                // never inserted
    std::shared_ptr<DictationTiming> timing;
    std::shared_ptr<LiveTyping> live;   // the take's type-as-you-speak writer, when one ran
    std::function<bool()> busy;         // a newer take is recording
    std::shared_ptr<ServerRace> studio; // the server race of key-up
    std::optional<std::pair<std::string, HearingReply>> ahead;  // the server's answer already in hand
    std::optional<int> claimTake;
    std::shared_ptr<PolishHere> place;  // where the take was dictated; none: the app in front now
    bool cloud = false;                 // the take goes to the cloud
    bool nameCheck = false;             // the name check races this Mac's reading
    bool draftShown = false;            // an open draft took the take
    bool stoppedByRunaway = false;
    FormatterConfig config;             // the app's configuration now
};

namespace FinishOpening {

inline constexpr const char* replayFile = "replay-kept.wav";
inline constexpr double earlyWait = 0.12;  // the longest wait for the latest early reading
inline constexpr int hintBudget = 150;

// Runs on the main loop; `done` gets the take and its formatted result.
void run(FinishArgs args, std::function<void(std::shared_ptr<TakeState>, FormatResult)> done);

}  // namespace FinishOpening
}  // namespace murmelo
