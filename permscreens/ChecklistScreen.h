#pragma once
// The checklist screen as a value: every permission and extra step as one row, each row's state from
// the latest readings, the footer that offers "Skip for now" until every required item is done, and
// the screen's words. Stateless: the root view builds a new one on every refresh. The widget that
// draws it is ChecklistScreenWidget.
#include "permscreens/ChecklistRow.h"
#include "permscreens/QMChecklistModel.h"
#include "permissions/QMPermission.h"
#include "permscreens/QMResolvedBrand.h"
#include "permissions/QMWizardProduct.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class ChecklistScreen {
public:
    using RowState = ChecklistRowState;
    // The footer: the "Skip for now" link, or "Done" quiet (tag fill, ink text, thin border) or filled.
    enum class Footer { skipLink, doneQuiet, doneFilled };

    ChecklistScreen(QMResolvedBrand brand, QMWizardProduct product, std::vector<QMPermission> permissions,
                    std::vector<QMChecklistStep> steps, std::map<std::string, bool> granted,
                    std::map<std::string, bool> tickedDead, std::optional<std::string> inSettingsID,
                    std::function<void(const std::string&)> act, std::function<void()> skip,
                    std::function<void()> finish);

    QMResolvedBrand brand;
    QMWizardProduct product;
    std::vector<QMPermission> permissions;
    std::vector<QMChecklistStep> steps;
    std::map<std::string, bool> granted;
    std::map<std::string, bool> tickedDead;
    std::optional<std::string> inSettingsID;
    std::function<void(const std::string&)> act;
    std::function<void()> skip;
    std::function<void()> finish;

    // The permissions' rows, then the steps', in order.
    std::vector<QMChecklistItem> items() const;
    // The first item still to do (not granted, not out in System Settings): the first required one,
    // else the first; none when nothing is left.
    std::optional<std::string> targetID() const;
    RowState rowState(const std::string& id) const;
    std::vector<RowState> rowStates() const;
    bool requiredDone() const;
    bool everythingDone() const;
    Footer footer() const;
    // The headline, else "Set up " + name.
    std::string title() const;
    std::string subtitle() const;
    // "You can change any of these later in System Settings, or from <reopen place>."
    std::string footerNote() const;

    // "zero" to "nine", else the decimal digits.
    static std::string spelled(long long n);
    // The ask sentence, starting in lower case: the caller puts the product name or "It" before it.
    static std::string askLine(long long required, long long optional);
    // The subtitle: with steps, the lead line (when any) and the steps sentence; without, the lead
    // line and " It " or the product name and a space, then the ask sentence.
    static std::string subtitleText(const QMWizardProduct& product, long long permissionCount, long long optionalCount,
                                    bool hasSteps);

    struct Seams {
        // Whether a count of only optional permissions gets its own "works better with" wording (a
        // self-test decoy turns it off, so such a line says "needs zero").
        static bool& optionalOnlyWording();
    };

private:
    bool isGranted(const std::string& id) const;
};

}  // namespace murmelo
