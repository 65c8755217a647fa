// The permission kit's main-thread measures, reported and not judged.
// One follow step of the drag helper with 40 windows on the desktop, System Settings in front and
// the panel already docked: the window list read, the yield and placement rules, no move. Reported,
// not judged: a guide of 0.2 ms, since it runs five times a second on the main thread.
#include "draghelper/QMBalancedWrap.h"
#include "draghelper/QMPermissionDragHelper.h"

#include "platform/Clock.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <QFontDatabase>

#include <benchmark/benchmark.h>

using namespace murmelo;

namespace {

void followStep(benchmark::State& state) {
    namespace WL = platform::WindowList;
    platform::Clock::useVirtual();
    platform::Screens::set({{"Built-in", {0, 0, 1728, 1080}, {0, 0, 1728, 1080}, 2}});
    platform::RunningApps::Launch how;
    how.bundleIdentifier = QMPermissionDragHelper::settingsBundleID;
    const pid_t settings = platform::RunningApps::launch(how);
    WL::Entry main;
    main.ownerPID = settings;
    main.ownerName = "System Settings";
    main.frame = {400, 300, 715, 640};
    WL::Script::add(main);
    for (int i = 0; i < 39; ++i) {
        WL::Entry e;
        e.ownerPID = 1000 + i;
        e.ownerName = "App " + std::to_string(i);
        e.frame = {double(20 * i), double(10 * i), 500, 400};
        WL::Script::add(e);
    }
    platform::Workspace::Script::setFront(settings);
    auto& helper = QMPermissionDragHelper::shared();
    QMPermissionDragHelper::Presentation p;
    p.appName = "Example";
    p.style = QMPermissionDragHelper::Style::glass;
    helper.present(p);
    for (auto _ : state) {
        platform::Clock::advance(QMPermissionDragHelper::followInterval);
        benchmark::DoNotOptimize(helper.ticks);
    }
    helper.hide();
    platform::RunLoop::main().drainPosted();
}

BENCHMARK(followStep)->Name("drag_helper_follow_step_40_windows")->Unit(benchmark::kMicrosecond);

// One balanced-wrap sizing of a 200-character text at 13 points in 508 points: at most 16 measurements
// with the font's metrics. A guide of 2 ms.
void balancedWrap(benchmark::State& state) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(13);
    const QString text = QString::fromUtf8(
        "Murmelo listens only while you hold the dictation key, writes what you said into the field you are "
        "typing in, and keeps every recording on this Mac unless you choose to send one to us for help, thanks");
    const auto child = QMBalancedWrap::wrappingText(text, font);
    for (auto _ : state) benchmark::DoNotOptimize(QMBalancedWrap::sizeThatFits({508, std::nullopt}, {child}));
}

BENCHMARK(balancedWrap)->Name("balanced_wrap_200_characters")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    platform::QtApp::ensure(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
