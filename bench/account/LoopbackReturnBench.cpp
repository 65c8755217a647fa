// One loopback-return round trip: a listener started on 127.0.0.1, its callback address ready, one
// GET with the sign-in's state and a code through the HTTP client, the code handed to the owner, its
// reply, and the signed-in page back to the client. For reference only; nothing leaves 127.0.0.1.
#include "account/NorvaneLoopbackReturn.h"
#include "platform/Http.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace {

using murmelo::NorvaneLoopbackReturn;

void BM_LoopbackReturnRoundTrip(benchmark::State& state) {
    platform::HttpSession session({"bench.loopback", true, false});
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable cv;
        std::optional<std::optional<std::string>> ready;
        auto listener = NorvaneLoopbackReturn::make(
            "BENCH", "bench", 60, [](const std::string&, NorvaneLoopbackReturn::Reply reply) { reply(true); },
            [](std::optional<std::string>, std::optional<std::string>) {});
        listener->start([&](std::optional<std::string> url) {
            std::lock_guard<std::mutex> hold(lock);
            ready = std::move(url);
            cv.notify_all();
        });
        {
            std::unique_lock<std::mutex> hold(lock);
            cv.wait(hold, [&] { return ready.has_value(); });
        }
        if (!*ready) {
            state.SkipWithError("the listener did not start");
            break;
        }
        platform::HttpRequest request;
        request.url = **ready + "?state=BENCH&code=bench-code";
        request.timeout = 10;
        const auto result = session.sendAndWait(request);
        if (!result.answered() || result.response.status != 200) {
            state.SkipWithError("the round trip did not end signed in");
            break;
        }
    }
    NorvaneLoopbackReturn::retireCurrent();
}
BENCHMARK(BM_LoopbackReturnRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
