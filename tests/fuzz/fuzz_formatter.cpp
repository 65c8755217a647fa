// The formatter and the tokenizer on any text a recogniser could hand over.
#include "format/Formatter.h"
#include "format/Shadow.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once by an immediately invoked lambda, so every input meets the same configuration:
    // two substitutions, one with a multi-word source, and corrections dropped.
    static const murmelo::FormatterConfig config = [] {
        murmelo::FormatterConfig c;
        c.substitutions.push_back(murmelo::Substitution("quarrow", "Quarrow"));
        c.substitutions.push_back(murmelo::Substitution("at anna", "@anna", false, false, true));
        c.dropCorrections = true;
        return c;
    }();
    // The bytes go in unchanged, NULs and broken UTF-8 included; closeSegments gets the same text
    // twice, as two segments.
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)murmelo::Formatter::apply(text, config, std::string("Notes: "), false);
    (void)murmelo::Shadow::tokenize(text);
    (void)murmelo::Shadow::closeSegments({text, text});
    return 0;
}
