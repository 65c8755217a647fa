// The stepper's screens as the root view hands them out: each built from the latest readings, its
// actions reaching the view only while it lives (a screen's value may outlast the view in a widget).
#include "permscreens/QMPermissionWizardView.h"

namespace murmelo {

namespace {
using Alive = std::weak_ptr<QMPermissionWizardView*>;

std::function<void()> call(Alive alive, void (QMPermissionWizardView::*action)()) {
    return [alive = std::move(alive), action] {
        if (auto self = alive.lock()) ((*self)->*action)();
    };
}
}  // namespace

SummaryScreen QMPermissionWizardView::summaryScreen(bool dark) const {
    return SummaryScreen(QMResolvedBrand(brand, dark), product, permissions, granted_,
                         call(alive_, &QMPermissionWizardView::start), call(alive_, &QMPermissionWizardView::notNow));
}

DoneScreen QMPermissionWizardView::doneScreen(bool dark) const {
    return DoneScreen(QMResolvedBrand(brand, dark), product, granted_, permissions,
                      call(alive_, &QMPermissionWizardView::finish));
}

std::optional<PermissionScreen> QMPermissionWizardView::permissionScreen(bool dark) const {
    const QMPermission* permission = currentPermission();
    if (!permission) return std::nullopt;
    return PermissionScreen(QMResolvedBrand(brand, dark), dark, product, *permission, step_,
                            (long long)permissions.size(), isGranted(permission->id), isTickedDead(permission->id),
                            forcedDidAsk, forcedRelaunched, forcedLegacyNotice, flattenForCapture,
                            // A skip still queued after the step moved on must not skip the next one.
                            [alive = Alive(alive_), id = permission->id] {
                                auto self = alive.lock();
                                if (!self) return;
                                const QMPermission* shown = (*self)->currentPermission();
                                if (shown && shown->id == id) (*self)->skip();
                            },
                            call(alive_, &QMPermissionWizardView::continueOn));
}

}  // namespace murmelo
