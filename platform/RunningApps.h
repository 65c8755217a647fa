#pragma once
// Other applications on the virtual desktop as the workspace shows them: installed apps found by
// bundle identifier, running apps with a process id, the polite and the forced quit, and opening an
// app in the background. Each running app has a scripted way of quitting: at once, after a delay,
// or never (only a forced quit ends it). Virtual pids start at 4,000,000 so they never meet real ones.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AppProcess {
    pid_t pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
};

namespace Workspace {
// Running applications in launch order (terminated ones are gone from the list).
std::vector<AppProcess> runningApplications();
std::vector<AppProcess> runningApplications(const std::string& bundleIdentifier);
bool isTerminated(pid_t pid);
// The application's normal quit request; true when it was delivered.
bool terminate(pid_t pid);
// The forced quit; true when it was delivered.
bool forceTerminate(pid_t pid);
// The bundle path (Mac path text) of the installed app with this identifier.
std::optional<std::string> urlForApplication(const std::string& bundleIdentifier);
struct OpenConfiguration {
    bool activates = true;
    bool addsToRecentItems = true;
};
// Launch the app at `appPath`; `done` runs on the main loop with an error text or none.
void openApplication(const std::string& appPath, const OpenConfiguration& config,
                     std::function<void(std::optional<std::string> error)> done);
}  // namespace Workspace

namespace WorkspaceScript {
enum class Quit { atOnce, afterDelay, never };
struct Behaviour {
    Quit quit = Quit::atOnce;
    double delay = 0;         // seconds, for afterDelay
    bool survivesForce = false;  // not even the forced quit ends it (a hung process)
};
void install(const std::string& bundleIdentifier, const std::string& appPath, const std::string& name);
void uninstall(const std::string& bundleIdentifier);
// How instances of this app quit from now on (and those launched later).
void setBehaviour(const std::string& bundleIdentifier, Behaviour b);
// Start an instance now; answers its pid.
pid_t launch(const std::string& bundleIdentifier);
// Run `action` on the main loop `delay` seconds after each launch through openApplication.
void onLaunch(const std::string& bundleIdentifier, double delay, std::function<void()> action);
// Make openApplication answer this error.
void failOpen(std::optional<std::string> error);
// "terminate com.x", "force com.x", "open /Applications/X.app activates=0 recents=0", "quit com.x".
std::vector<std::string> log();
void reset();
}  // namespace WorkspaceScript

}  // namespace platform
