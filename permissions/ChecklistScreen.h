#pragma once
// The checklist screen's words: the sentence that says how many permissions the app needs, and the
// subtitle under the heading.
#include "permissions/QMWizardProduct.h"

#include <string>

namespace murmelo::ChecklistScreen {

// "zero" to "nine", else the decimal digits.
std::string spelled(long long n);
// The ask sentence, starting in lower case: the caller puts the product name or "It" before it.
std::string askLine(long long required, long long optional);
// The subtitle: with steps, the lead line (when any) and the steps sentence; without, the lead line
// and " It " or the product name and a space, then the ask sentence.
std::string subtitleText(const QMWizardProduct& product, long long permissionCount, long long optionalCount,
                         bool hasSteps);

}  // namespace murmelo::ChecklistScreen
