/*
 * Decides between two callbacks by racing the app's next activation against a timer on the main
 * run loop. raceActivation runs show at once when already active. Otherwise it registers an
 * activation observer and a delayed task that share one Once record, and whichever fires first
 * settles it and runs its hook, while the other finds it settled and does nothing. Open races are
 * tracked weakly so endOpenRaces can settle them at quit. Both gates feed their own isActive hook
 * and window into this same race.
 */
#include "core/PersonGate.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace murmelo {

std::function<bool()> PersonGate::isActive = [] { return platform::Application::shared().isActive(); };
std::function<bool()> ReopenGate::isActive = [] { return platform::Application::shared().isActive(); };

namespace {
// The races not yet settled (an entry whose race settled or ended is dropped at the next look).
std::vector<std::weak_ptr<PersonGate::Once>>& openRaces() {
    // Allocated once and never deleted, so the list is never destroyed along with the program's
    // other statics.
    static auto* races = new std::vector<std::weak_ptr<PersonGate::Once>>;
    return *races;
}
}  // namespace

void raceActivation(bool active, double window, std::function<void()> show, std::function<void()> otherwise) {
    if (active) {
        if (show) show();
        return;
    }
    auto once = std::make_shared<PersonGate::Once>();
    // The closure owns the shared record, so the observer and the timer each keep it alive; when
    // the timer wins it also removes the observer, but when activation wins the timer is left to
    // fire later and find the race settled.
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
    once->timer = platform::RunLoop::main().postAfter(window, [settle, otherwise] {
        if (settle() && otherwise) otherwise();
    });
    auto& open = openRaces();
    // Races that settled, or whose record is already gone, are pruned before the new one is added,
    // so the list does not grow with every call.
    std::erase_if(open, [](const std::weak_ptr<PersonGate::Once>& race) {
        const auto held = race.lock();
        return !held || held->settled;
    });
    open.push_back(once);
}

void endOpenRaces() {
    auto open = std::move(openRaces());
    // The moved-from vector is cleared so the list is certainly empty afterwards.
    openRaces().clear();
    for (const auto& race : open) {
        const auto once = race.lock();
        if (!once || once->settled) continue;
        once->settled = true;
        if (once->token) platform::NotificationCenter::defaultCenter().removeObserver(*once->token);
        once->token.reset();
        // Unlike settle, this also cancels the pending timer, so otherwise never runs.
        if (once->timer) platform::RunLoop::main().cancel(*once->timer);
        once->timer.reset();
    }
}

void PersonGate::whenPersonOpened(std::function<void()> show, std::function<void()> otherwise) {
    raceActivation(isActive(), activationWindow, std::move(show), std::move(otherwise));
}

void ReopenGate::whenPersonOpened(std::function<void()> show, std::function<void()> otherwise) {
    raceActivation(isActive(), activationWindow, std::move(show), std::move(otherwise));
}

}  // namespace murmelo
