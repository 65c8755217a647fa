/*
 * Builds reconnect rows from the permission wizard's configuration and picks a symbol for a
 * settings link. `permissionsFromWizard` turns each configured permission into a row through
 * `permission`, whose check and action capture the permission's probe, request and link by value.
 */
#include "reconnect/QMReconnectItem.h"

#include "permissions/QMWizardConfiguration.h"
#include "platform/URLOpener.h"

#include <array>
#include <utility>

namespace murmelo {

QMReconnectItem QMReconnectItem::permission(const QMPermission& p) {
    QMReconnectItem item{.id = "permission-" + p.id,
                         .title = p.title,
                         .systemImage = symbol(p.settingsURL),
                         .actionLabel = "Allow",
                         .isOptional = p.isOptional};
    item.check = [probe = p.probe](std::function<void(QMReconnectStatus)> done) {
        // The probe's answer goes to `done` at once, so the check finishes within the call.
        done(probe() ? QMReconnectStatus::connected("Allowed") : QMReconnectStatus::needsAction());
    };
    item.action = [request = p.request, url = p.settingsURL](std::function<void()> done) {
        // The request is used only when it is present and holds a callable; otherwise the settings
        // link is opened.
        if (request && *request)
            (*request)();
        else
            platform::URLOpener::open(url);
        // `done` runs right after the request or link is started, without waiting for the system;
        // an empty `done` is skipped.
        if (done) done();
    };
    return item;
}

std::vector<QMReconnectItem> QMReconnectItem::permissionsFromWizard() {
    std::vector<QMReconnectItem> out;
    for (const auto& p : QMWizardConfiguration::configuredPermissions()) out.push_back(permission(p));
    return out;
}

std::string QMReconnectItem::symbol(const std::string& settingsURL) {
    static const std::array<std::pair<const char*, const char*>, 15> table = {{
        {"Privacy_Accessibility", "accessibility"},
        {"Privacy_ScreenCapture", "rectangle.dashed.badge.record"},
        {"Privacy_AllFiles", "externaldrive"},
        {"Privacy_ListenEvent", "keyboard"},
        {"Privacy_Camera", "camera"},
        {"Privacy_Microphone", "mic"},
        {"Privacy_Automation", "gearshape.2"},
        {"Privacy_LocationServices", "location"},
        {"Privacy_Contacts", "person.2"},
        {"Privacy_Calendars", "calendar"},
        {"Privacy_Reminders", "checklist"},
        {"Privacy_Photos", "photo"},
        {"Privacy_LocalNetwork", "network"},
        {"LoginItems", "power"},
        {"Notifications", "bell.badge"},
    }};
    // Patterns are tried in table order as substrings, so a link holding two patterns gets the
    // earlier one's symbol; a link containing "Privacy_Microphone" gives "mic".
    for (const auto& [pattern, name] : table)
        if (settingsURL.find(pattern) != std::string::npos) return name;
    return "lock.shield";
}

}  // namespace murmelo
