/*
 * Gives every feedback menu item one process-wide target. On "open:" it captures the anchor
 * window, then opens the idea composer, preferring a picture from the snapshot provider when one
 * is set and answers.
 */
#include "feedback/FeedbackMenu.h"

#include "feedback/Feedback.h"
#include "feedback/FeedbackBannerPanel.h"
#include "feedback/FeedbackComposerWindow.h"
#include "platform/RunLoop.h"

namespace murmelo {

std::shared_ptr<FeedbackMenu> FeedbackMenu::target() {
    static const auto shared = std::make_shared<FeedbackMenu>();
    return shared;
}

std::shared_ptr<platform::MenuItem> FeedbackMenu::item(const std::string& title) {
    auto made = platform::MenuItem::make(title, "open:", "");
    made->target = target();
    return made;
}

bool FeedbackMenu::perform(const std::string& action, platform::MenuItem&) {
    // Any other action is answered with false and left alone.
    if (action != "open:") return false;
    open();
    return true;
}

void FeedbackMenu::open() {
    // Taken before anything else can change which window is in front.
    std::optional<std::string> snapshot = Feedback::captureWindowSnapshot(FeedbackBannerPanel::anchorWindow());
    if (!Feedback::snapshotProvider) {
        FeedbackComposerWindow::present(FeedbackIntent::Kind::idea, std::move(snapshot));
        return;
    }
    // The provider is asked from the main loop after the menu action returns, and checked again
    // because it may have been cleared in between.
    platform::RunLoop::main().post([snapshot = std::move(snapshot)]() mutable {
        if (!Feedback::snapshotProvider) {
            FeedbackComposerWindow::present(FeedbackIntent::Kind::idea, std::move(snapshot));
            return;
        }
        Feedback::snapshotProvider([snapshot = std::move(snapshot)](std::optional<std::string> provided) {
            auto open = [snapshot, provided = std::move(provided)] {
                // A provided picture wins; an answer of none falls back to the capture taken at
                // the start.
                FeedbackComposerWindow::present(FeedbackIntent::Kind::idea, provided ? provided : snapshot);
            };
            // The provider may answer on any thread; the composer is presented only on the main
            // loop.
            if (platform::RunLoop::isMainThread())
                open();
            else
                platform::RunLoop::main().post(std::move(open));
        });
    });
}

}  // namespace murmelo
