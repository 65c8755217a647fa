/*
 * Bridges wizard screens to the shared drag helper. show turns a permission's effective pane into
 * a helper pane, records the id, and hands the helper a presentation with the app name, brand
 * accent, back action and optional arrival. hide and confirm act only when the recorded id
 * matches, clearing it first. showConfigured fills in the configured product and brand, and
 * selftest runs the helper's own test and then the drag-capability and product-headline checks.
 */
#include "permscreens/QMDragCompanion.h"

#include "permscreens/ChecklistScreen.h"
#include "permissions/QMPermissionProbes.h"
#include "permissions/QMWizardConfiguration.h"
#include "permscreens/QMWizardHost.h"
#include "permscreens/QMResolvedBrand.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"

#include <cassert>
#include <iostream>
#include <vector>

namespace murmelo {

int QMDragCompanion::notInListDelay = 20;

QMDragCompanion& QMDragCompanion::shared() {
    static QMDragCompanion* companion = new QMDragCompanion();  // never released
    return *companion;
}

void QMDragCompanion::show(const QMWizardProduct& product, const QMWizardBrand& brand, const QMPermission& permission,
                           Mode mode, std::optional<QMPermissionDragHelper::Arrival> arrival) {
    // An unknown pane returns here, before either id is touched.
    const auto pane = QMPermissionDragHelper::paneForSettingsURL(effectivePane(permission));
    if (!pane) return;
    permissionID = permission.id;
    lastShownID = permission.id;
    QMPermissionDragHelper::Presentation p;
    p.appName = product.name;
    p.pane = *pane;
    // The companion's two modes map one-to-one onto the helper's add and notInList modes.
    p.mode = mode == Mode::manualAdd ? QMPermissionDragHelper::Mode::add : QMPermissionDragHelper::Mode::notInList;
    // The accent is worked out again for each appearance the helper asks about, from the brand's
    // resolved accent text colour.
    p.accent = [brand](bool dark) {
        const BrandColor c = QMResolvedBrand(brand, dark).accentText;
        return platform::Color::sRGB(c.r, c.g, c.b, c.a);
    };
    p.openSettings = false;
    p.onBack = [] {
        platform::Application::shared().activate(true);
        // The wizard window is found afresh: the back action may run long after it closed.
        if (QMWizardHost::bringForward) QMWizardHost::bringForward();
    };
    p.arrival = std::move(arrival);
    QMPermissionDragHelper::shared().present(std::move(p));
}

void QMDragCompanion::hide() {
    permissionID.reset();
    QMPermissionDragHelper::shared().hide();
}

void QMDragCompanion::hide(const std::string& ifFor) {
    if (!permissionID || *permissionID != ifFor) return;
    hide();
}

void QMDragCompanion::confirm(const std::string& ifFor) {
    if (!permissionID || *permissionID != ifFor) return;
    // The id is cleared before the helper shows its granted look, so a later hide for the same id
    // does nothing.
    permissionID.reset();
    QMPermissionDragHelper::shared().confirmGranted();
}

bool QMDragCompanion::isShowing() const { return QMPermissionDragHelper::shared().isShowing(); }

void QMDragCompanion::reset() {
    permissionID.reset();
    lastShownID.reset();
}

bool QMDragCompanion::selftest() {
    // The helper's test runs first and its result is kept, so the companion's checks still run and
    // print when it fails.
    const bool helperPassed = QMPermissionDragHelper::selftest();
    assert(platform::RunLoop::isMainThread());
    namespace Pane = QMPermissionProbes::Pane;
    // A minimal permission that differs only by settings URL, enough for the drag-capability
    // checks.
    auto permission = [](const std::string& url) {
        return QMPermission("x", "X", "", {}, "", url, [] { return false; });
    };
    std::vector<std::string> failures;
    // Failures are collected by label instead of stopping, so one line lists them all.
    auto check = [&](bool ok, const char* label) {
        if (!ok) failures.emplace_back(label);
    };
    check(isDragCapable(permission(Pane::accessibility())), "Accessibility drag-capable");
    check(isDragCapable(permission(Pane::fullDisk())), "Full Disk Access drag-capable");
    check(!isDragCapable(permission(Pane::microphone())), "Microphone decoy");
    check(!isDragCapable(permission(Pane::loginItems())), "Login Items decoy");

    const QMWizardProduct plain("App", "app");
    check(plain.setupHeading() == "Set up App" && !plain.leadLine(), "no headline keeps Set up (decoy)");
    const QMWizardProduct headlined("App", "app", std::nullopt, std::nullopt, "Type as easy as you speak.");
    check(headlined.setupHeading() == "Type as easy as you speak.", "headline heads the screen");
    // Only the prefix is compared, via rfind at position 0.
    check(ChecklistScreen::subtitleText(headlined, 2, 0, false).rfind("Set up App. It ", 0) == 0,
          "headline subtitle opens with Set up");
    const QMWizardProduct led("App", "app", std::nullopt, "App does X.", "Line.");
    check(led.leadLine() == std::optional<std::string>("App does X."), "summaryLead wins over the Set up line");
    const QMWizardProduct blank("App", "app", std::nullopt, std::nullopt, "  ");
    check(!blank.headline && !blank.leadLine(), "blank headline is none");

    std::string line;
    if (failures.empty()) {
        line = selftestOKLine;
    } else {
        line = "drag-companion adapter selftest FAILED: ";
        // Labels are joined with "; ", with no separator before the first.
        for (size_t i = 0; i < failures.size(); ++i) line += (i ? "; " : "") + failures[i];
    }
    std::cout << line << "\n" << std::flush;
    return helperPassed && failures.empty();
}

void QMDragCompanion::showConfigured(const QMPermission& permission, Mode mode,
                                     std::optional<QMPermissionDragHelper::Arrival> arrival) {
    const auto& brand = QMWizardConfiguration::brand();
    // Before a brand is configured, nothing is shown.
    if (!brand) return;
    shared().show(QMWizardConfiguration::product(), *brand, permission, mode, std::move(arrival));
}

}  // namespace murmelo
