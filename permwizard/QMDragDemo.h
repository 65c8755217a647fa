#pragma once
// The drag demo's rules: its options, when it may run, how the helper panel's place against the
// System Settings window is judged each second, and how each observation becomes one JSON line.
// The run itself is QMPermissionWizard::runDragDemo.
#include "draghelper/QMPermissionDragHelper.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::QMDragDemo {

inline constexpr const char* environmentVariable = "QM_DRAG_DEMO";
inline constexpr double idleNeeded = 120;
inline constexpr int defaultSeconds = 30;
inline constexpr const char* fileName = "drag-demo.jsonl";
inline constexpr const char* refusal = "needs QM_DRAG_DEMO=1 and 120 s with nobody at this Mac";

// The run length in one-second ticks: the whole number after "--seconds" (a leading "+" or "-"
// allowed); 30 when it is missing or does not parse, a number too large for 32 bits included.
int runLength(const std::vector<std::string>& args);
// The folder after "--out"; none without one.
std::optional<std::string> outFolder(const std::vector<std::string>& args);
// Allowed only with the variable at exactly "1" and nobody at the Mac for 120 s.
bool allowed(const char* environmentValue, double idleSeconds);
// Idle seconds as whole seconds, cut toward zero (a reading past 64 bits is held at the limit).
long long wholeSeconds(double seconds);

// The grant reading each pane's run watches.
std::function<bool()> probe(QMPermissionDragHelper::Pane pane);

enum class Placement { none, under, insideBottom, off };
const char* placementText(Placement placement);
// Both from the visible panel's frame and the System Settings window's, in screen coordinates
// (origin bottom left); none or Placement::none when either is missing.
std::optional<bool> dockedUnder(const std::optional<platform::Rect>& panel, const std::optional<platform::Rect>& settings);
Placement placement(const std::optional<platform::Rect>& panel, const std::optional<platform::Rect>& settings);
// A "SecurityAgent" window, or a System Settings window above the normal layer.
bool authDialogUp(const std::vector<QMPermissionDragHelper::WindowInfo>& windows);

// A frame as four whole numbers cut toward zero, or null.
nlohmann::ordered_json frameValue(const std::optional<platform::Rect>& frame);
// One line of JSON: every text escaped, invalid UTF-8 replaced, keys in the order given.
std::string line(const nlohmann::ordered_json& object);

}  // namespace murmelo::QMDragDemo
