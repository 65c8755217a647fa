// The pill's custom colour as the settings store holds it (hex text a person typed or pasted).
#include "display/PillInk.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::PillInk;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t digits : {size_t(6), size_t(8), size_t(3)}) {
        murmelo::InkRules rules;
        rules.hexDigits = digits;
        const auto c = PillInk::color(text, rules);
        if (!c) continue;
        const auto deep = PillInk::readable(*c, rules);
        (void)PillInk::hex(deep);
        (void)PillInk::hex(PillInk::mixedWithBlack(deep, 0.5));
        (void)PillInk::contrastWithWhite(deep, rules);
        if (digits == 6 && PillInk::color(PillInk::hex(*c)) != c) __builtin_trap();  // the text round trip holds
    }
    return 0;
}
