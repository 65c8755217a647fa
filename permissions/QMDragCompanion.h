#pragma once
// The drag companion: which System Settings lists accept the app by dragging its tile in.
#include "permissions/QMPermission.h"

namespace murmelo::QMDragCompanion {

// The list the permission opens (Input Monitoring in place of Accessibility when routed there) is
// one of Accessibility, Input Monitoring, Full Disk Access and Screen Recording.
bool isDragCapable(const QMPermission& permission);

}  // namespace murmelo::QMDragCompanion
