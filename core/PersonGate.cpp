#include "core/PersonGate.h"

#include <memory>

#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace murmelo {

std::function<bool()> PersonGate::isActive = [] { return platform::Application::shared().isActive(); };
std::function<bool()> ReopenGate::isActive = [] { return platform::Application::shared().isActive(); };

void raceActivation(bool active, double window, std::function<void()> show, std::function<void()> otherwise) {
    if (active) {
        if (show) show();
        return;
    }
    auto once = std::make_shared<PersonGate::Once>();
    auto settle = [once]() -> bool {
        if (once->settled) return false;
        once->settled = true;
        if (once->token) platform::NotificationCenter::defaultCenter().removeObserver(*once->token);
        once->token.reset();
        return true;
    };
    once->token = platform::NotificationCenter::defaultCenter().addObserverOnMain(
        platform::Application::didBecomeActiveNotification, [settle, show](const platform::Notification&) {
            if (settle() && show) show();
        });
    platform::RunLoop::main().postAfter(window, [settle, otherwise] {
        if (settle() && otherwise) otherwise();
    });
}

void PersonGate::whenPersonOpened(std::function<void()> show, std::function<void()> otherwise) {
    raceActivation(isActive(), activationWindow, std::move(show), std::move(otherwise));
}

void ReopenGate::whenPersonOpened(std::function<void()> show, std::function<void()> otherwise) {
    raceActivation(isActive(), activationWindow, std::move(show), std::move(otherwise));
}

}  // namespace murmelo
