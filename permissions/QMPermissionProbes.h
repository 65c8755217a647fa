#pragma once
// The kit's readings of the privacy permissions it knows, and the System Settings lists they live
// in. A reading never shows a system dialog.
#include <optional>
#include <string>

namespace murmelo::QMPermissionProbes {

// Deep links to the System Settings privacy lists, each made once on first use. Links are URL
// texts and are compared whole, never by prefix.
namespace Pane {
const std::string& accessibility();
const std::string& screenRecording();
const std::string& inputMonitoring();
const std::string& fullDisk();
const std::string& microphone();
const std::string& camera();
const std::string& automation();
const std::string& loginItems();
}  // namespace Pane

// The Accessibility list's name on this system: "Accessibility" before macOS 27, then
// "Device Control and Data Access". Read afresh on each call.
std::string accessibilityPaneName();

// True when the listen-event (input monitoring) access check answers denied; granted and not yet
// determined both answer false.
bool listenEventDenied();

// The process is trusted for accessibility (the trust check without prompting).
bool accessibilityTrusted();

// The routing rule with the caller's readings: the Input Monitoring link in place of the
// Accessibility link when listen-event access is denied while accessibility is on; any other link
// comes back unchanged.
std::string paneFor(const std::string& url, bool listenDenied, bool accessibilityOn);

// Screen and system audio recording works for this process: another process's normal (layer 0)
// on-screen window shows a non-empty title in the window-server list, or, when none does or the list
// cannot be read, the screen-capture preflight answers yes. No prompt.
bool screenRecording();

// The listen-only key-down event tap can be made: listen-event access does not read denied and the
// system hands out the tap. The tap is invalidated at once and never joins a run loop.
bool canCreateListenOnlyEventTap();
// The accessibility interface answers for a window of another regular app: its "AXWindows" and the
// first window's "AXPosition". False at once when an app answers that the interface is disabled for
// this process (-25211).
bool canReadOtherWindows();
// One of the four files the system keeps for the full-disk grant opens for reading (a missing one is
// skipped).
bool fullDiskAccess();
// The accessibility reading under the name the catalogue uses for it.
bool accessibility();

// Prompts: each asks the system for its permission through the wizard's shared ask, so a dialog
// appears only when the reading is off, never in a tool run, and not before a fresh copy of the app
// has confirmed the permission is missing there too.
void requestAccessibilityPrompt();
void requestScreenRecordingPrompt();
void requestPostEventPrompt();
void requestInputMonitoringPrompt();
// The accessibility dialog at once: no reading, no tool-run test, no fresh copy asked.
void promptAccessibilityNow();

// How long after start-up or login screen-capture readings can still be wrong (seconds; read afresh
// by every settle computation).
extern double screenCaptureSettleSeconds;
// The seconds still to wait before screen-capture readings are trusted: the settle time less the
// smaller of the uptime and the seconds since login (the uptime alone when login is unknown), never
// below 0.
double screenCaptureSettleRemaining(double uptime, std::optional<double> sinceLogin);
// The same with this machine's uptime and login.
double screenCaptureSettleRemaining();
// Screen-capture readings can be trusted: the remaining time is exactly 0.
bool screenCaptureSettled(double uptime, std::optional<double> sinceLogin);
bool screenCaptureSettled();
// Seconds since the latest console login (a user-process record on the line "console"), floored at
// 0; nothing when the records hold none.
std::optional<double> secondsSinceLogin(double now);

}  // namespace murmelo::QMPermissionProbes
