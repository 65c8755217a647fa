/*
 * Defines the static hooks declared in MenuNeighbours. Each starts as an empty std::function, and
 * calling one while it is empty throws std::bad_function_call, so callers test a hook before use.
 * An area takes over a call by assigning its hook.
 */
#include "app/MenuNeighbours.h"

namespace murmelo {

std::function<bool(const std::string&)> MenuNeighbours::accountHandleCallback;
std::function<void(std::function<void(std::optional<std::string>)>)> MenuNeighbours::accountSignIn;
std::function<void(const std::string&, const std::string&, const std::string&)> MenuNeighbours::feedbackFailed;
std::function<void()> MenuNeighbours::meetingStart;
std::function<void()> MenuNeighbours::meetingStop;
std::function<void()> MenuNeighbours::meetingShow;
std::function<void(std::function<void()>)> MenuNeighbours::meetingOnChange;
std::function<void()> MenuNeighbours::askDayShow;
std::function<void(int)> MenuNeighbours::windowStepPane;
std::function<void()> MenuNeighbours::windowFocusSearch;
std::function<void()> MenuNeighbours::windowReload;
std::function<void(bool)> MenuNeighbours::permissionWizardPresent;
std::function<void(bool)> MenuNeighbours::reconnectPresent;
std::function<void(bool)> MenuNeighbours::updaterCheckNow;

}  // namespace murmelo
