#include "window/MainWindowRender.h"

#include <QColor>

#include <cstdio>
#include <set>
#include <string>

namespace murmelo::MainWindowRender {

namespace {
// Red, green and blue at two decimals: colours a resampling nudges by a hair count as one.
std::string key(const QColor& c) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2f,%.2f,%.2f", c.redF(), c.greenF(), c.blueF());
    return out;
}
}  // namespace

bool isEffectivelyBlank(const QImage& bitmap) {
    const int w = bitmap.width(), h = bitmap.height();
    if (w <= 0 || h <= 0) return true;
    const int xStep = w < 40 ? 1 : w / 40, yStep = h < 40 ? 1 : h / 40;
    std::set<std::string> seen;
    for (int y = 0; y < h; y += yStep)
        for (int x = 0; x < w; x += xStep) {
            seen.insert(key(bitmap.pixelColor(x, y)));
            if (seen.size() >= 4) return false;
        }
    return true;
}

bool isCutOff(const QImage& bitmap) {
    const int w = bitmap.width(), h = bitmap.height();
    if (h < 25 || w < 9) return false;
    const int step = w < 60 ? 1 : w / 60;
    std::set<std::string> seen;
    for (int y : {h - 10, h - 8, h - 6, h - 4, h - 2})
        for (int x = 0; x < w; x += step) seen.insert(key(bitmap.pixelColor(x, y)));
    return seen.size() > 2;
}

}  // namespace murmelo::MainWindowRender
