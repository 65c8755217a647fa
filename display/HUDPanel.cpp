#include "display/HUDPanel.h"

#include <cmath>

namespace murmelo {

namespace {
int whole(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

HUDPanel::HUDPanel(const Rect& contentRect, bool resizable)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      record_(std::make_shared<platform::AppWindow>(
          contentRect, platform::WindowStyle::nonactivatingPanel | (resizable ? platform::WindowStyle::resizable : 0),
          true, "HUDPanel")) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    QWidget::resize(whole(contentRect.width), whole(contentRect.height));
}

HUDPanel::~HUDPanel() {
    if (record_->isVisible()) record_->orderOut();
}

void HUDPanel::setFrame(const Rect& r) {
    // Land any frame animation where it stands, so the record's frame is the one set here.
    record_->platform::Window::setFrame(record_->frame());
    QWidget::resize(whole(r.width), whole(r.height));
    // A hidden widget gets its resize event only when shown: the content follows here at once.
    if (content_) content_->setGeometry(0, 0, width(), height());
    record_->setFrame(r);
}

void HUDPanel::setContent(QWidget* view) {
    content_ = view;
    if (!view) return;
    view->setParent(this);
    view->setGeometry(0, 0, width(), height());
    view->show();
}

void HUDPanel::resizeEvent(QResizeEvent*) {
    if (content_) content_->setGeometry(0, 0, width(), height());
}

void HUDPanel::orderFront() {
    record_->orderFront();
    if (!isVisible()) QWidget::show();
}

void HUDPanel::orderOut() {
    record_->orderOut();
    if (isVisible()) QWidget::hide();
}

void HUDPanel::setContentSize(Size s) {
    const Rect f = frame();
    setFrame({f.x, f.y, s.width, s.height});
}

}  // namespace murmelo
