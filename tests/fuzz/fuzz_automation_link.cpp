// A link another program opened, any bytes: the URL reader, the command reading and the "then" test
// never crash; a link that one key opens no other key opens, nor no key; a source tag holds no ASCII
// other than letters, digits and "-".
#include "app/Automation.h"
#include "platform/URLComponents.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string key(64, 'a'), other(64, 'b');
    const std::string input(reinterpret_cast<const char*>(data), size);
    (void)platform::URLComponents::parse(input);
    (void)murmelo::Automation::wantsReturn(input);
    if (const auto c = murmelo::Automation::command(input, key)) {
        if (murmelo::Automation::command(input, other)) std::abort();
        if (c->source) {
            for (unsigned char ch : *c->source)
                if (ch < 0x80 && !std::isalnum(ch) && ch != '-') std::abort();
        }
    }
    if (murmelo::Automation::command(input, std::nullopt)) std::abort();
    const std::string tag = murmelo::Automation::sanitisedSource(input);
    for (unsigned char ch : tag)
        if (ch < 0x80 && !std::isalnum(ch) && ch != '-') std::abort();
    return 0;
}
