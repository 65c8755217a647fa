// One showing of the drag helper: presenting it, confirming the grant, the arrival hand-over with
// the caller's row flight, and the panel's picture. Delayed steps check, when they run, that their
// showing is still the current one (the model's identity, the arrival number).
#include "draghelper/QMDragHelperCard.h"
#include "draghelper/QMDragHelperCardWidget.h"
#include "draghelper/QMDragHelperGlass.h"
#include "draghelper/QMDragHelperGlassWidget.h"
#include "draghelper/QMDragHelperModel.h"
#include "draghelper/QMDragHelperPanel.h"
#include "draghelper/QMPermissionDragHelper.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "update/QMUpdateExperience.h"

#include <QLayout>
#include <QPainter>
#include <QWidget>

namespace murmelo {

void QMPermissionDragHelper::present(Presentation p) {
    // This runs before the keep check below, so asking again for a pane that is already shown
    // still opens it, and still quits System Settings first when it shows another pane.
    if (p.openSettings) openPane(p.pane, std::nullopt);
    // The current showing is kept when it is for the same pane and either asks `add` or asks the
    // mode now requested. For example, a current `add` showing is kept when `notInList` is
    // requested, but a current `notInList` showing is replaced when `add` is requested.
    if (panel && pane == p.pane && model && (model->mode() == Mode::add || model->mode() == p.mode)) return;
    // The previous showing ends without running its back or granted action.
    hide();

    const std::string item = p.target.value_or(platform::Bundle::bundlePath());
    // An explicit app name wins. With no target, the running app's bundle name is used; with a
    // target, the name comes from that path's bundle information or file name.
    const std::string name = p.appName ? *p.appName : !p.target ? QMUpdateExperience::bundleName() : displayName(*p.target);
    const Skin skin = p.skin.value_or(Skin::forBundle(platform::Bundle::bundleIdentifier()));
    const Style chosen = resolvedStyle(p.style, styleSetting());
    const std::string paneTitle = title(p.pane);
    // The default accent ignores the dark flag and reads the control accent colour each time it is
    // called.
    const Accent accent = p.accent ? *p.accent : Accent([](bool) { return platform::Color::controlAccent(); });
    // The model is shared with the skin widget, and its pointer later serves as this showing's
    // identity in delayed steps.
    auto showing = std::make_shared<QMDragHelperModel>(name, paneTitle, p.mode, item, skin, accent);

    const auto onBack = p.onBack;
    // The closure reaches the controller through shared() rather than capturing it, and falls back
    // to returnToApp() when no usable back action was given.
    auto back = [onBack] {
        QMPermissionDragHelper::shared().hide();
        if (onBack && *onBack) (*onBack)();
        else returnToApp();
    };
    std::unique_ptr<QWidget> content;
    double width = 0, height = 0;
    // Card content gets 460 by 132 points (minWidth by panelHeight); glass content gets 380 by 84.
    if (chosen == Style::card) {
        content = std::make_unique<QMDragHelperCardWidget>(QMDragHelperCard(showing, back));
        width = minWidth;
        height = panelHeight;
    } else {
        content = std::make_unique<QMDragHelperGlassWidget>(QMDragHelperGlass(showing, back));
        width = glassWidth;
        height = glassHeight;
    }
    style = chosen;
    auto made = QMDragHelperPanel::make(std::move(content), width, height, skin);
    // For example, the Screen Recording pane and the name "Example" give "Allow Screen Recording
    // for Example".
    const std::string panelTitle = "Allow " + paneTitle + " for " + name;
    made->setTitle(panelTitle);
    made->accessibilityLabel = panelTitle;
    if (QWidget* host = made->host()) host->setWindowTitle(QString::fromStdString(panelTitle));

    // The controller's fields are set only after the new panel is fully built; the old showing was
    // already hidden above.
    panel = std::move(made);
    model = std::move(showing);
    pane = p.pane;
    probe = p.probe;
    onGranted = p.onGranted;
    // Kept until putOnScreen() takes it, which happens when the panel first goes on screen.
    pendingArrival = p.arrival;
    // The follow state restarts for this showing: its start time, no System Settings sighting yet,
    // zero ticks and no confirmation under way.
    shownAt = platform::Clock::monotonic();
    lastSeenSettings.reset();
    ticks = 0;
    confirming = false;

    // One follow step runs now instead of waiting for the first 0.2 s timer interval.
    tick();
    // The first step may already have ended the showing (a probe that answers at once still
    // confirms first, so the panel stays; nothing here hides on the first step).
    if (!panel) return;
    // Keeps a single follow timer even if one is still registered.
    if (timer) platform::RunLoop::main().cancel(*timer);
    // A repeating 0.2 s timer (followInterval); it also reaches the controller through shared().
    timer = platform::RunLoop::main().addTimer(followInterval, true, [] { QMPermissionDragHelper::shared().tick(); });
}

void QMPermissionDragHelper::hide(Pane only) {
    // pane is optional, so nothing is hidden when no showing exists or a different pane is shown.
    if (pane == only) hide();
}

void QMPermissionDragHelper::confirmGranted(std::optional<Pane> ifFor) {
    if (!model || !panel || confirming) return;
    if (ifFor && pane != ifFor) return;
    // The flag blocks repeat calls until hide() clears it.
    confirming = true;
    // The granted action is copied here because hide() clears onGranted before the delayed step
    // would run it.
    const auto granted = onGranted;
    // The skins animate the granted turn (an ease-out of 0.25 s) from this change.
    model->setGranted(true);
    const std::shared_ptr<QMDragHelperModel> confirmed = model;
    platform::RunLoop::main().postAfter(grantShownFor, [confirmed, granted] {
        auto& helper = QMPermissionDragHelper::shared();
        // If the showing was hidden or replaced during the 1.6 s wait, model no longer equals the
        // captured pointer and the step does nothing.
        if (helper.model != confirmed) return;
        // The panel is hidden before the granted action runs, so the action can start a new
        // showing.
        helper.hide();
        if (granted && *granted) (*granted)();
    });
}

void QMPermissionDragHelper::putOnScreen() {
    // Without an arrival, the panel is simply shown fully opaque.
    if (!pendingArrival) {
        panel->setAlphaValue(1);
        panel->orderFrontRegardless();
        return;
    }
    landingArrival = std::move(pendingArrival);
    pendingArrival.reset();
    // Each arrival gets a new number. For example, steps queued with number 3 do nothing once a
    // later arrival has raised the count to 4.
    const int generation = ++arrivalGeneration;
    // Both the panel's alpha and the host window's opacity go to zero, so the panel is ordered
    // front without being visible.
    panel->setAlphaValue(0);
    if (QWidget* host = panel->host()) host->setWindowOpacity(0);
    panel->orderFrontRegardless();
    // On the next turn of the main loop, the caller's arrival gets the panel's frame and picture,
    // but only if this arrival is still current and its panel exists.
    platform::RunLoop::main().post([generation] {
        auto& helper = QMPermissionDragHelper::shared();
        if (generation != helper.arrivalGeneration || !helper.panel || !helper.landingArrival) return;
        // The arrival is taken out and cleared before it is called, so it runs at most once.
        const Arrival arrival = std::move(*helper.landingArrival);
        helper.landingArrival.reset();
        const platform::Rect frame = helper.panel->frame();
        arrival(frame, picture(*helper.panel));
    });
    // If the panel is still transparent after 0.9 s (arrivalFallback), it is faded in anyway.
    platform::RunLoop::main().postAfter(arrivalFallback, [generation] {
        auto& helper = QMPermissionDragHelper::shared();
        if (generation != helper.arrivalGeneration || !helper.panel) return;
        if (helper.panel->alphaValue() < 1) helper.revealAfterArrival();
    });
}

void QMPermissionDragHelper::revealAfterArrival() {
    // Returns early with no panel or an already opaque one, so the fallback and a caller's reveal
    // never both apply the fade.
    if (!panel || panel->alphaValue() >= 1) return;
    // The stand-in window keeps no alpha animation: the fade is recorded and its end state taken.
    panel->effects.push_back("fade in over 0.12");
    panel->setAlphaValue(1);
    if (QWidget* host = panel->host()) host->setWindowOpacity(1);
}

std::optional<QMPermissionDragHelper::Departure> QMPermissionDragHelper::departure() const {
    // Returns none while there is no panel or while it is hidden, for example while it is still
    // waiting for System Settings.
    if (!panel || !panel->isVisible()) return std::nullopt;
    return Departure{picture(*panel), panel->frame()};
}

std::optional<QImage> QMPermissionDragHelper::picture(const QMDragHelperPanel& of) {
    QWidget* host = of.host();
    // Returns none when there is no host, no direct child widgets, an empty size, or an image that
    // could not be allocated.
    if (!host) return std::nullopt;
    const auto children = host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (children.isEmpty()) return std::nullopt;
    // Polishing and activating the layout first gives the host its current size and child
    // placement, even when it has never been shown.
    host->ensurePolished();
    if (auto* layout = host->layout()) layout->activate();
    const QSize size = host->size();
    if (size.isEmpty()) return std::nullopt;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    // The image starts transparent, so any area the widgets do not paint stays clear in the
    // premultiplied image.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    host->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

}  // namespace murmelo
