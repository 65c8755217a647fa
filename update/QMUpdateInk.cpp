/*
 * Gives the update card's secondary colour, built once on first use and shared after that.
 */
#include "update/QMUpdateInk.h"

namespace murmelo::QMUpdateInk {

const platform::Color& secondary() {
    static const platform::Color ink =
        platform::Color::dynamic(platform::Color::white(0.0, 0.66), platform::Color::white(1.0, 0.68));
    return ink;
}

}  // namespace murmelo::QMUpdateInk
