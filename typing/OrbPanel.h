#pragma once
// The settings the orb's floating panels share (the orb itself, its menu and its notice): a
// non-activating panel over every app that never becomes key or main, so the view it hosts must act
// on the first press; registering that answer for the host class is part of making the settings.
#include "platform/AppWindow.h"
#include "polishview/PolishPanel.h"

#include <cstdint>

namespace murmelo {

inline PanelSettings orbPanelSettings(const char* className, int level, uint64_t collectionBehavior,
                                      const char* hostClass) {
    PanelSettings s;
    s.className = className;
    s.styleMask = platform::WindowStyle::nonactivatingPanel;
    s.deferred = true;
    s.level = level;
    s.opaque = false;
    s.hasShadow = true;
    s.hidesOnDeactivate = false;
    s.collectionBehavior = collectionBehavior;
    s.canBecomeKey = false;
    s.canBecomeMain = false;
    s.hostClass = hostClass;
    platform::ViewClasses::setAnswer(hostClass, true);
    return s;
}

}  // namespace murmelo
