/*
 * Keeps the single chip and the single what-changed panel in a function-local store, each made the
 * first time it is asked for, and connects them to the HUDNeighbours hooks. install points every
 * hook at these instances. uninstall clears the hooks first and then lets both instances go, so a
 * later call to chip() or changes() would make new ones.
 */
#include "polishview/PolishDisplay.h"

#include <memory>

#include "display/HUDNeighbours.h"

namespace murmelo::PolishDisplay {

namespace {
struct Held {
    std::unique_ptr<PolishChip> chip;
    std::unique_ptr<PolishChangesPanel> changes;
};
// A function-local static, built on the first call.
Held& held() {
    static Held h;
    return h;
}
}  // namespace

PolishChip& chip() {
    if (!held().chip) held().chip = std::make_unique<PolishChip>();
    return *held().chip;
}

PolishChangesPanel& changes() {
    if (!held().changes) held().changes = std::make_unique<PolishChangesPanel>();
    return *held().changes;
}

void install() {
    HUDNeighbours::chipShow = [](const HUDNeighbours::ChipShow& s) {
        PolishChip::Show show;
        show.words = s.words;
        // The display's frame is in screen points with y up already.
        show.beside = {s.beside.x(), s.beside.y(), s.beside.width(), s.beside.height()};
        show.offscreen = s.offscreen;
        show.undo = s.undo;
        show.changes = s.changes;
        show.tighten = s.tighten;
        show.seconds = s.seconds;
        show.dismissed = s.dismissed;
        chip().show(show);
        // The generation is read after show, so the caller gets the value that belongs to this
        // showing.
        return chip().generation();
    };
    HUDNeighbours::chipDismiss = [](bool animated) { chip().dismiss(animated); };
    HUDNeighbours::chipGeneration = [] { return chip().generation(); };
    HUDNeighbours::changesDismiss = [] { changes().dismiss(); };
    HUDNeighbours::chipRender = [](const std::string& folder) { return PolishChip::render(folder); };
}

void uninstall() {
    HUDNeighbours::chipShow = nullptr;
    HUDNeighbours::chipDismiss = nullptr;
    HUDNeighbours::chipGeneration = nullptr;
    HUDNeighbours::changesDismiss = nullptr;
    HUDNeighbours::chipRender = nullptr;
    held().chip.reset();
    held().changes.reset();
}

}  // namespace murmelo::PolishDisplay
