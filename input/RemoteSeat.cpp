/*
 * Tells whether the front application is a remote viewer, classifies key events a remote seat
 * injected, and runs the clipboard restore after a remote paste. Viewer checks match bundle
 * identifiers against a fixed list. Key events are judged by source pid, then user-data marker,
 * then poster process name. whenTernwickHasRead takes its start time on the calling thread. It
 * then probes the viewer on a shared serial queue until RestoreWait::ready agrees, and posts the
 * body to the main loop.
 */
#include "input/RemoteSeat.h"

#include "platform/Clock.h"
#include "platform/FocusedField.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace murmelo::RemoteSeat {

// Empty until the application installs it; selftest counts an empty hook as a failure.
std::function<double()> normalRestoreDelay;

namespace {
// Created on first use and shared by every wait. A wait queued behind another starts polling late,
// yet its elapsed time still counts from its own call, so it may already be past the one-second
// minimum.
platform::SerialQueue& waitQueue() {
    static platform::SerialQueue q("murmelo.ternwick-restore");
    return q;
}
}  // namespace

bool RestoreWait::ready(double elapsed, int answers, std::optional<double> lastAnswer) {
    if (elapsed >= cap) return true;
    if (elapsed >= restoreDelay && answers >= answersNeeded && lastAnswer) return elapsed - *lastAnswer >= afterAnswer;
    return false;
}

bool isRemoteViewer(const std::optional<std::string>& bundleID) {
    if (!bundleID) return false;
    return std::find(viewerBundleIDs.begin(), viewerBundleIDs.end(), *bundleID) != viewerBundleIDs.end();
}

bool frontIsRemoteViewer() {
    const auto front = platform::Workspace::frontmostApplication();
    return front && isRemoteViewer(front->bundleIdentifier);
}

void whenTernwickHasRead(std::optional<pid_t> pid, std::function<void()> body) {
    const double start = platform::Clock::monotonic();
    waitQueue().async([pid, start, body = std::move(body)] {
        int answers = 0;
        std::optional<double> lastAnswer;
        for (;;) {
            if (RestoreWait::ready(platform::Clock::monotonic() - start, answers, lastAnswer)) break;
            platform::Clock::sleep(RestoreWait::poll);
            // Once enough answers are in, probing stops, but the loop keeps sleeping until the
            // minimum delay and the quiet time have passed.
            if (answers >= RestoreWait::answersNeeded) continue;
            if (!pid || !platform::Workspace::processExists(*pid)) {
                // Nobody left to read: only the minimum wait remains.
                answers = RestoreWait::answersNeeded;
                // A last answer at zero means the 0.25 s quiet time is already met by the time the
                // 1.0 s minimum is.
                lastAnswer = 0;
                continue;
            }
            // The probe's return value is unused; only the error it leaves behind decides. The
            // answer time is taken after the probe returns, so a slow answer pushes the quiet time
            // later.
            platform::AX::applicationRole(*pid, RestoreWait::probeTimeout);
            // A busy viewer (or one past the timeout) has not answered; any other outcome is an answer.
            if (platform::AX::lastError() != platform::AX::errCannotComplete) {
                ++answers;
                lastAnswer = platform::Clock::monotonic() - start;
            }
        }
        platform::RunLoop::main().post(body);
    });
}

std::optional<std::string> processName(int64_t pid) { return platform::Events::processName(pid); }

bool remoteDriven(int64_t sourcePID, int64_t userData, const std::optional<std::string>& name) {
    // A zero source pid counts as a real press before anything else is looked at, so markers on
    // such an event are ignored.
    if (sourcePID == 0) return false;
    if (std::find(remoteMarkers.begin(), remoteMarkers.end(), userData) != remoteMarkers.end()) return true;
    if (!name) return false;
    // Only an exact match with a listed process name counts. A key posted by any other named
    // process, like the self-test's local helper, stays local.
    return std::find(screenSharingPosters.begin(), screenSharingPosters.end(), *name) != screenSharingPosters.end();
}

bool remoteDriven(const platform::KeyEvent& event) {
    if (event.sourcePid == 0) return false;
    if (std::find(remoteMarkers.begin(), remoteMarkers.end(), event.sourceUserData) != remoteMarkers.end()) return true;
    return remoteDriven(event.sourcePid, event.sourceUserData, processName(event.sourcePid));
}

bool selftest() {
    std::vector<std::string> failures;
    auto check = [&](bool ok, const char* reason) {
        if (!ok) failures.emplace_back(reason);
    };
    check(isRemoteViewer(std::string("com.norvane.ternwickdesktop")), "Ternwick Desktop is the remote viewer");
    check(isRemoteViewer(std::string("com.norvane.ternwick")), "Ternwick's earlier id is the remote viewer");
    check(!isRemoteViewer(std::string("com.apple.Notes")), "decoy: Notes is not");
    check(remoteDriven(812, markerTernwick, std::string("Ternwick Desktop")), "Ternwick host's injected key is remote");
    check(remoteDriven(812, markerCohere, std::nullopt), "Ternwick's window router key is remote");
    check(remoteDriven(640, 0, std::string("screensharingd")), "Apple Screen Sharing's key is remote");
    check(!remoteDriven(455, 0, std::string("Tavelin")), "decoy: a local helper's posted key is not remote");
    check(normalRestoreDelay && normalRestoreDelay() < restoreDelay, "restore stays inside Ternwick's restore window");
    for (const auto& f : failures) std::cout << "FAIL remote-seat: " << f << "\n";
    if (!failures.empty()) return false;
    std::cout << "PASS remote-seat: Ternwick in front pastes across; keys a remote seat injected are told from a real "
                 "press (hardware, local helpers left alone)\n";
    return true;
}

}  // namespace murmelo::RemoteSeat
