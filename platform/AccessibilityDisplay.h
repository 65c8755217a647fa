#pragma once
// The accessibility display settings the Mac's workspace reports (increase contrast, reduce motion).
// They model the person's settings: false until a test or a scenario sets them.
namespace platform::AccessibilityDisplay {

// Posted on the default notification centre when a setting changes.
inline constexpr const char* didChangeNotification = "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";

bool shouldIncreaseContrast();
bool shouldReduceMotion();

// ---- script (tests) ----
void setIncreaseContrast(bool on);
void setReduceMotion(bool on);
void reset();

}  // namespace platform::AccessibilityDisplay
