#pragma once
// The wizard window's sizing: the height the checklist needs before it is shown.
#include <optional>
#include <string>
#include <vector>

namespace murmelo::QMPermissionWizardView {

// 84 points a row (at least one row) + 262, plus what a subtitle needs beyond one line (system font
// 13 pt in 508 pt) and, while rows may grow, what each benefit needs beyond two lines (12 pt in 304
// pt); each extra rounded up and never negative.
double checklistHeight(long long rows, const std::optional<std::string>& subtitle,
                       const std::vector<std::string>& benefits);

// What the checklist subtitle needs beyond one line of the system font at 13 pt in 508 pt, whole
// points, never negative.
double checklistSubtitleExtra(const std::string& subtitle);

// What `text` needs beyond `allowance` in the system font of `pointSize` wrapped at `width`, rounded
// up to whole points and never negative (the subtitle's and the rows' extra heights).
double extraHeight(const std::string& text, double pointSize, double width, const std::string& allowance);

// The measured height of `text` wrapped at `width` in the system font of `pointSize` (tests and the
// height above share it).
double textHeight(const std::string& text, double pointSize, double width);

}  // namespace murmelo::QMPermissionWizardView
