// One hearing request against the tests' loopback server playing the hearing server, with the bench's
// own access: the body built (one second of FLAC-sized audio), sent, the answer read and judged, the
// note written. For reference only; nothing leaves 127.0.0.1.
#include "platform/Clock.h"
#include "platform/Files.h"
#include "speech/RazodiZedurid.h"
#include "tests/support/LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

namespace {

using murmelo::RazodiZedurid;
using murmelo::test::LoopbackServer;

void BM_HearingRoundTrip(benchmark::State& state) {
    char folder[] = "/tmp/murmelo-hearing-bench-XXXXXX";
    if (!::mkdtemp(folder)) return state.SkipWithError("no scratch home");
    ::setenv("HOME", folder, 1);
    LoopbackServer studio;
    studio.on("/v1/polish", LoopbackServer::Answer::ok(
                                nlohmann::json{{"heard", true}, {"text", "Send the deck."}, {"hearer", "whisper"}}.dump()));
    RazodiZedurid::setBench(RazodiZedurid::Access{studio.url(), "rz_bench", platform::Clock::now(), "bench"});
    RazodiZedurid client;
    const std::vector<uint8_t> flac(24000, 7);
    for (auto _ : state) {
        const auto heard = client.hearNow(flac, "send the deck", {"Norvane"}, 5, std::string("whisper"), false, false, nullptr);
        if (!heard) {
            state.SkipWithError("the hearing did not come back");
            break;
        }
    }
    RazodiZedurid::setBench(std::nullopt);
    platform::Files::removeTree(folder);
}
BENCHMARK(BM_HearingRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
