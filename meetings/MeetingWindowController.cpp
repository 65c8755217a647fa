#include "meetings/MeetingWindowController.h"

#include "meetings/MeetingView.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/WidgetWindows.h"

#include <any>

namespace murmelo {

std::function<QMMenuStyle()> MeetingWindowController::menuStyle;

namespace {

// Runs `next` on the main loop once `f` is ready; the wait happens on a worker, so the loop turns.
void whenReady(std::shared_future<void> f, std::function<void()> next) {
    platform::Task::detached([f = std::move(f), next = std::move(next)] {
        try {
            if (f.valid()) f.get();
        } catch (...) {
            // The session turns its failures into its audio note; nothing reaches here to report.
        }
        platform::RunLoop::main().post(next);
    });
}

}  // namespace

void MeetingWindowController::applyMenuStyle(MeetingView& view) {
    if (!menuStyle) return;
    QMEnvironment env = QMEnvironment::of(&view);
    env.qmMenuStyle = menuStyle();
    QMEnvironment::set(&view, env);
}

std::shared_ptr<MeetingWindowController> MeetingWindowController::make() {
    return std::make_shared<MeetingWindowController>();
}

MeetingWindowController::~MeetingWindowController() { dropWindow(); }

void MeetingWindowController::changed() {
    if (onChange) onChange();
}

void MeetingWindowController::dropWindow() {
    if (closing_) platform::NotificationCenter::defaultCenter().removeObserver(closing_);
    closing_ = 0;
    if (view_) platform::WidgetWindows::detach(view_.get());
    view_.reset();
    window_.reset();
}

void MeetingWindowController::start() {
    if (session && session->isRunning()) {
        // Never a second meeting at a time.
        if (window_) window_->makeKeyAndOrderFront();
        if (view_) view_->show();
        platform::Application::shared().activate(true);
        return;
    }
    platform::QtApp::ensure(false);
    session = MeetingSession::make(platform::Clock::now());
    isRunning = true;

    // One meeting window at a time: the finished meeting's window, still open, closes first. Its
    // record goes after the close has finished.
    if (window_) {
        if (closing_) platform::NotificationCenter::defaultCenter().removeObserver(closing_);
        closing_ = 0;
        if (window_->isVisible()) window_->close();
        if (view_) {
            platform::WidgetWindows::detach(view_.get());
            view_->hide();
        }
        platform::RunLoop::main().post(
            [w = std::shared_ptr<platform::AppWindow>(window_.release()), v = std::shared_ptr<MeetingView>(view_.release())] {});
    }

    using namespace platform::WindowStyle;
    window_ = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, width, height},
                                                    titled | closable | miniaturizable | resizable | fullSizeContentView);
    window_->setTitle("");
    window_->titlebarAppearsTransparent = true;
    window_->setReleasedWhenClosed(false);
    window_->minWidth = minWidth;
    window_->minHeight = minHeight;

    std::weak_ptr<MeetingWindowController> weak = weak_from_this();
    platform::AppWindow* record = window_.get();
    view_ = std::make_unique<MeetingView>(
        session,
        [weak] {
            if (auto self = weak.lock()) self->stop();
        },
        [weak, record] {
            auto self = weak.lock();
            if (self && self->window_.get() == record && platform::AppWindows::exists(record)) record->close();
        });
    applyMenuStyle(*view_);
    view_->resize(int(width), int(height));
    platform::WidgetWindows::attach(view_.get(), record);
    closing_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AppWindow::willCloseNotification, [weak, record](const platform::Notification& n) {
            const auto* sender = std::any_cast<platform::AppWindow*>(&n.object);
            auto self = weak.lock();
            if (self && sender && *sender == record) self->windowWillClose();
        });

    window_->center();
    // After centring, so a frame the person gave an earlier meeting window wins.
    window_->setFrameAutosaveName(frameAutosaveName);
    window_->makeKeyAndOrderFront();
    view_->show();
    platform::Application::shared().activate(true);

    // The session starts as a task on the main loop; the app hears when it is done.
    std::shared_ptr<MeetingSession> running = session;
    platform::RunLoop::main().post([weak, running] {
        whenReady(running->start(), [weak] {
            if (auto self = weak.lock()) self->changed();
        });
    });
    changed();
}

void MeetingWindowController::stop() {
    if (!session || !session->isRunning() || !isRunning) return;
    isRunning = false;
    changed();
    std::weak_ptr<MeetingWindowController> weak = weak_from_this();
    std::shared_ptr<MeetingSession> stopping = session;
    platform::RunLoop::main().post([weak, stopping] {
        whenReady(stopping->stop(), [weak] {
            if (auto self = weak.lock()) self->changed();
        });
    });
}

void MeetingWindowController::show() {
    if (window_) {
        window_->makeKeyAndOrderFront();
        if (view_) view_->show();
    }
    platform::Application::shared().activate(true);
}

void MeetingWindowController::windowWillClose() {
    if (view_) view_->hide();
    changed();
}

}  // namespace murmelo
