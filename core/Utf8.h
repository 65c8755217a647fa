#pragma once
// Whether bytes are whole, well-formed UTF-8: no sequence cut short, no overlong form, no surrogate,
// nothing past U+10FFFF. Readers of outside text use it to refuse bytes that are not text.
#include <string_view>

namespace murmelo {

bool isWellFormedUtf8(std::string_view bytes);

}  // namespace murmelo
