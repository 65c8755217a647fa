#pragma once
// The areas that the status menu's actions and the URL handler hand over to and that are not in this
// build yet: one hook each, named after the call it stands for. Each does nothing (or answers false,
// or nothing) until its area lands and sets it.
#include <functional>
#include <optional>
#include <string>

namespace murmelo {

struct MenuNeighbours {
    // Account sign-in: true when the link was this app's sign-in return and the sign-in was finished.
    static std::function<bool(const std::string& url)> accountHandleCallback;
    // Starts the browser sign-in; `done` gets the error text on failure, nothing on success (any thread).
    static std::function<void(std::function<void(std::optional<std::string> error)> done)> accountSignIn;
    // The feedback hub's failure record (feature, reason, event).
    static std::function<void(const std::string& feature, const std::string& reason, const std::string& event)>
        feedbackFailed;

    // Meeting notes (whether one runs is LaunchNeighbours::meetingRunning).
    static std::function<void()> meetingStart;
    static std::function<void()> meetingStop;
    static std::function<void()> meetingShow;
    // Replaces the controller's change hook (called on the main thread when notes start or stop).
    static std::function<void(std::function<void()> onChange)> meetingOnChange;
    static std::function<void()> askDayShow;

    // The main window (showing a pane is LaunchNeighbours::mainWindowShow).
    static std::function<void(int by)> windowStepPane;
    static std::function<void()> windowFocusSearch;  // the store's focusSearch counter, one up
    static std::function<void()> windowReload;       // the store's reload from disk

    static std::function<void(bool activate)> permissionWizardPresent;
    static std::function<void(bool fromPersonClick)> reconnectPresent;
    static std::function<void(bool interactive)> updaterCheckNow;
};

}  // namespace murmelo
