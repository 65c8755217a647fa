// The cost of laying out and drawing a 200-option list in its popup surface at 2x, as the popup does
// each time it opens: fitting size, layout of rows and headings, and one full paint.
#include <benchmark/benchmark.h>

#include "QMMenuKit/MenuPicker.h"
#include "platform/QtApp.h"

#include <QImage>

using namespace murmelo;

namespace {
std::vector<QMMenuOption<int>> options200() {
    std::vector<QMMenuOption<int>> out;
    for (int i = 0; i < 200; ++i)
        out.emplace_back("Option number " + std::to_string(i), i,
                         i % 7 == 0 ? std::optional<std::string>("detail line " + std::to_string(i)) : std::nullopt,
                         std::string(i < 100 ? "First half" : "Second half"), i % 13 == 5);
    return out;
}

// The popup as a person sees it: the list scrolls inside a surface capped at 420 points.
void BM_PopupOf200Options(benchmark::State& state) {
    platform::QtApp::ensure(true);
    const auto opts = options200();
    for (auto _ : state) {
        QMEnvironment env;
        auto* list = new QMMenuList<int>(opts, 42, "Option", false, 12, nullptr, nullptr);
        QMPopupRootView root(env.resolved(), list);
        QMEnvironment::set(&root, env);
        const QSize fit = root.sizeHint();
        const platform::Rect frame =
            QMPopupPlacement::place({100, 500, 200, 30}, {0, 0, 1512, 949}, {double(fit.width()), double(fit.height())}, 220);
        root.resize(int(frame.width), int(frame.height));
        list->shown();
        QImage img = qmRender(root);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_PopupOf200Options)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A static render of the whole list at its full height (all 200 rows laid out and drawn).
void BM_LayOutAndDraw200Options(benchmark::State& state) {
    platform::QtApp::ensure(true);
    const auto opts = options200();
    for (auto _ : state) {
        QMEnvironment env;
        env.qmStaticRender = true;
        auto* list = new QMMenuList<int>(opts, 42, "Option", false, 12, nullptr, nullptr);
        QMPopupRootView root(env.resolved(), list);
        QMEnvironment::set(&root, env);
        const QSize fit = root.sizeHint();
        root.resize(fit);
        QImage img = qmRender(root);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_LayOutAndDraw200Options)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}  // namespace

BENCHMARK_MAIN();
