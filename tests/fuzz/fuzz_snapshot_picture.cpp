// A snapshot's picture file as the meeting window's thumbnail reads it at each paint: any bytes,
// written to a file and read for a 192 × 108 frame. A picture is never decoded larger than its own
// size nor, scaled down, beyond twice the frame in its smaller fit.
#include "meetings/MeetingStrip.h"
#include "tests/fuzz/FuzzHome.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = murmelo::fuzz::scratchHome("picture") + "/picture";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    const QImage image = murmelo::MeetingThumb::read(path, {192, 108});
    if (image.isNull()) return 0;
    // Either at its own size or scaled down so that it still covers twice the frame.
    if (image.width() > 384 && image.height() > 216) std::abort();
    return 0;
}
