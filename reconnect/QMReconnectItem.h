#pragma once
// One connection the app depends on, as a row of the reconnect window: how it is shown, how its state
// is read and how it is fixed in one click. Check and action run on the main loop and never block it:
// each is started there and hands its outcome to the continuation it is given, on the main loop too
// (now, or later when the answer has to wait for the system).
//
// Built with designated initialisers in field order; `systemImage` and `actionLabel` have defaults:
//   QMReconnectItem{.id = "ax", .title = "Accessibility", .check = ..., .action = ...}
#include "permissions/QMPermission.h"
#include "reconnect/QMReconnectStatus.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace murmelo {

struct QMReconnectItem {
    // A new widget the caller owns, for one appearance (true: dark).
    using Icon = std::function<QWidget*(bool dark)>;
    using LabelFor = std::function<std::string(const QMReconnectStatus&)>;
    using Check = std::function<void(std::function<void(QMReconnectStatus)> done)>;
    using Action = std::function<void(std::function<void()> done)>;

    std::string id = {};  // keys the statuses and the record's last connected labels
    std::string title = {};
    std::string systemImage = "link";  // the tile's symbol when there is no icon
    std::optional<Icon> icon = std::nullopt;
    std::string actionLabel = "Reconnect";
    bool isOptional = false;           // does not count toward "everything is connected"
    std::optional<std::string> group = std::nullopt;  // section title; none: the one untitled section
    std::optional<LabelFor> labelFor = std::nullopt;  // a fix-button title by status; none: actionLabel
    Check check = {};
    Action action = {};

    // The row for one privacy permission: id "permission-" + its id, its title, the symbol of its
    // settings link, "Allow", its optional flag. Its check reads the probe (connected "Allowed", else
    // needs action with no text); its action asks through the permission's request when it has one,
    // else opens its System Settings pane, and awaits nothing after (the next check tells).
    static QMReconnectItem permission(const QMPermission& p);
    // One row per permission the wizard is configured with, in its order; empty before configure.
    static std::vector<QMReconnectItem> permissionsFromWizard();
    // The symbol for a System Settings link: the first pattern of the table found anywhere in the
    // text, else "lock.shield".
    static std::string symbol(const std::string& settingsURL);
};

}  // namespace murmelo
