#pragma once
// The reconnect window's content. An offscreen render cannot draw the system's native buttons: it
// draws a placeholder instead (yellow with red marks), so the window's renders are checked for it.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace murmelo {

class QMReconnectView {
public:
    // A bitmap as an image representation describes it; `data` may be absent.
    struct Bitmap {
        int width = 0;
        int height = 0;
        int bitsPerSample = 8;
        int samplesPerPixel = 4;
        bool planar = false;
        size_t bytesPerRow = 0;
        const uint8_t* data = nullptr;
    };

    // The number of the renderer's placeholder pixels (red 255/56/60 plus yellow 255/204/0, alpha
    // ignored) when there are at least 500 yellow and 100 red, else 0; none for a bitmap that is not
    // 8 bits per sample, meshed, with at least 3 samples per pixel and pixel data.
    static std::optional<size_t> placeholderPixels(const Bitmap& bitmap);
};

}  // namespace murmelo
