/*
 * Builds and places the windows a kit dialog stands in. hostView wraps a card in DialogHostView,
 * whose environment carries only the given style and scheme. mount sizes a popup panel from that
 * view and places it in the visible frame; over a parent it also adds a dim window that passes key
 * focus back to the panel. unmount reverses these steps and returns the keyboard to the parent.
 * Screen rectangles use a y that grows upward, so Qt widgets are placed by flipping against the
 * main screen's top edge.
 */
#include "QMMenuKit/DialogWindows.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"

namespace murmelo {

using platform::Rect;

QColor qmDimColor() { return QColor::fromRgbF(12 / 255.f, 17 / 255.f, 23 / 255.f, 0.52f); }

// Translucent, so the alpha of the dim colour lets the parent show through.
QMDialogBackdrop::QMDialogBackdrop(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void QMDialogBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), qmDimColor());
}

namespace {
double mainScreenTop() {
    // The main screen's top edge in screen space, its y plus its height; 0 when there is no main
    // screen.
    if (auto m = platform::Screens::mainScreen()) return m->frame.y + m->frame.height;
    return 0;
}

bool contains(const Rect& r, const platform::Point& p) {
    // Half-open: points on the right and top edges fall outside.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// A Qt top-level widget kept at its window record's frame (screen space grows upwards, Qt's downwards).
void follow(QWidget* w, const Rect& f) {
    // Example: a main screen top of 900 with a frame at y 100 and height 200 gives a Qt y of 900 -
    // 100 - 200 = 600.
    w->setGeometry(int(std::lround(f.x)), int(std::lround(mainScreenTop() - f.y - f.height)), int(std::lround(f.width)),
                   int(std::lround(f.height)));
}

// The card's host: the card centred in a 544-point column with its shadow room around it.
class DialogHostView : public QWidget {
public:
    DialogHostView(QMDialogContent content, std::function<void(const QMDialogResult&)> onResult)
        : card_(new QMDialogCard(std::move(content), std::move(onResult), this)) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    QMDialogCard* card() const { return card_; }
    QSize sizeHint() const override {
        const QSize c = card_->sizeHint();
        // Always 544 wide; the height is the card's hint plus the shadow room above and below, so
        // a card of 200 gives 304.
        return QSize(int(QMDialogWindows::hostWidth), c.height() + int(2 * QMDialogCard::shadowRoom));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const double room = QMDialogCard::shadowRoom;
        // The card width is capped at maxWidth and then centred, so a 440 card in the 544 host
        // sits at x 52.
        const double w = std::min<double>(card_->sizeHint().width(), QMDialogCard::maxWidth);
        // The height never goes below 0, even when the host is shorter than twice the shadow room.
        card_->setGeometry(int(std::lround((width() - w) / 2)), int(room), int(w),
                           std::max(0, height() - int(2 * room)));
    }

private:
    QMDialogCard* card_;
};
}  // namespace

QMDimWindow::QMDimWindow(Rect contentRect)
    : platform::AppWindow(contentRect, platform::WindowStyle::borderless, false, "QMDimWindow"),
      backdrop_(std::make_unique<QMDialogBackdrop>()) {
    keyTarget_ = nullptr;
    setReleasedWhenClosed(false);
    platform::WidgetWindows::attach(backdrop_.get(), this);
    // Places the backdrop on the window frame now; cover() moves it later.
    follow(backdrop_.get(), frame());
}

QMDimWindow::~QMDimWindow() { platform::WidgetWindows::detach(backdrop_.get()); }

platform::AppWindow* QMDimWindow::keyTarget() const {
    return platform::AppWindows::exists(keyTarget_) ? keyTarget_ : nullptr;
}

void QMDimWindow::cover(const Rect& frame) {
    setFrame(frame);
    follow(backdrop_.get(), frame);
    backdrop_->update();
}

void QMDimWindow::becomeKey() {
    platform::AppWindow::becomeKey();
    platform::AppWindow* target = keyTarget();
    if (!target) return;
    // Later, not inside becoming key: the window server is still handing the key over right now.
    platform::RunLoop::main().post([target] {
        // Checked again on that turn, because the target may have closed in between.
        if (platform::AppWindows::exists(target)) target->makeKeyWindow();
    });
}

namespace QMDialogWindows {

QWidget* hostView(QMDialogContent content, const QMMenuStyle& style, QMColorScheme scheme,
                  std::function<void(const QMDialogResult&)> onResult) {
    auto* view = new DialogHostView(std::move(content), std::move(onResult));
    QMEnvironment env;  // the card's own window: only the style and the scheme come with it
    env.qmMenuStyle = style;
    env.colorScheme = scheme;
    QMEnvironment::set(view, env);
    return view;
}

Rect visibleFrame(const platform::AppWindow* parent) {
    // The parent's screen wins only when some screen contains its frame; otherwise the lookup
    // falls through to the pointer.
    if (parent)
        if (auto s = platform::Screens::containing(parent->frame())) return s->visibleFrame;
    const platform::Point mouse = platform::Screens::mouseLocation();
    for (const auto& s : platform::Screens::all())
        if (contains(s.frame, mouse)) return s.visibleFrame;
    if (auto m = platform::Screens::mainScreen()) return m->visibleFrame;
    return Rect{0, 0, 1200, 800};
}

Rect place(double width, double height, const Rect& R, const Rect& V) {
    // Centred on R, then clamped into V; when the panel is wider than V, the min wins and the
    // panel ends flush with V's right edge.
    double x = R.x + R.width / 2 - width / 2;
    x = std::max(x, V.x);
    x = std::min(x, V.x + V.width - width);
    // Adding the share of R's height moves the panel up, because y grows upward. With R at y 0 and
    // 800 high and a panel 300 high: 400 - 150 + 64 = 314, then kept between V.y + 20 and V's top
    // - 20 - 300.
    double y = R.y + R.height / 2 - height / 2 + aboveCentre * R.height;
    y = std::max(y, V.y + edgeRoom);
    y = std::min(y, V.y + V.height - edgeRoom - height);
    return Rect{x, y, width, height};
}

Mounted mount(QWidget* view, platform::AppWindow* parent, bool childOfParent, int level) {
    const Rect V = visibleFrame(parent);
    const QSize fit = view->sizeHint();
    const double width = fit.width();
    // Only the height is capped, at 40 points less than the visible frame; the width stays the
    // host's.
    const double height = std::min<double>(fit.height(), V.height - 40);
    Mounted m;
    // The origin here is temporary; setFrame below replaces it with the placed frame.
    m.panel = std::make_unique<QMPopupPanel>(Rect{0, 0, width, height});
    m.panel->setReleasedWhenClosed(false);
    m.panel->setLevel(level);
    // Centring reference: the parent's frame, else the visible frame itself.
    const Rect R = parent ? parent->frame() : V;
    m.panel->setFrame(place(width, height, R, V));
    m.panel->setRoot(view);
    if (parent) {
        m.dim = std::make_unique<QMDimWindow>(parent->frame());
        // A click on the dimmed parent makes the dim window key, and it hands the keyboard back to
        // this panel.
        m.dim->setKeyTarget(m.panel.get());
        parent->addChildWindow(*m.dim);
        m.dim->orderFront();
        m.dim->backdrop()->show();
        if (childOfParent) parent->addChildWindow(*m.panel);  // ordered above the dim window: added after it
    }
    m.panel->makeKeyAndOrderFront();
    view->show();
    return m;
}

void unmount(QMPopupPanel& panel, QMDimWindow* dim, platform::AppWindow* parent) {
    // Each parent step is skipped when the parent is gone.
    const bool hasParent = platform::AppWindows::exists(parent);
    if (dim) {
        if (hasParent) parent->removeChildWindow(*dim);
        dim->orderOut();
        dim->backdrop()->hide();
    }
    if (hasParent) parent->removeChildWindow(panel);
    panel.orderOut();
    if (panel.root()) panel.root()->hide();
    // The keyboard goes back to the parent last, after both windows are ordered out.
    if (hasParent) parent->makeKeyWindow();
}

QMDialogCard* cardOf(const QMPopupPanel& panel) {
    // None when the panel's root is not a view made by hostView.
    auto* host = dynamic_cast<DialogHostView*>(panel.root());
    return host ? host->card() : nullptr;
}

}  // namespace QMDialogWindows
}  // namespace murmelo
