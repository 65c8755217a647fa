/*
 * Owns the composer's window and view for one presentation. present creates both, attaches the
 * view and begins a sheet on the host's window when there is one. close ends the sheet and frees
 * both. A non-null window_ means open, and a present call while open is ignored. Dismissal goes
 * through a posted task guarded by alive_.
 */
#include "feedback/FeedbackSheet.h"

#include "feedback/FeedbackView.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"
#include "platform/WidgetWindows.h"

namespace murmelo {

FeedbackSheet::FeedbackSheet() : alive_(std::make_shared<FeedbackSheet*>(this)) {}

// Destroying the sheet closes any open window, so neither the window nor the view outlives it.
FeedbackSheet::~FeedbackSheet() {
    *alive_ = nullptr;
    close();
}

void FeedbackSheet::present(QWidget* host, FeedbackIntent intent, std::optional<std::string> snapshot,
                            std::function<void()> closed) {
    if (window_) return;
    host_ = host;
    // The window is created at the composer's minimum width and ideal height.
    window_ = std::make_unique<platform::AppWindow>(
        platform::Rect{0, 0, FeedbackView::minimumWidth, FeedbackView::idealHeight}, platform::WindowStyle::titled);
    view_ = std::make_unique<FeedbackView>(intent, std::move(snapshot));
    // Ended after the composer's own click has finished; nothing when the sheet has gone meanwhile.
    view_->state().dismiss = [weak = std::weak_ptr<FeedbackSheet*>(alive_), closed] {
        // Posting lets the composer's click handler finish before close destroys the view that the
        // handler runs in.
        platform::RunLoop::main().post([weak, closed] {
            auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->close();
            if (closed) closed();
        });
    };
    platform::WidgetWindows::attach(view_.get(), window_.get());
    // With no host, or no window for it, the window and view are still created, but no sheet is
    // begun.
    if (auto* parent = host_ ? platform::WidgetWindows::windowOf(host_) : nullptr) parent->beginSheet(*window_);
}

void FeedbackSheet::close() {
    if (!window_) return;
    // The sheet is ended, with return code 0, before the view is detached and both are freed.
    if (auto* parent = window_->sheetParent()) parent->endSheet(*window_, 0);
    platform::WidgetWindows::detach(view_.get());
    view_.reset();
    window_.reset();
}

}  // namespace murmelo
