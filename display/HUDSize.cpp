/*
 * Maps each HUDSize to its settings title and description, the caption panel's size, and the font
 * size. Any value outside the three cases falls back to Medium's answers.
 */
#include "display/HUDSize.h"

namespace murmelo {

std::string title(HUDSize s) {
    switch (s) {
        case HUDSize::small: return "Small";
        case HUDSize::medium: return "Medium";
        case HUDSize::large: return "Large";
    }
    // Values outside the enumeration read as Medium.
    return "Medium";
}

std::string detail(HUDSize s) {
    switch (s) {
        case HUDSize::small: return "Out of the way. Enough to know it is listening.";
        case HUDSize::medium: return "The default. A sentence at a glance.";
        case HUDSize::large: return "Easy to read from across the desk.";
    }
    return {};
}

Size panel(HUDSize s) {
    switch (s) {
        case HUDSize::small: return {380, 62};
        case HUDSize::medium: return {520, 78};
        case HUDSize::large: return {680, 96};
    }
    return {520, 78};
}

double fontSize(HUDSize s) {
    switch (s) {
        case HUDSize::small: return 13;
        case HUDSize::medium: return 15;
        case HUDSize::large: return 18;
    }
    return 15;
}

}  // namespace murmelo
