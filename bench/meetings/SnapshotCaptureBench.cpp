// What one snapshot tick costs in pictures: the capture of a 1920-point window with its thumbnail,
// and one text recognition of a 3840 × 2160 capture through Tesseract. Run with
// --benchmark_repetitions=N to get the medians.
#include <benchmark/benchmark.h>

#include "meetings/SnapshotTaker.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/ScreenCapture.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowList.h"

using namespace murmelo;

namespace {

uint32_t slideWindow() {
    platform::Clock::useVirtual();
    platform::Privacy::Script::set(platform::Privacy::screenCapture, platform::Privacy::State::granted);
    platform::WindowList::Script::reset();
    platform::WindowList::Entry e;
    e.ownerPID = 4242;
    e.ownerName = "zoom.us";
    e.bundleIdentifier = "us.zoom.xos";
    e.title = "Zoom Meeting";
    e.frame = {0, 0, 1920, 1080};
    return platform::WindowList::Script::add(
        e, platform::WindowList::ImageSource::fromImage(SnapshotTaker::drawSlide("TEST: What is the sample summit?", 0)));
}

void BM_Capture1920PointWindowAndThumbnail(benchmark::State& state) {
    const uint32_t window = slideWindow();
    const auto size = SnapshotTaker::captureSize(1920, 1080);
    for (auto _ : state) {
        const QImage image = platform::ScreenCapture::captureWindow(window, {size.width, size.height, false, true});
        benchmark::DoNotOptimize(SnapshotTaker::thumbnail(image));
    }
}
BENCHMARK(BM_Capture1920PointWindowAndThumbnail)->Unit(benchmark::kMillisecond);

void BM_RecognizeText3840x2160(benchmark::State& state) {
    const uint32_t window = slideWindow();
    const QImage image = platform::ScreenCapture::captureWindow(window, {3840, 2160, false, true});
    platform::TextRecognizer::Script::useTesseract();
    benchmark::DoNotOptimize(SnapshotTaker::readText(image));  // the model loads once per process
    for (auto _ : state) benchmark::DoNotOptimize(SnapshotTaker::readText(image));
}
BENCHMARK(BM_RecognizeText3840x2160)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
