// The checklist window's sizing: text measured with the system font before layout.
#include "permscreens/QMPermissionWizardView.h"

#include "permscreens/ChecklistRow.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace murmelo {

double QMPermissionWizardView::textHeight(const std::string& text, double pointSize, double width) {
    // The Mac's points are the screen's pixels at scale 1.
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(pointSize))));
    const QFontMetricsF metrics(font);
    // Unlimited height; each line takes the font's full line spacing (leading included).
    const QRectF box(0, 0, width, 1e7);
    return metrics.boundingRect(box, Qt::TextWordWrap, QString::fromStdString(text)).height();
}

double QMPermissionWizardView::extraHeight(const std::string& text, double pointSize, double width, const std::string& allowance) {
    const double over = textHeight(text, pointSize, width) - textHeight(allowance, pointSize, width);
    return std::max(0.0, std::ceil(over));
}

double QMPermissionWizardView::checklistSubtitleExtra(const std::string& subtitle) { return extraHeight(subtitle, 13, 508, "Xg"); }

double QMPermissionWizardView::checklistHeight(long long rows, const std::optional<std::string>& subtitle,
                       const std::vector<std::string>& benefits) {
    double height = 84.0 * double(std::max(1LL, rows)) + 262;
    if (subtitle) height += checklistSubtitleExtra(*subtitle);
    for (const auto& benefit : benefits) height += ChecklistRow::benefitExtra(benefit);
    return height;
}

}  // namespace murmelo
