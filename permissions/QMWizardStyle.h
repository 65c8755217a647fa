#pragma once
// How the permission wizard draws: one screen per permission, or every permission as a row of one
// checklist screen.
#include "core/RawText.h"

#include <optional>
#include <string_view>
#include <utility>

namespace murmelo {

enum class QMWizardStyle { stepper, checklist };

template <>
struct RawWords<QMWizardStyle> {
    static constexpr std::pair<QMWizardStyle, std::string_view> table[] = {
        {QMWizardStyle::stepper, "stepper"},
        {QMWizardStyle::checklist, "checklist"},
    };
};

namespace QMWizardStyles {
inline constexpr const char* defaultsKey = "QMPermissionWizardStyle";
// The kit's own default style.
inline constexpr QMWizardStyle drovemarkDefault = QMWizardStyle::checklist;
inline constexpr const char* environmentVariable = "QM_PERMISSION_WIZARD_STYLE";
// The app's own choice; absent at start.
std::optional<QMWizardStyle> appPreference();
void setAppPreference(std::optional<QMWizardStyle> style);
// The style in force, read afresh: the environment variable, then the standard defaults' text under
// the key, then the app's choice, then checklist. Only the exact words "stepper" and "checklist"
// count; anything else asks the next source.
QMWizardStyle current();
}  // namespace QMWizardStyles

}  // namespace murmelo
