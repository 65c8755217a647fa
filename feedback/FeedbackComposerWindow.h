#pragma once
// The composer's own window: one at a time, reused while open, titled "Send Feedback" and closable
// only. Presenting again while it is open only brings it to the front, keeping what was typed.
#include "feedback/FeedbackIntent.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {
class AppWindow;
}

namespace murmelo {

class FeedbackView;

class FeedbackComposerWindow {
public:
    static constexpr double width = 460, height = 580;
    static constexpr const char* title = "Send Feedback";

    static void present(FeedbackIntent intent, std::optional<std::string> screenshot);
    static bool isOpen();
    // True only for the open composer's own window (identity).
    static bool owns(const platform::AppWindow* window);
    // The open composer's window and view (none while closed).
    static platform::AppWindow* window();
    static FeedbackView* view();

    ~FeedbackComposerWindow();
    // The window is about to close: the next presentation builds a fresh one.
    void windowWillClose();

private:
    FeedbackComposerWindow() = default;
    void open(FeedbackIntent intent, std::optional<std::string> screenshot);
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace murmelo
