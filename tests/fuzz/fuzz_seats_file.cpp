// "seats.json", the AI-plans access file, with any content: read through Bridge and the access
// decoder, and written back whole when it read as an access.
#include "platform/Files.h"
#include "speech/Bridge.h"
#include "speech/Seats.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    fuzz::scratchHome("seats");
    const std::string path = Seats::accessURL();
    platform::Files::atomicWrite(path, std::string(reinterpret_cast<const char*>(data), size));
    (void)Bridge::read(path);
    const auto access = Seats::readAccess(path);
    if (!access) return 0;
    // A usable access always has a token and a base that may carry it, and survives a round trip.
    if (access->token.empty() || !Seats::usable(access->url)) std::abort();
    Seats::save(access);
    if (Seats::readAccess(path) != access) std::abort();
    return 0;
}
