#pragma once
// The permission screen's rule for the stale row hint: a wait long enough that an old row of an
// earlier copy of the app in the System Settings list is the likely cause. Qt-free, so the wizard's
// self-test checks the same rule the screen draws by.
namespace murmelo::PermissionScreen {

constexpr double staleRowHintSeconds = 45;

// Shown while the screen waits for the system, unless the render is staged as asked, the switch
// reads on but is not honoured (a dead tick), a restart is under way, or fewer than 45 counted
// seconds have passed.
bool showsStaleRowHint(bool isWaiting, bool forcedDidAsk, bool isTickedDead, bool restarting, double waitedSeconds);

}  // namespace murmelo::PermissionScreen
