/*
 * Resolves the wizard style afresh on each call; the app's own choice lives in a function-local
 * static that starts absent.
 */
#include "permissions/QMWizardStyle.h"

#include "platform/Defaults.h"

#include <cstdlib>

namespace murmelo::QMWizardStyles {
namespace {
std::optional<QMWizardStyle>& preference() {
    static std::optional<QMWizardStyle> p;
    return p;
}
}  // namespace

std::optional<QMWizardStyle> appPreference() { return preference(); }
void setAppPreference(std::optional<QMWizardStyle> style) { preference() = style; }

QMWizardStyle current() {
    // A set but unrecognised value, such as "Checklist", is passed over and the next source is
    // asked.
    if (const char* env = std::getenv(environmentVariable))
        if (auto style = enumFromRaw<QMWizardStyle>(env)) return *style;
    if (auto text = platform::Defaults::standard().string(defaultsKey))
        if (auto style = enumFromRaw<QMWizardStyle>(*text)) return *style;
    if (preference()) return *preference();
    return drovemarkDefault;
}

}  // namespace murmelo::QMWizardStyles
