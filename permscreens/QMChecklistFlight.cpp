/*
 * Runs picture flights. fly builds a non-activating panel whose FlightView paints the start
 * picture and, when given, the end picture. It files a Flight under a fresh id in the live map and
 * drives it with a repeating main-loop timer that calls step, which maps elapsed clock time
 * through curve to a fraction k and interpolates frame, cross-fade and optional fade. A posted
 * land takes the flight out, cancels its timer, takes a last step, closes the panel, deletes it on
 * a later turn and runs the completion. flyOut, returnHome and arrivalFor wrap fly for the drag
 * helper's two directions.
 */
#include "permscreens/QMChecklistFlight.h"

#include "permscreens/QMDragCompanion.h"
#include "permissions/QMWizardConfiguration.h"
#include "permscreens/QMWizardHost.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Clock.h"
#include "platform/WidgetWindows.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {
// The content of a flight panel: the start picture, and the end picture above it, each at its
// opacity, stretched to the panel and clipped to its rounded corners.
class FlightView : public QWidget {
public:
    // The translucent background keeps the area outside the rounded clip see-through.
    explicit FlightView(const QMFlightPanel& panel) : panel_(panel) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), QMChecklistFlight::cornerRadius, QMChecklistFlight::cornerRadius);
        p.setClipPath(clip);
        // The start picture goes down first and the end picture over it; without an end picture
        // startOpacity stays 1, because step changes the opacities only when an end picture
        // exists.
        p.setOpacity(panel_.startOpacity);
        p.drawImage(QRectF(rect()), panel_.startPicture());
        if (panel_.endPicture()) {
            p.setOpacity(panel_.endOpacity);
            p.drawImage(QRectF(rect()), *panel_.endPicture());
        }
    }

private:
    // The panel owns this view through content_, so the reference stays valid for the view's life.
    const QMFlightPanel& panel_;
};

// Each field moves linearly by k; e.g. x from 0 to 100 at k = 0.25 gives 25, and k = 1 gives `b`
// exactly.
platform::Rect lerp(const platform::Rect& a, const platform::Rect& b, double k) {
    return {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.width + (b.width - a.width) * k,
            a.height + (b.height - a.height) * k};
}
}  // namespace

QMFlightPanel::QMFlightPanel(platform::Rect contentRect, QImage start, std::optional<QImage> end)
    : platform::AppWindow(contentRect, platform::WindowStyle::nonactivatingPanel, true, panelClassName),
      start_(std::move(start)),
      end_(std::move(end)) {
    setLevel(3);
    platform::Window::level = 3;
    fullScreenAuxiliary = true;
    // Not released on close: the flight's unique_ptr, and later the posted delete, own the panel.
    setReleasedWhenClosed(false);
    content_ = std::make_unique<FlightView>(*this);
    content_->setAttribute(Qt::WA_ShowWithoutActivating);
    content_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                             Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    // The content starts at the from-rectangle's size rounded to whole pixels; step resizes it
    // each frame.
    content_->resize(int(std::lround(contentRect.width)), int(std::lround(contentRect.height)));
    platform::WidgetWindows::attach(content_.get(), this);
}

// Detached while content_ still exists, before the member destructor frees it.
QMFlightPanel::~QMFlightPanel() { platform::WidgetWindows::detach(content_.get()); }

int QMChecklistFlight::nextID = 0;

std::map<int, QMChecklistFlight::Flight>& QMChecklistFlight::live() {
    // Never destroyed: a flight still in the air at exit must not outlive the application object.
    static auto* flights = new std::map<int, Flight>();
    return *flights;
}

bool QMChecklistFlight::skipsMotion() { return platform::AccessibilityDisplay::shouldReduceMotion(); }

double QMChecklistFlight::curve(double t) {
    // Written as !(t > 0) so NaN and negative inputs both give 0.
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    // x(s) and y(s) of the Bézier from (0,0) to (1,1) with control points (0.2,0.8) and (0.2,1.0).
    auto bez = [](double s, double p1, double p2) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Sixty halvings narrow [0, 1] to about 2^-60, far below any visible difference, before y is
    // read at the found s.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {  // x(s) rises monotonically: bisect for x(s) = t
        const double mid = (lo + hi) / 2;
        (bez(mid, 0.2, 0.2) < t ? lo : hi) = mid;
    }
    return bez((lo + hi) / 2, 0.8, 1.0);
}

void QMChecklistFlight::step(Flight& f) {
    const double elapsed = platform::Clock::monotonic() - f.startedAt;
    // A zero duration gives k = 1, so the panel jumps straight to `to`.
    const double k = f.duration > 0 ? curve(elapsed / f.duration) : 1;
    const platform::Rect frame = lerp(f.from, f.to, k);
    f.panel->setFrame(frame);
    if (f.panel->endPicture()) {
        f.panel->startOpacity = 1 - k;
        f.panel->endOpacity = k;
    }
    // With fadeAtEnd the alpha runs from 1 down to fadedOpacity: k = 0.5 gives 1 - 0.8 × 0.5 =
    // 0.6, and k = 1 gives 0.2.
    if (f.fadeAtEnd) f.panel->setAlphaValue(1 + (fadedOpacity - 1) * k);
    QWidget* content = f.panel->content();
    // Width and height are rounded and kept at least 1 pixel each.
    content->setGeometry(content->x(), content->y(), std::max(1, int(std::lround(frame.width))),
                         std::max(1, int(std::lround(frame.height))));
    // The content widget takes the panel's alpha as its window opacity, so the fade shows on
    // screen.
    content->setWindowOpacity(f.panel->alphaValue());
    content->update();
}

int QMChecklistFlight::fly(platform::Rect from, platform::Rect to, QImage start, std::optional<QImage> end,
                           double duration, bool fadeAtEnd, std::function<void()> completion) {
    auto panel = std::make_unique<QMFlightPanel>(from, std::move(start), std::move(end));
    panel->orderFront();  // without activating the app
    // Ids only grow, so a landed flight's id is never reused by a later flight.
    const int id = nextID++;
    Flight flight;
    flight.from = from;
    flight.to = to;
    flight.duration = std::max(0.0, duration);
    flight.fadeAtEnd = fadeAtEnd;
    flight.startedAt = platform::Clock::monotonic();
    flight.done = std::move(completion);
    flight.panel = std::move(panel);
    // The repeating 60 Hz tick captures the id, not the flight, and looks it up each time, so a
    // tick after the landing finds nothing and does nothing.
    flight.frameTimer = platform::RunLoop::main().addTimer(1.0 / 60, true, [id] {
        if (auto it = live().find(id); it != live().end()) step(it->second);
    });
    auto& placed = live().emplace(id, std::move(flight)).first->second;
    // One step before showing places the panel at `from` with its starting opacities.
    step(placed);
    placed.panel->content()->show();
    // The landing is posted for the clamped duration plus landingDelay; e.g. 0.36 s for flyOut
    // lands at 0.38 s.
    platform::RunLoop::main().postAfter(std::max(0.0, duration) + landingDelay, [id] { land(id); });
    return id;
}

void QMChecklistFlight::land(int id) {
    auto it = live().find(id);
    if (it == live().end()) return;
    // The flight leaves the map before anything else runs, so a second land for the same id, or a
    // tick, finds nothing, and the completion may start new flights.
    Flight flight = std::move(it->second);
    live().erase(it);
    if (flight.frameTimer) platform::RunLoop::main().cancel(*flight.frameTimer);
    // The last step uses the current time, which at the posted landing is past the duration, so k
    // is normally 1 and the panel sits at `to`.
    step(flight);
    flight.panel->content()->hide();
    flight.panel->orderOut();
    flight.panel->close();
    // The panel goes with its last reference on the next turn, never inside a caller's frame.
    QMFlightPanel* closed = flight.panel.release();
    platform::RunLoop::main().post([closed] { delete closed; });
    if (flight.done) flight.done();
}

size_t QMChecklistFlight::liveCount() { return live().size(); }

std::vector<int> QMChecklistFlight::liveIDs() {
    std::vector<int> ids;
    for (const auto& entry : live()) ids.push_back(entry.first);
    return ids;
}

QMFlightPanel* QMChecklistFlight::panel(int id) {
    auto it = live().find(id);
    if (it == live().end()) return nullptr;
    // Stepped first, so callers see the frame and opacities for the current time rather than the
    // last tick's.
    step(it->second);
    return it->second.panel.get();
}

void QMChecklistFlight::flyOut(std::optional<QImage> row, std::optional<platform::Rect> from,
                               std::optional<QImage> strip, platform::Rect to) {
    auto reveal = [] { QMPermissionDragHelper::shared().revealAfterArrival(); };
    // Under reduced motion, or missing the picture or the start frame, the helper is revealed at
    // once instead of after a flight.
    if (skipsMotion() || !row || row->isNull() || !from) {
        reveal();
        return;
    }
    // The helper's strip picture becomes the end picture, so the row cross-fades into it; reveal
    // is the completion.
    fly(*from, to, std::move(*row), std::move(strip), outDuration, false, reveal);
}

void QMChecklistFlight::returnHome(std::optional<platform::Rect> to, const std::string& permissionID) {
    const auto departure = QMPermissionDragHelper::shared().departure();
    QMDragCompanion::shared().hide(permissionID);
    if (skipsMotion() || !departure || !departure->picture || departure->picture->isNull() || !to) return;
    // No end picture and no completion: the picture only moves and fades to fadedOpacity.
    fly(departure->frame, *to, *departure->picture, std::nullopt, homeDuration, true, {});
}

QMPermissionDragHelper::Arrival QMChecklistFlight::arrivalFor(std::optional<QImage> rowPicture,
                                                              std::optional<platform::Rect> rowViewFrame) {
    // The row picture is captured now, while the frame conversion through screenRect runs only
    // when the arrival fires; an empty screenRect or missing frame leaves `from` unset and flyOut
    // skips the flight.
    return [rowPicture = std::move(rowPicture), rowViewFrame](platform::Rect frame, const std::optional<QImage>& picture) {
        const auto from = rowViewFrame && QMWizardHost::screenRect ? QMWizardHost::screenRect(*rowViewFrame) : std::nullopt;
        flyOut(rowPicture, from, picture, frame);
    };
}

}  // namespace murmelo
