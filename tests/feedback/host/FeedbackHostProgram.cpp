// The external host mode as an owner starts it: this program only runs the mode. So the tests can see
// the composer through the pipes, each time the composer window opens one line goes to standard
// error: "composer <intent> screenshot=<bytes>" (or "screenshot=none").
#include "feedback/FeedbackComposerWindow.h"
#include "feedback/FeedbackExternalHost.h"
#include "feedback/FeedbackView.h"
#include "feedback/FeedbackViewState.h"
#include "platform/NotificationCenter.h"
#include "platform/Window.h"

#include <cstdio>
#include <cstdlib>

int main() {
    using namespace murmelo;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::NotificationCenter::defaultCenter().addObserver(platform::Window::didBecomeKeyNotification,
                                                              [](const platform::Notification&) {
        auto* view = FeedbackComposerWindow::view();
        if (!view) return;
        const auto& shot = view->state().screenshot;
        std::fprintf(stderr, "composer %s screenshot=%s\n", view->state().intent.rawValue().c_str(),
                     shot ? std::to_string(shot->size()).c_str() : "none");
        std::fflush(stderr);
    });
    FeedbackExternalHost::run();
}
