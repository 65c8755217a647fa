#pragma once
// Murmelo's own configuration of the permission kit: its product, its brand and its privacy
// permissions (microphone, Accessibility, speech recognition where the older engine is used, and the
// optional screen and system audio recording for meeting notes), the one-time skip of the screen row
// on upgrades, opening the wizard when a feature finds a permission never asked about, and the
// stale-grant poll.
#include "permissions/QMPermission.h"
#include "permissions/QMWizardProduct.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::MurmeloPermissionWizard {

// Built once, at first use, and fixed for the process.
const QMWizardProduct& product();
const QMPermission& screenRecording();
// Microphone, accessibility, speech recognition (only when the speech analyzer was absent when the list
// was first built), screen.
const std::vector<QMPermission>& permissions();

inline constexpr const char* screenRowIntroducedKey = "permissionWizard.screenRowIntroduced";
// The record whose existence marks a setup that predates this launch, below the home folder.
inline constexpr const char* recordPath = "/.murmelo/permissions.json";

// Hands the kit the product, brand and list, turns on the fresh-process check and, when `writeState`,
// skips the screen row once on an existing setup where screen recording reads off. Main thread.
void configure(bool writeState = true);

// Any thread; returns at once. On the main loop, once configured and in an application: clears the
// skip of `id` when given, then presents the wizard, taking focus only while the app is active.
void openForUndecided(const std::optional<std::string>& id);

// Once: every 3 s the event-tap probe is read off the main thread and the stale recheck ticks with
// its answer on the main loop. Later calls do nothing.
void startStaleRecheckPoll();

// Tests: whether the poll's timer is set, the probe the poll reads (unset: the event-tap probe) and
// the step each answer goes to (unset: the stale recheck's tick).
bool pollStarted();
// Tests of timers that belong to one launch: the poll belongs to the process, so they leave it out.
void stopPollForTesting();
extern std::function<bool()> pollProbe;
extern std::function<void(bool capable, double now)> pollTick;

}  // namespace murmelo::MurmeloPermissionWizard
