/*
 * Turns doubles into text with std::to_chars, which uses no locale-dependent separator, and clamps
 * or falls back so a result is always produced.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cmath>

namespace murmelo::NumberText {

std::string fixed(double value, int decimals) {
    // The largest double has 309 digits before the point; this holds it with room for the decimals.
    char buf[400];
    // Decimals are clamped to 0 through 30, which keeps any value within the buffer.
    if (decimals < 0) decimals = 0;
    if (decimals > 30) decimals = 30;
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // Should fixed notation still fail, the shortest general form is used, and "0" only if that
    // fails too.
    if (res.ec != std::errc()) {
        const auto general = std::to_chars(buf, buf + sizeof buf, value);
        return general.ec == std::errc() ? std::string(buf, general.ptr) : std::string("0");
    }
    return std::string(buf, res.ptr);
}

std::string shortestDecimal(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // If to_chars fails the text is empty.
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // A point is added only to finite values with neither point nor exponent: 5 gives "5.0", while
    // 1e+20, nan and inf stay as written.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace murmelo::NumberText
