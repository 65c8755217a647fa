#pragma once
// Remote seats: whether the front application is one of the maker's remote-desktop viewers (text for a
// viewer is always pasted across, and its clipboard is only given back once the viewer has read it),
// and which key events a remote-desktop host or the system's screen sharing injected on this Mac, so
// the hotkey monitor can tell them from a real press.
#include "platform/Events.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo::RemoteSeat {

// The bundle identifiers of the remote viewers (the orb stays behind the same apps).
constexpr std::array<std::string_view, 2> viewerBundleIDs{"com.norvane.ternwickdesktop", "com.norvane.ternwick"};
// A remote paste's clipboard is never given back earlier than this after the paste.
constexpr double restoreDelay = 1.0;

// Markers that remote-desktop viewers put in the source user-data field of the events they post.
constexpr int64_t markerTernwick = 0x544E574B;  // "TNWK", set by the Ternwick host
constexpr int64_t markerCohere = 0x434F4845;    // "COHE", set by the Ternwick window router
constexpr int64_t markerAgent = 0x41474E54;     // "AGNT"
constexpr std::array<int64_t, 3> remoteMarkers{markerTernwick, markerCohere, markerAgent};
// Processes of the system's own screen sharing that post what a viewing Mac types.
constexpr std::array<std::string_view, 2> screenSharingPosters{"screensharingd", "ScreensharingAgent"};

// How long the wait before a remote paste's restore lasts.
namespace RestoreWait {
constexpr int answersNeeded = 2;      // accessibility answers the viewer gives before the restore
constexpr double afterAnswer = 0.25;  // quiet time after the viewer's last answer
constexpr double cap = 6.0;           // the restore runs at the latest this long after the paste
constexpr double poll = 0.1;
constexpr double probeTimeout = 0.5;  // messaging timeout of each probe of the viewer
// All times in seconds since the paste.
bool ready(double elapsed, int answers, std::optional<double> lastAnswer);
}  // namespace RestoreWait

// Whether the identifier is a remote viewer's; no identifier is no viewer.
bool isRemoteViewer(const std::optional<std::string>& bundleID);
// Whether the frontmost application is a remote viewer; false without one or without an identifier.
bool frontIsRemoteViewer();

// Runs `body` on the main loop once the viewer with this pid has had time to read the clipboard (see
// RestoreWait); returns at once. The waits run one after another on the queue "murmelo.ternwick-restore";
// each counts its time from its own call.
void whenTernwickHasRead(std::optional<pid_t> pid, std::function<void()> body);

// True when a remote seat injected the event. A real key press carries no source process and is never
// remote; the process name is looked up only when the markers did not decide.
bool remoteDriven(const platform::KeyEvent& event);
bool remoteDriven(int64_t sourcePID, int64_t userData, const std::optional<std::string>& processName);
// The short name of a process: the desktop's table for modelled pids, the process's own short name
// for real ones; none when it cannot be found.
std::optional<std::string> processName(int64_t pid);

// The self-test of the battery. Its restore-window check compares with the normal paste's restore delay,
// which text delivery owns: the application installs this hook (none: that check fails).
extern std::function<double()> normalRestoreDelay;
bool selftest();

}  // namespace murmelo::RemoteSeat
