/*
 * Chooses which wizard states the windowshot run draws, and supplies the helpers around the
 * drawing. The run calls plan once for the frame list and the System Settings ids. For each frame
 * it calls windowSize and then fit on what was drawn, and summary at the end. windowHeight and
 * rowGrowth read environment text, checklistHeight derives the checklist page's height, and
 * longestTitle picks the pane title for the drag helper pictures.
 */
#include "permwizard/QMWindowshotFrames.h"

#include "permscreens/ChecklistScreen.h"
#include "permissions/QMLegacyIdentityRepair.h"
#include "permwizard/QMPermissionWizard.h"
#include "permscreens/QMPermissionWizardView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace murmelo::QMWindowshot {

namespace {

// Frames are name, step, granted ids, asked, and legacy notice. Step -1 is the summary page, and
// the done page's step is the permission count. Two permissions with no legacy bundle ids give
// summary, three frames each, and done: 8 frames.
Plan stepperPlan(const QMWizardProduct& product, const std::vector<QMPermission>& permissions) {
    Plan plan;
    plan.frames.push_back({"summary", -1, {}, false, false});
    const bool legacy = !product.legacyBundleIdentifiers.empty();
    for (size_t i = 0; i < permissions.size(); ++i) {
        const auto& p = permissions[i];
        const int step = static_cast<int>(i);
        plan.frames.push_back({p.id, step, {}, false, false});
        plan.frames.push_back({p.id + "-waiting", step, {}, true, false});
        plan.frames.push_back({p.id + "-granted", step, {p.id}, false, false});
        // A legacy-cleared frame is added only when the product has legacy bundle ids and the
        // permission's settings URL maps to a TCC service.
        if (legacy && QMLegacyIdentityRepair::tccService(p.settingsURL))
            plan.frames.push_back({p.id + "-legacy-cleared", step, {}, false, true});
    }
    plan.frames.push_back({"done", static_cast<int>(permissions.size()), {}, false, false});
    return plan;
}

// With permissions p and q and one step s, the frames run first, in-settings (p granted, q out in
// Settings), next, step-out (inserted at index 3, p and q granted, s out), done. Own-screen frames
// follow.
Plan checklistPlan(const std::vector<QMPermission>& permissions, const std::vector<QMChecklistStep>& steps) {
    Plan plan;
    std::set<std::string> everyPermission;
    for (const auto& p : permissions) everyPermission.insert(p.id);
    std::set<std::string> everything = everyPermission;
    for (const auto& s : steps) everything.insert(s.id);

    // The first permission done while the second is out in System Settings (or the only one out).
    std::set<std::string> inSettingsGranted;
    if (permissions.size() >= 2) inSettingsGranted.insert(permissions[0].id);
    plan.frames.push_back({"checklist-first", -1, {}, false, false});
    plan.frames.push_back({"checklist-in-settings", -1, inSettingsGranted, false, false});
    if (!permissions.empty())
        plan.inSettings["checklist-in-settings"] = permissions.size() >= 2 ? permissions[1].id : permissions[0].id;
    // With exactly one permission there is no next frame, since in-settings already covers that
    // permission.
    if (permissions.size() != 1) plan.frames.push_back({"checklist-next", -1, inSettingsGranted, false, false});
    plan.frames.push_back({"checklist-done", -1, everything, false, false});
    if (!steps.empty()) {
        const auto at = plan.frames.begin() + static_cast<long>(std::min<size_t>(3, plan.frames.size()));
        plan.frames.insert(at, Frame{"checklist-step-out", -1, everyPermission, false, false});
        plan.inSettings["checklist-step-out"] = steps.front().id;
    }
    for (size_t i = 0; i < permissions.size(); ++i) {
        const auto& p = permissions[i];
        // Only permissions that need their own screen get a frame. It uses that permission's index
        // as its step, the in-settings grants minus itself, and marks it as asked.
        if (!QMPermissionWizard::checklistNeedsOwnScreen(p.openURL(), p.requiresManualDrag)) continue;
        auto granted = inSettingsGranted;
        granted.erase(p.id);
        plan.frames.push_back({"checklist-own-" + p.id, static_cast<int>(i), granted, true, false});
    }
    return plan;
}

}  // namespace

Plan plan(QMWizardStyle style, const QMWizardProduct& product, const std::vector<QMPermission>& permissions,
          const std::vector<QMChecklistStep>& steps) {
    return style == QMWizardStyle::checklist ? checklistPlan(permissions, steps) : stepperPlan(product, permissions);
}

double windowHeight(const char* variable, double fallback) {
    // A number as the whole text: no blanks around it, nothing after it.
    if (!variable || !*variable || std::isspace(static_cast<unsigned char>(*variable))) return fallback;
    char* end = nullptr;
    const double value = std::strtod(variable, &end);
    // "inf" and "nan" read as numbers but give no window at all.
    if (end == variable || *end != '\0' || !std::isfinite(value)) return fallback;
    return value;
}

// Only the exact text "0" turns row growth off; unset, empty or "00" leave it on.
bool rowGrowth(const char* variable) { return !(variable && std::string_view(variable) == "0"); }

Size windowSize(const Frame& frame, QMWizardStyle style, double windowHeight, double checklistHeight) {
    // Only a checklist page (step below 0 in the checklist style) gets the checklist size; every
    // other frame is stepper width by the window height.
    if (frame.step < 0 && style == QMWizardStyle::checklist)
        return {QMPermissionWizard::checklistWidth, checklistHeight};
    return {QMPermissionWizard::stepperWidth, windowHeight};
}

double checklistHeight(const QMWizardProduct& product, const std::vector<QMPermission>& permissions,
                       const std::vector<QMChecklistStep>& steps) {
    // The optional count and the presence of steps feed the subtitle. The benefit texts,
    // permissions first then steps, feed the height with the row count.
    const long long optional =
        std::count_if(permissions.begin(), permissions.end(), [](const QMPermission& p) { return p.isOptional; });
    const std::string subtitle =
        ChecklistScreen::subtitleText(product, static_cast<long long>(permissions.size()), optional, !steps.empty());
    std::vector<std::string> benefits;
    for (const auto& p : permissions) benefits.push_back(p.benefit);
    for (const auto& s : steps) benefits.push_back(s.benefit);
    return QMPermissionWizardView::checklistHeight(static_cast<long long>(permissions.size() + steps.size()), subtitle,
                                                   benefits);
}

Fit fit(double windowHeight, std::optional<std::pair<double, double>> scroll, bool checklistPage,
        const std::set<std::string>& cutRows) {
    Fit verdict;
    // The minimum-height check comes first, and half a point of slack absorbs rounding: 639.6
    // against a 640 minimum still passes.
    if (windowHeight < minimumHeight - 0.5) {
        verdict.status = "CLIPPED by " + std::to_string(std::llround(minimumHeight - windowHeight)) +
                         "pt (window below the " + std::to_string(static_cast<int>(minimumHeight)) + "pt minimum)";
        verdict.failed = true;
    } else if (scroll) {
        // The pair holds content height then viewport height. A content of 812 in a viewport of
        // 800 gives "OVERFLOWS by 12pt".
        const double excess = scroll->first - scroll->second;
        if (excess > 0.5) {
            verdict.status = "OVERFLOWS by " + std::to_string(std::llround(excess)) + "pt";
            verdict.failed = true;
        } else {
            verdict.status = "fits";
        }
    } else {
        verdict.status = checklistPage ? "fits (plain stack chosen)" : "fit NOT MEASURED (no scroll view on this screen)";
    }
    // On a checklist page, cut row text replaces whatever status came before, including "fits".
    if (checklistPage && !cutRows.empty()) {
        std::string ids;
        for (const auto& id : cutRows) ids += (ids.empty() ? "" : ", ") + id;  // a set: already sorted
        verdict.status = "ROW TEXT CUT OFF (" + ids + ")";
        verdict.failed = true;
    }
    return verdict;
}

std::string longestTitle(const std::vector<std::string>& titles) {
    // Characters, not bytes: "Écran" is five long.
    const auto characters = [](const std::string& text) {
        // UTF-8 continuation bytes have 10 as their top two bits, so counting the other bytes
        // counts characters.
        return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    std::string longest;
    // A strictly longer title is needed to replace the current one, so ties keep the earlier
    // title. An empty list gives the empty string.
    for (const auto& title : titles)
        if (characters(title) > characters(longest)) longest = title;
    return longest;
}

std::vector<std::string> summary(size_t written, size_t expected, double windowHeight,
                                 const std::vector<std::string>& failures) {
    std::vector<std::string> lines;
    if (written == expected) {
        // A whole number of points, cut toward zero; a height past any window stays printable.
        const double whole = std::trunc(std::clamp(windowHeight, -1e15, 1e15));
        lines.push_back("windowshot: " + std::to_string(expected) + " frames at " +
                        std::to_string(static_cast<int>(QMPermissionWizard::stepperWidth)) + "x" +
                        std::to_string(static_cast<long long>(whole)) + " (+6 drag-panel frames)");
    } else {
        lines.push_back("windowshot: NOT MEASURED, " + std::to_string(written) + " of " + std::to_string(expected) +
                        " frames");
    }
    // The fold line is separate from the count line, so it can appear alongside either of them.
    if (!failures.empty()) {
        std::string names;
        for (const auto& f : failures) names += (names.empty() ? "" : ", ") + f;
        lines.push_back("windowshot: content runs past the fold on " + names);
    }
    return lines;
}

}  // namespace murmelo::QMWindowshot
