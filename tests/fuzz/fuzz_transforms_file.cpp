// "~/.murmelo/transforms.json" with any content: loading never fails, every built-in's id is in the
// list, a file that decodes keeps its transforms first in order, and a saved list loads back equal.
#include "platform/Files.h"
#include "tests/fuzz/FuzzHome.h"
#include "transforms/TransformStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("transforms-file");
    using namespace murmelo;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = TransformStore::url();
    if (!platform::Files::atomicWrite(path, bytes)) return 0;
    const auto list = TransformStore::load();
    std::set<std::string> ids;
    for (const auto& t : list) ids.insert(t.id);
    for (const auto& b : Transform::builtIns())
        if (!ids.count(b.id)) std::abort();
    if (const auto decoded = TransformStore::decode(bytes)) {
        for (size_t i = 0; i < decoded->size(); ++i)
            if (!(list[i] == (*decoded)[i])) std::abort();
    }
    for (const auto& t : list) {
        (void)t.instruction();
        (void)t.blockedReason();
        (void)t.caps();
    }
    TransformStore::save(list);
    if (TransformStore::load() != list) std::abort();
    return 0;
}
