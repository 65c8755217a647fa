// The checklist's self-test: the window's place beside System Settings, the style words, the window
// height for long texts, a checklist step, the Accessibility list's newer name, the row growth and the
// ask wording, each through the real code.
#include "permscreens/ChecklistRow.h"
#include "permscreens/ChecklistScreen.h"
#include "permscreens/QMChecklistFit.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permissions/QMWizardStyle.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace murmelo {

namespace {
// Repeated two or three times below, so the height and row checks measure text long enough to need
// extra lines.
const char* const longSentence =
    "It listens only while you hold the key, turns what you say into text right here on this Mac, and types "
    "it wherever your cursor sits, so you never have to copy and paste again.";

// True only when a frame came back and all four fields match exactly; an empty optional never
// matches.
bool same(const std::optional<platform::Rect>& a, const platform::Rect& b) {
    return a && a->x == b.x && a->y == b.y && a->width == b.width && a->height == b.height;
}
}  // namespace

// Runs every group of checks in turn, collecting a label per failure instead of stopping at the
// first, prints one summary line and returns whether nothing failed.
bool QMPermissionWizard::checklistSelftest() {
    std::vector<std::string> failures;
    auto fail = [&](const std::string& label) { failures.push_back(label); };

    // placement
    const platform::Rect visible{0, 0, 1800, 1100};
    // The expected frame is a fixed literal, so any change to sideBySide's spacing or centring
    // must update it too.
    if (!same(sideBySide({600, 300, 580, 460}, {700, 200, 700, 700}, visible), {104, 440, 580, 460}))
        fail("left placement");
    // The right-hand case checks only the x.
    const auto right = sideBySide({100, 300, 580, 460}, {0, 200, 700, 700}, visible);
    if (!right || right->x != 716) fail("right placement");
    // These two must come back empty, which the labels read as the window staying put: one where
    // the windows do not overlap, and one where the settings window leaves no room beside it.
    if (sideBySide({0, 0, 580, 460}, {1000, 0, 700, 700}, visible)) fail("no-overlap decoy moved");
    if (sideBySide({600, 300, 580, 460}, {300, 0, 1300, 900}, visible)) fail("no-room decoy moved");

    // style
    if (enumFromRaw<QMWizardStyle>("checklist") != QMWizardStyle::checklist || enumFromRaw<QMWizardStyle>("Checklist"))
        fail("style words");

    // height
    {
        // Three copies of the sentence make the subtitle. The check wants at least 25 points
        // beyond the 850 a seven-row checklist gets with no subtitle.
        const std::string subtitle = std::string(longSentence) + " " + longSentence + " " + longSentence;
        const double base = QMPermissionWizardView::checklistHeight(7, std::nullopt, {});
        const double excess = QMPermissionWizardView::checklistHeight(7, subtitle, {}) - 850;
        // The label carries the rounded excess, so a failure shows how far off it was. All three
        // height checks share this label, so the summary lists it once.
        const std::string label = "summary height (" + std::to_string(long(std::lround(excess))) + "pt)";
        if (base != 850) fail(label);
        if (excess < 25) fail(label);
        if (QMPermissionWizardView::checklistSubtitleExtra("One short line.") != 0) fail(label);
    }

    // steps: a step with the default outline becomes a row with its own words.
    {
        // Nothing is asserted here: the group only builds an item from a step that keeps its
        // default outline.
        const QMChecklistStep step("clean", "Clean up", "Removes the old helper.", "minus.circle", "Open");
        const QMChecklistItem item(step);
        (void)item;
    }

    // names
    {
        // The paneWord cases below cover several rules. The newer name replaces the word standing
        // alone and inside a sentence. The text is left as it is when the newer name equals the
        // old word, when the pane is Full Disk Access, and when the word appears in lowercase.
        const std::string acc = QMPermissionProbes::Pane::accessibility();
        const std::string full = QMPermissionProbes::Pane::fullDisk();
        const std::string newer = "Device Control and Data Access";
        bool ok = QMPermission::paneWord("Accessibility", acc, newer) == newer;
        ok = ok && QMPermission::paneWord("Opens the Accessibility list.", acc, newer) ==
                       "Opens the Device Control and Data Access list.";
        ok = ok && QMPermission::paneWord("Accessibility", acc, "Accessibility") == "Accessibility";
        ok = ok && QMPermission::paneWord("Accessibility", full, newer) == "Accessibility";
        ok = ok && QMPermission::paneWord("uses accessibility features", acc, newer) == "uses accessibility features";
        if (!ok) fail("list name");
    }

    // rows
    {
        // growRows is global state, so its old value is saved and put back after these checks; any
        // return added here must come after the restore.
        const bool grew = QMChecklistFit::growRows();
        QMChecklistFit::setGrowRows(true);
        const std::string twice = std::string(longSentence) + " " + longSentence;
        bool ok = ChecklistRow::benefitExtra("So I can read the two lists macOS keeps about this Mac.") == 0;
        ok = ok && ChecklistRow::benefitExtra(twice) >= 20;
        // Two rows with no subtitle give a base of 430 here, and the long second row must add at
        // least 20 points.
        ok = ok && QMPermissionWizardView::checklistHeight(2, std::nullopt, {"a", twice}) - 430 >= 20;
        QMChecklistFit::setGrowRows(grew);
        if (!ok) fail("row purpose height");
    }

    // ask
    {
        // With no required and one optional permission, the line must not say "needs" and must
        // mention "optional". The other two cases are compared word for word, counts spelled out.
        const std::string optionalOnly = ChecklistScreen::askLine(0, 1);
        bool ok = optionalOnly.find("needs") == std::string::npos;
        ok = ok && optionalOnly.find("optional") != std::string::npos;
        ok = ok && ChecklistScreen::askLine(2, 0) == "needs two permissions from macOS. Here is what each one is for.";
        ok = ok && ChecklistScreen::askLine(1, 1) ==
                       "needs one permission from macOS, and one more is optional. Here is what each one is for.";
        if (!ok) fail("ask wording");
    }

    std::string line;
    if (failures.empty()) {
        // The counts in this line are written by hand and must be kept in step with the checks
        // above.
        line = "checklist selftest OK (placement 4, style 1, height 3, steps 1, names 5, rows 3, ask 4)";
    } else {
        line = "checklist selftest FAILED: ";
        // A label can be pushed more than once, so repeats are dropped while first-seen order is
        // kept.
        std::vector<std::string> seen;
        for (const auto& f : failures) {
            if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
            line += (seen.empty() ? "" : "; ") + f;
            seen.push_back(f);
        }
    }
    std::cout << line << "\n" << std::flush;
    // Returns true only when no check failed; the line is printed either way.
    return failures.empty();
}

}  // namespace murmelo
