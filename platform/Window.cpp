#include "platform/Window.h"

#include "platform/NotificationCenter.h"

namespace platform {

Window::Window(Rect contentRect, uint64_t styleMask, bool isPanel)
    : frame_(contentRect), style_(styleMask), panel_(isPanel) {}

void Window::makeKey() {
    key_ = true;
    NotificationCenter::defaultCenter().post(didBecomeKeyNotification, static_cast<Window*>(this));
}

void Window::resignKey() {
    if (!key_) return;
    key_ = false;
    NotificationCenter::defaultCenter().post(didResignKeyNotification, static_cast<Window*>(this));
}

}  // namespace platform
