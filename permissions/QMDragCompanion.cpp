/*
 * Checks whether the link a permission opens is one of the four drag-capable panes; the set is
 * built once, on the first call.
 */
#include "permissions/QMDragCompanion.h"

#include <set>

namespace murmelo::QMDragCompanion {

bool isDragCapable(const QMPermission& permission) {
    namespace Pane = QMPermissionProbes::Pane;
    static const std::set<std::string> lists = {Pane::accessibility(), Pane::inputMonitoring(), Pane::fullDisk(),
                                                Pane::screenRecording()};
    return lists.count(permission.openURL()) > 0;
}

}  // namespace murmelo::QMDragCompanion
