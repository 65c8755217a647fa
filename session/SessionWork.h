#pragma once
// How the session awaits a hearing or a pass: the work runs on a background thread under
// Finish::within, its answer comes back on the main loop, and a hook that throws counts as no answer.
// The session also keeps a register of the work it has handed out, so a test on the virtual clock can
// let every piece of work reach its next wait (or hand its answer to the main loop) before moving
// time on.
#include "delivery/Finish.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <functional>
#include <memory>
#include <optional>

namespace murmelo::SessionWork {

// One piece of work in the register, from hand-out until its answer reached the main loop.
struct Call;
std::shared_ptr<Call> handOut();
void begins(const std::shared_ptr<Call>& call);
void ends(const std::shared_ptr<Call>& call);
void reported(const std::shared_ptr<Call>& call);

// Runs `work` under `limit` seconds; `then` gets its answer (or nothing) on the main loop.
template <class T>
void within(double limit, std::function<std::optional<T>(const platform::Cancellation&)> work,
            std::function<void(std::optional<T>)> then) {
    auto call = handOut();
    if (!(limit > Finish::noStartLimit)) begins(call), ends(call);  // never started
    Finish::within<T>(
        limit,
        [work = std::move(work), call](const platform::Cancellation& c) -> std::optional<T> {
            begins(call);
            std::optional<T> answer;
            try {
                answer = work(c);
            } catch (...) {
                answer = std::nullopt;
            }
            ends(call);
            return answer;
        },
        [then = std::move(then), call](std::optional<T> answer) {
            reported(call);
            then(std::move(answer));
        });
}

// Runs `work` on a background thread with no limit of its own (each reading of a race); `then` gets
// its answer on the main loop. A throw counts as no answer.
template <class T>
void start(const platform::Cancellation& cancel, std::function<std::optional<T>(const platform::Cancellation&)> work,
           std::function<void(std::optional<T>)> then) {
    auto call = handOut();
    platform::Task::detached([cancel, call, work = std::move(work), then = std::move(then)] {
        begins(call);
        std::optional<T> answer;
        try {
            answer = work(cancel);
        } catch (...) {
            answer = std::nullopt;
        }
        ends(call);
        platform::RunLoop::main().post([call, then, answer = std::move(answer)]() mutable {
            reported(call);
            then(std::move(answer));
        });
    });
}

// True when every piece of work handed out has either handed its answer to the main loop or is
// waiting for the virtual clock (tests).
bool quiet();

}  // namespace murmelo::SessionWork
