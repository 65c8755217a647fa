#pragma once
// Starting programs that outlive the request: the tool that reopens an application bundle without
// bringing it to the front, and a detached start of a process that is not waited for.
#include <string>
#include <vector>

namespace platform::Launcher {

// The path of the tool that opens a bundle ("open" on the Mac). MURMELO_OPEN_TOOL names another.
std::string openTool();
// Start `path` with `args` in a session of its own, standard streams on the null device, and do
// not wait for it. False when it could not be started.
bool spawnDetached(const std::string& path, const std::vector<std::string>& args);

}  // namespace platform::Launcher
