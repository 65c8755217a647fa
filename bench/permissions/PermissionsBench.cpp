// One 2x frame of each moving capability drawing at 600 × 132: building its operations and painting
// them into a transparent image. A guide, not a limit: 2 ms a frame, a sixteenth of a 30 fps frame.
#include "permscreens/QMCapabilityArt.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace murmelo;

namespace {

template <class D>
void frame(benchmark::State& state) {
    D d;
    d.accent = QColor(255, 90, 20);
    d.ink = QColor(240, 240, 240);
    d.line = QColor(82, 82, 82);
    d.dark = true;
    QImage img(1200, 264, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.scale(2, 2);
        paintArtOps(p, d.operations(QSizeF(600, 132), t));
        p.end();
        benchmark::DoNotOptimize(img.constBits());
        t += 1.0 / 30;
    }
}

BENCHMARK(frame<CrossingDiagram>)->Name("crossing")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<CaptureDiagram>)->Name("capture")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<ArrangingDiagram>)->Name("arranging")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<ListeningDiagram>)->Name("listening")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<BluetoothDiagram>)->Name("bluetooth")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<NotificationsDiagram>)->Name("notifications")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<CalendarDiagram>)->Name("calendar")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<CameraDiagram>)->Name("camera")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<TypingDiagram>)->Name("typing")->Unit(benchmark::kMicrosecond);
BENCHMARK(frame<ContextMenuRowDiagram>)->Name("contextMenuRow")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
