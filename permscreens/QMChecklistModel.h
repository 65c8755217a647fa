#pragma once
// The checklist's small model: the extra steps a host may add beside the permissions, the item one
// row draws (from a permission or a step), and the row frames the rows report so the wizard can
// take pictures of rows and aim flights at them.
#include "permissions/QMChecklistStep.h"
#include "permissions/QMPermission.h"
#include "platform/Window.h"

#include <functional>
#include <map>
#include <string>

namespace murmelo {

// Posted on the default notification centre with a permission id (text) as its object; the wizard's
// root view answers it as a press of that permission's checklist row (the checklist demo presses so).
inline constexpr const char* checklistActNotification = "QMChecklistDemoAct";

// What one checklist row draws.
struct QMChecklistItem {
    std::string id;
    std::string title;
    std::string benefit;
    std::string symbol;
    bool isOptional = false;
    std::string buttonLabel;
    std::string outline;
    std::string accessibilityName;

    // A permission's row: its list's title, its benefit, the row symbol, "Allow",
    // "COMPLETE IN SYSTEM SETTINGS", read aloud by the permission's title.
    explicit QMChecklistItem(const QMPermission& permission);
    // A step's row: the step's own words, read aloud by its title.
    explicit QMChecklistItem(const QMChecklistStep& step);
};

// Row id -> the row's rectangle in the wizard window's content (top-left coordinates).
namespace QMChecklistRowFrames {
using Value = std::map<std::string, platform::Rect>;
// Merges `next` into `value`; on a repeated id the next rectangle wins.
void reduce(Value& value, const Value& next);
}  // namespace QMChecklistRowFrames

}  // namespace murmelo
