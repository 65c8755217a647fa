// The conversation capture and reading over a Messages window of exactly 4,000 elements with no app
// latency: the 0.3 s budget of a read is meant for a slow app, so our own walk and reading must cost
// little of it.
#include "typing/ThreadContext.h"

#include "platform/AXTree.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

namespace tc = murmelo::ThreadContext;
namespace AX = platform::AX;
using nlohmann::json;

constexpr pid_t benchPid = 7301;

// Window, chat list, transcript, entry and draft (5 elements), 1,331 rows of three elements each and
// two trailing leaves: 4,000 elements, every one walked.
json messagesWindow() {
    json transcript = {{"role", "AXList"}, {"identifier", "TranscriptCollectionView"}, {"children", json::array()}};
    for (int i = 0; i < 1331; ++i) {
        const bool mine = i % 3 == 0;
        transcript["children"].push_back(
            {{"role", "AXGroup"},
             {"description", (mine ? std::string("Your iMessage, ") : std::string("Ana, ")) + "message number " +
                                 std::to_string(i) + ", 9:41 AM"},
             {"children",
              {{{"role", "AXGroup"}},
               {{"role", "AXGroup"},
                {"frame", mine ? json{1500, 0, 400, 40} : json{1202, 0, 380, 40}}}}}});
    }
    json entry = {{"role", "AXGroup"},
                  {"identifier", "MessageEntryView"},
                  {"frame", {1182, 0, 738, 60}},
                  {"children", {{{"role", "AXTextArea"}, {"value", "draft"}, {"focused", true}}}}};
    return {{"role", "AXWindow"},
            {"children",
             {{{"role", "AXGroup"}, {"identifier", "ConversationList"}}, transcript, entry,
              {{"role", "AXStaticText"}}, {{"role", "AXStaticText"}}}}};
}

int count(const tc::Node& n) {
    int k = 1;
    for (const auto& c : n.children) k += count(c);
    return k;
}

void BM_CaptureAndReadMessages4000(benchmark::State& state) {
    AX::Script::reset();
    AX::Script::loadTree(benchPid, messagesWindow());
    int nodes = 0;
    for (auto _ : state) {
        auto root = tc::capture(benchPid, tc::Source::messages, 1e18);
        if (!root) {
            state.SkipWithError("the capture gave nothing");
            break;
        }
        benchmark::DoNotOptimize(tc::thread(*root, tc::Source::messages));
        nodes = count(*root);
        state.PauseTiming();
        AX::clearCalls();  // the stand-in's call log would otherwise grow with every run
        state.ResumeTiming();
    }
    if (nodes != tc::maxNodes) state.SkipWithError("the window is not 4,000 elements");
    AX::Script::reset();
}
BENCHMARK(BM_CaptureAndReadMessages4000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
