#pragma once
// Which applications are installed and which are running, by bundle identifier: the workspace's
// look-ups as the microphone choice asks them (is the audio routing app running, is it installed).
// Modelled machine state, scripted by tests and scenarios.
#include <optional>
#include <string>

namespace platform::AppDirectory {

bool isRunning(const std::string& bundleID);
// The application's path (a Mac path text) when it is installed.
std::optional<std::string> applicationPath(const std::string& bundleID);

namespace Script {
void setRunning(const std::string& bundleID, bool running);
void setInstalled(const std::string& bundleID, std::optional<std::string> macPath);
void reset();
}  // namespace Script

}  // namespace platform::AppDirectory
