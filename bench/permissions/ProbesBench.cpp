// The screen-recording reading over a desktop of 500 other windows, none of whose titles shows (the
// worst case: every window examined, then the preflight). The wizard reads it every second.
#include "permissions/QMPermissionProbes.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/WindowList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void screenRecordingOver500Windows(benchmark::State& state) {
    // A scratch home: the grant table lives there.
    char scratch[] = "/tmp/murmelo-probes-bench-XXXXXX";
    if (!::mkdtemp(scratch)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    ::setenv("HOME", scratch, 1);
    platform::Clock::useVirtual();
    platform::WindowList::Script::reset();
    for (int i = 0; i < 500; ++i) {
        platform::WindowList::Entry e;
        e.ownerPID = 5000 + i;
        e.ownerName = "App " + std::to_string(i);
        e.title = "Window " + std::to_string(i);
        e.layer = i % 10 == 0 ? 25 : 0;
        e.frame = {double(i), double(i), 400, 300};
        platform::WindowList::Script::add(e);
    }
    for (auto _ : state) benchmark::DoNotOptimize(murmelo::QMPermissionProbes::screenRecording());
    platform::WindowList::Script::reset();
    platform::Privacy::Script::reset();
}

}  // namespace

BENCHMARK(screenRecordingOver500Windows)->Name("screenRecording/500 windows")->Unit(benchmark::kMicrosecond);
