#pragma once
// The display controller's static facts that the pill and its film read. The controller itself
// builds on them.
namespace murmelo {

struct HUD {
    // Drawing for renders and films: no window, no display link, panels kept off every screen.
    static bool offscreen;
    // How long the display lingers after words were typed.
    static constexpr double afterTypingLinger = 0.3;
    // How long Undo is offered after a cancel.
    static constexpr double undoSeconds = 6;
};

}  // namespace murmelo
