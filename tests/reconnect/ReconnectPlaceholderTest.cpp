// The measure of the offscreen renderer's placeholder in a render: which bitmaps it reads, and the
// thresholds that keep a brand's gold or a few red marks from counting.
#include "reconnect/QMReconnectView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Bitmap = murmelo::QMReconnectView::Bitmap;

namespace {

// A `width`-pixel-wide bitmap of `spp` samples per pixel: `yellow` placeholder-yellow pixels, then
// `red` placeholder-red ones, the rest light grey.
struct Frame {
    std::vector<uint8_t> bytes;
    Bitmap bitmap;
};
Frame frame(int yellow, int red, int spp = 4, int width = 100) {
    const int total = yellow + red + 1;
    const int height = (total + width - 1) / width;
    Frame f;
    f.bytes.assign(static_cast<size_t>(width * height * spp), 250);
    for (int i = 0; i < yellow + red; ++i) {
        uint8_t* p = &f.bytes[static_cast<size_t>(i * spp)];
        p[0] = 255, p[1] = i < yellow ? 204 : 56, p[2] = i < yellow ? 0 : 60;
        if (spp > 3) p[3] = 17;  // alpha does not matter
    }
    f.bitmap = {width, height, 8, spp, false, static_cast<size_t>(width * spp), f.bytes.data()};
    return f;
}

TEST(ReconnectPlaceholder, CountsOnlyAPlaceholderSizedFrame) {
    struct Case {
        const char* name;
        int yellow, red, spp;
        std::optional<size_t> expected;
    };
    const Case cases[] = {
        {"the placeholder", 500, 100, 4, 600},
        {"no alpha", 4000, 500, 3, 4500},
        {"499 yellow", 499, 100, 4, 0},
        {"99 red", 600, 99, 4, 0},
        {"a brand gold alone", 4000, 0, 4, 0},
        {"clean", 0, 0, 4, 0},
    };
    for (const auto& c : cases) {
        auto f = frame(c.yellow, c.red, c.spp);
        EXPECT_EQ(murmelo::QMReconnectView::placeholderPixels(f.bitmap), c.expected) << c.name;
    }
}

TEST(ReconnectPlaceholder, LayoutsItCannotReadAreNotMeasured) {
    auto f = frame(500, 100);
    struct Case {
        const char* name;
        Bitmap bitmap;
        std::optional<size_t> expected;
    };
    Bitmap sixteen = f.bitmap, planar = f.bitmap, twoSamples = f.bitmap, noData = f.bitmap, noRows = f.bitmap,
           shortRows = f.bitmap;
    sixteen.bitsPerSample = 16;
    planar.planar = true;
    twoSamples.samplesPerPixel = 2;
    noData.data = nullptr;
    noRows.height = 0;
    shortRows.bytesPerRow = 399;
    const Case cases[] = {
        {"16 bits per sample", sixteen, std::nullopt}, {"planar", planar, std::nullopt},
        {"2 samples per pixel", twoSamples, std::nullopt}, {"no data", noData, std::nullopt},
        {"no rows", noRows, 0}, {"rows shorter than their pixels", shortRows, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(murmelo::QMReconnectView::placeholderPixels(c.bitmap), c.expected) << c.name;
}

}  // namespace
