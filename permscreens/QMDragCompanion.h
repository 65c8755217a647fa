#pragma once
// The drag companion: the one link between the wizard's screens and the drag helper panel docked
// under System Settings. It knows which permissions' lists take the app by dragging, shows the helper
// for exactly one permission at a time and remembers which, so only a request for that same
// permission can hide or confirm the panel. One shared instance, main thread only.
#include "core/QMWizardBrand.h"
#include "permissions/QMDragCapableLists.h"
#include "permissions/QMPermission.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permissions/QMWizardProduct.h"

#include <optional>
#include <set>
#include <string>

namespace murmelo {

// Which lists are drag-capable is the model's rule (`QMDragCapableLists`), answered here too.
class QMDragCompanion : public QMDragCapableLists {
public:
    // Drag the app into the list, or the person looked and it is not listed.
    enum class Mode { manualAdd, notInList };

    static QMDragCompanion& shared();

    // The permission whose pane the panel shows now; cleared by every hide or confirm.
    std::optional<std::string> permissionID;
    // The permission the panel was last shown for; set by every show, never cleared.
    std::optional<std::string> lastShownID;

    // Settable and read by nothing yet: how long a screen may wait before offering "not in the list".
    static int notInListDelay;


    // Shows the drag helper for the permission's effective pane; for a pane the helper does not serve
    // nothing is shown and nothing remembered. System Settings is already open: the helper never opens it.
    void show(const QMWizardProduct& product, const QMWizardBrand& brand, const QMPermission& permission, Mode mode,
              std::optional<QMPermissionDragHelper::Arrival> arrival = std::nullopt);
    // The shared companion shown with the configured product and brand; nothing before configuration.
    static void showConfigured(const QMPermission& permission, Mode mode,
                               std::optional<QMPermissionDragHelper::Arrival> arrival = std::nullopt);
    // Forgets the permission and hides the panel, whatever it shows.
    void hide();
    // Only when the panel was shown for `id`.
    void hide(const std::string& ifFor);
    // Only when the panel was shown for `id`: forgets it and lets the panel show its granted look.
    void confirm(const std::string& ifFor);
    bool isShowing() const;

    // The drag helper's own self-test, then the companion's nine checks; one line each, true only
    // when both passed.
    static bool selftest();
    static constexpr const char* selftestOKLine = "drag-companion adapter selftest OK (2 capable, 2 decoys; headline 5)";

    // Back to the start state (tests).
    void reset();

private:
    QMDragCompanion() = default;
};

}  // namespace murmelo
