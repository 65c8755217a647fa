#pragma once
// The composer in a sheet of its own: a window-modal child of the host widget's window, recorded on
// that window, ended when the composer dismisses itself.
#include "feedback/FeedbackIntent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace platform {
class AppWindow;
}

namespace murmelo {

class FeedbackView;

class FeedbackSheet {
public:
    FeedbackSheet();
    ~FeedbackSheet();
    // Opens the composer over `host`'s window; `closed` runs after the composer dismissed itself.
    void present(QWidget* host, FeedbackIntent intent, std::optional<std::string> snapshot,
                 std::function<void()> closed = {});
    void close();
    bool isOpen() const { return window_ != nullptr; }
    platform::AppWindow* window() const { return window_.get(); }
    FeedbackView* view() const { return view_.get(); }

private:
    QWidget* host_ = nullptr;
    std::unique_ptr<platform::AppWindow> window_;
    std::unique_ptr<FeedbackView> view_;
    std::shared_ptr<FeedbackSheet*> alive_;
};

}  // namespace murmelo
