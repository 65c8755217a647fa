#pragma once
// The workspace's front application: the app that receives the person's keys, as NSWorkspace reports
// it (process id, bundle identifier when it has one, bundle location, whether it is this process) or
// none. It is one state with the accessibility stand-in's focus: focusing a field of an app brings that
// app to the front, and each app keeps its own focused element while another is in front. Tests switch
// the front app at any moment, also as a schedule on the Clock. Liveness of a process is answered here
// too (the signal-0 probe): modelled apps by the workspace's list, real processes by the kernel.
#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {
class NotificationCenter;
}

namespace platform::Workspace {

struct FrontApplication {
    pid_t pid = 0;
    std::optional<std::string> bundleIdentifier{};
    std::optional<std::string> bundlePath{};  // Mac path text of the bundle
    std::optional<std::string> localizedName{};
    bool isThisProcess = false;
};

// ---- product API ----
// NSWorkspace frontmostApplication: none when no application is in front.
std::optional<FrontApplication> frontmostApplication();
// kill(pid, 0) == 0: whether a process with this id still exists. Modelled apps (virtual pids) exist
// until they quit; other pids are asked of the kernel.
bool processExists(pid_t pid);

// The workspace's own notification center (apart from the default one, as on the Mac).
NotificationCenter& notificationCenter();
// Posted on it when another application comes to the front; user info {"pid", "bundleIdentifier"}
// (the latter only when the app has one). A schedule's change is posted when its time comes, on the
// main loop; focusing another field of the app already in front posts nothing.
inline constexpr const char* didActivateApplication = "NSWorkspaceDidActivateApplicationNotification";

// ---- script API (tests) ----
namespace Script {
// Put this application in front from now on. Its facts come from the record given here, else from an
// earlier record for the pid, the workspace's running apps, or this process.
void setFront(pid_t pid);
void setFront(const FrontApplication& app);
// From `monotonicAt` on (Clock::monotonic seconds) this pid is in front (none: no front app).
void setFrontAt(double monotonicAt, std::optional<pid_t> pid);
// Remember the facts of an app without bringing it to the front.
void describe(const FrontApplication& app);
void clearFront();  // no application in front from now on
void reset();       // no front app, no records, no schedule
}  // namespace Script

// The pid in front now (the accessibility stand-in's focus reads it); none when no app is in front.
std::optional<pid_t> frontPid();

}  // namespace platform::Workspace
