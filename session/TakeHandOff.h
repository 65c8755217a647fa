#pragma once
// What the key-up hands to the take's end task, and what a finish run carries into delivery: one
// record each, captured when made, so nothing of a newer take can leak into an older one.
#include "input/SilentMic.h"
#include "session/DictationSession.h"
#include "session/Guarded.h"

#include <memory>
#include <optional>
#include <string>

namespace murmelo {

class DraftController;

struct DictationSession::KeyUp {
    std::shared_ptr<DictationEngineProtocol> engine;
    bool pass = false;
    bool silent = false;
    std::optional<std::string> source;
    std::optional<TakeHooks::SelectionSpot> selection;
    std::shared_ptr<LiveTyping> live;       // the take's type-as-you-speak writer, when one ran
    double since = 99;                      // key-down to key-up
    std::shared_ptr<DictationTiming> timing;
    int take = 0;
    std::optional<double> start;            // the key-down time
    std::optional<InsertOwner::Claim> claim;
    std::shared_ptr<PolishHere> place;
    std::optional<std::string> app;         // bundle id in front at key-up
    bool cloud = false;
    bool nameCheck = false;
    bool stoppedByRunaway = false;
    std::shared_ptr<ServerRace> studio;     // the server's race started at key-up
    std::shared_ptr<ServerStream> stream;   // the take's stretches sent while speaking
    bool released = false;                  // the delivery hold is down: the take has ended
};

// One finish run's values from the pipeline's start to its end.
struct DictationSession::Delivery {
    FinishInput in;
    std::shared_ptr<TakeState> take;
    FormatResult result;
    bool draftShown = false;
    bool keptByDraft = false;  // the draft closed with these words in its history row
    int draftGeneration = 0;
    std::function<void()> done;
    bool ended = false;
};

struct DictationSession::MicWatchBox {
    SilentMic::Watch watch;
    explicit MicWatchBox(double start) : watch(start) {}
};

namespace SessionSteps {
// A call into a neighbour that must not end the take when it throws.
void safely(const std::function<void()>& step);
void record(std::string_view id, double seconds = 0, int64_t characters = 0);
std::optional<std::string> frontBundle();
std::optional<int32_t> frontPid();
void hudUpdate(const std::string& text);
// The draft panel when one is open; none when the display has none or its hook throws.
std::shared_ptr<DraftController> openDraft();
// Takes back what a type-as-you-speak writer typed (its outcome word is not needed), then `then` on
// the main loop; with no writer, `then` at once.
void retractLive(const std::shared_ptr<LiveTyping>& live, std::function<void()> then = nullptr);
// Calls off the server's race and the take's stretches (either may be none), so no late answer comes.
void cancelServer(const std::shared_ptr<ServerRace>& studio, const std::shared_ptr<ServerStream>& stream);
// The race's request figures and tags on the timing line (nothing without a race).
void addTrace(DictationTiming& timing, const std::shared_ptr<ServerRace>& studio);
}  // namespace SessionSteps

}  // namespace murmelo
