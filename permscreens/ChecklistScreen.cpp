/*
 * Derives the checklist screen's rows, row states, footer and wording from the readings it was
 * built with, recomputing on every query rather than caching. items() puts permissions before
 * steps, and targetID, rowState, requiredDone and everythingDone all walk that list, looking ids
 * up in granted, tickedDead and inSettingsID. The wording helpers are static so a subtitle can be
 * built from counts alone: subtitle counts the optional permissions, subtitleText picks the steps
 * sentence or an ask line, and askLine spells small counts through spelled.
 */
#include "permscreens/ChecklistScreen.h"

#include <algorithm>
#include <utility>

namespace murmelo {

// Only 0 to 9 become words; 12 gives "12", and -3 fails the range check and gives "-3".
std::string ChecklistScreen::spelled(long long n) {
    static const char* const words[] = {"zero", "one", "two", "three", "four",
                                        "five", "six", "seven", "eight", "nine"};
    if (n >= 0 && n <= 9) return words[n];
    return std::to_string(n);
}

// A function-local static, so the flag is one process-wide setting that outlives every screen and
// starts on.
bool& ChecklistScreen::Seams::optionalOnlyWording() {
    static bool on = true;
    return on;
}

std::string ChecklistScreen::askLine(long long required, long long optional) {
    // A negative count is a caller's slip: it counts as none rather than printing "-1 permissions".
    required = std::max(0LL, required);
    optional = std::max(0LL, optional);
    // The tail shared by the required cases. With optional 1 it reads ", and one more is optional.
    // Here is what each one is for."; with 3 it reads "three more are". It is empty when nothing
    // is optional.
    const std::string more = optional > 0 ? ", and " + spelled(optional) + " more " + (optional == 1 ? "is" : "are") +
                                                " optional. Here is what each one is for."
                                          : "";
    // With nothing required and the flag on, the line leads with what the optional permissions
    // add. With the flag off, these two cases fall through to the "needs zero" wording below.
    if (required == 0 && optional == 1 && Seams::optionalOnlyWording()) return "works better with one optional permission from macOS. Here is what it adds.";
    if (required == 0 && optional > 1 && Seams::optionalOnlyWording())
        return "works better with " + spelled(optional) + " optional permissions from macOS. Here is what each one adds.";
    if (required == 1) {
        if (optional > 0) return "needs one permission from macOS" + more;
        return "needs one permission from macOS. Here is what it is for.";
    }
    // Trace: required 2, optional 1 gives "needs two permissions from macOS, and one more is
    // optional. Here is what each one is for."
    if (optional > 0) return "needs " + spelled(required) + " permissions from macOS" + more;
    return "needs " + spelled(required) + " permissions from macOS. Here is what each one is for.";
}

std::string ChecklistScreen::subtitleText(const QMWizardProduct& product, long long permissionCount, long long optionalCount,
                                             bool hasSteps) {
    const auto lead = product.leadLine();
    if (hasSteps) {
        const std::string steps = "Take each step below in order; each one turns Done by itself.";
        return lead ? *lead + " " + steps : steps;
    }
    // Only permissions are counted, not steps. Clamped so a larger optional count cannot go
    // negative: 2 permissions with 3 optional asks for zero required.
    const long long required = std::max(0LL, permissionCount - optionalCount);
    const std::string ask = askLine(required, optionalCount);
    // With a lead line the ask follows as a new sentence starting "It "; without one, the product
    // name is the subject.
    return lead ? *lead + " It " + ask : product.name + " " + ask;
}

ChecklistScreen::ChecklistScreen(QMResolvedBrand brand, QMWizardProduct product, std::vector<QMPermission> permissions,
                                 std::vector<QMChecklistStep> steps, std::map<std::string, bool> granted,
                                 std::map<std::string, bool> tickedDead, std::optional<std::string> inSettingsID,
                                 std::function<void(const std::string&)> act, std::function<void()> skip,
                                 std::function<void()> finish)
    : brand(std::move(brand)),
      product(std::move(product)),
      permissions(std::move(permissions)),
      steps(std::move(steps)),
      granted(std::move(granted)),
      tickedDead(std::move(tickedDead)),
      inSettingsID(std::move(inSettingsID)),
      act(std::move(act)),
      skip(std::move(skip)),
      finish(std::move(finish)) {}

std::vector<QMChecklistItem> ChecklistScreen::items() const {
    std::vector<QMChecklistItem> out;
    out.reserve(permissions.size() + steps.size());
    for (const auto& p : permissions) out.emplace_back(p);
    for (const auto& s : steps) out.emplace_back(s);
    return out;
}

bool ChecklistScreen::isGranted(const std::string& id) const {
    const auto it = granted.find(id);
    return it != granted.end() && it->second;
}

// A required item beats an earlier optional one: for [optional A, required B], B is the target.
// Each call rebuilds items().
std::optional<std::string> ChecklistScreen::targetID() const {
    std::optional<std::string> first;
    for (const auto& item : items()) {
        // While inSettingsID is empty, the comparison is false for every id, so no row is skipped
        // for it.
        if (isGranted(item.id) || item.id == inSettingsID) continue;
        if (!item.isOptional) return item.id;
        if (!first) first = item.id;
    }
    return first;
}

// The order of checks is the precedence. A granted item is done even if it is also out in System
// Settings or ticked dead, and repair beats next.
ChecklistScreen::RowState ChecklistScreen::rowState(const std::string& id) const {
    if (isGranted(id)) return RowState::done;
    if (inSettingsID == id) return RowState::inSettings;
    if (const auto it = tickedDead.find(id); it != tickedDead.end() && it->second) return RowState::repair;
    return targetID() == id ? RowState::next : RowState::waiting;
}

std::vector<ChecklistScreen::RowState> ChecklistScreen::rowStates() const {
    std::vector<RowState> out;
    for (const auto& item : items()) out.push_back(rowState(item.id));
    return out;
}

// True when every item is optional or there are none.
bool ChecklistScreen::requiredDone() const {
    for (const auto& item : items())
        if (!item.isOptional && !isGranted(item.id)) return false;
    return true;
}

bool ChecklistScreen::everythingDone() const {
    // While anything is out in System Settings the screen is not finished, even if every reading
    // already says granted.
    if (inSettingsID) return false;
    for (const auto& item : items())
        if (!isGranted(item.id)) return false;
    return true;
}

ChecklistScreen::Footer ChecklistScreen::footer() const {
    // The filled "Done" needs every item granted and nothing in Settings; with only the required
    // ones done, the quiet "Done" shows.
    if (!requiredDone()) return Footer::skipLink;
    return everythingDone() ? Footer::doneFilled : Footer::doneQuiet;
}

std::string ChecklistScreen::title() const { return product.setupHeading(); }

std::string ChecklistScreen::subtitle() const {
    const auto optional = std::count_if(permissions.begin(), permissions.end(), [](const QMPermission& p) { return p.isOptional; });
    return subtitleText(product, (long long)permissions.size(), (long long)optional, !steps.empty());
}

std::string ChecklistScreen::footerNote() const {
    return "You can change any of these later in System Settings, or from " + product.reopenPlace() + ".";
}

}  // namespace murmelo
