// What one snapshot tick costs before any capture: the window finder over 300 shareable windows with
// its pick, and the judge's observe and judge of one frame against 20 kept slides. Run with
// --benchmark_repetitions=N to get the medians.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "meetings/MeetingWindowFinder.h"
#include "meetings/SnapshotJudge.h"

using namespace murmelo;

namespace {

platform::ScreenCapture::ShareableContent desktop() {
    const std::pair<const char*, const char*> apps[] = {
        {"com.google.Chrome", "Google Chrome"}, {"us.zoom.xos", "zoom.us"},   {"com.apple.Notes", "Notes"},
        {"com.tinyspeck.slackmacgap", "Slack"}, {"com.apple.finder", "Finder"}, {"com.microsoft.teams2", "Microsoft Teams"}};
    const char* titles[] = {"Inbox (3) - Gmail", "Zoom Workplace", "Groceries", "general - Northwind - Slack",
                            "Downloads", "Chat | Microsoft Teams", "Meet - abc-defg-hij", "Zoom Meeting"};
    platform::ScreenCapture::ShareableContent c;
    for (uint32_t i = 0; i < 300; ++i) {
        platform::ScreenCapture::Window w;
        w.windowID = 1000 + i;
        const auto& [id, name] = apps[i % 6];
        w.owningApplication = platform::ScreenCapture::Application{id, name, pid_t(4'000'000 + i % 6)};
        if (i % 5) w.title = titles[i % 8];
        w.frame = {0, 0, 400.0 + (i * 37) % 1400, 200.0 + (i * 53) % 900};
        w.windowLayer = i % 11 == 0 ? 25 : 0;
        w.isOnScreen = i % 3 != 0;
        c.windows.push_back(std::move(w));
    }
    return c;
}

void BM_CandidatesAndPick300(benchmark::State& state) {
    const auto content = desktop();
    const MeetingWindowFinder::Callers callers;
    for (auto _ : state) {
        const auto list = MeetingWindowFinder::candidates(content, callers);
        benchmark::DoNotOptimize(MeetingWindowFinder::pick(list, 1004u));
    }
}
BENCHMARK(BM_CandidatesAndPick300);

void BM_ObserveJudge20Kept(benchmark::State& state) {
    const size_t n = SnapshotFrame::thumbWidth * SnapshotFrame::thumbHeight;
    SnapshotJudge base;
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> thumb(n, uint8_t(i * 12));
        std::string text;
        for (int w = 0; w < 40; ++w) text += "slide" + std::to_string(i) + "word" + std::to_string(w) + " ";
        base.kept.push_back({thumb, SnapshotFrame::wordsFrom(text)});
    }
    // A new slide unlike all of them: every kept frame is compared before it is kept.
    std::vector<uint8_t> thumb(n);
    for (size_t k = 0; k < n; ++k) thumb[k] = uint8_t((k * 7) % 256);
    std::string text;
    for (int w = 0; w < 40; ++w) text += "fresh" + std::to_string(w) + " ";
    const SnapshotFrame frame{thumb, SnapshotFrame::wordsFrom(text)};
    SnapshotJudge judge = base;
    for (auto _ : state) {
        benchmark::DoNotOptimize(judge.observe(thumb));
        benchmark::DoNotOptimize(judge.judge(frame));
        judge.forget(20);  // back to 20 kept for the next round
    }
    if (judge.kept.size() != 20) state.SkipWithError("the frame was not kept");
}
BENCHMARK(BM_ObserveJudge20Kept);

}  // namespace

BENCHMARK_MAIN();
