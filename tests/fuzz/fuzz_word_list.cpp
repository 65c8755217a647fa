// A word list the person imports.
#include "dictionary/AutoDictionary.h"
#include "format/FormatterConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The config already holds one vocabulary word, so the parse always meets a non-empty existing
    // vocabulary.
    murmelo::FormatterConfig config;
    config.vocabulary = {"Quarrow"};
    (void)murmelo::AutoDictionary::parse(std::string(reinterpret_cast<const char*>(data), size), config);
    return 0;
}
