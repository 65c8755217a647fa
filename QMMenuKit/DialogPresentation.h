#pragma once
// Putting a dialog card on screen: the blocking, application-modal `QMDialog::runModal`, and the
// non-blocking dialog driven by a presented flag (`QMDialogPresenter` over a `QMDialogHost`). Both
// report exactly one result, or none when the caller takes the dialog away.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "QMMenuKit/Dialog.h"
#include "QMMenuKit/DialogWindows.h"
#include "QMMenuKit/MenuPicker.h"
#include "QMMenuKit/Theme.h"
#include "platform/AppWindow.h"
#include "platform/NotificationCenter.h"

namespace murmelo {

namespace QMDialog {
// Shows the card at the modal-panel level over `parent` (dimmed) or alone, runs the application's
// modal loop until the card reports or the parent closes (then `canceled`), and returns the result.
// Everything it put on screen is gone when it returns.
QMDialogResult runModal(const QMDialogContent& content, const QMMenuStyle& style = QMMenuStyle::drovemark(),
                        platform::AppWindow* parent = nullptr);
// The scheme a dialog over `parent` uses: the parent's appearance, else the application's.
QMColorScheme scheme(const platform::AppWindow* parent);
}  // namespace QMDialog

// Owns one non-blocking dialog at a time. A result closes the host before the caller hears of it;
// the parent closing reports `canceled`; `close()` takes the dialog away without a result.
class QMDialogHost : public std::enable_shared_from_this<QMDialogHost> {
public:
    QMDialogHost() = default;
    ~QMDialogHost();
    QMDialogHost(const QMDialogHost&) = delete;
    QMDialogHost& operator=(const QMDialogHost&) = delete;

    void show(const QMDialogContent& content, const QMMenuStyle& style, QMColorScheme scheme, platform::AppWindow* over,
              std::function<void(const QMDialogResult&)> onResult);
    void close();

    bool showing() const { return panel_ != nullptr; }
    QMPopupPanel* panel() const { return panel_.get(); }
    QMDimWindow* dim() const { return dim_.get(); }

private:
    std::unique_ptr<QMPopupPanel> panel_;
    std::unique_ptr<QMDimWindow> dim_;
    platform::AppWindow* parent_ = nullptr;  // weak: looked up before each use
    std::vector<platform::NotificationCenter::Token> observers_;
    std::function<void(const QMDialogResult&)> onResult_;
};

// The presented flag a view's dialog is bound to: setting it true shows the dialog, false takes it
// away without a result; a result sets it back to false before the caller's callback runs.
class QMPresentedFlag {
public:
    bool get() const { return value_; }
    void set(bool v);
    // Called on every change, with the new value.
    void onChange(std::function<void(bool)> f) { watch_ = std::move(f); }

private:
    bool value_ = false;
    std::function<void(bool)> watch_;
};

// A view's dialog: shows `content` over the window of `view` while `isPresented` holds. Keeps one host
// and one anchor for the view's life.
class QMDialogPresenter : public QObject {
public:
    // A child of `view`: it goes when the view goes.
    QMDialogPresenter(QWidget* view, std::shared_ptr<QMPresentedFlag> isPresented, QMDialogContent content,
                      std::function<void(const QMDialogResult&)> onResult);
    ~QMDialogPresenter() override;
    const std::shared_ptr<QMDialogHost>& host() const { return host_; }

private:
    void changed(bool presented);
    std::shared_ptr<QMPresentedFlag> isPresented_;
    QMDialogContent content_;
    std::function<void(const QMDialogResult&)> onResult_;
    std::shared_ptr<QMAnchor> anchor_ = std::make_shared<QMAnchor>();
    std::shared_ptr<QMDialogHost> host_ = std::make_shared<QMDialogHost>();
};

// `view.qmDialog(isPresented:_:onResult:)`: the presenter, owned by the view.
QMDialogPresenter* qmDialog(QWidget* view, std::shared_ptr<QMPresentedFlag> isPresented, QMDialogContent content,
                            std::function<void(const QMDialogResult&)> onResult);

}  // namespace murmelo
