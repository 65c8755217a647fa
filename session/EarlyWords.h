#pragma once
// Words put into the field before the final text is ready: the take's type-as-you-speak writer is
// finished (taken back when a draft took the take, else caught up with the formatted words), or,
// when it typed nothing, a short take's formatted words are typed at once (instant text). Either way
// the take gets an instant record that delivery later swaps for the final text in place.
#include "session/TakeState.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class LiveTyping;

namespace EarlyWords {

struct Input {
    std::string raw;                       // this Mac's final words
    std::vector<std::string> segments;
    std::shared_ptr<LiveTyping> live;      // the take's type-as-you-speak writer, when one ran
    bool draftShown = false;
    bool silent = false;
    bool mayChange = false;                // something after this point can still change the words
    bool claimed = false;                  // late inserts of the take are guarded
    std::function<bool()> busy;            // a newer take is recording
};

// Runs on the main loop; sets `take->instant` (and `take->hiddenEarly`) and then calls `done` once.
void run(std::shared_ptr<TakeState> take, Input in, std::function<void()> done);

// The early words in the field's own form: its app's configuration at the take's cleanup level, the
// text before the insertion point, the app's tone.
std::string formatted(const TakeState& take, const std::string& bundle, const std::optional<std::string>& before,
                      const std::string& raw, const std::vector<std::string>& segments);

}  // namespace EarlyWords
}  // namespace murmelo
