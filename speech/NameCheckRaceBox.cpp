// The name check racing this Mac's own second hearing. Every rule of the race lives here; the two
// readings, the grace and the deadline each take the box's lock, and finishing runs inside it, so the
// caller hears exactly once however the four arrive.
#include "platform/SerialQueue.h"
#include "platform/Task.h"
#include "speech/NameCheck.h"

#include <atomic>
#include <memory>

namespace murmelo {

namespace {

platform::SerialQueue& raceQueue() {
    // Never destroyed: a late timer may still fire while static objects go away.
    static auto* q = new platform::SerialQueue("murmelo.namecheck.race");
    return *q;
}

using Box = NameCheck::RaceBox;

std::atomic<uint64_t> races{0};

// Under the box's lock.
void finish(Box& box, std::optional<RefinerReply> reply, bool online) {
    if (box.done) return;
    box.done = true;
    auto cont = std::move(box.cont);
    box.cont = nullptr;
    if (box.cancel) box.cancel();
    if (cont) cont(std::move(reply), online);
}

void onlineReturned(const std::shared_ptr<Box>& box, std::optional<RefinerReply> reply) {
    std::lock_guard hold(box->lock);
    box->onlineDone = true;
    if (reply) return finish(*box, std::move(reply), true);
    if (box->localDone) finish(*box, box->localReply, false);
}

void localReturned(const std::shared_ptr<Box>& box, std::optional<RefinerReply> reply,
                   const NameCheck::RaceRunner& runner) {
    std::lock_guard hold(box->lock);
    box->localDone = true;
    box->localReply = std::move(reply);
    if (box->onlineDone) return finish(*box, box->localReply, false);
    if (!box->localReply || box->done) return;
    std::weak_ptr<Box> weak = box;
    runner.after(runner.grace, [weak] {
        auto b = weak.lock();
        if (!b) return;
        std::lock_guard hold(b->lock);
        finish(*b, b->localReply, false);
    });
}

}  // namespace

void NameCheck::race(double limit, RaceReading online, RaceReading local, RaceEnd then, RaceRunner runner) {
    if (!(limit > raceFloor)) {
        if (then) then(std::nullopt, false);
        return;
    }
    ++races;
    if (!runner.spawn) runner.spawn = [](std::function<void()> job) { platform::Task::detached(std::move(job)); };
    if (!runner.after)
        runner.after = [](double delay, std::function<void()> job) { raceQueue().asyncAfter(delay, std::move(job)); };

    auto box = std::make_shared<Box>();
    const platform::Cancellation onlineCancel, localCancel;
    {
        std::lock_guard hold(box->lock);
        box->cont = std::move(then);
        box->cancel = [onlineCancel, localCancel] {
            onlineCancel.cancel();
            localCancel.cancel();
        };
    }
    // A reading that throws answers none.
    auto guarded = [](const RaceReading& reading, const platform::Cancellation& c) -> std::optional<RefinerReply> {
        try {
            return reading ? reading(c) : std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
    };
    runner.spawn([box, online = std::move(online), onlineCancel, guarded] {
        onlineReturned(box, guarded(online, onlineCancel));
    });
    runner.spawn([box, local = std::move(local), localCancel, guarded, runner] {
        localReturned(box, guarded(local, localCancel), runner);
    });
    std::weak_ptr<Box> weak = box;
    runner.after(limit, [weak] {
        auto b = weak.lock();
        if (!b) return;
        std::lock_guard hold(b->lock);
        finish(*b, b->localReply, false);
    });
}

void NameCheck::race(double limit, RaceReading online, RaceReading local, RaceEnd then) {
    race(limit, std::move(online), std::move(local), std::move(then), RaceRunner{});
}

uint64_t NameCheck::racesRun() { return races.load(); }

}  // namespace murmelo
