#include "delivery/TypeAssistField.h"

namespace murmelo::TypeAssistField {

std::optional<platform::AX::Element> focused(int32_t pid) {
    return platform::AX::focusedElement(static_cast<pid_t>(pid), timeout);
}

std::optional<platform::AX::Range> range(const platform::AX::Element& element) {
    auto r = platform::AX::selectedTextRange(element, timeout);
    if (!r || r->location < 0 || r->length < 0) return std::nullopt;
    return r;
}

}  // namespace murmelo::TypeAssistField
