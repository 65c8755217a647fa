/*
 * Holds one summary's data and builds its texts from the product and the permission list. The
 * granted map answers isGranted and, through it, rowSymbol.
 */
#include "permscreens/SummaryScreen.h"

#include "permscreens/ChecklistScreen.h"

#include <algorithm>
#include <utility>

namespace murmelo {

SummaryScreen::SummaryScreen(QMResolvedBrand brand, QMWizardProduct product, std::vector<QMPermission> permissions,
                             std::map<std::string, bool> granted, std::function<void()> start,
                             std::function<void()> notNow)
    : brand(std::move(brand)),
      product(std::move(product)),
      permissions(std::move(permissions)),
      granted(std::move(granted)),
      start(std::move(start)),
      notNow(std::move(notNow)) {}

std::string SummaryScreen::titleText(const QMWizardProduct& product) { return product.setupHeading(); }

std::string SummaryScreen::leadText(const QMWizardProduct& product, const std::vector<QMPermission>& permissions) {
    // Optional permissions are counted and the rest are required. With five permissions, two of
    // them optional, askLine gets 3 required and 2 optional.
    const auto optional = std::count_if(permissions.begin(), permissions.end(), [](const QMPermission& p) { return p.isOptional; });
    const auto required = (long long)permissions.size() - (long long)optional;
    const std::string ask = ChecklistScreen::askLine(required, (long long)optional);
    // With a lead line the ask follows " It ". Without one, the product name, a space and the ask
    // form the sentence.
    if (const auto lead = product.leadLine()) return *lead + " It " + ask;
    return product.name + " " + ask;
}

std::string SummaryScreen::footnoteText(const QMWizardProduct& product) {
    return "You can change any of these later in System Settings, or from " + product.reopenPlace() + ".";
}

bool SummaryScreen::isGranted(const std::string& id) const {
    const auto it = granted.find(id);
    // An id missing from the map and an id mapped to false both read as not granted.
    return it != granted.end() && it->second;
}

std::string SummaryScreen::rowSymbol(const std::string& id) const { return isGranted(id) ? grantedSymbol : pendingSymbol; }

}  // namespace murmelo
