// The history row of a finished take: kept also when it was not delivered; delivered text is watched
// for later edits and a kept recording heard on this Mac is queued to be heard again.
#include "session/TakeHandOff.h"

#include "core/Transcript.h"
#include "platform/Clock.h"

namespace murmelo {

using SessionSteps::safely;

void DictationSession::keepRow(const std::string& text, const std::optional<std::string>& app, double seconds,
                               bool delivered, const std::optional<std::string>& raw,
                               const std::optional<std::string>& source, const std::optional<HeardReceipt>& receipt,
                               const std::optional<std::string>& recording, std::optional<bool> pressReturn) {
    const double now = platform::Clock::now();
    if (pressReturn.value_or(delivered)) safely([] { TakeHooks::automationDelivered(); });
    else safely([] { TakeHooks::automationDisarmReturn(); });
    // A failed write (a full disk, a refused file) never stops the take.
    safely([&] { Transcript::append(text, app, seconds, delivered, raw, source, receipt, recording, now); });
    if (delivered && !source) safely([&] { TakeHooks::editWatch(text, raw.value_or(""), app); });
    if (recording && !source && receipt && receipt->onMac) {
        TakeHooks::RehearJob job{*recording, Transcript::key(now), raw.value_or(""), app, seconds,
                                 receipt->by == "Apple Speech"};
        safely([&] { TakeHooks::rehearLater(job); });
    }
}

}  // namespace murmelo
