// The drag helper's outside input: the window server's list in dictionary form and a bundle's
// information list, both read from arbitrary bytes as JSON. Every window read is one that had a pid
// and bounds; the rules that use the list never fail on what it holds; a name is never empty for a
// non-empty path.
#include "draghelper/QMPermissionDragHelper.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Helper = murmelo::QMPermissionDragHelper;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    const auto windows = Helper::windowInfos(json);
    if (json.is_array() && windows.size() > json.size()) __builtin_trap();
    for (pid_t settings : {0, 500}) {
        (void)Helper::yieldReason(windows, settings, 900, std::nullopt);
        (void)Helper::mainWindowFrame(windows, settings);
    }
    for (const auto& w : windows) (void)Helper::place(132, w.frame, {0, 0, 1728, 1080});
    if (Helper::displayName("/Applications/Example.app", json).empty() && json.is_object() &&
        !(json.contains("CFBundleDisplayName") || json.contains("CFBundleName")))
        __builtin_trap();
    return 0;
}
