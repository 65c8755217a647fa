/*
 * Builds the off-screen delivery window with its plain text view, reads and writes the view's
 * content as UTF-8, and counts characters as grapheme clusters rather than bytes or UTF-16 units.
 */
#include "app/delivery-tests/DeliveryWindow.h"

#include "format/UnicodeText.h"
#include "platform/QtApp.h"
#include "platform/WidgetWindows.h"

#include <QPlainTextEdit>

namespace murmelo {

DeliveryWindow::DeliveryWindow(double width, double height, const std::string& title) {
    platform::QtApp::ensure(false);
    window_ = std::make_unique<platform::AppWindow>(platform::Rect{-30000, -30000, width, height},
                                                    platform::WindowStyle::titled);
    window_->setTitle(title);
    view_ = new QPlainTextEdit();
    view_->resize(static_cast<int>(width), static_cast<int>(height));
    view_->setWindowTitle(QString::fromStdString(title));
    platform::WidgetWindows::attach(view_, window_.get());
    // Front regardless of the active application, key, the view first responder: no activation.
    window_->orderFront();
    view_->setFocus(Qt::OtherFocusReason);
    window_->makeKeyWindow();
}

DeliveryWindow::~DeliveryWindow() {
    // The view is detached before it is deleted, and window_ is destroyed only after this body
    // runs, so the window outlives the view it holds.
    platform::WidgetWindows::detach(view_);
    delete view_;
}

std::string DeliveryWindow::text() const { return view_->toPlainText().toStdString(); }

void DeliveryWindow::setText(const std::string& text) { view_->setPlainText(QString::fromStdString(text)); }

size_t DeliveryWindow::characters() const { return characterCount(text()); }

void DeliveryWindow::orderOut() { window_->orderOut(); }

// An accented letter written as base plus combining mark, or an emoji, counts as one here although
// it spans several bytes.
size_t characterCount(const std::string& text) { return unicode_text::graphemes(text).size(); }

}  // namespace murmelo
