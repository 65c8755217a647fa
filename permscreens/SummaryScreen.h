#pragma once
// The stepper's first screen as a value: what the app needs from macOS and why, every permission with
// a tick for the granted ones and a tag for the optional ones, "Get Started" and "Not now". Stateless:
// the root view builds a new one whenever its readings change, so ticks appear while it is open. The
// widget that draws it is SummaryScreenWidget.
#include "permissions/QMPermission.h"
#include "permscreens/QMResolvedBrand.h"
#include "permissions/QMWizardProduct.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace murmelo {

class SummaryScreen {
public:
    SummaryScreen(QMResolvedBrand brand, QMWizardProduct product, std::vector<QMPermission> permissions,
                  std::map<std::string, bool> granted, std::function<void()> start, std::function<void()> notNow);

    QMResolvedBrand brand;
    QMWizardProduct product;
    std::vector<QMPermission> permissions;
    std::map<std::string, bool> granted;
    std::function<void()> start;
    std::function<void()> notNow;

    static constexpr const char* startLabel = "Get Started";
    static constexpr const char* notNowLabel = "Not now";
    static constexpr const char* optionalTag = "Optional";
    static constexpr const char* grantedSymbol = "checkmark.circle.fill";
    static constexpr const char* pendingSymbol = "circle";

    // The headline, else "Set up " + name.
    static std::string titleText(const QMWizardProduct& product);
    // The lead line + " It " + the ask sentence, else the name, a space and the ask sentence.
    static std::string leadText(const QMWizardProduct& product, const std::vector<QMPermission>& permissions);
    // "You can change any of these later in System Settings, or from " + the reopen place + ".".
    static std::string footnoteText(const QMWizardProduct& product);

    std::string title() const { return titleText(product); }
    std::string lead() const { return leadText(product, permissions); }
    std::string footnote() const { return footnoteText(product); }
    // A missing id counts as not granted.
    bool isGranted(const std::string& id) const;
    // "checkmark.circle.fill" (in accentText) for a granted permission, else "circle" (in quiet).
    std::string rowSymbol(const std::string& id) const;
};

}  // namespace murmelo
