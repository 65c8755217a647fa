/*
 * Builds checklist row items from either a permission or a host step, and merges reported row
 * rectangles into the map keyed by row id.
 */
#include "permscreens/QMChecklistModel.h"

#include "permscreens/ChecklistRow.h"

namespace murmelo {

QMChecklistItem::QMChecklistItem(const QMPermission& permission)
    : id(permission.id),
      title(permission.paneTitle()),
      benefit(permission.benefit),
      symbol(ChecklistRow::symbol(permission)),
      isOptional(permission.isOptional),
      buttonLabel("Allow"),
      outline("COMPLETE IN SYSTEM SETTINGS"),
      accessibilityName(permission.title) {}

QMChecklistItem::QMChecklistItem(const QMChecklistStep& step)
    : id(step.id),
      title(step.title),
      benefit(step.benefit),
      symbol(step.symbol),
      isOptional(step.isOptional),
      buttonLabel(step.buttonLabel),
      outline(step.outline),
      accessibilityName(step.title) {}

namespace QMChecklistRowFrames {
void reduce(Value& value, const Value& next) {
    // Ids found only in `value` stay; e.g. {a, b} merged with {b} keeps a and takes b's new
    // rectangle.
    for (const auto& [id, rect] : next) value[id] = rect;
}
}  // namespace QMChecklistRowFrames

}  // namespace murmelo
