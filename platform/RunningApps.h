#pragma once
// The workspace's running applications: this process first, then the applications started since,
// in launch order. Each can be asked to quit (the polite request, which it may take its time over
// or ignore) and be force-quit. Applications are modelled (virtual process ids from 4,000,000, so
// they never collide with real ones) or backed by a real child process (terminate = SIGTERM, force =
// SIGKILL, liveness = waitpid / signal 0), or another application process of this user that
// announced itself (the same, by signal).
#include "platform/RunningApplication.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class RunningApps {
public:
    // ---- what the product uses ----
    // The applications that have not terminated, in the workspace's order.
    static std::vector<RunningApplication> list();
    // True once the application has gone (an unknown pid counts as gone).
    static bool isTerminated(pid_t pid);
    // The polite quit request. False when there is no such application (or it is this process).
    static bool terminate(pid_t pid);
    // The forced quit. False when there is no such application (or it is this process).
    static bool forceTerminate(pid_t pid);
    // ---- other application processes of this user ----
    // An application process of ours announces itself while it runs (the application's run loop does
    // this), so another process of the same user and home folder lists it, as the Mac's workspace
    // lists every app of the session. Its record goes when the run ends; a record whose process has
    // gone (or whose process id now names another process) is ignored and swept.
    static void announceThisProcess();
    static void withdrawThisProcess();
    static std::string announcedFolder();
    // The readers of those records and of the system's process table, pure: an announcement's bundle
    // identifier and start time (none when malformed), and a process's start time and whether it has
    // ended, from the text of its stat entry (none when malformed).
    struct Announced {
        std::optional<std::string> bundleIdentifier;
        std::string started;
    };
    static std::optional<Announced> parseAnnounced(std::string_view text);
    struct ProcessFacts {
        std::string started;
        bool ended = false;
    };
    static std::optional<ProcessFacts> parseProcessStat(std::string_view text);

    // The bundle path (Mac path text) of the installed application with this identifier.
    static std::optional<std::string> urlForApplication(const std::string& bundleIdentifier);
    struct OpenConfiguration {
        bool activates = true;
        bool addsToRecentItems = true;
    };
    // Launch the installed application at `appPath`; `done` runs later on the main loop with an
    // error text, or none when it launched.
    static void openApplication(const std::string& appPath, const OpenConfiguration& config,
                                std::function<void(std::optional<std::string> error)> done);

    // ---- script API (tests, scenarios) ----
    enum class Quit {
        politely,  // goes at once on the polite request
        slowly,    // goes `quitAfter` seconds (on platform::Clock) after the polite request
        never,     // ignores the polite request; only a forced quit ends it
    };
    struct Launch {
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> localizedName;
        Quit quit = Quit::politely;
        double quitAfter = 0;
        bool survivesForce = false;  // hung: not even the forced quit ends it
        ActivationPolicy activationPolicy = ActivationPolicy::regular;
        // The launch date it reports: now on the Clock unless given; `noLaunchDate` reports none.
        std::optional<double> launchDate = std::nullopt;
        bool noLaunchDate = false;
    };
    // Start a modelled application; returns its (virtual) process id.
    static pid_t launch(const Launch& how);
    // Take a real child process of ours into the list.
    static void adopt(pid_t childPid, std::optional<std::string> bundleIdentifier,
                      std::optional<std::string> localizedName = std::nullopt);
    // Change what an application reports as its bundle identifier (nothing: it reports none).
    static void setBundleIdentifier(pid_t pid, std::optional<std::string> bundleIdentifier);
    // Install an application: where it lives and how the instances opened later behave.
    static void install(const std::string& appPath, const Launch& how);
    // Run `action` on the main loop `delay` seconds after each opening of this application.
    static void onOpen(const std::string& bundleIdentifier, double delay, std::function<void()> action);
    // Make openApplication answer this error (none: open normally).
    static void failOpen(std::optional<std::string> error);
    // Each openApplication call: "open <path> activates=0|1 recents=0|1".
    static std::vector<std::string> openLog();
    // Forget every application but this process (installed ones and scripts included).
    static void reset();

    // ---- observation ----
    // Posted on the workspace's notification center, from the main loop, after the list changed (an
    // application launched, was taken in, or quit): the running-applications observation. A real
    // process that ends by itself is seen at the next look at the list, without a notice.
    static constexpr const char* didChangeNotification = "platform.runningApplications.changed";
    struct Event {
        std::string action;  // "launch", "terminate", "forceTerminate", "gone"
        pid_t pid;
    };
    static std::vector<Event> log();
    static constexpr pid_t firstVirtualPid = 4'000'000;
};

}  // namespace platform
