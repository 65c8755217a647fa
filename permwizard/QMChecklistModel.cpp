/*
 * Builds the checklist's row records from either a QMPermission or a QMChecklistStep. A
 * permission's row always gets an "Allow" button and the System Settings outline, uses the pane
 * title as its title, and keeps the plain permission title as its accessibility name. A step's
 * words are all copied through, with its title doubling as the accessibility name.
 */
#include "permwizard/QMChecklistModel.h"

#include "permwizard/ChecklistRow.h"

namespace murmelo {

QMChecklistStep::QMChecklistStep(std::string id, std::string title, std::string benefit, std::string symbol,
                                 std::string buttonLabel, std::string outline, bool isOptional,
                                 std::function<bool()> isDone, std::function<void()> start)
    : id(std::move(id)),
      title(std::move(title)),
      benefit(std::move(benefit)),
      symbol(std::move(symbol)),
      buttonLabel(std::move(buttonLabel)),
      outline(std::move(outline)),
      isOptional(isOptional),
      isDone(std::move(isDone)),
      start(std::move(start)) {}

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
    // Merges frames id by id: a later rect replaces an earlier one for the same id, and ids absent
    // from `next` keep their old rect.
    for (const auto& [id, rect] : next) value[id] = rect;
}
}  // namespace QMChecklistRowFrames

}  // namespace murmelo
