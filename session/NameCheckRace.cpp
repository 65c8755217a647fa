#include "session/NameCheckRace.h"

#include "delivery/Finish.h"
#include "platform/RunLoop.h"
#include "session/SessionWork.h"

#include <memory>

namespace murmelo::NameCheckRace {
namespace {

// Everything below runs on the main loop, so the race's state needs no lock.
struct Race {
    std::function<void(Maybe<HearingReply>, bool)> then;
    Cancel onlineCancel, localCancel;
    bool decided = false;
    bool onlineFailed = false;
    bool localFailed = false;
    Maybe<HearingReply> local;
    platform::RunLoop::TimerId limitTimer = 0, graceTimer = 0;

    void decide(Maybe<HearingReply> reply, bool online) {
        if (decided) return;
        decided = true;
        auto& loop = platform::RunLoop::main();
        loop.cancel(limitTimer);
        if (graceTimer) loop.cancel(graceTimer);
        onlineCancel.cancel();
        localCancel.cancel();
        then(std::move(reply), online);
    }
    void onlineAnswered(Maybe<HearingReply> reply) {
        if (decided) return;
        if (reply) return decide(std::move(reply), true);
        onlineFailed = true;
        if (local) return decide(std::move(local), false);
        if (localFailed) return decide(std::nullopt, false);
    }
    void localAnswered(Maybe<HearingReply> reply, double grace, const std::shared_ptr<Race>& self) {
        if (decided) return;
        if (!reply) {
            localFailed = true;
            if (onlineFailed) decide(std::nullopt, false);
            return;
        }
        local = std::move(reply);
        if (onlineFailed) return decide(std::move(local), false);
        std::weak_ptr<Race> weak = self;
        graceTimer = platform::RunLoop::main().postAfter(grace, [weak] {
            if (auto r = weak.lock()) r->decide(std::move(r->local), false);
        });
    }
};

Maybe<HearingReply> guarded(const Reading& reading, const Cancel& c) {
    try {
        return reading ? reading(c) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

void run(double limit, double grace, Reading online, Reading local,
         std::function<void(Maybe<HearingReply>, bool online)> then) {
    if (!(limit > Finish::noStartLimit)) {
        platform::RunLoop::main().post([then = std::move(then)] { then(std::nullopt, false); });
        return;
    }
    auto race = std::make_shared<Race>();
    race->then = std::move(then);
    auto& loop = platform::RunLoop::main();
    race->limitTimer = loop.postAfter(limit, [race] { race->decide(std::move(race->local), false); });
    SessionWork::start<HearingReply>(
        race->onlineCancel, [online = std::move(online)](const Cancel& c) { return guarded(online, c); },
        [race](Maybe<HearingReply> reply) { race->onlineAnswered(std::move(reply)); });
    SessionWork::start<HearingReply>(
        race->localCancel, [local = std::move(local)](const Cancel& c) { return guarded(local, c); },
        [race, grace](Maybe<HearingReply> reply) { race->localAnswered(std::move(reply), grace, race); });
}

}  // namespace murmelo::NameCheckRace
