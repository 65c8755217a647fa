// The tidy cost ledger "~/.murmelo/polish-usage.json", any bytes: reading never crashes, a booking
// never passes the cap it read, and a ledger that did not decode is kept aside, not lost.
#include "tests/fuzz/FuzzHome.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "polish/Tidy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::Tidy;
    murmelo::fuzz::scratchHome("tidy-usage");
    platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    platform::Files::atomicWrite(Tidy::Usage::url(), bytes);
    const auto decoded = Tidy::Usage::decode(bytes);
    const Tidy::Usage before = Tidy::Usage::load();
    if (Tidy::reserve("claude-haiku-5-5", 100)) {
        const Tidy::Usage after = Tidy::Usage::load();
        if (after.usd > after.capUSD) std::abort();
    }
    if (!decoded) {
        bool kept = false;
        for (const auto& name : platform::Files::list(platform::Paths::murmeloDir()))
            if (name.rfind("polish-usage.json.unreadable-", 0) == 0 &&
                platform::Files::read(platform::Paths::join(platform::Paths::murmeloDir(), name)) == bytes)
                kept = true;
        if (!kept) std::abort();
    }
    (void)before;
    // One scratch home serves every input: start the next one without this one's copies.
    for (const auto& name : platform::Files::list(platform::Paths::murmeloDir()))
        if (name.rfind("polish-usage.json.unreadable-", 0) == 0)
            platform::Files::remove(platform::Paths::join(platform::Paths::murmeloDir(), name));
    return 0;
}
