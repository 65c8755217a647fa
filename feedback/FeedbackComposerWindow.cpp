/*
 * Keeps at most one composer window alive, held in the file-level current. present either brings
 * an existing window forward or builds a new one through open. open creates the window, attaches a
 * FeedbackView whose close action closes that window, centres it and activates the application. A
 * will-close notification for that exact window calls windowWillClose. windowWillClose empties
 * current so the next present builds afresh, defers the object's destruction to the main run loop,
 * and hands activation back to an external owner.
 */
#include "feedback/FeedbackComposerWindow.h"

#include "feedback/FeedbackExternalHost.h"
#include "feedback/FeedbackView.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"

#include <any>

namespace murmelo {

namespace {
std::unique_ptr<FeedbackComposerWindow> current;
}

struct FeedbackComposerWindow::Parts {
    std::unique_ptr<platform::AppWindow> window;
    std::unique_ptr<FeedbackView> view;
    platform::NotificationCenter::Token closing = 0;
};

void FeedbackComposerWindow::present(FeedbackIntent intent, std::optional<std::string> screenshot) {
    if (current && current->parts_ && current->parts_->window) {
        // Reuse keeps the open view and anything typed in it; the new intent and screenshot are
        // ignored.
        current->parts_->window->makeKeyAndOrderFront();
        platform::Application::shared().activate();
        return;
    }
    current.reset(new FeedbackComposerWindow);
    current->open(intent, std::move(screenshot));
}

bool FeedbackComposerWindow::isOpen() { return current && current->parts_ && current->parts_->window; }

bool FeedbackComposerWindow::owns(const platform::AppWindow* window) {
    return window && isOpen() && current->parts_->window.get() == window;
}

platform::AppWindow* FeedbackComposerWindow::window() { return isOpen() ? current->parts_->window.get() : nullptr; }

FeedbackView* FeedbackComposerWindow::view() { return isOpen() ? current->parts_->view.get() : nullptr; }

void FeedbackComposerWindow::open(FeedbackIntent intent, std::optional<std::string> screenshot) {
    platform::QtApp::ensure(false);
    parts_ = std::make_unique<Parts>();
    auto& p = *parts_;
    p.window = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, width, height},
                                                     platform::WindowStyle::titled | platform::WindowStyle::closable);
    p.window->setTitle(title);
    p.window->setReleasedWhenClosed(false);
    platform::AppWindow* record = p.window.get();
    // The close action reaches the window only while it still exists.
    p.view = std::make_unique<FeedbackView>(intent, std::move(screenshot), [record] {
        // Captures the raw window record rather than its owner, and checks it against the live
        // windows first.
        if (platform::AppWindows::exists(record)) record->close();
    });
    p.view->resize(static_cast<int>(width), static_cast<int>(height));
    platform::WidgetWindows::attach(p.view.get(), record);
    p.closing = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AppWindow::willCloseNotification, [this, record](const platform::Notification& n) {
            // Only notifications whose object is this very window, stored as an AppWindow pointer,
            // count; all others are ignored.
            const auto* sender = std::any_cast<platform::AppWindow*>(&n.object);
            if (sender && *sender == record) windowWillClose();
        });
    // Centred as the window's own centring does: across the middle, a little above the centre.
    const platform::Rect visible = platform::Screens::main().value_or(platform::Screens::builtIn()).visibleFrame;
    // Centred horizontally; vertically, two thirds of the spare height lies below, since y grows
    // upward. On a 1440×900 area this gives x 490 and y 213.3, leaving 106.7 above.
    record->setFrame({visible.x + (visible.width - width) / 2,
                      visible.y + (visible.height - height) * 2 / 3, width, height});
    record->makeKeyAndOrderFront();
    platform::Application::shared().activate();
}

FeedbackComposerWindow::~FeedbackComposerWindow() {
    if (!parts_) return;
    // The observer is removed before parts_ is freed so it cannot call into a destroyed object,
    // and the view is detached from the window before either of them is destroyed.
    if (parts_->closing) platform::NotificationCenter::defaultCenter().removeObserver(parts_->closing);
    if (parts_->view) platform::WidgetWindows::detach(parts_->view.get());
}

void FeedbackComposerWindow::windowWillClose() {
    if (current.get() == this) {
        // Released after the close has finished: the window is still inside its own close call.
        platform::RunLoop::main().post([gone = std::shared_ptr<FeedbackComposerWindow>(current.release())] {});
    }
    FeedbackExternalHost::returnToOwner();
}

}  // namespace murmelo
