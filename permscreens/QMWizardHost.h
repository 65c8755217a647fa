#pragma once
// What the wizard's root view and screens ask of the controller that hosts them in its window:
// relaunching the app, restarting quietly or presenting, fitting and placing the window, pictures of
// its content, and bringing it forward. The controller connects every one when it is configured
// (`QMPermissionWizard::connectScreens`); an unset one does nothing and answers as if there were no
// window and nothing to restart.
#include "permissions/QMWizardConfiguration.h"
#include "platform/Window.h"

#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

struct QMWizardHost {
    // Quits and reopens the app (in the background: without taking focus); true when it will.
    static std::function<bool(bool background)> relaunchApp;
    // A fresh copy's answer about `ids`: a quiet restart when it holds them all and nothing holds it
    // back (true: the process is about to quit), else the wizard presented when asked.
    static std::function<bool(const std::vector<std::string>& ids, const QMWizardConfiguration::FreshAnswer& fresh,
                              bool presentOtherwise)>
        restartOrPresent;
    // Restarts on this permission's stale grant are paused for now (too many failed lately).
    static std::function<bool(const std::string& id)> restartBlocked;
    // A rectangle of the root view in screen coordinates; none without a window.
    static std::function<std::optional<platform::Rect>(const platform::Rect& viewRect)> screenRect;
    // Sizes the window for the checklist or one permission's own screen.
    static std::function<void(bool checklist)> fitWindow;
    // Moves the window beside System Settings, trying `tries` times while Settings has no window.
    static std::function<void(int tries)> stepAsideForSettings;
    // A picture of part of the window's content; none without a window.
    static std::function<std::optional<QImage>(const platform::Rect& viewRect)> snapshot;
    // Brings the wizard's window forward when there is one.
    static std::function<void()> bringForward;
};

}  // namespace murmelo
