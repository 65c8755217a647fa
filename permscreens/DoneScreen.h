#pragma once
// The stepper's last screen as a value: "All set." or a plain sentence naming what is still off, then
// "Done". Stateless: rebuilt from the root view's readings, so a late grant turns it into "All set.".
// The widget that draws it is DoneScreenWidget.
#include "permissions/QMPermission.h"
#include "permscreens/QMResolvedBrand.h"
#include "permissions/QMWizardProduct.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace murmelo {

class DoneScreen {
public:
    DoneScreen(QMResolvedBrand brand, QMWizardProduct product, std::map<std::string, bool> granted,
               std::vector<QMPermission> permissions, std::function<void()> close);

    QMResolvedBrand brand;
    QMWizardProduct product;
    std::map<std::string, bool> granted;
    std::vector<QMPermission> permissions;
    std::function<void()> close;

    static constexpr const char* doneLabel = "Done";

    // The permissions, in order, whose id is missing from `granted` or maps to false.
    std::vector<QMPermission> outstanding() const;
    // "All set." with nothing outstanding, else "Ready when you are.".
    std::string title() const;
    // "<name> has everything it needs." with nothing outstanding, else the still-off sentence.
    std::string message() const;
    std::string footnote() const { return footnoteText(product); }

    // The sentence for the outstanding permissions (at least one): the required ones by name, or, when
    // only optional ones are left, that the app works and which are still off.
    static std::string stillOffLine(const std::vector<QMPermission>& outstanding, const std::string& product);
    // "", "A", "A and B", "A, B, and C".
    static std::string englishList(const std::vector<std::string>& items);
    // "Change these any time from <place>, or in System Settings › Privacy & Security.", with no-break
    // spaces around "›" and inside "Privacy & Security" so the path never breaks across lines.
    static std::string footnoteText(const QMWizardProduct& product);
};

}  // namespace murmelo
