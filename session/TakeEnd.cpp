// The end of a recording take: everything the key-up must read now goes into one hand-off record,
// then the end task runs with it.
#include "session/TakeHandOff.h"

#include "core/Prefs.h"
#include "input/EscapeCancel.h"
#include "platform/Clock.h"
#include "session/SessionDisplayHooks.h"

#include <algorithm>

namespace murmelo {

using SessionSteps::safely;

void DictationSession::endDictation() {
    if (!busy) return;
    safely([] { TakeHooks::noteDelivering(true); });
    busy = false;
    safely([] { TakeHooks::noteCapturing(false); });
    safely([] { EscapeCancel::shared().disarm(); });
    safely([] { SessionDisplayHooks::setLive(false); });
    disarmMicWatch(true);
    if (runaway_) platform::RunLoop::main().cancel(runaway_), runaway_ = 0;
    safely([] { SessionDisplayHooks::setIcon(false); });

    auto hand = std::make_shared<KeyUp>();
    const double now = platform::Clock::now();
    hand->timing = std::make_shared<DictationTiming>(!utteranceSource && !utteranceSilent, SessionSteps::frontPid(), now);
    if (Prefs::cleanupAllowance()) {
        try {
            hand->claim = InsertOwner::keyUp(true);
        } catch (...) {
        }
    }
    // A fresh reading of the app in front now; the host found at key-down carries over in the same browser.
    hand->place = utterancePlace ? utterancePlace->again() : PolishHere::begin();
    hand->selection = std::exchange(utteranceSelection, std::nullopt);
    hand->live = std::exchange(liveTyping, nullptr);
    hand->since = utteranceStart ? now - *utteranceStart : 99;
    hand->start = utteranceStart;
    hand->take = InsertOwner::take();
    hand->app = SessionSteps::frontBundle();
    hand->engine = engine;
    hand->pass = utterancePass;
    hand->silent = utteranceSilent;
    hand->source = utteranceSource;
    hand->cloud = utteranceCloud;
    hand->nameCheck = utteranceNameCheck;
    hand->stoppedByRunaway = stoppedByRunaway;
    hand->stream = std::exchange(utteranceStream, nullptr);
    // The server's race: only when a second hearing is armed and the take goes to the cloud.
    if (utterancePass && utteranceCloud) {
        auto eng = engine;
        const auto count = static_cast<size_t>(std::max(0, guarded([&] { return eng->utteranceSampleCount(); }, 0)));
        hand->studio = guarded(
            [&] {
                return SessionHooks::raceStart([eng] { return eng->utteranceSamples(); }, count, lastPartial,
                                               config.vocabulary, hand->stream);
            },
            std::shared_ptr<ServerRace>());
    }
    runKeyUpTask(std::move(hand));
}

}  // namespace murmelo
