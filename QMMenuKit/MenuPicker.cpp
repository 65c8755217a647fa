/*
 * Opens a picker's content in a frameless popup panel placed against a field, and closes it for
 * one of several reasons that it reports to the opener. QMAnchorReader keeps a mouse-transparent
 * child over the control, so the presenter can read that control's screen rectangle and window.
 * QMPopupPlacement chooses the panel frame from that rectangle and the screen's visible frame, in
 * coordinates whose y grows upward. QMPopupPresenter is one shared object holding at most one
 * panel: present closes any previous one as replaced, builds a QMPopupRootView around the content,
 * fades it in and installs observers; close tears this down and calls onClose last.
 * QMMenuPickerBase ties these together behind a painted QMFieldFace.
 */
#include "QMMenuKit/MenuPicker.h"

#include "QMMenuKit/PanelSurface.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace murmelo {

using platform::Rect;

// ---------------------------------------------------------------- close reasons

bool returnsFocus(QMPopupClose reason) { return reason == QMPopupClose::dismissed; }

// Escape arrives as dismissed with escaped set, and then nothing is committed; a closing parent
// window never commits.
bool commitsStagedDay(QMPopupClose reason, bool escaped) {
    switch (reason) {
    case QMPopupClose::outside:
    case QMPopupClose::ownField:
    case QMPopupClose::replaced: return true;
    case QMPopupClose::dismissed: return !escaped;
    case QMPopupClose::parentClosed: return false;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

const char* closeName(QMPopupClose reason) {
    switch (reason) {
    case QMPopupClose::dismissed: return "dismissed";
    case QMPopupClose::outside: return "outside";
    case QMPopupClose::ownField: return "ownField";
    case QMPopupClose::replaced: return "replaced";
    case QMPopupClose::parentClosed: return "parentClosed";
    }
    return "";
}

// ---------------------------------------------------------------- anchor

std::optional<Rect> QMAnchor::screenRect() const {
    // No view yields no rectangle, and present then reports the popup as dismissed straight away.
    if (!view) return std::nullopt;
    return platform::WidgetWindows::screenRect(view);
}

platform::AppWindow* QMAnchor::window() const { return view ? platform::WidgetWindows::windowOf(view) : nullptr; }

QMAnchorReader::QMAnchorReader(std::shared_ptr<QMAnchor> anchor, QWidget* control)
    : QWidget(control), anchor_(std::move(anchor)) {
    // Mouse transparency lets clicks reach the control. The filter on the control tracks its
    // resizes, and lower keeps the reader under the control's other children.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    anchor_->view = this;
    control->installEventFilter(this);
    follow();
    lower();
}

void QMAnchorReader::setInset(double inset) {
    inset_ = inset;
    follow();
}

void QMAnchorReader::follow() {
    if (QWidget* c = parentWidget()) {
        // The inset is rounded to whole pixels, so 2.5 becomes 3.
        const int i = int(std::lround(inset_));
        setGeometry(c->rect().adjusted(i, i, -i, -i));
    }
    anchor_->view = this;
}

bool QMAnchorReader::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's resizes move the reader, because its geometry is relative to the parent's
    // rect.
    if (watched == parentWidget() && event->type() == QEvent::Resize) follow();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- placement

namespace QMPopupPlacement {

bool opensBelow(const Rect& anchor, const Rect& visible, double panelHeight) {
    // Here y grows upward, so "below" is the room between the anchor's bottom and the screen's
    // bottom. The panel opens below when that room is larger, or when it holds the panel minus its
    // shadow margins. Example: below 300, above 500, a 340-high panel with 40 of margins needs
    // 300, so it still opens below.
    const double below = anchor.y - visible.y;
    const double above = (visible.y + visible.height) - (anchor.y + anchor.height);
    return below >= above || below >= panelHeight - 2 * shadowMargin;
}

Rect place(const Rect& anchor, const Rect& visible, Size fit, double minWidth) {
    const double margins = 2 * shadowMargin;
    const double want = std::max(minWidth, anchor.width);
    // The panel is at least as wide as its content. Otherwise the anchor or minWidth decides,
    // capped at maxSurface, and the result may not exceed the visible width plus the overhang on
    // both sides.
    double width = std::max(fit.width, std::min(want, maxSurface) + margins);
    width = std::min(width, visible.width + 2 * overhang);

    const double below = anchor.y - visible.y;
    const double above = (visible.y + visible.height) - (anchor.y + anchor.height);
    // The height cap is the larger free side less 12, clamped into [minCap, maxSurface], and the
    // panel is never taller than its content.
    const double avail = std::max(below, above) - 12;
    const double cap = std::clamp(avail, minCap, maxSurface);
    const double height = std::min(fit.height, cap + margins);

    // Opening below, the surface top (frame top minus shadowMargin) lands gap under the anchor's
    // bottom edge. Opening above, the surface bottom lands gap over the anchor's top.
    const double y = opensBelow(anchor, visible, height) ? anchor.y - gap - height + shadowMargin
                                                         : anchor.y + anchor.height + gap - shadowMargin;
    // The surface's left edge lines up with the anchor's left edge, pulled in to stay within the
    // visible frame plus overhang. The right-edge clamp comes last, so it wins when the panel is
    // too wide for both.
    double x = std::max(anchor.x - shadowMargin, visible.x - overhang);
    x = std::min(x, visible.x + visible.width + overhang - width);
    return Rect{x, y, width, height};
}

Rect refit(const Rect& panel, const Rect& visible, Size fit) {
    // The panel's top edge stays fixed and the panel grows or shrinks downward. The width never
    // shrinks, the surface may not fall below the screen's visible bottom, and the panel moves
    // left only when its right edge would pass the limit.
    const double top = panel.y + panel.height;
    const double width = std::max(panel.width, std::min(visible.width + 2 * overhang, fit.width));
    const double height = std::min(top - visible.y + shadowMargin, fit.height);
    const double x = std::min(panel.x, visible.x + visible.width + overhang - width);
    return Rect{x, top - height, width, height};
}

Rect visibleFrameFor(const Rect& windowFrame) {
    // The screen holding the window, else the main screen, else an empty rectangle.
    if (auto s = platform::Screens::containing(windowFrame)) return s->visibleFrame;
    if (auto m = platform::Screens::mainScreen()) return m->visibleFrame;
    return Rect{};
}

}  // namespace QMPopupPlacement

// ---------------------------------------------------------------- screen helpers

namespace {

double mainScreenTop() {
    // The main screen's top edge in upward-growing coordinates, which syncGeometry uses to flip y
    // for Qt.
    if (auto m = platform::Screens::mainScreen()) return m->frame.y + m->frame.height;
    return 0;
}

bool pointIn(const platform::Point& p, const Rect& r) {
    // Half-open on both axes, so a point on the right or top edge is outside.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// Compared against live windows, so a parent that has since closed is not used.
bool windowExists(const platform::AppWindow* w) {
    if (!w) return false;
    for (auto* known : platform::AppWindows::all())
        if (known == w) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- root view

namespace {
class SurfaceBorder : public QWidget {
public:
    explicit SurfaceBorder(QMPopupRootView* root) : QWidget(root), root_(root) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Drawn from a separate child that resizeEvent raises over the content, so the surface's
        // top layer covers the content's edges.
        root_->surface().paintAbove(p, root_->surfaceRect());
    }

private:
    QMPopupRootView* root_;
};
}  // namespace

QMPopupRootView::QMPopupRootView(QMResolved r, QWidget* content)
    : QWidget(nullptr), surface_(std::move(r)), content_(content) {
    // A tool window that takes no focus and has no frame; the panel window around it handles key
    // status.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    content_->setParent(this);
    border_ = new SurfaceBorder(this);
}

QSize QMPopupRootView::sizeHint() const {
    const double m = 2 * (QMPopupPlacement::shadowMargin + QMPopupPlacement::contentInset);
    // The content's size hint, bounded by its minimum and maximum sizes, plus shadow margin and
    // content inset on every side.
    const QSize c = content_ ? content_->sizeHint().expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize())
                             : QSize();
    return QSize(int(std::ceil(c.width() + m)), int(std::ceil(c.height() + m)));
}

QRectF QMPopupRootView::surfaceRect() const {
    const double m = QMPopupPlacement::shadowMargin;
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

void QMPopupRootView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    surface_.paintBelow(p, surfaceRect(), QMEnvironment::of(this).qmStaticRender);
}

void QMPopupRootView::resizeEvent(QResizeEvent*) {
    const double i = QMPopupPlacement::contentInset;
    // The content sits inside the surface by contentInset. The border covers the whole root and is
    // raised again on each resize to stay on top.
    if (content_) content_->setGeometry(surfaceRect().adjusted(i, i, -i, -i).toAlignedRect());
    border_->setGeometry(rect());
    border_->raise();
}

QImage qmRender(QWidget& w, double scale) {
    w.ensurePolished();
    // The image is sized in device pixels and carries the ratio, so painting uses logical
    // coordinates: 100 x 40 at scale 2 gives 200 x 80 pixels.
    QImage img(QSize(int(std::ceil(w.width() * scale)), int(std::ceil(w.height() * scale))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// ---------------------------------------------------------------- panel

QMPopupPanel::QMPopupPanel(Rect frame)
    : platform::AppWindow(frame, platform::WindowStyle::nonactivatingPanel, true, "QMPopupPanel") {
    setLevel(popUpMenuLevel);
    // The panel is not released when closed; the presenter's pointer decides its lifetime.
    setReleasedWhenClosed(false);
}

QMPopupPanel::~QMPopupPanel() {
    if (root_) {
        // The root is detached from the window before it is deleted.
        platform::WidgetWindows::detach(root_);
        delete root_.data();
    }
}

void QMPopupPanel::setRoot(QWidget* root) {
    root_ = root;
    platform::WidgetWindows::attach(root, this);
    syncGeometry();
}

void QMPopupPanel::setAlpha(double a) {
    setAlphaValue(a);
    // Offscreen windows have no opacity of their own; the record keeps it for them.
    if (root_ && QGuiApplication::platformName() != QLatin1String("offscreen")) root_->setWindowOpacity(a);
}

void QMPopupPanel::syncGeometry() {
    if (!root_) return;
    const Rect& f = frame();
    // Flips y from upward-growing screen space to Qt's downward space. With a main screen top of
    // 1080 and a frame at y 100 and height 300, Qt's top is 1080 − 100 − 300 = 680.
    root_->setGeometry(int(std::lround(f.x)), int(std::lround(mainScreenTop() - f.y - f.height)),
                       int(std::lround(f.width)), int(std::lround(f.height)));
}

// ---------------------------------------------------------------- presenter

QMPopupPresenter& QMPopupPresenter::shared() {
    static QMPopupPresenter p;
    return p;
}

// Returns null once the recorded parent window no longer exists.
platform::AppWindow* QMPopupPresenter::parent() const { return windowExists(parent_) ? parent_ : nullptr; }

QWidget* QMPopupPresenter::rootView() const { return panel_ ? panel_->root() : nullptr; }

int64_t QMPopupPresenter::present(const QMAnchor& anchor, const QMMenuStyle& style, QMColorScheme scheme,
                                  double minWidth, OnClose onClose, Content content) {
    assert(platform::RunLoop::isMainThread());
    platform::AppWindow* window = anchor.window();
    const auto rect = anchor.screenRect();
    // Without a window or a screen rectangle for the anchor nothing can be placed. The old popup
    // still closes as replaced and a token is still issued, but onClose hears dismissed at once,
    // so the opener can drop its open state.
    if (window && rect) return present(*rect, window, style, scheme, minWidth, std::move(onClose), std::move(content));
    close(QMPopupClose::replaced, std::nullopt);
    const int64_t token = ledger_.open();
    if (onClose) onClose(QMPopupClose::dismissed);
    return token;
}

int64_t QMPopupPresenter::present(Rect rect, platform::AppWindow* parent, const QMMenuStyle& style,
                                  QMColorScheme scheme, double minWidth, OnClose onClose, Content content) {
    assert(platform::RunLoop::isMainThread());
    close(QMPopupClose::replaced, std::nullopt);
    const int64_t token = ledger_.open();

    QMEnvironment env;
    env.qmMenuStyle = style;
    env.colorScheme = scheme;
    env.increasedContrast = platform::AccessibilityDisplay::shouldIncreaseContrast();
    // Without a content factory an empty widget stands in as the body.
    QWidget* body = content ? content() : new QWidget;
    auto* root = new QMPopupRootView(env.resolved(), body);
    // The environment is set on the root, so QMEnvironment::of in the content reads this style and
    // colour scheme.
    QMEnvironment::set(root, env);
    const QSize fit = root->sizeHint();

    // The visible frame comes from the parent window's screen, or from the anchor rectangle's when
    // there is no parent.
    const Rect visible = QMPopupPlacement::visibleFrameFor(parent ? parent->frame() : rect);
    const Rect frame = QMPopupPlacement::place(rect, visible, {double(fit.width()), double(fit.height())}, minWidth);

    panel_ = std::make_unique<QMPopupPanel>(frame);
    panel_->setRoot(root);
    if (parent) parent->addChildWindow(*panel_);
    if (platform::AccessibilityDisplay::shouldReduceMotion()) {
        panel_->setAlpha(1);
    } else {
        panel_->setAlpha(0);
        const double start = platform::Clock::monotonic();
        QMPopupPanel* faded = panel_.get();
        // Ticks about 60 times a second. The tick stops itself once a newer panel has replaced
        // this one. Alpha is elapsed time over fadeSeconds, so half the fade time gives 0.5, and
        // the timer stops at 1.
        fadeTimer_ = platform::RunLoop::main().addTimer(1.0 / 60, true, [this, start, faded] {
            if (panel_.get() != faded) return stopFade();
            const double a = std::min(1.0, (platform::Clock::monotonic() - start) / fadeSeconds);
            faded->setAlpha(a);
            if (a >= 1) stopFade();
        });
    }
    root->show();
    // The panel becomes key so that losing key status, from a click elsewhere, can be detected
    // below.
    panel_->makeKeyWindow();
    panel_->orderFront();

    parent_ = parent;
    anchorRect_ = rect;
    onClose_ = std::move(onClose);
    content_ = body;

    auto& nc = platform::NotificationCenter::defaultCenter();
    QMPopupPanel* shown = panel_.get();
    observers_.push_back(nc.addObserver(platform::Window::didResignKeyNotification,
                                        [this, shown, token](const platform::Notification& n) {
                                            if (n.objectAs<platform::Window*>() != shown) return;
                                            // A loss of key status with the pointer over the field
                                            // is reported as ownField, which lets the field
                                            // swallow that click instead of reopening. Any other
                                            // loss is reported as outside. The token keeps a late
                                            // notice from closing a newer popup.
                                            const bool onAnchor = anchorRect_ &&
                                                                  pointIn(platform::Screens::mouseLocation(), *anchorRect_);
                                            close(onAnchor ? QMPopupClose::ownField : QMPopupClose::outside, token);
                                        }));
    if (parent)
        observers_.push_back(nc.addObserver(platform::AppWindow::willCloseNotification,
                                            [this, parent, token](const platform::Notification& n) {
                                                if (n.objectAs<platform::AppWindow*>() != parent) return;
                                                // Closing the parent window closes the popup as
                                                // parentClosed.
                                                close(QMPopupClose::parentClosed, token);
                                            }));
    return token;
}

void QMPopupPresenter::dismiss(int64_t token) { close(QMPopupClose::dismissed, token); }

void QMPopupPresenter::stopFade() {
    if (fadeTimer_) platform::RunLoop::main().cancel(fadeTimer_);
    fadeTimer_ = 0;
}

void QMPopupPresenter::close(QMPopupClose reason, std::optional<int64_t> token) {
    assert(platform::RunLoop::isMainThread());
    // A token that ledger_ does not own is ignored, so a stale observer or dismiss cannot close a
    // newer popup.
    if (!ledger_.owns(token)) return;
    if (!panel_) return;
    auto& nc = platform::NotificationCenter::defaultCenter();
    // Observers go first, so ordering the panel out cannot re-enter close through its own
    // resign-key notice.
    for (auto t : observers_) nc.removeObserver(t);
    observers_.clear();
    stopFade();
    platform::AppWindow* parent = this->parent();
    if (parent) parent->removeChildWindow(*panel_);
    panel_->orderOut();
    if (panel_->root()) panel_->root()->hide();
    // The panel goes away on a later turn of the loop: this close may run inside one of its own
    // notices, or inside the content's key handling.
    std::shared_ptr<QMPopupPanel> retired(panel_.release());
    platform::RunLoop::main().post([retired] {});
    anchorRect_.reset();
    content_ = nullptr;
    // Only a dismissal returns key status to the parent, as returnsFocus describes.
    if (reason == QMPopupClose::dismissed && parent) parent->makeKeyWindow();
    parent_ = nullptr;
    // The callback is moved out and cleared before it runs, so it can present a new popup without
    // that popup's onClose being wiped afterwards.
    OnClose owner = std::move(onClose_);
    onClose_ = nullptr;
    if (owner) owner(reason);
}

void QMPopupPresenter::refit() {
    assert(platform::RunLoop::isMainThread());
    if (!panel_ || !panel_->root()) return;
    QWidget* root = panel_->root();
    // adjustSize first, so the root's hint reflects content that has changed size since present.
    root->adjustSize();
    const QSize fit = root->sizeHint();
    const Rect visible = QMPopupPlacement::visibleFrameFor(panel_->frame());
    panel_->setFrame(QMPopupPlacement::refit(panel_->frame(), visible, {double(fit.width()), double(fit.height())}));
    panel_->syncGeometry();
    root->update();
}

// ---------------------------------------------------------------- field face

QMFieldFace::QMFieldFace(std::string text, bool placeholder, std::optional<QMGlyph> leading,
                         std::optional<QMGlyph> trailing, bool open, bool focused, bool disabled, QWidget* parent)
    : QWidget(parent), text(std::move(text)), placeholder(placeholder), leading(leading), trailing(trailing),
      open(open), focused(focused), disabled(disabled) {
    setAttribute(Qt::WA_TranslucentBackground);
}

// haloRoom on every side leaves space for the 6 px focus halo outside the field.
QRectF QMFieldFace::fieldRect() const { return QRectF(rect()).adjusted(haloRoom, haloRoom, -haloRoom, -haloRoom); }

QSize QMFieldFace::sizeHint() const {
    const QFontMetricsF m(qmSystemFont(fontSize));
    // 11 of left and 10 of right padding around the text, plus 16 and 8 of gap for each glyph; the
    // height is at least minHeight.
    double w = 11 + m.horizontalAdvance(QString::fromStdString(text)) + 10;
    if (leading) w += 16 + 8;
    if (trailing) w += 8 + 16;
    const double h = std::max(minHeight, 8 + std::ceil(m.height()) + 8);
    return QSize(int(std::ceil(w + 2 * haloRoom)), int(std::ceil(h + 2 * haloRoom)));
}

QSize QMFieldFace::minimumSizeHint() const { return QSize(int(2 * haloRoom + 40), int(minHeight + 2 * haloRoom)); }

void QMFieldFace::paintFace(QPainter& outer, const QRectF& field) const {
    // A disabled face is drawn at 0.55 opacity.
    qmPaintWithOpacity(outer, field, disabled ? 0.55 : 1.0, [&](QPainter& p) { paintFaceOpaque(p, field); });
}

void QMFieldFace::paintFaceOpaque(QPainter& p, const QRectF& field) const {
    const QMResolved r = QMEnvironment::of(this).resolved();
    const auto& t = r.t;
    // The field lights up in accent colours while its popup is open or it has focus.
    const bool lit = open || focused;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(field, t.radius, t.radius);
    p.fillPath(shape, t.panel.qcolor());
    const double lw = r.lineWidth();
    QPainterPath inner;
    inner.addRoundedRect(field.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2), t.radius - lw / 2, t.radius - lw / 2);
    p.strokePath(inner, QPen((lit ? t.accent : r.line()).qcolor(), lw));
    if (lit) p.strokePath(shape, QPen(t.accentSoft.qcolor(), 6));

    // The same 11 / 10 horizontal and 8 vertical insets that sizeHint measures.
    QRectF row = field.adjusted(11, 8, -10, -8);
    if (leading) {
        QMGlyphs::draw(p, *leading, QRectF(row.left(), row.center().y() - 8, 16, 16), 2, t.muted.qcolor());
        row.setLeft(row.left() + 16 + 8);
    }
    if (trailing) {
        const QRectF g(row.right() - 16, row.center().y() - 8, 16, 16);
        p.save();
        // An open field turns its down chevron 180° about the glyph's centre, so it points up.
        if (open && *trailing == QMGlyph::chevronDown) {
            p.translate(g.center());
            p.rotate(180);
            p.translate(-g.center());
        }
        QMGlyphs::draw(p, *trailing, g, 2, t.muted.qcolor());
        p.restore();
        row.setRight(row.right() - 16 - 8);
    }
    const QFont font = qmSystemFont(fontSize);
    p.setFont(font);
    p.setPen((placeholder ? t.muted : t.ink).qcolor());
    // Text too long for what the glyphs leave is cut with an ellipsis.
    p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(QString::fromStdString(text), Qt::ElideRight, row.width()));
    p.restore();
}

void QMFieldFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFace(p, fieldRect());
}

// ---------------------------------------------------------------- picker

QMMenuPickerBase::QMMenuPickerBase(std::string label, int searchThreshold, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), searchThreshold_(searchThreshold),
      anchor_(std::make_shared<QMAnchor>()) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // The face starts with the label as placeholder text. It is mouse-transparent so the picker
    // gets clicks.
    face_ = new QMFieldFace(label_, true, std::nullopt, QMGlyph::chevronDown, false, false, false, this);
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    reader_ = new QMAnchorReader(anchor_, this);
    // The inset drops the halo room, so the anchor rectangle is the visible field.
    reader_->setInset(QMFieldFace::haloRoom);
    setAccessibleName(QString::fromStdString(label_));
    setAccessibleDescription(QString::fromStdString(accessibilityHint()));
}

QMMenuPickerBase::~QMMenuPickerBase() {
    *alive_ = false;  // the close below must not report back into a half-destroyed picker
    // A pending swallow timer is cancelled; its QPointer would stop it anyway.
    if (swallowTimer_) platform::RunLoop::main().cancel(swallowTimer_);
    // The popup still open is closed as dismissed, and alive_ keeps its callback from calling
    // closed.
    if (open_) QMPopupPresenter::shared().close(QMPopupClose::dismissed, popup_);
}

QSize QMMenuPickerBase::sizeHint() const { return face_->sizeHint(); }

void QMMenuPickerBase::resizeEvent(QResizeEvent*) { face_->setGeometry(rect()); }

void QMMenuPickerBase::refreshFace() {
    const auto c = currentLabel();
    face_->text = c ? *c : label_;
    face_->placeholder = !c;
    face_->open = open_;
    face_->focused = focused_;
    face_->disabled = !isEnabled();
    face_->update();
}

std::string QMMenuPickerBase::accessibilityValue() const {
    const auto c = currentLabel();
    return c ? *c : qmText("None");
}

void QMMenuPickerBase::accessibilityIncrement() {
    if (isEnabled()) step(1);
}

void QMMenuPickerBase::accessibilityDecrement() {
    if (isEnabled()) step(-1);
}

void QMMenuPickerBase::activate() {
    // After a close with ownField, the same click's release still reaches activate. Swallowing
    // that one activation keeps the field from reopening at once.
    if (swallowTap_) {
        swallowTap_ = false;
        return;
    }
    setOpen(!open_);
}

void QMMenuPickerBase::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    refreshFace();
    auto& presenter = QMPopupPresenter::shared();
    if (!open) {
        // The presenter's close runs the callback, which calls closed(dismissed) and returns focus
        // to the field.
        presenter.close(QMPopupClose::dismissed, popup_);
        return;
    }
    // A widget that was never shown has its size but not yet its children's: lay them out now.
    face_->setGeometry(rect());
    reader_->setInset(QMFieldFace::haloRoom);
    const QMEnvironment env = QMEnvironment::of(this);
    // The callback holds its own copy of alive_, so it can test it after the picker is gone.
    std::shared_ptr<bool> alive = alive_;
    popup_ = presenter.present(
        *anchor_, env.qmMenuStyle, env.colorScheme, minPopupWidth,
        [this, alive](QMPopupClose reason) {
            if (*alive) closed(reason);
        },
        [this] { return makeList(); });
}

void QMMenuPickerBase::closed(QMPopupClose reason) {
    open_ = false;
    if (reason == QMPopupClose::ownField) {
        // The swallow lasts swallowSeconds. The QPointer makes a timer that outlives the picker do
        // nothing.
        swallowTap_ = true;
        if (swallowTimer_) platform::RunLoop::main().cancel(swallowTimer_);
        QPointer<QMMenuPickerBase> self(this);
        swallowTimer_ = platform::RunLoop::main().postAfter(swallowSeconds, [self] {
            if (!self) return;
            self->swallowTap_ = false;
            self->swallowTimer_ = 0;
        });
    }
    if (reason == QMPopupClose::dismissed) {
        // Only a dismissal puts focus back on the field.
        focused_ = true;
        setFocus();
    }
    refreshFace();
}

void QMMenuPickerBase::mouseReleaseEvent(QMouseEvent* e) {
    QPainterPath hit;
    const double r = QMEnvironment::of(this).resolved().t.radius;
    const double h = QMFieldFace::haloRoom;
    // Only releases inside the rounded field count; the halo area and its corners are ignored.
    hit.addRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), r, r);
    if (isEnabled() && hit.contains(e->position())) activate();
}

void QMMenuPickerBase::keyPressEvent(QKeyEvent* e) {
    // Space toggles the popup; other keys go to QWidget's default handling.
    if (e->key() == Qt::Key_Space && isEnabled()) {
        activate();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void QMMenuPickerBase::focusInEvent(QFocusEvent*) {
    focused_ = true;
    refreshFace();
}

void QMMenuPickerBase::focusOutEvent(QFocusEvent*) {
    focused_ = false;
    refreshFace();
}

void QMMenuPickerBase::changeEvent(QEvent* e) {
    // Enabling or disabling repaints the face at its matching opacity.
    if (e->type() == QEvent::EnabledChange) refreshFace();
    QWidget::changeEvent(e);
}

}  // namespace murmelo
