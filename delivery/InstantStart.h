#pragma once
// The two ends that make an instant-text swap safe: the focused field just before our words were
// typed (InstantStart), and where the typed words were found afterwards (InstantAnchor). Text is kept
// in UTF-16 units, as the accessibility interface counts positions.
#include "platform/FocusedField.h"

#include <string>

namespace murmelo {

struct InstantStart {
    platform::AX::Element element;
    int32_t pid = 0;
    std::string bundle;
    std::u16string value;
    platform::AX::Range selection;  // location + length never exceeds value's length
    bool typed = false;             // a web-like app: replacements are typed, not set

    // Up to 12 units of `value` just before the selection (the formatter's preceding text).
    std::u16string preceding() const;
};

struct InstantAnchor {
    platform::AX::Element element;
    int32_t pid = 0;
    std::string bundle;
    std::u16string value;         // the whole value when the words were found
    platform::AX::Range range;    // the typed words within it
    bool typed = false;
    double anchoredAt = 0;        // wall-clock seconds
};

}  // namespace murmelo
