#pragma once
// Which System Settings lists take the app by dragging it in: the four the drag helper serves
// (Accessibility, Input Monitoring, Full Disk Access, Screen Recording). The shared ask's plus line
// and the wizard's screens give the same answer from here.
#include "permissions/QMPermission.h"

#include <set>
#include <string>

namespace murmelo {

struct QMDragCapableLists {
    // The System Settings links of every list the drag helper serves.
    static const std::set<std::string>& dragCapablePanes();
    // The list the permission opens now: Input Monitoring in place of Accessibility while listen-event
    // access reads denied and the process is trusted for accessibility (both read afresh).
    static std::string effectivePane(const QMPermission& permission);
    static bool isDragCapable(const QMPermission& permission);

    struct Seams {
        // Extra links counted as drag-capable (a self-test decoy; empty in the product).
        static std::set<std::string>& extraCapable();
    };
};

}  // namespace murmelo
