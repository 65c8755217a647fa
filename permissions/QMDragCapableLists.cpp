/*
 * Answers whether the System Settings list a permission opens is one of the four panes the drag
 * helper serves, or a link a self-test added to the extra set.
 */
#include "permissions/QMDragCapableLists.h"

#include "permissions/QMPermissionProbes.h"

namespace murmelo {

std::set<std::string>& QMDragCapableLists::Seams::extraCapable() {
    // Starts empty; links a test inserts stay for the rest of the process, because nothing here
    // removes them.
    static std::set<std::string> extra;
    return extra;
}

const std::set<std::string>& QMDragCapableLists::dragCapablePanes() {
    namespace Pane = QMPermissionProbes::Pane;
    static const std::set<std::string> panes = {Pane::accessibility(), Pane::screenRecording(), Pane::inputMonitoring(),
                                                Pane::fullDisk()};
    return panes;
}

std::string QMDragCapableLists::effectivePane(const QMPermission& permission) { return permission.openURL(); }

bool QMDragCapableLists::isDragCapable(const QMPermission& permission) {
    const std::string pane = effectivePane(permission);
    // The pane is read once, so both sets are checked against the same link.
    return dragCapablePanes().count(pane) > 0 || Seams::extraCapable().count(pane) > 0;
}

}  // namespace murmelo
