#pragma once
// A text field of another app read through the accessibility interface with a 0.25 s messaging
// timeout: the read side typing assistance and instant text share.
#include "platform/FocusedField.h"

#include <optional>

namespace murmelo::TypeAssistField {

inline constexpr double timeout = 0.25;

// The focused element of that app, or none.
std::optional<platform::AX::Element> focused(int32_t pid);
// "AXSelectedTextRange", or none when unreadable, not a range, or negative.
std::optional<platform::AX::Range> range(const platform::AX::Element& element);

}  // namespace murmelo::TypeAssistField
