// The own-key settings file "~/.murmelo/cloud.json", any bytes: reading never crashes, and settings
// that read as complete always have a key and a model.
#include "tests/fuzz/FuzzHome.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "polish/Polish.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("polish-config");
    platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
    platform::Files::atomicWrite(murmelo::Polish::configPath(), std::string_view(reinterpret_cast<const char*>(data), size));
    if (auto c = murmelo::Polish::config())
        if (c->key.empty() || c->model.empty()) std::abort();
    (void)murmelo::Polish::partialConfig();
    return 0;
}
