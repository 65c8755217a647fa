// One tick of the typing-assistance controller on the stand-in desktop: the focused field of a watched
// app read (an 8000-unit field), the snapshot built and the decision step run. It runs on the main
// thread every 0.3 s while a watched app is in front.
#include "typing/TypeAssist.h"

#include <benchmark/benchmark.h>

#include <string>

#include "delivery/TypeAssistField.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/QtApp.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"

namespace {

void BM_TickOf8000UnitField(benchmark::State& state) {
    platform::QtApp::ensure(true);
    platform::Clock::useVirtual();
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    const pid_t messages = platform::RunningApps::launch({.bundleIdentifier = "com.apple.MobileSMS", .localizedName = "Messages"});
    const std::string sentence = "We can walk through the slides on Thursday or Friday, whichever suits you. ";
    std::string text;
    while (text.size() < 8000) text += sentence;
    text.resize(8000);
    const auto el = platform::AX::Script::focusField(messages, text);
    platform::AX::Script::setAttribute(el, "AXRole", platform::AX::AttributeValue::ofText("AXTextArea"));
    platform::Workspace::Script::setFront(messages);
    murmelo::TypeAssistBrain::State st;
    const murmelo::TypeAssistBrain::Settings on{true, false};
    for (auto _ : state) {
        const auto f = murmelo::TypeAssistField::read(false);
        std::optional<murmelo::TypeAssistBrain::Snapshot> n;
        if (f) n = murmelo::TypeAssist::snapshot(*f, platform::Clock::uptime());
        benchmark::DoNotOptimize(murmelo::TypeAssistBrain::step(st, n, on));
        platform::Clock::advance(0.3);
    }
    if (!murmelo::TypeAssistField::read(false)) state.SkipWithError("the field was not read");
    platform::RunningApps::reset();
    platform::AX::Script::reset();
    platform::Clock::useReal();
}
BENCHMARK(BM_TickOf8000UnitField)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
