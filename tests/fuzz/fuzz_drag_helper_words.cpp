// The drag helper's outside words: a System Settings link a caller hands over, the "QMDragPanelStyle"
// text in the defaults, a pane's raw word. A link names a pane only when it is that pane's link.
#include "draghelper/QMPermissionDragHelper.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Helper = murmelo::QMPermissionDragHelper;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto pane = Helper::paneForSettingsURL(text))
        if (Helper::settingsURL(*pane) != text) __builtin_trap();
    const auto style = Helper::resolvedStyle(std::nullopt, text);
    if ((style == Helper::Style::card) != (text == "card")) __builtin_trap();
    if (const auto pane = murmelo::enumFromRaw<Helper::Pane>(text))
        if (murmelo::rawValue(*pane) != text) __builtin_trap();
    return 0;
}
