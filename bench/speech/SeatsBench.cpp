// A polish through the AI-plans client against a server on 127.0.0.1: the request labelled and encoded,
// sent on a kept connection, the answer read and classified. For reference only.
#include "platform/Http.h"
#include "speech/Seats.h"
#include "tests/support/LoopbackServer.h"

#include <benchmark/benchmark.h>

namespace {

using murmelo::Seats;
using murmelo::SeatsAccess;
using murmelo::test::LoopbackServer;

void BM_SeatsPolishRoundTrip(benchmark::State& state) {
    LoopbackServer server;
    server.on("/v1/polish", LoopbackServer::Answer::ok(R"({"text":"So, the memo goes out Friday.","seat":"claude","ms":3})",
                                                       {{"Content-Type", "application/json"}}));
    platform::HttpSession session({"murmelo.bench.seats", true, true});
    const SeatsAccess access{server.url(), "st_bench", "", 0, std::nullopt};
    Seats::Request request;
    request.task = "dictation";
    request.text = "so um the memo goes out friday I think";
    request.level = "light";
    request.vocabulary = std::vector<std::string>{"Priya", "Norvane", "Murmelo"};
    for (auto _ : state) {
        auto result = Seats::polish(request, 5, access, session);
        if (!result.ok()) {
            state.SkipWithError("no answer from the loopback server");
            break;
        }
        benchmark::DoNotOptimize(result.answer->text.data());
    }
    platform::Http::clearLog();
}
BENCHMARK(BM_SeatsPolishRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
