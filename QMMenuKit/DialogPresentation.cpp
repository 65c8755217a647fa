/*
 * Puts a dialog card on screen in two ways. runModal blocks in the application's modal loop and
 * returns whatever the card wrote into a shared box, while QMDialogHost mounts a non-blocking card
 * and passes its one result, or a cancel when the parent closes, to a stored callback.
 * QMDialogPresenter ties one host to a QMPresentedFlag: each change of the flag shows or closes
 * the host, and a result sets the flag back to false before the caller's callback runs. Both paths
 * mount and unmount through QMDialogWindows and watch the parent's willClose notice.
 */
#include "QMMenuKit/DialogPresentation.h"

#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

namespace murmelo {

using platform::AppWindow;
using platform::NotificationCenter;

namespace {
// True only when the notice was posted by this exact window, compared by pointer.
bool from(const platform::Notification& n, const AppWindow* w) { return n.objectAs<AppWindow*>() == w; }
}  // namespace

namespace QMDialog {

QMColorScheme scheme(const AppWindow* parent) {
    const bool dark = parent ? parent->effectiveDark() : platform::System::darkAppearance();
    return dark ? QMColorScheme::dark : QMColorScheme::light;
}

QMDialogResult runModal(const QMDialogContent& content, const QMMenuStyle& style, AppWindow* parent) {
    // A parent that no longer names a live window is dropped, so the dialog shows alone, with no
    // dim window and no close observer.
    if (!platform::AppWindows::exists(parent)) parent = nullptr;
    // Starts as canceled: when the loop ends because the parent closed, the card never wrote, so
    // canceled is returned.
    auto box = std::make_shared<QMDialogResult>(QMDialogResult::canceled());
    QWidget* view = QMDialogWindows::hostView(content, style, scheme(parent), [box](const QMDialogResult& r) {
        *box = r;
        // Ends runModalLoop below; the result is already in the box by then.
        platform::AppWindows::stopModal();
    });
    platform::Application::shared().activate(true);
    auto mounted = QMDialogWindows::mount(view, parent, false, QMDialogWindows::modalPanelLevel);
    NotificationCenter::Token closing = 0;
    // Closing the parent stops the loop without writing the box, so the result stays canceled.
    if (parent)
        closing = NotificationCenter::defaultCenter().addObserver(
            AppWindow::willCloseNotification, [parent](const platform::Notification& n) {
                if (from(n, parent)) platform::AppWindows::stopModal();
            });
    // Blocks until stopModal comes from the card's callback or from the close observer.
    platform::AppWindows::runModalLoop(*mounted.panel);
    // A token of 0 means no observer was added.
    if (closing) NotificationCenter::defaultCenter().removeObserver(closing);
    // Unmounted only after the loop returns; the panel and dim window are destroyed when `mounted`
    // leaves scope.
    QMDialogWindows::unmount(*mounted.panel, mounted.dim.get(), parent);
    return *box;
}

}  // namespace QMDialog

QMDialogHost::~QMDialogHost() {
    // Releases what it holds; ordering windows out is close()'s work, not the destructor's.
    for (auto t : observers_) NotificationCenter::defaultCenter().removeObserver(t);
}

void QMDialogHost::show(const QMDialogContent& content, const QMMenuStyle& style, QMColorScheme scheme, AppWindow* over,
                        std::function<void(const QMDialogResult&)> onResult) {
    // close() clears the stored callback before anything else, so the earlier dialog's caller is
    // never called.
    close();  // the dialog shown before goes without a result
    if (!platform::AppWindows::exists(over)) over = nullptr;
    // Weak, so callbacks and observers do not keep the host alive and skip the close once it is
    // gone; if the host is not owned by a shared_ptr, the pointer is empty and no callback closes
    // it.
    std::weak_ptr<QMDialogHost> weak = weak_from_this();
    // The result closes the host first, then reaches onResult through its own captured copy, so
    // close() clearing onResult_ does not silence it.
    auto callback = [weak, onResult](const QMDialogResult& r) {
        if (auto self = weak.lock()) self->close();
        if (onResult) onResult(r);
    };
    QWidget* view = QMDialogWindows::hostView(content, style, scheme, callback);
    auto mounted = QMDialogWindows::mount(view, over, true, QMDialogWindows::normalLevel);
    panel_ = std::move(mounted.panel);
    dim_ = std::move(mounted.dim);
    parent_ = over;
    // Used only by the parent-close path; the card's result goes through the captured copy.
    onResult_ = std::move(onResult);
    if (!over) return;
    auto& center = NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(AppWindow::willCloseNotification, [weak, over](const platform::Notification& n) {
        auto self = weak.lock();
        if (!self || !from(n, over)) return;
        // Moved out before close() clears it, so canceled is reported exactly once.
        auto report = std::move(self->onResult_);
        self->close();
        if (report) report(QMDialogResult::canceled());
    }));
    observers_.push_back(center.addObserver(AppWindow::didResizeNotification, [weak, over](const platform::Notification& n) {
        auto self = weak.lock();
        // Only the dim window follows the parent's new frame.
        if (!self || !from(n, over) || !platform::AppWindows::exists(self->parent_) || !self->dim_) return;
        self->dim_->cover(self->parent_->frame());  // the panel keeps its place
    }));
}

void QMDialogHost::close() {
    onResult_ = nullptr;
    for (auto t : observers_) NotificationCenter::defaultCenter().removeObserver(t);
    observers_.clear();
    if (!panel_) return;
    // Moved out first: unmounting can post notices that reach this host again.
    auto panel = std::move(panel_);
    auto dim = std::move(dim_);
    // A parent closed in the meantime is passed as none, so unmount skips removing child windows
    // and handing back the keyboard.
    AppWindow* parent = platform::AppWindows::exists(parent_) ? parent_ : nullptr;
    parent_ = nullptr;
    QMDialogWindows::unmount(*panel, dim.get(), parent);
    // The card may be reporting right now (its callback closed us): its windows go on a later turn.
    platform::RunLoop::main().post([p = std::shared_ptr<QMPopupPanel>(std::move(panel)),
                                    d = std::shared_ptr<QMDimWindow>(std::move(dim))] {});
}

void QMPresentedFlag::set(bool v) {
    // An unchanged value is ignored, so setting false twice notifies once.
    if (v == value_) return;
    value_ = v;
    if (watch_) watch_(v);
}

QMDialogPresenter::QMDialogPresenter(QWidget* view, std::shared_ptr<QMPresentedFlag> isPresented,
                                     QMDialogContent content, std::function<void(const QMDialogResult&)> onResult)
    : QObject(view), isPresented_(std::move(isPresented)), content_(std::move(content)), onResult_(std::move(onResult)) {
    new QMAnchorReader(anchor_, view);
    // Replaces any earlier watcher; the destructor clears it because this lambda holds `this`.
    isPresented_->onChange([this](bool v) { changed(v); });
    if (isPresented_->get()) changed(true);  // the value it has when first shown counts too
}

QMDialogPresenter::~QMDialogPresenter() { isPresented_->onChange(nullptr); }

void QMDialogPresenter::changed(bool presented) {
    if (!presented) {
        // When the flag went false because of a result, the host has already closed itself and
        // this second close finds no panel.
        host_->close();
        return;
    }
    QWidget* anchorView = anchor_->view;
    // Without an anchor view, the default style and scheme are used.
    const QMEnvironment env = anchorView ? QMEnvironment::of(anchorView) : QMEnvironment{};
    // Weak, so a showing dialog does not keep the flag alive.
    std::weak_ptr<QMPresentedFlag> flag = isPresented_;
    auto report = onResult_;
    host_->show(content_, env.qmMenuStyle, env.colorScheme, anchor_->window(), [flag, report](const QMDialogResult& r) {
        // The flag goes false before the caller's callback runs.
        if (auto f = flag.lock()) f->set(false);
        if (report) report(r);
    });
}

QMDialogPresenter* qmDialog(QWidget* view, std::shared_ptr<QMPresentedFlag> isPresented, QMDialogContent content,
                            std::function<void(const QMDialogResult&)> onResult) {
    return new QMDialogPresenter(view, std::move(isPresented), std::move(content), std::move(onResult));
}

}  // namespace murmelo
