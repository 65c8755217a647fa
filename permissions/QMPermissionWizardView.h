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

// The measured height of `text` wrapped at `width` in the system font of `pointSize` (tests and the
// height above share it).
double textHeight(const std::string& text, double pointSize, double width);

}  // namespace murmelo::QMPermissionWizardView
