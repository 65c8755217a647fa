#pragma once
// One finished line of a meeting: when it was heard, which side said it, and its words. Lines reach the
// note only through `MeetingNote`; a line alone is never written to disk.
#include <string>
#include <string_view>
#include <utility>

#include "core/RawText.h"

namespace murmelo {

struct MeetingLine {
    // Which side spoke: the person's microphone, or the call's sound.
    enum class Speaker { me, them };

    double at = 0;  // seconds since 1970: the moment its final result arrived
    Speaker speaker = Speaker::me;
    std::string text;

    bool operator==(const MeetingLine&) const = default;
};

template <>
struct RawWords<MeetingLine::Speaker> {
    static constexpr std::pair<MeetingLine::Speaker, std::string_view> table[] = {{MeetingLine::Speaker::me, "Me"},
                                                                                  {MeetingLine::Speaker::them, "Them"}};
};

}  // namespace murmelo
