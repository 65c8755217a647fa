/*
 * Defines the host's static hooks. Each starts as an empty std::function and holds whatever the
 * controller assigns, shared by every screen in the process.
 */
#include "permscreens/QMWizardHost.h"

namespace murmelo {

std::function<bool(bool)> QMWizardHost::relaunchApp;
std::function<bool(const std::vector<std::string>&, const QMWizardConfiguration::FreshAnswer&, bool)>
    QMWizardHost::restartOrPresent;
std::function<bool(const std::string&)> QMWizardHost::restartBlocked;
std::function<std::optional<platform::Rect>(const platform::Rect&)> QMWizardHost::screenRect;
std::function<void(bool)> QMWizardHost::fitWindow;
std::function<void(int)> QMWizardHost::stepAsideForSettings;
std::function<std::optional<QImage>(const platform::Rect&)> QMWizardHost::snapshot;
std::function<void()> QMWizardHost::bringForward;

}  // namespace murmelo
