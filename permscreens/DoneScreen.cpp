/*
 * Works out the done screen's words from the grant map. outstanding() lists the permissions not
 * yet granted, and title and message branch on whether that list is empty. stillOffLine builds the
 * sentence for what is left, joining names through englishList. footnoteText is static and depends
 * only on the product.
 */
#include "permscreens/DoneScreen.h"

#include <utility>

namespace murmelo {

namespace {
const std::string nbsp = "\u00A0";
}

DoneScreen::DoneScreen(QMResolvedBrand brand, QMWizardProduct product, std::map<std::string, bool> granted,
                       std::vector<QMPermission> permissions, std::function<void()> close)
    : brand(std::move(brand)),
      product(std::move(product)),
      granted(std::move(granted)),
      permissions(std::move(permissions)),
      close(std::move(close)) {}

std::vector<QMPermission> DoneScreen::outstanding() const {
    std::vector<QMPermission> out;
    for (const auto& p : permissions) {
        const auto it = granted.find(p.id);
        // A missing id counts as not granted, the same as false.
        if (it == granted.end() || !it->second) out.push_back(p);
    }
    return out;
}

std::string DoneScreen::title() const { return outstanding().empty() ? "All set." : "Ready when you are."; }

std::string DoneScreen::message() const {
    const auto left = outstanding();
    if (left.empty()) return product.name + " has everything it needs.";
    return stillOffLine(left, product.name);
}

std::string DoneScreen::englishList(const std::vector<std::string>& items) {
    if (items.empty()) return "";
    if (items.size() == 1) return items[0];
    if (items.size() == 2) return items[0] + " and " + items[1];
    std::string out;
    // Three or more names use a serial comma: {A, B, C} gives "A, B, and C".
    for (size_t i = 0; i + 1 < items.size(); ++i) out += items[i] + ", ";
    return out + "and " + items.back();
}

std::string DoneScreen::stillOffLine(const std::vector<QMPermission>& outstanding, const std::string& product) {
    // Nothing outstanding has nothing to name: the sentence of a finished setup, never "are still off".
    if (outstanding.empty()) return product + " has everything it needs.";
    std::vector<std::string> required, all;
    for (const auto& p : outstanding) {
        all.push_back(p.title);
        if (!p.isOptional) required.push_back(p.title);
    }
    // Required names outrank optional ones, which are then left unnamed. With A required and B
    // optional outstanding, it reads "<product> needs A to work. Go back to turn it on, ...".
    if (!required.empty()) {
        const std::string pronoun = required.size() == 1 ? "it" : "them";
        return product + " needs " + englishList(required) + " to work. Go back to turn " + pronoun + " on, or turn " +
               pronoun + " on any time later.";
    }
    // A single optional permission with a costOfSkipping that is not blank ends with that text
    // instead of the generic "turn it on" tail. A whitespace-only value trims to empty and counts
    // as blank.
    if (outstanding.size() == 1) {
        const std::string cost = qmTrimmed(outstanding[0].costOfSkipping.value_or(""));
        if (!cost.empty()) return product + " works now. " + englishList(all) + " is still off. " + cost;
    }
    // Several optional permissions, or one with no cost text, get "are"/"them" or "is"/"it" by
    // count.
    const bool one = outstanding.size() == 1;
    return product + " works now. " + englishList(all) + " " + (one ? "is" : "are") + " still off. You can turn " +
           (one ? "it" : "them") + " on any time.";
}

std::string DoneScreen::footnoteText(const QMWizardProduct& product) {
    return "Change these any time from " + product.reopenPlace() + ", or in System Settings" + nbsp + "›" + nbsp +
           "Privacy" + nbsp + "&" + nbsp + "Security.";
}

}  // namespace murmelo
