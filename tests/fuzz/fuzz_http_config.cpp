// The address variables ("MURMELO_OPENAI_API_URL", ...) and the CA file variable, as a person sets them.
#include "platform/HttpConfig.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::HttpConfig;
    if (size == 0) return 0;
    // The first byte picks the service and the path asked for; the rest is the variable's value
    // (an environment value holds no NUL).
    const auto& services = HttpConfig::services();
    const auto service = services[data[0] % services.size()];
    std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
    value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
    HttpConfig::reset();
    setenv(std::string(HttpConfig::variable(service)).c_str(), value.c_str(), 1);
    setenv(std::string(HttpConfig::kCAFileVariable).c_str(), value.c_str(), 1);
    (void)HttpConfig::baseAddress(service);
    (void)HttpConfig::url(service, (data[0] & 0x80) ? "/v1/models" : "v1");
    (void)HttpConfig::caFile();
    (void)HttpConfig::refusal(value);
    if (HttpConfig::setBaseAddress(service, value)) (void)HttpConfig::url(service, "/x");
    return 0;
}
