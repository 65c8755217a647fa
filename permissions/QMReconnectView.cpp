#include "permissions/QMReconnectView.h"

namespace murmelo {

std::optional<size_t> QMReconnectView::placeholderPixels(const Bitmap& bitmap) {
    if (bitmap.bitsPerSample != 8 || bitmap.planar || bitmap.samplesPerPixel < 3 || !bitmap.data) return std::nullopt;
    // A row shorter than its pixels would be read past its end: such a bitmap is not measured.
    if (bitmap.width < 0 || bitmap.height < 0 ||
        bitmap.bytesPerRow < static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.samplesPerPixel))
        return std::nullopt;
    size_t red = 0, yellow = 0;
    for (int y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.data + static_cast<size_t>(y) * bitmap.bytesPerRow;
        for (int x = 0; x < bitmap.width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(bitmap.samplesPerPixel);
            if (p[0] != 255) continue;
            if (p[1] == 56 && p[2] == 60) ++red;
            else if (p[1] == 204 && p[2] == 0) ++yellow;
        }
    }
    if (yellow < 500 || red < 100) return 0;
    return red + yellow;
}

}  // namespace murmelo
