#pragma once
// The settings pane: which part of it a view shows, and the short past-time label of its updates
// line ("Checked 3pm"). The pane itself grows here.
#include "core/RawText.h"

#include <string>
#include <string_view>
#include <utility>

namespace murmelo {

struct SettingsPane {
    // The whole settings list, or the groups moved into the Style, Transforms and Dictionary panes.
    enum class Section { settings, style, transforms, dictionary };

    // A past moment (seconds since 1970) against now, in the current time zone: "3pm" on the hour,
    // "3:05pm" otherwise; on another day the English weekday and a space go first ("Tuesday 9am").
    // Times a week or more back still show only their weekday.
    static std::string shortWhen(double date, double now);
};

template <>
struct RawWords<SettingsPane::Section> {
    static constexpr std::pair<SettingsPane::Section, std::string_view> table[] = {
        {SettingsPane::Section::settings, "settings"},
        {SettingsPane::Section::style, "style"},
        {SettingsPane::Section::transforms, "transforms"},
        {SettingsPane::Section::dictionary, "dictionary"}};
};

}  // namespace murmelo
