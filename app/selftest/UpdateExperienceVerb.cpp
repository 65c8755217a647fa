/*
 * Runs the update experience self-test from the command line, writing each failure and a summary
 * line to the given stream.
 */
#include "app/selftest/UpdateExperienceVerb.h"

#include "app/MenuInk.h"
#include "update/QMUpdateExperience.h"

#include "platform/Application.h"
#include "platform/Color.h"

namespace murmelo {

int updateExperienceSelftest(std::ostream& out) {
    // The prohibited policy is set before the updater is adopted, so the process has no Dock icon
    // or menu bar while the test runs.
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::prohibited);
    const QMColor ink = MenuInk::accentLight();
    // The light menu accent is handed over as an sRGB colour with its own opacity.
    QMUpdateExperience::adopt("Murmelo", std::nullopt, platform::Color::sRGB(ink.red, ink.green, ink.blue, ink.opacity),
                              nullptr, true);
    const auto failures = QMUpdateExperience::selftest();
    for (const auto& failure : failures) out << "FAIL " << failure << "\n";
    if (failures.empty()) out << "update experience: every decoy refused, every control accepted\n";
    else out << "update experience: " << failures.size() << " failure(s)\n";
    out.flush();
    return failures.empty() ? 0 : 1;
}

}  // namespace murmelo
