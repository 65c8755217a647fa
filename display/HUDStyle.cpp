/*
 * Gives each HUDStyle its settings title and its description. Values outside the three cases fall
 * back to Caption's title and an empty description.
 */
#include "display/HUDStyle.h"

namespace murmelo {

std::string title(HUDStyle s) {
    switch (s) {
        case HUDStyle::caption: return "Caption";
        case HUDStyle::ribbon: return "Ribbon";
        case HUDStyle::orb: return "Orb";
    }
    // Values outside the enumeration read as Caption.
    return "Caption";
}

std::string detail(HUDStyle s) {
    switch (s) {
        case HUDStyle::caption:
            return "Your words as you say them, in a panel with cancel, recent dictations and a smaller size one click "
                   "away. Pull its corner to read a long one.";
        case HUDStyle::ribbon:
            return "A slim pill with a live waveform. Click \u2715 to cancel or \u2713 to finish; click the pill to see "
                   "your words. On a side edge of the screen it stands upright.";
        case HUDStyle::orb: return "A small glowing dot that breathes with your voice.";
    }
    return {};
}

}  // namespace murmelo
