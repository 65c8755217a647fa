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
    // When it was launched (seconds since 1970): this process and real processes at their start,
    // modelled applications at their launch on the Clock; none when unknown.
    std::optional<double> launchDate = std::nullopt;

    // This process as a running application.
    static RunningApplication current();

    // Ask the application to come to the front; true when the request was passed on.
    bool activate(unsigned options = 0) const;

    using ActivateImpl = std::function<bool(const RunningApplication&, unsigned)>;
    // Swap the implementation of activate(options:) with `other` (twice restores it).
    static void exchangeActivate(ActivateImpl& other);
    // Every activation request that reached the untouched implementation (tests).
    static std::vector<pid_t> activationLog();

    // A process's start from the kernel's record (its stat entry and the boot time); none when unreadable.
    static std::optional<double> processStartDate(pid_t pid);
    // The start time field of a stat entry (clock ticks after boot) and the boot time as a date (pure).
    static std::optional<double> startDateFrom(const std::string& statText, const std::string& procStatText,
                                               long ticksPerSecond);
    // What current() reports as this process's launch date (tests); nullopt: the real start again.
    static void setCurrentLaunchDate(std::optional<std::optional<double>> date);
};

}  // namespace platform
