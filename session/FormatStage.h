#pragma once
// The chosen reading of a take turned into text for the place it lands in: the target app, its
// polish and cleanup levels, the take's configuration and the text before the cursor; the formatted,
// every-word and said forms; the cleanup passes; then which text goes on by where it really lands,
// its tone, the Tighten offer and the dictionary count. Writes the timing marks "context" and
// "format".
#include "polish/Tighten.h"
#include "session/TakeState.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmelo {

struct FormatResult {
    std::optional<std::string> target;
    PolishLevel level = PolishLevel::everyWord;
    std::optional<std::string> preceding;
    std::string formatted;  // before any pass
    std::string everyWord;  // every spoken word kept
    std::string said;       // the every-word text in the target's tone
    std::string cleaned;    // what the passes answered
    std::string delivered;  // what delivery gets
    bool polishKept = false;
    std::optional<TightenJob> tighten;
    bool empty = false;     // nothing to deliver and nothing typed early: the empty-text ending
};

namespace FormatStage {
// Runs on the main loop; `done` gets the result once the passes have answered. Sets the take's
// configuration, text before the cursor and cleanup level for the passes.
void run(std::shared_ptr<TakeState> take, std::function<void(FormatResult)> done);
}  // namespace FormatStage

}  // namespace murmelo
