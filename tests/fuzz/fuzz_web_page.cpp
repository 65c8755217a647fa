// The Chrome stand-in reads any file it is asked to open: a page of the test shape gives its box's
// text and a selection inside it, anything else gives nothing, and no text crashes or hangs it.
#include "platform/DocumentApps.h"

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto page = platform::DocumentApps::readPage(text)) {
        const auto units = icu::UnicodeString::fromUTF8(page->text).length();
        if (page->selStart < 0 || page->selStart > page->selEnd || page->selEnd > units) std::abort();
    }
    return 0;
}
