// The wizard window beside System Settings: its size for the style in force, the step aside, and the
// conversions of root-view rectangles into screen rectangles and pictures for the row flight.
#include "permscreens/ChecklistScreen.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permwizard/QMPermissionWizard.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permwizard/QMWizardPlacement.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"

#include <QPixmap>
#include <QWidget>

#include <algorithm>

namespace murmelo {

namespace {
// How long a frame change animates (the Mac's resize time).
constexpr double frameAnimation = 0.2;

platform::AppWindow* liveWindow() {
    auto* w = QMPermissionWizard::window;
    return w && platform::AppWindows::exists(w) ? w : nullptr;
}

void moveTo(platform::AppWindow& w, const platform::Rect& frame) {
    if (platform::AccessibilityDisplay::shouldReduceMotion()) {
        w.setFrame(frame);                    // the window's notices and child windows
        w.platform::Window::setFrame(frame);  // and any running animation dropped
    } else {
        w.animateFrame(frame, frameAnimation);
    }
}

bool overlaps(const platform::Rect& a, const platform::Rect& b) {
    return std::max(a.x, b.x) < std::min(a.x + a.width, b.x + b.width) &&
           std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height);
}
}  // namespace

QWidget* QMPermissionWizard::contentWidget() {
    auto* w = liveWindow();
    return w ? platform::WidgetWindows::widgetOf(w) : nullptr;
}

void QMPermissionWizard::fitWindow(bool checklist) {
    auto* w = liveWindow();
    if (!w) return;
    const platform::Rect frame = w->frame();
    const auto screen = platform::Screens::of(frame);
    const ContentSize size = windowContentSize(checklist ? QMWizardStyle::checklist : QMWizardStyle::stepper,
                                               screen ? std::optional<double>(screen->visibleFrame.height) : std::nullopt);
    const double width = size.width, height = size.height;
    // The content fills the frame (full-size content): keep its top-left corner.
    const double top = frame.y + frame.height;
    moveTo(*w, platform::Rect{frame.x, top - height, width, height});
}

void QMPermissionWizard::stepAsideForSettings(int tries) {
    auto* w = liveWindow();
    if (!w) return;
    const auto cg = QMPermissionDragHelper::settingsWindowFrame();
    if (!cg) {
        if (tries >= 1)
            platform::RunLoop::main().postAfter(stepAsideRetry, [tries] { stepAsideForSettings(tries - 1); });
        return;
    }
    const platform::Rect settings = QMPermissionDragHelper::appKitRect(*cg);
    std::optional<platform::Screen> screen;
    for (const auto& s : platform::Screens::all())
        if (overlaps(s.frame, settings)) {
            screen = s;
            break;
        }
    if (!screen) screen = platform::Screens::of(w->frame());
    if (!screen) return;
    if (const auto to = sideBySide(w->frame(), settings, screen->visibleFrame, QMWizardPlacement::defaultGap))
        moveTo(*w, *to);
}

std::optional<platform::Rect> QMPermissionWizard::sideBySide(const platform::Rect& wizard, const platform::Rect& settings,
                                                             const platform::Rect& visible, double gap) {
    return QMWizardPlacement::sideBySide(wizard, settings, visible, gap);
}

platform::Rect QMPermissionWizard::localRect(const platform::Rect& rect, bool flipped, double boundsHeight) {
    return {rect.x, flipped ? rect.y : boundsHeight - (rect.y + rect.height), rect.width, rect.height};
}

platform::Rect QMPermissionWizard::localRect(const platform::Rect& rect, const QWidget& view) {
    // Qt's widgets count y downwards, as a flipped view does.
    return localRect(rect, true, view.height());
}

std::optional<platform::Rect> QMPermissionWizard::screenRect(const platform::Rect& viewRect) {
    auto* w = liveWindow();
    QWidget* content = contentWidget();
    if (!w || !content) return std::nullopt;
    const platform::Rect local = localRect(viewRect, *content);
    const platform::Rect frame = w->frame();
    // The one conversion at the Qt boundary: top-left content coordinates to the screen's y-up space.
    return platform::Rect{frame.x + local.x, frame.y + frame.height - local.y - local.height, local.width, local.height};
}

std::optional<QImage> QMPermissionWizard::snapshot(const platform::Rect& viewRect) {
    QWidget* content = contentWidget();
    if (!content) return std::nullopt;
    const platform::Rect local = localRect(viewRect, *content);
    const QRectF wanted(local.x, local.y, local.width, local.height);
    const QRect part = wanted.intersected(QRectF(content->rect())).toAlignedRect().intersected(content->rect());
    if (part.isEmpty() || !(local.width > 0 && local.height > 0)) return std::nullopt;
    QImage image = content->grab(part).toImage();
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace murmelo
