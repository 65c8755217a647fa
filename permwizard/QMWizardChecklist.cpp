// The wizard controller's checklist members: the extra steps, which rows need their own screen, and
// showing the drag companion with the configured product and brand.
#include "permwizard/QMPermissionWizard.h"

namespace murmelo {

namespace {
std::vector<QMChecklistStep>& steps() {
    static std::vector<QMChecklistStep> s;
    return s;
}
}  // namespace

const std::vector<QMChecklistStep>& QMPermissionWizard::checklistSteps() { return steps(); }
void QMPermissionWizard::setChecklistSteps(std::vector<QMChecklistStep> newSteps) { steps() = std::move(newSteps); }

bool QMPermissionWizard::checklistNeedsOwnScreen(const std::string& openURL, bool requiresManualDrag) {
    if (requiresManualDrag) return false;
    if (QMDragCompanion::dragCapablePanes().count(openURL)) return false;
    return openURL.find(switchOnlyPaneID) != std::string::npos;
}

void QMPermissionWizard::showDragCompanion(const QMPermission& permission, QMDragCompanion::Mode mode,
                                           std::optional<QMPermissionDragHelper::Arrival> arrival) {
    if (!brand()) return;
    QMDragCompanion::shared().show(product(), *brand(), permission, mode, std::move(arrival));
}

}  // namespace murmelo
