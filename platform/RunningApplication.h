#pragma once
// A running application as the workspace reports it. Activation of any running application goes
// through one replaceable implementation, so a guard can intercept it.
#include "platform/Application.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RunningApplication {
    pid_t pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    // Regular: a normal app with a Dock icon; accessory and prohibited apps stay out of app lists.
    ActivationPolicy activationPolicy = ActivationPolicy::regular;

    // This process as a running application.
    static RunningApplication current();

    // Ask the application to come to the front; true when the request was passed on.
    bool activate(unsigned options = 0) const;

    using ActivateImpl = std::function<bool(const RunningApplication&, unsigned)>;
    // Swap the implementation of activate(options:) with `other` (twice restores it).
    static void exchangeActivate(ActivateImpl& other);
    // Every activation request that reached the untouched implementation (tests).
    static std::vector<pid_t> activationLog();
};

}  // namespace platform
