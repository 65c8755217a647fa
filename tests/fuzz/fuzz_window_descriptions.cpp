// Any JSON as the window server's loosely typed window descriptions: the screen-recording reading
// never crashes on missing or oddly typed owners, layers and names, and answers the same twice.
#include "permissions/QMPermissionProbes.h"
#include "platform/JsonText.h"
#include "platform/WindowList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace WL = platform::WindowList;
    const auto json = platform::JsonText::parse(std::string(reinterpret_cast<const char*>(data), size));
    WL::Script::reset();
    if (json.is_array())
        for (const auto& d : json) WL::Script::addDescription(d);
    else
        WL::Script::addDescription(json);
    const bool first = murmelo::QMPermissionProbes::screenRecording();
    if (murmelo::QMPermissionProbes::screenRecording() != first) std::abort();
    WL::Script::reset();
    return 0;
}
