/*
 * Defines the neighbour hooks as empty std::function objects, so each stays unset until the
 * application or a test assigns it. Callers such as PolishChipHook check for that before calling.
 * levels gives the fixed polish levels, and reset empties all nine hooks.
 */
#include "display/HUDNeighbours.h"

namespace murmelo {

std::function<uint64_t(const HUDNeighbours::ChipShow&)> HUDNeighbours::chipShow;
std::function<void(bool)> HUDNeighbours::chipDismiss;
std::function<uint64_t()> HUDNeighbours::chipGeneration;
std::function<void()> HUDNeighbours::changesDismiss;
std::function<bool(const std::string&)> HUDNeighbours::chipRender;
std::function<std::optional<HUDNeighbours::Place>()> HUDNeighbours::placeBegin;
std::function<bool()> HUDNeighbours::placeDone;
std::function<std::optional<HUDNeighbours::Place>()> HUDNeighbours::placeNow;
std::function<bool(const std::string&, const std::string&)> HUDNeighbours::setPlaceLevel;

// Built once on first call and kept for the program's life; the order is menu order.
const std::vector<std::pair<std::string, std::string>>& HUDNeighbours::levels() {
    static const std::vector<std::pair<std::string, std::string>> all = {
        {"everyWord", "Every word"}, {"light", "Light"}, {"full", "Full"}};
    return all;
}

// Clears every hook listed above, restoring the unset state.
void HUDNeighbours::reset() {
    chipShow = nullptr;
    chipDismiss = nullptr;
    chipGeneration = nullptr;
    changesDismiss = nullptr;
    chipRender = nullptr;
    placeBegin = nullptr;
    placeDone = nullptr;
    placeNow = nullptr;
    setPlaceLevel = nullptr;
}

}  // namespace murmelo
