#include "core/NumberText.h"

#include <charconv>

namespace murmelo::NumberText {

std::string fixed(double value, int decimals) {
    // The largest double has 309 digits before the point; this holds it with room for the decimals.
    char buf[400];
    if (decimals < 0) decimals = 0;
    if (decimals > 30) decimals = 30;
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) {
        const auto general = std::to_chars(buf, buf + sizeof buf, value);
        return general.ec == std::errc() ? std::string(buf, general.ptr) : std::string("0");
    }
    return std::string(buf, res.ptr);
}

}  // namespace murmelo::NumberText
