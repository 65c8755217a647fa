#pragma once
// The window the delivery tests type into: titled, far off every screen (its content at x = y =
// -30000), with a plain text view filling it. It is made key and its view first responder without
// activating the application, so keys posted to this process land in the view.
#include "platform/AppWindow.h"

#include <memory>
#include <string>

class QPlainTextEdit;

namespace murmelo {

class DeliveryWindow {
public:
    DeliveryWindow(double width, double height, const std::string& title);
    ~DeliveryWindow();
    DeliveryWindow(const DeliveryWindow&) = delete;
    DeliveryWindow& operator=(const DeliveryWindow&) = delete;

    std::string text() const;
    void setText(const std::string& text);
    // The view's content counted in characters (grapheme clusters).
    size_t characters() const;
    void orderOut();
    platform::AppWindow& window() { return *window_; }

private:
    std::unique_ptr<platform::AppWindow> window_;
    QPlainTextEdit* view_ = nullptr;
};

// Characters (grapheme clusters) of a UTF-8 text.
size_t characterCount(const std::string& text);

}  // namespace murmelo
