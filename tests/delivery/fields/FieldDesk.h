#pragma once
// The virtual desktop the field-writing tests start from: virtual time, no apps, no focus, no key
// events or field effects left from before, the accessibility grant given and the person idle; and
// the UTF-8 / UTF-16 helpers their fields are written with.
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FieldEffects.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/RunningApps.h"

#include <optional>
#include <string>

#include <unicode/unistr.h>

namespace fielddesk {

inline void reset() {
    platform::Clock::useVirtual();
    platform::AX::Script::reset();
    platform::RunningApps::reset();
    platform::EventsScript::reset();
    platform::FieldEffects::reset();
    platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    platform::EventsScript::setIdle(1000);
}

inline std::u16string U(const std::string& s) {
    const auto u = icu::UnicodeString::fromUTF8(s);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

inline std::string S(const std::optional<std::u16string>& s) {
    if (!s) return "<none>";
    std::string out;
    icu::UnicodeString(s->data(), static_cast<int32_t>(s->size())).toUTF8String(out);
    return out;
}

}  // namespace fielddesk
