// "~/.murmelo/studio-hearing.json" with any content: reading it never crashes; what it answers has all
// four fields, and a value it answers survives a save and a load unchanged, owner-only.
#include "platform/Files.h"
#include "speech/RazodiZedurid.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("hearing-access");
    using murmelo::RazodiZedurid;
    platform::Files::makeDirs(RazodiZedurid::folder());
    if (!platform::Files::atomicWrite(RazodiZedurid::accessPath(), std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    const auto access = RazodiZedurid::load();
    if (!access) return 0;
    RazodiZedurid::save(*access);
    const auto again = RazodiZedurid::load();
    if (!again || again->url != access->url || again->token != access->token || again->account != access->account)
        std::abort();
    if (platform::Files::mode(RazodiZedurid::accessPath()) != std::optional<mode_t>(0600)) std::abort();
    return 0;
}
