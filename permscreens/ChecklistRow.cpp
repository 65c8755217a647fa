/*
 * Computes the values a checklist row needs without holding any state of its own. The spring is
 * evaluated directly from elapsed time. A permission's symbol name is picked by pane, then by id.
 * The row height and text-column room grow by a benefit's extra height only while QMChecklistFit
 * lets rows grow.
 */
#include "permscreens/ChecklistRow.h"

#include "permscreens/QMChecklistFit.h"
#include "permissions/QMPermissionProbes.h"
#include "permscreens/QMPermissionWizardView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace murmelo {

// Uses the step response of a damped oscillator with natural frequency 2π/response. A response of
// zero or less jumps straight to 1, and a damping of 1 or more is clamped to 1 and takes the
// critically damped form, which never overshoots.
double QMSpring::value(double t) const {
    if (t <= 0) return 0;
    if (response <= 0) return 1;
    const double omega = 2 * M_PI / response;
    const double zeta = std::clamp(dampingFraction, 0.0, 1.0);
    if (zeta >= 1) return 1 - (1 + omega * t) * std::exp(-omega * t);
    // Below critical damping the curve overshoots 1 before settling; at the default 0.86 the peak
    // is about 1.005.
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    const double envelope = std::exp(-zeta * omega * t);
    return 1 - envelope * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
}

namespace ChecklistRow {

std::string symbol(const QMPermission& permission) {
    namespace Pane = QMPermissionProbes::Pane;
    // Pane URLs are matched exactly first. The id fragments are tried only when no pane matched,
    // and in table order, so an id containing both "notif" and "location" gets the bell.
    const std::pair<const std::string&, const char*> panes[] = {
        {Pane::accessibility(), "accessibility"}, {Pane::screenRecording(), "camera.viewfinder"},
        {Pane::inputMonitoring(), "keyboard"},    {Pane::fullDisk(), "internaldrive"},
        {Pane::microphone(), "mic"},              {Pane::camera(), "video"},
        {Pane::automation(), "gearshape.2"},      {Pane::loginItems(), "power"},
    };
    for (const auto& [url, name] : panes)
        if (permission.settingsURL == url) return name;
    std::string id = permission.id;
    // Lower-cases byte by byte, so the fragments match ASCII letters in any case.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char*, const char*> fragments[] = {
        {"notif", "bell.badge"},    {"location", "location"}, {"bluetooth", "dot.radiowaves.left.and.right"},
        {"calendar", "calendar"},   {"contact", "person.crop.circle"}, {"photo", "photo"},
        {"extension", "puzzlepiece.extension"}, {"finder", "folder"},
    };
    for (const auto& [fragment, name] : fragments)
        if (id.find(fragment) != std::string::npos) return name;
    return "lock.shield";
}

double benefitExtra(const std::string& benefit) {
    if (!QMChecklistFit::growRows()) return 0;
    return QMPermissionWizardView::extraHeight(benefit, 12, 304, "Xg\nXg");
}

double height(const std::string& benefit) { return baseHeight + benefitExtra(benefit); }

// While rows may not grow, this is the fixed 62. A long benefit then makes fitCheck report an
// overflow instead of the row stretching.
double columnRoom(const std::string& benefit) {
    return columnAllowance + (QMChecklistFit::growRows() ? benefitExtra(benefit) : 0);
}

// Passes whether the measured column is taller than its room; for example, a column of 70 against
// the fixed 62 reports true.
void fitCheck(const std::string& id, const std::string& benefit, double columnHeight) {
    QMChecklistFit::report(id, columnHeight > columnRoom(benefit));
}

}  // namespace ChecklistRow
}  // namespace murmelo
