#include "session/NameCheckRace.h"

#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "session/SessionWork.h"
#include "speech/NameCheck.h"

#include <memory>

namespace murmelo::NameCheckRace {
namespace {

RefinerReply toRefiner(HearingReply r) { return {std::move(r.text), r.seconds, std::move(r.by), r.onMac}; }
HearingReply toHearing(RefinerReply r) { return {std::move(r.text), r.seconds, std::move(r.by), r.onMac}; }

NameCheck::RaceReading adapt(Reading reading) {
    return [reading = std::move(reading)](const Cancel& c) -> std::optional<RefinerReply> {
        auto r = reading ? reading(c) : std::nullopt;
        if (!r) return std::nullopt;
        return toRefiner(std::move(*r));
    };
}

}  // namespace

void run(double limit, double grace, Reading online, Reading local,
         std::function<void(Maybe<HearingReply>, bool online)> then) {
    // The rules are the name check's own; the session only says where its work runs: each reading is
    // in the session's register of work handed out (so a test on the virtual clock knows when all of
    // it waits), the timers are on the main loop, and the outcome comes back on the main loop.
    NameCheck::RaceRunner runner;
    runner.grace = grace;
    runner.spawn = [](std::function<void()> job) {
        auto call = SessionWork::handOut();
        platform::Task::detached([call, job = std::move(job)] {
            SessionWork::begins(call);
            job();
            SessionWork::ends(call);
            SessionWork::reported(call);
        });
    };
    runner.after = [](double delay, std::function<void()> job) {
        platform::RunLoop::main().postAfter(delay, std::move(job));
    };
    NameCheck::race(limit, adapt(std::move(online)), adapt(std::move(local)),
                    [then = std::move(then)](std::optional<RefinerReply> reply, bool online) {
                        Maybe<HearingReply> r;
                        if (reply) r = toHearing(std::move(*reply));
                        platform::RunLoop::main().post(
                            [then, r = std::move(r), online]() mutable { then(std::move(r), online); });
                    },
                    std::move(runner));
}

}  // namespace murmelo::NameCheckRace
