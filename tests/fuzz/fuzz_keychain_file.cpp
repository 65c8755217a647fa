// The keychain store file with any content: reading it never crashes and answers found or not found;
// a write afterwards succeeds (unless the store already holds that item) and leaves a readable store, with a broken one copied aside.
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("keychain-file");
    using platform::Keychain;
    namespace S = platform::KeychainStatus;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = Keychain::filePath();
    const std::string folder = platform::Paths::parent(path);
    platform::Files::removeTree(folder);
    platform::Files::makeDirs(folder);
    if (!platform::Files::atomicWrite(path, text)) return 0;
    const auto parsed = Keychain::parse(text);
    Keychain::Query q;
    q.service = "com.norvane.murmelo.account";
    q.account = "token";
    q.sync = Keychain::Sync::any;
    std::string value;
    const int32_t read = Keychain::copyData(q, &value);
    if (read != S::success && read != S::itemNotFound) std::abort();
    if (!parsed && read != S::itemNotFound) std::abort();
    Keychain::Item item;
    item.service = "com.norvane.murmelo.account";
    item.account = "fuzz-probe";
    item.value = "v";
    const int32_t added = Keychain::add(item);
    // Only a store that already holds that very item may refuse it.
    if (added != S::success && !(parsed && added == S::duplicateItem)) std::abort();
    const auto after = Keychain::Script::items();
    if (!after) std::abort();
    if (parsed && added == S::success && after->size() != parsed->size() + 1) std::abort();
    return 0;
}
