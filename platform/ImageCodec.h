#pragma once
// The image work of snapshots (the Mac's Image I/O) over Qt's image reader and writer: an image's
// format and pixel size read without decoding it, a thumbnail made from the full image with its
// orientation applied and never upscaled, and JPEG encoding. Qt's allocation limit keeps a huge
// picture from exhausting memory: a JPEG is decoded at the thumbnail's size (so a huge one still
// thumbnails), any other picture past the limit is no image here.
#include <optional>
#include <string>
#include <string_view>

class QImage;

namespace platform::ImageCodec {

struct Info {
    std::string format;  // "jpeg", "png", ...
    int width = 0;       // 0 when unknown
    int height = 0;
};
// Nothing when the bytes are no image Qt can read.
std::optional<Info> info(std::string_view bytes);
// The full image, oriented, scaled down so its longest edge is at most `maxLongEdge`, as a JPEG at
// `quality` (0...1). Nothing when the bytes cannot be decoded or encoded.
std::optional<std::string> thumbnailJPEG(std::string_view bytes, int maxLongEdge, double quality);
// A drawn image as a JPEG at `quality`; nothing when encoding fails.
std::optional<std::string> encodeJPEG(const QImage& image, double quality);

}  // namespace platform::ImageCodec
