// Loopback GET round trip through the HTTP client: request built, sent on a kept connection, answer read,
// outcome handed back. For reference only; nothing leaves 127.0.0.1.
#include "platform/Http.h"
#include "tests/support/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

namespace {

using murmelo::test::LoopbackServer;

void BM_LoopbackGetRoundTrip(benchmark::State& state) {
    LoopbackServer server;
    server.on("/v1/health", LoopbackServer::Answer::ok("{\"ok\":true}", {{"Content-Type", "application/json"}}));
    platform::HttpSession session({"murmelo.bench.http", true, true});
    platform::HttpRequest request;
    request.url = server.url("/v1/health");
    request.timeout = 5;
    for (auto _ : state) {
        // sendAndWait blocks until the outcome is back, so each iteration times one full round
        // trip on the same session and request.
        auto result = session.sendAndWait(request);
        // Any status other than 200 ends the run with an error instead of timing failed requests.
        if (result.response.status != 200) {
            state.SkipWithError("no answer from the loopback server");
            break;
        }
        benchmark::DoNotOptimize(result.response.body.data());
    }
    // Runs after the timed loop, so clearing the log adds nothing to the figure.
    platform::Http::clearLog();
}
// Five repetitions, reporting only their aggregates such as mean and median.
BENCHMARK(BM_LoopbackGetRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with the outcome delivered on the session's queue.
void BM_LoopbackGetRoundTripOnTheQueue(benchmark::State& state) {
    LoopbackServer server;
    server.on("/v1/health", LoopbackServer::Answer::ok("{\"ok\":true}"));
    platform::HttpSession session({"murmelo.bench.http.queue", true, true});
    platform::HttpRequest request;
    request.url = server.url("/v1/health");
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        // A fresh flag each iteration starts false, so every wait is for this iteration's request.
        bool done = false;
        // The wait below keeps m, cv and done alive until the callback has set done.
        session.send(request, [&](platform::HttpResult) {
            std::lock_guard<std::mutex> hold(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a callback that finishes before the wait begins, and any spurious
        // wakeup.
        cv.wait(lock, [&] { return done; });
    }
    platform::Http::clearLog();
}
BENCHMARK(BM_LoopbackGetRoundTripOnTheQueue)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
