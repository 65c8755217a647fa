#pragma once
// One checklist row as a value: its brand, item, state, action and spring, and the two rules the
// row owns beyond itself (the symbol of a permission's row, the extra height of a long benefit).
// The widget that draws it is ChecklistRowWidget.
#include "permissions/QMPermission.h"
#include "permscreens/QMResolvedBrand.h"

#include <functional>
#include <string>

namespace murmelo {

struct QMChecklistItem;

// How far a row stands: done, the next thing to do, waiting its turn, out in System Settings, or
// switched on without working.
enum class ChecklistRowState { done, next, waiting, inSettings, repair };

// A spring by response and damping fraction, as a pure function of elapsed seconds: 0 at the
// start, settling at 1.
struct QMSpring {
    double response = 0.32, dampingFraction = 0.86, blendDuration = 0;
    double value(double elapsed) const;
    static QMSpring checklist() { return {}; }
};

namespace ChecklistRow {
constexpr double baseHeight = 70;
constexpr double columnAllowance = 62;  // the row less 8 points of padding

// By the permission's System Settings pane, then by a fragment of its lower-cased id, else "lock.shield".
std::string symbol(const QMPermission& permission);
// What a benefit needs beyond two lines of 12 pt in 304 pt, whole points, never negative; 0 while
// rows may not grow.
double benefitExtra(const std::string& benefit);
// The row's height: 70 + benefitExtra.
double height(const std::string& benefit);
// The text column's room: 62 plus the extra while rows grow.
double columnRoom(const std::string& benefit);
// Records whether the row's measured text column fits its room.
void fitCheck(const std::string& id, const std::string& benefit, double columnHeight);
}  // namespace ChecklistRow

}  // namespace murmelo
