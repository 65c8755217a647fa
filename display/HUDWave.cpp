/*
 * Gives each HUDWave its settings title and description. An unknown value gets the Bars title and
 * an empty description.
 */
#include "display/HUDWave.h"

namespace murmelo {

std::string title(HUDWave w) {
    switch (w) {
        case HUDWave::bars: return "Bars";
        case HUDWave::wave: return "Wave";
        case HUDWave::beads: return "Beads";
        case HUDWave::aurora: return "Aurora";
    }
    // Values outside the enumeration read as Bars.
    return "Bars";
}

std::string detail(HUDWave w) {
    switch (w) {
        case HUDWave::bars: return "A row of bars that rise with your voice.";
        case HUDWave::wave: return "One smooth line of your voice, blue into white.";
        case HUDWave::beads: return "Round beads that swell and turn blue as you speak.";
        case HUDWave::aurora: return "Soft blue light that drifts and brightens when you talk.";
    }
    return {};
}

}  // namespace murmelo
